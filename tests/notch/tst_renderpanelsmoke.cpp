#include "support/gldriverpin.h"
#include "base/virtualtime.h"
#include "notch/displaypolicy.h"
#include "notch/liquidbitmapview.h"
#include "notch/notchlayoutengine.h"
#include "notch/notchrenderpanel.h"
#include "platform/compositorwatch.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"
#include "support/backdroppanel.h"
#include "support/windowshapeprobe.h"
#include "platform/x11displayenvironment.h"

#include <QApplication>
#include <QPainter>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <cstdlib>

using namespace quenmoss;

namespace {

} // namespace

// The render panel on a real X screen with a simulated 188 x 32 notch, real timers and
// three drops. The panel's clock stands still, so every frame it draws is the same picture
// (the ripple does not move) and its shape can be held against any grab of it.
class TestRenderPanelSmoke : public QObject {
    Q_OBJECT

private slots:
    void showsThreeDropsUnderTheNotch()
    {
        X11DisplayEnvironment environment;
        const DisplayEvaluation evaluation = DisplayPolicy(environment).evaluate(false);
        QCOMPARE(evaluation.reason, NotchVisibilityReason::visible);
        QVERIFY(evaluation.geometry);
        const NotchGeometry geometry = *evaluation.geometry;
        QCOMPARE(geometry.renderFrame.size(), QSizeF(185, 57));

        const Date now = SystemClock::shared().now();
        std::vector<TaskRecord> tasks;
        const Urgency urgencies[] = {Urgency::low, Urgency::medium, Urgency::high};
        for (int i = 0; i < 3; ++i) {
            TaskRecord task;
            task.id = QUuid::createUuid();
            task.title = "drop";
            task.deadline = now.adding(600.0 + 7200.0 * i);
            task.urgency = urgencies[i];
            tasks.push_back(task);
        }
        const NotchLayoutSnapshot layout = NotchLayoutEngine().layout(tasks, geometry.renderFrame.width(), now, {});
        QCOMPARE(layout.items.size(), size_t(3));

        VirtualTime still;
        NotchRenderPanel panel(LiquidRenderer::create(still), still, QtScheduler::shared());
        QVERIFY(panel.renderView()->renderer());
        testing::keepGlDriversLoaded();
        panel.show(geometry);
        panel.apply(layout, std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // The panel hangs from the top edge of the screen, centred under the notch.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel.geometry(), StageCoordinates::current().toQtWindowGeometry(geometry.renderFrame));
        QCOMPARE(panel.geometry().top(), screen.top());
        QCOMPARE(panel.geometry().left(), screen.left() + (screen.width() - 188) / 2 + 2);

        QTRY_VERIFY(!panel.renderView()->contents().isNull());
        const QImage grabbed = panel.grab().toImage();
        grabbed.save(QDir::temp().filePath(QStringLiteral("quenmoss-render-panel-smoke.png")));

        const double scale = grabbed.devicePixelRatio();
        std::vector<QRgb> centres;
        for (const NotchLayoutItem &item : layout.items) {
            const double halfLength = item.importance == Urgency::low      ? 0.028
                                      : item.importance == Urgency::medium ? 0.0505
                                                                           : 0.07;
            const QPointF centre(item.resolvedX, (0.15 + halfLength) * layout.contentWidth);
            centres.push_back(grabbed.pixel((centre * scale).toPoint()));
            QVERIFY2(qAlpha(centres.back()) > 200,
                     qPrintable(QStringLiteral("drop at %1: alpha %2").arg(item.resolvedX).arg(qAlpha(centres.back()))));
        }
        // The rightmost drop is due soonest and the darkest.
        QVERIFY(qGreen(centres[2]) < qGreen(centres[1]) && qGreen(centres[1]) < qGreen(centres[0]));
        // Below the band, between the drops' reach and the bottom edge, the liquid is gone.
        QCOMPARE(qAlpha(grabbed.pixel(grabbed.width() - 1, grabbed.height() - 1)), 0);

        showsOnlyTheLiquidWithoutACompositor(panel, grabbed);
    }

private:
    // Without a compositing manager the window is cut to the liquid, so no black rectangle
    // surrounds the drops; with one it is a plain rectangle again.
    void showsOnlyTheLiquidWithoutACompositor(NotchRenderPanel &panel, const QImage &grabbed)
    {
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager already runs on this display");
        const auto window = static_cast<xcb_window_t>(panel.nativeWindowId());
        const QRegion drawn = testing::regionOfDrawnPixels(grabbed);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(drawn != QRegion(QRect(QPoint(0, 0), grabbed.size())));
        QCOMPARE(testing::regionOfDrawnPixels(panel.grab().toImage()), drawn);
        QTRY_VERIFY(testing::boundingRegion(window) == drawn);
        xcb_connection_t *c = x11::connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const QRect qt = panel.geometry();
        // A light desktop under the drops, where the black would show.
        const QColor desktop(226, 230, 236);
        BackdropPanel below(desktop);
        below.setStageFrame(panel.stageFrame());
        below.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QTest::qWait(200);
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, qt.x(), qt.y(), qt.width(), qt.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        shown.save(QDir::temp().filePath(QStringLiteral("quenmoss-drops-without-compositor.png")));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                QCOMPARE(shown.pixelColor(x, y) == desktop, !drawn.contains(QPoint(x, y)));

        if (!testing::CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        testing::CompositingManager compositor;
        QVERIFY(compositor.start());
        QTRY_VERIFY(!testing::isBoundingShaped(window));
        // What the compositor blends: the panel's picture over the desktop.
        QImage composed(grabbed.size(), QImage::Format_ARGB32);
        composed.fill(desktop);
        QPainter(&composed).drawImage(0, 0, panel.grab().toImage());
        composed.save(QDir::temp().filePath(QStringLiteral("quenmoss-drops-with-compositor.png")));
        compositor.stop();
        QTRY_VERIFY(testing::boundingRegion(window) == drawn);
    }
};

int main(int argc, char **argv)
{
    qputenv("QUENMOSS_SIMULATED_NOTCH", "188x32");
    QApplication application(argc, argv);
    TestRenderPanelSmoke test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_renderpanelsmoke.moc"
