#include "e2eharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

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
        if (!xcb_connection_has_error(m_connection.get()))
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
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

    QImage grab()
    {
        xcb_connection_t *c = m_connection.get();
        auto *reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0, width(), height(), ~0u), nullptr);
        if (!reply)
            return {};
        QImage image;
        if (reply->depth == 24 && xcb_get_image_data_length(reply) >= width() * height() * 4) {
            image = QImage(width(), height(), QImage::Format_RGB32);
            const uint8_t *data = xcb_get_image_data(reply);
            for (int y = 0; y < height(); ++y)
                std::memcpy(image.scanLine(y), data + size_t(y) * size_t(width()) * 4, size_t(width()) * 4);
        }
        std::free(reply);
        return image;
    }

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
};

bool isBlack(QRgb pixel)
{
    return qRed(pixel) <= 16 && qGreen(pixel) <= 16 && qBlue(pixel) <= 16;
}

// Nothing the program draws is black outside the notch: the card is dark grey, the drops,
// droplets and ring blue, the strip green; where it draws nothing the desktop shows.
QRect blackOutsideTheNotch(const QImage &shot, const QRect &notch, int *count)
{
    QRect box;
    *count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (isBlack(row[x]) && !notch.contains(x, y)) {
                ++*count;
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The card's complete button: its blue, within `area`.
QRect buttonIn(const QImage &shot, const QRect &area)
{
    QRect box;
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - 10) < 24 && std::abs(qGreen(p) - 132) < 24 && qBlue(p) > 230) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    return count > 150 ? box : QRect();
}

// Something blue (drop, droplets, ring) between the liquid under the notch and the strip.
bool showsTheFall(const QImage &shot, int scale)
{
    for (int y = 120 * scale; y < shot.height() - 64 * scale; y += 2) {
        const auto *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (qBlue(row[x]) > 180 && qRed(row[x]) < 120 && qBlue(row[x]) > qGreen(row[x]) + 30)
                return true;
        }
    }
    return false;
}

} // namespace

// A completion from the hover card as a user's screen shows it, grabbed as fast as the X
// server gives pictures: the card, the drops, the falling drop, the splash and the garden
// strip never show black where they draw colour or nothing.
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
            QVERIFY(waitUntil([&] { return screen.isComposited(); }, 10000));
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
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=8\n"), run.standardError().constData());

        QList<QRect> drops;
        QVERIFY(waitUntil([&] { return (drops = screen.dropHitAreas()).size() == 8; }, 10000));
        const QRect drop = drops[3];
        server.xdotool({"mousemove", QString::number(drop.center().x()), QString::number(drop.center().y())});

        // The card opens beside the drop; its complete button is at its bottom right.
        const QRect cardArea(drop.left(), drop.top(), 340 * scale, 300 * scale);
        QRect button;
        QImage shot;
        QVERIFY2(waitUntil(
                     [&] {
                         shot = screen.grab();
                         button = buttonIn(shot, cardArea.adjusted(0, 60 * scale, 0, 0));
                         return button.isValid();
                     },
                     10000),
                 "the card's complete button did not show");
        const QRect notch = notchPixels(screen.width(), scale);
        int black = 0;
        QRect box = blackOutsideTheNotch(shot, notch, &black);
        QVERIFY2(black == 0, qPrintable(QStringLiteral("black before the completion: %1 pixels in %2,%3 %4x%5")
                                            .arg(black).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));

        QProcess click;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        click.setProcessEnvironment(environment);
        click.start(QStringLiteral("xdotool"), {"mousemove", QString::number(button.center().x()),
                                               QString::number(button.center().y()), "click", "1"});

        // Every picture from the click until the strip has grown.
        QElapsedTimer burst;
        burst.start();
        int frames = 0;
        bool fallSeen = false;
        QStringList faults;
        while (burst.elapsed() < 3500) {
            shot = screen.grab();
            QVERIFY(!shot.isNull());
            ++frames;
            fallSeen = fallSeen || showsTheFall(shot, scale);
            box = blackOutsideTheNotch(shot, notch, &black);
            if (black > 0) {
                if (faults.isEmpty())
                    shot.save(QDir::current().filePath(QStringLiteral("completionframes-%1-black.png").arg(name)));
                faults << QStringLiteral("%1 ms: %2 black pixels in %3,%4 %5x%6")
                              .arg(burst.elapsed())
                              .arg(black)
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height());
            }
        }
        click.waitForFinished(5000);
        shot.save(QDir::current().filePath(QStringLiteral("completionframes-%1-after.png").arg(name)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY2(frames >= 3, qPrintable(QStringLiteral("only %1 pictures").arg(frames)));
        // The completion really ran: the drop was seen falling and the task is done.
        QVERIFY(fallSeen);
        QVERIFY(run.waitForDiagnostic(QStringLiteral("INFO store task_completed"), 5000));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestCompletionFrames)
#include "tst_completionframes.moc"
