#include "e2eharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace quenmoss::e2e;

namespace {

// The default virtual notch, 188 x 32 points centred on the top edge: drawn black on purpose.
QRect notchPixels(int screenWidth, int scale)
{
    return QRect(QPoint(screenWidth / 2 - 94 * scale, 0), QSize(188 * scale, 32 * scale)).adjusted(-1, 0, 1, 1);
}

// A connection of the test's own: paints the desktop, finds the drops' hit windows and reads
// the screen the way a screenshot does.
class Screen {
public:
    explicit Screen(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect)
    {
        if (!xcb_connection_has_error(m_connection.get())) {
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
            m_pidAtom = atom("_NET_WM_PID");
        }
    }
    bool isOpen() const { return m_screen != nullptr; }
    int width() const { return m_screen->width_in_pixels; }
    int height() const { return m_screen->height_in_pixels; }

    // A light desktop, for the X server and for a compositing manager (which paints the
    // root's background pixmap itself).
    void setDesktop(QRgb colour)
    {
        xcb_connection_t *c = m_connection.get();
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, m_screen->root_depth, pixmap, m_screen->root, 1, 1);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const uint32_t pixel = colour & 0xFFFFFF;
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t all{0, 0, 1, 1};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_change_window_attributes(c, m_screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
        const xcb_atom_t property = atom("_XROOTPMAP_ID");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_screen->root, property, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        xcb_clear_area(c, 0, m_screen->root, 0, 0, 0, 0);
        xcb_free_gc(c, gc);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    bool isComposited()
    {
        xcb_connection_t *c = m_connection.get();
        auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_WM_CM_S0")), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return owned;
    }

    // The drops' hit areas: the mapped input-only windows, left to right.
    QList<QRect> dropHitAreas()
    {
        xcb_connection_t *c = m_connection.get();
        QList<QRect> areas;
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_screen->root), nullptr);
        if (!tree)
            return areas;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto *attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            if (attributes && geometry && attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY
                && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width > 4 && geometry->height > 4)
                areas.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        std::sort(areas.begin(), areas.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
        return areas;
    }

