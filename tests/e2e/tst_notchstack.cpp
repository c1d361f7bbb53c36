#include "e2eharness.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace quenmoss::e2e;

namespace {

// The default virtual notch on the default screen of the harness: 188 × 32, centred on
// the top edge.
const QRect notchFrame(QPoint((1512 - 188) / 2, 0), QSize(188, 32));
const int cornerRadius = 8;

// A connection of the test's own to the display, to paint the desktop and read the screen
// the way a screenshot does.
class Screen {
public:
    explicit Screen(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), &xcb_disconnect)
    {
        if (!xcb_connection_has_error(m_connection.get()))
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
    }
    bool isOpen() const { return m_screen != nullptr; }

    // Paints the desktop (the root window's background) in one colour.
    void setDesktop(QRgb colour)
    {
        const uint32_t pixel = colour & 0xFFFFFF;
        xcb_change_window_attributes(m_connection.get(), m_screen->root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_connection.get(), 0, m_screen->root, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    }

    // True while a compositing manager owns the screen's selection.
    bool isComposited()
    {
        static const char name[] = "_NET_WM_CM_S0";
        auto *atomReply = xcb_intern_atom_reply(
            m_connection.get(), xcb_intern_atom(m_connection.get(), 0, sizeof name - 1, name), nullptr);
        if (!atomReply)
            return false;
        const xcb_atom_t atom = atomReply->atom;
        free(atomReply);
        auto *owner = xcb_get_selection_owner_reply(m_connection.get(),
                                                    xcb_get_selection_owner(m_connection.get(), atom), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
        return owned;
    }

    // The whole screen as the user sees it.
    QImage grab()
    {
        const auto width = m_screen->width_in_pixels;
        const auto height = m_screen->height_in_pixels;
        auto *reply = xcb_get_image_reply(m_connection.get(),
                                          xcb_get_image(m_connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                                                        0, 0, width, height, ~0u),
                                          nullptr);
        if (!reply)
            return {};
        QImage image(width, height, QImage::Format_RGB32);
        const uint8_t *data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        if (reply->depth == 24 && length >= width * height * 4) {
            for (int y = 0; y < height; ++y)
                memcpy(image.scanLine(y), data + y * width * 4, size_t(width) * 4);
        } else {
            image = QImage();
        }
        free(reply);
        return image;
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_screen_t *m_screen = nullptr;
};

bool sameColour(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Inside the notch's outline, one pixel in from its edges and clear of the rounded corners.
bool insideNotch(QPoint p)
{
    const QRect inner = notchFrame.adjusted(1, 0, -1, -1);
    if (!inner.contains(p))
        return false;
    if (p.y() < notchFrame.bottom() - cornerRadius)
        return true;
    return p.x() > notchFrame.left() + cornerRadius && p.x() < notchFrame.right() - cornerRadius;
}

// What is wrong with a screenshot of the running program, or nothing: the notch is solid
// black over everything in its frame, the liquid hangs right under its lower edge, and
// beside the notch the desktop shows (no band of liquid at the top of the screen).
QString faultIn(const QImage &screen, QRgb desktop)
{
    for (int y = notchFrame.top(); y <= notchFrame.bottom(); ++y) {
        for (int x = notchFrame.left(); x <= notchFrame.right(); ++x) {
            const QPoint p(x, y);
            if (insideNotch(p) && !sameColour(screen.pixel(p), qRgb(0, 0, 0), 0))
                return QStringLiteral("notch pixel (%1, %2) is #%3, not black")
                    .arg(x)
                    .arg(y)
                    .arg(screen.pixel(p) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    }
    // The drops' band starts at the notch's lower edge, across its straight part.
    const int below = notchFrame.bottom() + 1;
    for (int x = notchFrame.left() + cornerRadius + 4; x <= notchFrame.right() - cornerRadius - 4; x += 4) {
        const QRgb pixel = screen.pixel(x, below);
        if (sameColour(pixel, desktop, 40) || sameColour(pixel, qRgb(0, 0, 0), 40))
            return QStringLiteral("no liquid under the notch at (%1, %2): #%3")
                .arg(x)
                .arg(below)
                .arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    for (int y = 0; y <= notchFrame.bottom(); y += 4) {
        for (int x : {notchFrame.left() - 40, notchFrame.right() + 40}) {
            if (!sameColour(screen.pixel(x, y), desktop))
                return QStringLiteral("(%1, %2) beside the notch is not the desktop").arg(x).arg(y);
        }
    }
    return {};
}

} // namespace

// The drawn virtual notch as a user sees it on the whole screen: in front of the liquid,
// whatever manages the windows and whatever colour the desktop is.
class TestNotchStack : public QObject {
    Q_OBJECT

private slots:
    void notchHidesTheTopOfTheLiquid_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<QRgb>("desktop");
        QTest::newRow("bare X, light desktop") << false << false << qRgb(255, 255, 255);
        QTest::newRow("bare X, dark desktop") << false << false << qRgb(30, 30, 30);
        QTest::newRow("openbox, light desktop") << true << false << qRgb(240, 240, 240);
        QTest::newRow("compositor, light desktop") << false << true << qRgb(255, 255, 255);
        QTest::newRow("openbox and compositor") << true << true << qRgb(255, 255, 255);
    }
    void notchHidesTheTopOfTheLiquid()
    {
        QFETCH(bool, windowManager);
        QFETCH(bool, compositor);
        QFETCH(QRgb, desktop);

        XServer server;
        QVERIFY2(server.start({.screen = QSize(1512, 982), .windowManager = windowManager}), qPrintable(server.error()));
        Screen screen(server.display());
        QVERIFY(screen.isOpen());
        screen.setDesktop(desktop);

        QProcess compositorProcess;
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
        QVERIFY(run.start({"--m4-benchmark-store-name=stack", "--m4-benchmark-tasks=8"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=8\n"), run.standardError().constData());

        QImage shot;
        QString fault;
        const bool right = waitUntil(
            [&] {
                shot = screen.grab();
                // A compositor paints the desktop itself; take whatever shows far from the notch.
                fault = shot.isNull() ? QStringLiteral("no screenshot") : faultIn(shot, shot.pixel(20, 400));
                return fault.isEmpty();
            },
            10000);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).toLower().replace(QRegularExpression("[^a-z]+"), "-");
        shot.save(QDir::current().filePath(QStringLiteral("notchstack-%1.png").arg(name)));
        QVERIFY2(right, qPrintable(fault));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestNotchStack)
#include "tst_notchstack.moc"
