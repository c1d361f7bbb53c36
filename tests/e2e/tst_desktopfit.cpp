#include "e2eharness.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace quenmoss::e2e;

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// One window as the X server describes it, in screen pixels.
struct Window {
    xcb_window_t id = XCB_WINDOW_NONE;
    xcb_window_t topLevel = XCB_WINDOW_NONE; // the child of the root that holds it (a frame, or itself)
    QRect rect;
    bool inputOnly = false;
};

// A connection of the test's own to the display: what the window manager lists, what lies
// under the pointer, windows of another program.
class Desktop {
public:
    explicit Desktop(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect)
    {
        if (!xcb_connection_has_error(m_connection.get()))
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
    }
    bool isOpen() const { return m_screen != nullptr; }
    xcb_connection_t *c() const { return m_connection.get(); }
    xcb_window_t root() const { return m_screen->root; }

    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c(), xcb_intern_atom(c(), 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void sync() const { std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr)); }

    QList<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type) const
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c(), xcb_get_property(c(), 0, window, atom(name), type, 0, 4096), nullptr),
            &std::free);
        QList<uint32_t> values;
        if (!reply || reply->format != 32)
            return values;
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        values.append(QList<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4));
        return values;
    }

    QList<xcb_window_t> children(xcb_window_t window) const
    {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), window), nullptr), &std::free);
        QList<xcb_window_t> result;
        if (tree) {
            const xcb_window_t *data = xcb_query_tree_children(tree.get());
            result = QList<xcb_window_t>(data, data + xcb_query_tree_children_length(tree.get()));
        }
        return result;
    }

    // Every viewable window down to the clients inside window-manager frames.
    QList<Window> viewableWindows() const
    {
        QList<Window> windows;
        for (xcb_window_t top : children(root()))
            collect(top, top, 0, windows);
        return windows;
    }

    // The child of the root that the pointer is over, as X answers XQueryPointer.
    xcb_window_t windowUnderPointerAt(QPoint p) const
    {
        xcb_warp_pointer(c(), XCB_WINDOW_NONE, root(), 0, 0, 0, 0, int16_t(p.x()), int16_t(p.y()));
        Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c(), xcb_query_pointer(c(), root()), nullptr),
                                                 &std::free);
        return pointer ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
    }

    // An override-redirect window of another program, the way a menu or a popup is.
    xcb_window_t createUnmanaged(const QRect &rect, QRgb colour) const
    {
        const xcb_window_t window = xcb_generate_id(c());
        const uint32_t values[] = {colour & 0xFFFFFF, 1};
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, root(), int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        return window;
    }

    // A client window inside `frame`, marked the way a window manager marks the windows it
    // manages (WM_STATE normal).
    xcb_window_t createClientIn(xcb_window_t frame, const QRect &rect, QRgb colour) const
    {
        const xcb_window_t window = xcb_generate_id(c());
        const uint32_t values[] = {colour & 0xFFFFFF};
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, frame, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        const uint32_t normalState[] = {1, XCB_WINDOW_NONE};
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom("WM_STATE"), atom("WM_STATE"), 32, 2,
                            normalState);
        return window;
    }

    QRgb pixel(QPoint p) const
    {
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c(), xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, root(), int16_t(p.x()), int16_t(p.y()), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0;
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(image.get()), 4);
        return value & 0xFFFFFF;
    }

private:
    void collect(xcb_window_t window, xcb_window_t top, int depth, QList<Window> &windows) const
    {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr),
                                                 &std::free);
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), window, root(), 0, 0), nullptr),
            &std::free);
        if (!geometry || !origin)
            return;
        windows.append({window, top, QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
                        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY});
        if (depth < 3) {
            for (xcb_window_t child : children(window))
                collect(child, top, depth + 1, windows);
        }
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_screen_t *m_screen = nullptr;
};

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The default virtual notch, in screen pixels.
QRect notchAt(int scale) { return QRect(((1512 - 188) / 2) * scale, 0, 188 * scale, 32 * scale); }