    // The drawn windows of a process on screen: mapped input-output children of the root
    // that carry its process id, by id, in screen pixels. Asked again only after the root
    // told of a window made, mapped, moved, restacked or gone (which costs no round trip).
    QMap<xcb_window_t, QRect> windowsOf(qint64 processId)
    {
        xcb_connection_t *c = m_connection.get();
        if (!m_watchingWindows) {
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
            m_watchingWindows = true;
        }
        bool changed = processId != m_windowsOf;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            changed = true;
            std::free(event);
        }
        if (!changed)
            return m_windows;
        m_windowsOf = processId;
        QMap<xcb_window_t, QRect> &windows = m_windows;
        windows.clear();
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_screen->root), nullptr);
        if (!tree)
            return windows;
        struct Asked {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_property_cookie_t pid;
        };
        std::vector<Asked> asked;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            asked.push_back({children[i], xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]),
                             xcb_get_property(c, 0, children[i], m_pidAtom, XCB_ATOM_CARDINAL, 0, 1)});
        std::free(tree);
        for (const Asked &a : asked) {
            auto *attributes = xcb_get_window_attributes_reply(c, a.attributes, nullptr);
            auto *geometry = xcb_get_geometry_reply(c, a.geometry, nullptr);
            auto *pid = xcb_get_property_reply(c, a.pid, nullptr);
            const bool ours = pid && pid->format == 32 && xcb_get_property_value_length(pid) == 4
                && *static_cast<const uint32_t *>(xcb_get_property_value(pid)) == uint32_t(processId);
            if (ours && attributes && geometry && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
                && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows.insert(a.window, QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            std::free(attributes);
            std::free(geometry);
            std::free(pid);
        }
        return windows;
    }

    // What the screen shows in each of `areas` (screen pixels), the way a screenshot gets
    // it; a picture's offset is where it lies. Asked for all at once: a busy server answers
    // in one round trip, not one per area.
    QList<QImage> grab(const QList<QRect> &areas)
    {
        xcb_connection_t *c = m_connection.get();
        const QRect screen(0, 0, width(), height());
        std::vector<xcb_get_image_cookie_t> asked;
        for (const QRect &area : areas) {
            const QRect inside = area.intersected(screen);
            asked.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, int16_t(inside.x()),
                                          int16_t(inside.y()), uint16_t(inside.width()), uint16_t(inside.height()),
                                          ~0u));
        }
        QList<QImage> pictures;
        for (size_t i = 0; i < asked.size(); ++i) {
            const QRect inside = areas[qsizetype(i)].intersected(screen);
            if (inside.isEmpty()) {
                xcb_discard_reply(c, asked[i].sequence);
                pictures.append(QImage());
                continue;
            }
            auto *reply = xcb_get_image_reply(c, asked[i], nullptr);
            if (!reply || reply->depth != 24
                || xcb_get_image_data_length(reply) < inside.width() * inside.height() * 4) {
                std::free(reply);
                pictures.append(QImage());
                continue;
            }
            // The reply's rows as they came, freed with the picture.
            QImage picture(xcb_get_image_data(reply), inside.width(), inside.height(), inside.width() * 4,
                           QImage::Format_RGB32, &std::free, reply);
            picture.setOffset(inside.topLeft());
            pictures.append(picture);
        }
        return pictures;
    }
    QImage grab(const QRect &area) { return grab(QList<QRect>{area}).value(0); }
    QImage grab() { return grab(QRect(0, 0, width(), height())); }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_connection_t *c = m_connection.get();
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_screen_t *m_screen = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    bool m_watchingWindows = false;
    qint64 m_windowsOf = -1;
    QMap<xcb_window_t, QRect> m_windows;
};

// Nothing the program draws is black outside the notch: the card is dark grey, the drops,
// droplets and ring blue, the strip green; where it draws nothing the desktop shows. A
// picture's offset is where it lies on the screen.
QRect blackOutsideTheNotch(const QImage &shot, const QRect &notch, int *count)
{
    QRect box;
    *count = 0;
    const QPoint origin = shot.offset();
    for (int y = 0; y < shot.height(); ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(shot.constScanLine(y));
        const int screenY = origin.y() + y;
        // The notch's columns on this row, in the picture's.
        const bool notchRow = screenY >= notch.top() && screenY <= notch.bottom();
        const int notchFrom = notchRow ? notch.left() - origin.x() : shot.width();
        const int notchTo = notchRow ? notch.right() - origin.x() : -1;
        for (int x = 0; x < shot.width(); ++x) {
            // Each of red, green and blue at most 16.
            const uint32_t p = row[x];
            const bool black = ((p >> 16) & 0xFF) <= 16 && ((p >> 8) & 0xFF) <= 16 && (p & 0xFF) <= 16;
            if (black && (x < notchFrom || x > notchTo)) {
                ++*count;
                box |= QRect(origin + QPoint(x, y), QSize(1, 1));
            }
        }
    }
    return box;
}

// The card's complete button: its blue, in a picture of the card's area.
QRect buttonIn(const QImage &shot)
{
    QRect box;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - 10) < 24 && std::abs(qGreen(p) - 132) < 24 && qBlue(p) > 230) {
                box |= QRect(shot.offset() + QPoint(x, y), QSize(1, 1));
                ++count;
            }
        }
    }
    return count > 150 ? box : QRect();
}