std::optional<Window> windowSized(const Desktop &desktop, QSize size, bool inputOnly = false)
{
    for (const Window &window : desktop.viewableWindows()) {
        if (window.rect.size() == size && window.inputOnly == inputOnly)
            return window;
    }
    return std::nullopt;
}

// The drops' hit areas: input-only windows hanging from the notch's lower edge.
QList<Window> dropAreas(const Desktop &desktop, const QRect &notch)
{
    QList<Window> drops;
    for (const Window &window : desktop.viewableWindows()) {
        if (window.inputOnly && window.rect.top() <= notch.bottom() + 1 && window.rect.bottom() > notch.bottom()
            && window.rect.left() >= notch.left() && window.rect.right() <= notch.right())
            drops.append(window);
    }
    return drops;
}

// Windows of the process that the window manager lists for taskbars and pagers.
QStringList listedInTaskbars(const Desktop &desktop, qint64 processId)
{
    QStringList listed;
    const xcb_atom_t skip = desktop.atom("_NET_WM_STATE_SKIP_TASKBAR");
    for (uint32_t window : desktop.property(desktop.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        const QList<uint32_t> pid = desktop.property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (pid.isEmpty() || pid.first() != uint32_t(processId))
            continue;
        if (!desktop.property(window, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(skip))
            listed << QStringLiteral("0x%1").arg(window, 0, 16);
    }
    return listed;
}

// A compositing manager that draws shadows (xcompmgr -c) puts them below and to the right
// of a window; the stage's windows must have none. What differs from the desktop there, or
// nothing.
QString shadowAround(const Desktop &desktop, const QRect &window)
{
    const QRgb plain = desktop.pixel(QPoint(20, window.bottom() + 200));
    for (int d = 2; d <= 8; d += 3) {
        for (const QPoint p : {QPoint(window.center().x(), window.bottom() + d), QPoint(window.right() + d, window.center().y()),
                               QPoint(window.right() + d, window.bottom() + d)}) {
            if (desktop.pixel(p) != plain)
                return QStringLiteral("#%1 at (%2, %3) beside %4, desktop #%5")
                    .arg(desktop.pixel(p), 6, 16, QLatin1Char('0'))
                    .arg(p.x())
                    .arg(p.y())
                    .arg(describe(window))
                    .arg(plain, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace

// The stage on a Linux desktop with a window manager, with and without a compositing
// manager: it stays out of the window manager's hands (no frames, no taskbar entries, no
// clicks taken), the card opens under the notch, and the notch stays over other windows.
class TestDesktopFit : public QObject {
    Q_OBJECT

private slots:
    void stageStaysOutOfTheWindowManagersHands_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<int>("scale");
        QTest::newRow("openbox") << false << 1;
        QTest::newRow("openbox and xcompmgr -c") << true << 1;
        QTest::newRow("openbox and xcompmgr -c, scale 2") << true << 2;
    }
    void stageStaysOutOfTheWindowManagersHands()
    {
        QFETCH(bool, compositor);
        QFETCH(int, scale);
        XServer server;
        QVERIFY2(server.start({.screen = QSize(1512, 982) * scale, .windowManager = true, .compositor = compositor}),
                 qPrintable(server.error()));
        Desktop desktop(server.display());
        QVERIFY(desktop.isOpen());
        const QSize screen = QSize(1512, 982) * scale;
        const QRect notch = notchAt(scale);

        Home home;
        AppRun run(server, home);
        if (scale != 1)
            run.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        // The benchmark switches keep the main window closed: no ordinary window is open.
        QVERIFY(run.start({"--m4-benchmark-store-name=fit", "--m4-benchmark-tasks=3"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=3\n"), run.standardError().constData());

        QList<Window> drops;
        QVERIFY2(waitUntil([&] { return !(drops = dropAreas(desktop, notch)).isEmpty(); }, 20000),
                 "no drop areas under the notch");
        QVERIFY2(listedInTaskbars(desktop, run.processId()).isEmpty(),
                 qPrintable(listedInTaskbars(desktop, run.processId()).join(' ')));
        const QRect renderArea(notch.left() + 2 * scale, 0, 185 * scale, 57 * scale);
        if (compositor) {
            // Once the liquid shows under the notch, the compositor has drawn the stage.
            const QPoint underNotch(notch.center().x(), notch.bottom() + 2);
            QVERIFY(waitUntil([&] { return desktop.pixel(underNotch) != desktop.pixel(QPoint(20, 400 * scale)); }, 20000));
            QVERIFY2(shadowAround(desktop, renderArea).isEmpty(), qPrintable(shadowAround(desktop, renderArea)));
        }

        // A click on a drop opens its card at once, pinned.
        const QPoint drop = drops.first().rect.center();
        server.xdotool({"mousemove", "--sync", QString::number(drop.x()), QString::number(drop.y())});
        server.xdotool({"click", "1"});
        const QSize cardSize = QSize(280, 172) * scale;
        std::optional<Window> card;
        QVERIFY2(waitUntil([&] { return (card = windowSized(desktop, cardSize)).has_value(); }, 20000),
                 "the card did not open");
        server.screenshot(QStringLiteral("desktopfit-card-%1").arg(scale));
        // The card lies under the notch, not over it.
        QVERIFY2(card->rect.top() > notch.bottom(),
                 qPrintable(QStringLiteral("card %1, notch %2").arg(describe(card->rect), describe(notch))));
        QVERIFY2(listedInTaskbars(desktop, run.processId()).isEmpty(),
                 qPrintable(listedInTaskbars(desktop, run.processId()).join(' ')));
        if (compositor) {
            // The card's dark face shows once it is drawn.
            const QPoint inside = card->rect.topLeft() + QPoint(6 * scale, card->rect.height() / 2);
            QVERIFY(waitUntil(
                [&] {
                    const QRgb face = desktop.pixel(inside);
                    return qGray(face) > 10 && qGray(face) < 60;
                },
                20000));
            QVERIFY2(shadowAround(desktop, card->rect).isEmpty(), qPrintable(shadowAround(desktop, card->rect)));
        }

        // Complete from the card: its button sits at the card's lower right corner.
        // Near its right end, clear of its title.
        const QPoint button = card->rect.topLeft() + QPoint((280 - 16 - 5) * scale, (172 - 16 - 14) * scale);
        // Clicked once it is drawn: before its first picture the card lets clicks through.
        QVERIFY2(waitUntil(
                     [&] {
                         const QRgb face = desktop.pixel(button);
                         return qBlue(face) > 200 && qRed(face) < 80;
                     },
                     20000),
                 qPrintable(QStringLiteral("#%1 where the complete button goes, card %2")
                                .arg(desktop.pixel(button), 6, 16, QLatin1Char('0'))
                                .arg(describe(card->rect))));
        server.xdotool({"mousemove", "--sync", QString::number(button.x()), QString::number(button.y())});
        server.xdotool({"click", "1"});
        const QString tasksFile = QDir(home.temporaryStore("fit")).filePath("tasks.json");
        QVERIFY2(waitUntil(
                     [&] {
                         const auto tasks = tasksIn(tasksFile);
                         return tasks && std::any_of(tasks->cbegin(), tasks->cend(), [](const QJsonObject &task) {
                                    return task.value("status").toString() == QLatin1String("completed");
                                });
                     },
                     20000),
                 "no task was completed");

        // The garden strip along the bottom edge, after the fall.
        const QRect stripRect(0, screen.height() - 64 * scale, screen.width(), 64 * scale);
        std::optional<Window> strip;
        QVERIFY2(waitUntil(
                     [&] {
                         strip = windowSized(desktop, stripRect.size());
                         return strip && strip->rect == stripRect;
                     },
                     30000),
                 "no garden strip");
        server.screenshot(QStringLiteral("desktopfit-strip-%1").arg(scale));
        QVERIFY2(listedInTaskbars(desktop, run.processId()).isEmpty(),
                 qPrintable(listedInTaskbars(desktop, run.processId()).join(' ')));

        // A window of another program under the strip, at the bottom of the stack: every
        // point of the strip's band reaches it, nothing of ours (nor a frame) in between.
        const xcb_window_t under = desktop.createUnmanaged(stripRect, qRgb(250, 250, 250));
        const uint32_t bottom[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(desktop.c(), under, XCB_CONFIG_WINDOW_STACK_MODE, bottom);
        xcb_map_window(desktop.c(), under);
        desktop.sync();
        QCOMPARE(desktop.children(desktop.root()).first(), under);
        for (int x : {2, screen.width() / 4, screen.width() / 2, screen.width() - 3}) {
            for (int y : {stripRect.top() + 1, stripRect.center().y(), stripRect.bottom()}) {
                const xcb_window_t hit = desktop.windowUnderPointerAt(QPoint(x, y));
                QVERIFY2(hit == under, qPrintable(QStringLiteral("(%1, %2) is over 0x%3, not the window underneath")
                                                      .arg(x)
                                                      .arg(y)
                                                      .arg(hit, 0, 16)));
            }
        }
        run.terminate();
    }

    void anotherWindowGoesBackUnderTheNotch_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("openbox") << false;
        QTest::newRow("openbox and xcompmgr -c") << true;
    }
    void anotherWindowGoesBackUnderTheNotch()
    {
        QFETCH(bool, compositor);
        XServer server;
        QVERIFY2(server.start({.screen = QSize(1512, 982), .windowManager = true, .compositor = compositor}),
                 qPrintable(server.error()));
        Desktop desktop(server.display());
        QVERIFY(desktop.isOpen());
        const QRect notch = notchAt(1);

        Home home;
        AppRun run(server, home);
        QVERIFY(run.start({"--m4-benchmark-store-name=fit", "--m4-benchmark-tasks=3"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=3\n"), run.standardError().constData());
        std::optional<Window> notchWindow;
        QVERIFY2(waitUntil(
                     [&] {
                         notchWindow = windowSized(desktop, notch.size());
                         return notchWindow && notchWindow->rect == notch && !dropAreas(desktop, notch).isEmpty();
                     },
                     20000),
                 "no drawn notch");

        // Another program's window over the top of the screen in its window manager's frame,
        // raised over everything the way a window manager raises the window the user clicks
        // (openbox itself keeps its frames below the windows it does not manage, so the
        // frame is made here: an unmanaged window holding a client).
        const QRect area(notch.left() - 100, 0, notch.width() + 200, 160);
        const xcb_window_t other = desktop.createUnmanaged(area, qRgb(255, 255, 255));
        const xcb_window_t client = desktop.createClientIn(other, QRect(QPoint(0, 0), area.size()), qRgb(255, 255, 255));
        xcb_map_window(desktop.c(), client);
        xcb_map_window(desktop.c(), other);
        desktop.sync();
        auto position = [&](xcb_window_t window) { return desktop.children(desktop.root()).indexOf(window); };
        // The notch and the drops go back on top of it, without anything else happening.
        QVERIFY2(waitUntil([&] { return position(notchWindow->topLevel) > position(other); }, 10000),
                 "the other window stays over the notch");
        for (const Window &drop : dropAreas(desktop, notch))
            QVERIFY(position(drop.topLevel) > position(other));
        // And the notch is what shows there: black, not the other window's white.
        QVERIFY2(waitUntil([&] { return desktop.pixel(notch.center()) == 0; }, 10000),
                 qPrintable(QStringLiteral("#%1").arg(desktop.pixel(notch.center()), 6, 16, QLatin1Char('0'))));
        server.screenshot(QStringLiteral("desktopfit-notch-over-other"));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestDesktopFit)
#include "tst_desktopfit.moc"