// Something blue (drop, droplets, ring) between the liquid under the notch and the strip.
bool showsTheFall(const QImage &shot, int scale, int screenHeight)
{
    for (int y = 0; y < shot.height(); ++y) {
        const int screenY = shot.offset().y() + y;
        if (screenY < 120 * scale || screenY >= screenHeight - 64 * scale)
            continue;
        const auto *row = reinterpret_cast<const uint32_t *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const int red = int((row[x] >> 16) & 0xFF), green = int((row[x] >> 8) & 0xFF), blue = int(row[x] & 0xFF);
            if (blue > 180 && red < 120 && blue > green + 30)
                return true;
        }
    }
    return false;
}

} // namespace

// A completion from the hover card as a user's screen shows it, grabbed as fast as the X
// server gives pictures of where the program draws: the card, the drops, the falling drop,
// the splash and the garden strip never show black where they draw colour or nothing.
class TestCompletionFrames : public QObject {
    Q_OBJECT

private slots:
    void noBlackFramesThroughACompletion_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("compositor");
        QTest::newRow("scale 1") << 1 << false;
        QTest::newRow("scale 1, compositor") << 1 << true;
        QTest::newRow("scale 2") << 2 << false;
        QTest::newRow("scale 2, compositor") << 2 << true;
    }
    void noBlackFramesThroughACompletion()
    {
        QFETCH(int, scale);
        QFETCH(bool, compositor);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");

        XServer server;
        QVERIFY2(server.start({.screen = QSize(1512, 982) * scale, .windowManager = true}), qPrintable(server.error()));
        Screen screen(server.display());
        QVERIFY(screen.isOpen());
        const QRgb desktop = qRgb(200, 212, 224);
        screen.setDesktop(desktop);

        QProcess compositorProcess;
        endWithTestProgram(compositorProcess);
        if (compositor) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), server.display());
            compositorProcess.setProcessEnvironment(environment);
            compositorProcess.start(QStringLiteral("xcompmgr"), {});
            QVERIFY(compositorProcess.waitForStarted(10000));
            QVERIFY(waitUntil([&] { return screen.isComposited(); }, 60000));
        }
        auto stopCompositor = qScopeGuard([&] {
            compositorProcess.terminate();
            compositorProcess.waitForFinished(5000);
        });

        Home home;
        AppRun run(server, home);
        if (scale != 1)
            run.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        QVERIFY(run.start({"--m4-benchmark-store-name=frames", "--m4-benchmark-tasks=8"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=8\n", 60000), run.standardError().constData());

        // Patient throughout: a busy machine slows everything down, the verdict stays the same.
        QList<QRect> drops;
        QVERIFY(waitUntil([&] { return (drops = screen.dropHitAreas()).size() == 8; }, 60000));
        const QRect drop = drops[3];
        server.xdotool({"mousemove", QString::number(drop.center().x()), QString::number(drop.center().y())});

        // The card opens beside the drop; its complete button is at its bottom right.
        const QRect cardArea(drop.left(), drop.top() + 60 * scale, 340 * scale, 240 * scale);
        QRect button;
        QVERIFY2(waitUntil([&] { return (button = buttonIn(screen.grab(cardArea))).isValid(); }, 60000),
                 "the card's complete button did not show");
        const QRect notch = notchPixels(screen.width(), scale);
        const QRect strip(0, screen.height() - 64 * scale, screen.width(), 64 * scale);
        // Judged: where the program's windows are, where they were a picture ago (what they
        // leave when they go), and the strip.
        QMap<xcb_window_t, QRect> shown;
        QList<QRect> everShown;
        QImage stripShot;
        const auto judge = [&](QStringList &faults, const QString &when, bool everywhere = false) {
            const QMap<xcb_window_t, QRect> now = screen.windowsOf(run.processId());
            QList<QRect> areas = now.values();
            for (const QRect &window : (everywhere ? everShown : shown.values()) + QList<QRect>{strip}) {
                if (!areas.contains(window))
                    areas.append(window);
            }
            shown = now;
            for (const QRect &window : now) {
                if (!everShown.contains(window))
                    everShown.append(window);
            }
            bool fall = false;
            const QList<QImage> shots = screen.grab(areas);
            for (qsizetype i = 0; i < shots.size(); ++i) {
                const QImage &shot = shots[i];
                if (shot.isNull()) {
                    if (!areas[i].intersected(QRect(0, 0, screen.width(), screen.height())).isEmpty())
                        faults << QStringLiteral("%1: no picture of %2,%3 %4x%5")
                                      .arg(when)
                                      .arg(areas[i].x())
                                      .arg(areas[i].y())
                                      .arg(areas[i].width())
                                      .arg(areas[i].height());
                    continue;
                }
                if (QRect(shot.offset(), shot.size()) == strip)
                    stripShot = shot;
                fall = fall || showsTheFall(shot, scale, screen.height());
                int black = 0;
                const QRect box = blackOutsideTheNotch(shot, notch, &black);
                if (black > 0) {
                    if (faults.isEmpty())
                        screen.grab().save(
                            QDir::current().filePath(QStringLiteral("completionframes-%1-black.png").arg(name)));
                    faults << QStringLiteral("%1: %2 black pixels in %3,%4 %5x%6")
                                  .arg(when)
                                  .arg(black)
                                  .arg(box.x())
                                  .arg(box.y())
                                  .arg(box.width())
                                  .arg(box.height());
                }
            }
            return fall;
        };
        QStringList faults;
        judge(faults, QStringLiteral("before the completion"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        const QImage stripBefore = stripShot;

        QProcess click;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        click.setProcessEnvironment(environment);
        click.start(QStringLiteral("xdotool"), {"mousemove", QString::number(button.center().x()),
                                               QString::number(button.center().y()), "click", "1"});

        // Every picture from the click until the strip has grown (changed where the water
        // landed, then still for a second), however long a busy machine takes. The fall's
        // window first reaches from under the notch to the bottom edge, then covers the splash.
        xcb_window_t fallWindow = XCB_WINDOW_NONE;
        const auto fallWindowShown = [&] {
            for (auto window = shown.cbegin(); window != shown.cend(); ++window) {
                if (window->bottom() == screen.height() - 1 && window->top() < screen.height() / 2)
                    fallWindow = window.key();
            }
            return fallWindow != XCB_WINDOW_NONE && shown.contains(fallWindow);
        };
        QElapsedTimer clock;
        clock.start();
        int pictures = 0;
        int fallPictures = 0;
        bool fallSeen = false;
        QImage stripShown = stripBefore;
        qint64 stripStillSince = 0;
        bool grown = false;
        while (!grown && clock.elapsed() < 120000) {
            ++pictures;
            fallSeen = judge(faults, QStringLiteral("%1 ms").arg(clock.elapsed())) || fallSeen;
            if (fallWindowShown())
                ++fallPictures;
            if (stripShot != stripShown) {
                stripShown = stripShot;
                stripStillSince = clock.elapsed();
            }
            grown = fallPictures > 0 && stripShown != stripBefore && clock.elapsed() - stripStillSince >= 1000;
        }
        click.waitForFinished(5000);
        qInfo("%d pictures in %lld ms, %d of them during the fall", pictures, clock.elapsed(), fallPictures);
        // Nothing stays behind where any of the windows was.
        judge(faults, QStringLiteral("at the end"), true);
        screen.grab().save(QDir::current().filePath(QStringLiteral("completionframes-%1-after.png").arg(name)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // The completion really ran, and was seen: several pictures across the fall, the drop
        // in them, the strip grown, the task done.
        QVERIFY2(fallPictures >= 3,
                 qPrintable(QStringLiteral("%1 of %2 pictures during the fall").arg(fallPictures).arg(pictures)));
        QVERIFY(fallSeen);
        QVERIFY2(grown, qPrintable(QStringLiteral("the strip did not grow (%1 pictures)").arg(pictures)));
        QVERIFY(run.waitForDiagnostic(QStringLiteral("INFO store task_completed"), 30000));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestCompletionFrames)
#include "tst_completionframes.moc"
