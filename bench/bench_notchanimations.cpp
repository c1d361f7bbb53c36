// The cost of one completion-fall frame and one expiration frame at backing scale 2, each
// beside the same frame's geometry computed alone; then the window coordinator idling
// with eight drops laid out every second and the pointer away, as CPU time over a
// stretch of wall time (60 s unless a number of seconds is given).

#include "notch/completionfallanimationview.h"
#include "notch/completionfalloverlaypanel.h"
#include "notch/expirationoverlaypanel.h"
#include "notch/expirationoverlayview.h"
#include "notch/windowcoordinator.h"
#include "shell/notchstageassembly.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace quenmoss;

namespace {

// Same as the liquid bench: untimed warm-up calls, then mean milliseconds per measured call.
double millisecondsPerCall(int warmup, int rounds, const std::function<void()> &work)
{
    for (int i = 0; i < warmup; ++i)
        work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

// CPU time used by the whole process, in seconds. For example, tv_sec 3 with tv_nsec 500,000,000
// gives 3.5.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Bounds with y counted up from the bottom become a top-down image rectangle: y' = viewHeight − y
// − height. For example, y 900 and height 40 in a view 982 high give y' 42. toAlignedRect rounds
// outward to whole pixels.
QRect flippedDirty(const QRectF &bounds, double viewHeight)
{
    return QRectF(bounds.x(), viewHeight - bounds.y() - bounds.height(), bounds.width(), bounds.height())
        .toAlignedRect();
}

// What a view's redraw does for one frame: clear the dirty rectangle, then draw.
template <typename Paint> void drawDirty(QImage &screen, const QRect &dirty, Paint paint)
{
    QPainter painter(&screen);
    // The clip keeps both the clearing and the drawing inside the dirty rectangle.
    painter.setClipRect(dirty);
    // Source mode makes the transparent fill replace the old pixels. Under SourceOver a
    // transparent fill would leave them as they were.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(dirty, Qt::transparent);
    // Back to SourceOver so the frame blends normally.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint(painter);
}

// Geometry results are added into this volatile so their computation is not dropped as unused.
volatile double sink = 0;

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // atof gives 0 for a non-number argument, which leaves no idle stretch.
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    constexpr double scale = 2;
    const QSizeF screenSize(1512, 982);
    // At ratio 2 the image is 3024 × 1964 device pixels, while painting uses 1512 × 982 logical
    // coordinates.
    QImage screen((screenSize * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(scale);
    screen.fill(Qt::transparent);

    // A splash frame half-way, five droplets: the busiest fall frame.
    const CompletionGardenAnimationRequest request{QUuid::createUuid(), QPointF(760, 940), 0.5,
                                                   {0.31, 0.44, 0.52, 0.6, 0.71}, 123456789};
    CompletionFallFrame fall;
    fall.impact = QPointF(756, CompletionFallOverlayPanel::impactHeight);
    fall.particles = CompletionFallOverlayPanel::particles(request, screenSize.width());
    fall.splashAlpha = 1;
    int splashStep = 0;
    // Steps alternate between 15 and 16, so consecutive calls get different input.
    const double fallGeometry = millisecondsPerCall(200, 20000, [&] {
        const CompletionFallFrame next = CompletionFallOverlayPanel::splashFrame(fall, 15 + (splashStep++ % 2));
        const QRectF bounds = next.paintedBounds();
        sink = sink + bounds.width();
    });
    const CompletionFallFrame shownFall = CompletionFallOverlayPanel::splashFrame(fall, 15);
    // The drawn frame and its dirty rectangle are fixed outside the loop, so the draw time covers
    // only the clearing and the painting.
    const QRect fallDirty = flippedDirty(shownFall.paintedBounds(), screenSize.height());
    const double fallDraw = millisecondsPerCall(50, 2000, [&] {
        drawDirty(screen, fallDirty,
                  [&](QPainter &painter) { CompletionFallAnimationView::paint(painter, shownFall, screenSize.height()); });
    });
    // A falling drop frame (the drop alone, stretched).
    CompletionFallFrame dropFrame = fall;
    dropFrame.dropletAlpha = 1;
    dropFrame = CompletionFallOverlayPanel::fallFrame(dropFrame, QPointF(756, 940), 20, false);
    // Drawing clears only the drop frame's own bounds.
    const QRect dropDirty = flippedDirty(dropFrame.paintedBounds(), screenSize.height());
    const double dropDraw = millisecondsPerCall(50, 2000, [&] {
        drawDirty(screen, dropDirty,
                  [&](QPainter &painter) { CompletionFallAnimationView::paint(painter, dropFrame, screenSize.height()); });
    });

    // An expiration of five drops: each frame draws the one drop that is falling.
    std::vector<QPointF> starts;
    // Five start points 30 apart, x 690 to 810, against the whole screen at scale 2.
    for (int i = 0; i < 5; ++i)
        starts.push_back(ExpirationOverlayPanel::startPoint(QPointF(690 + 30 * i, 944.5), QRectF(QPointF(0, 0), screenSize), scale));
    int expirationStep = 0;
    const double expirationGeometry = millisecondsPerCall(200, 20000, [&] {
        // Steps cycle 0–36 and the drop is step % 5. Since 37 and 5 share no factor, every step
        // meets every start within 185 calls.
        const int step = expirationStep++ % 37;
        const ExpirationDropFrame next = ExpirationOverlayPanel::dropFrame(starts[std::size_t(step % 5)], step);
        sink = sink + next.paintedBounds().height();
    });
    const ExpirationDropFrame expiration = ExpirationOverlayPanel::dropFrame(starts[2], 20);
    const QRect expirationDirty = flippedDirty(expiration.paintedBounds(), screenSize.height());
    const double expirationDraw = millisecondsPerCall(50, 2000, [&] {
        drawDirty(screen, expirationDirty,
                  [&](QPainter &painter) { ExpirationOverlayView::paint(painter, expiration, screenSize.height()); });
    });

    // The same fall frame through the real overlay window: repaint and flush to X.
    CompletionFallOverlayPanel panel;
    panel.setStageFrame(QRectF(QPointF(0, 0), screenSize));
    panel.animationView()->setGeometry(panel.rect());
    panel.orderFront();
    // Lets the showing be handled before the timed repaints.
    application.processEvents();
    int windowStep = 0;
    const double fallWindow = millisecondsPerCall(20, 300, [&] {
        // Steps run 10 through 19. repaint paints at once rather than queueing, so each call's
        // time includes the paint.
        panel.animationView()->setFrame(CompletionFallOverlayPanel::splashFrame(fall, 10 + (windowStep++ % 10)));
        panel.animationView()->repaint();
    });
    panel.cancel();

    std::printf("fall frame (splash, 5 droplets) at scale 2: draw %.4f ms, geometry alone %.5f ms\n", fallDraw,
                fallGeometry);
    std::printf("fall frame (falling drop) at scale 2: draw %.4f ms\n", dropDraw);
    std::printf("fall frame through the overlay window (repaint + flush): %.4f ms\n", fallWindow);
    std::printf("expiration frame (play of 5 drops) at scale 2: draw %.4f ms, geometry alone %.5f ms\n",
                expirationDraw, expirationGeometry);
    // Flushed so these figures appear before the long idle stretch.
    std::fflush(stdout);

    // Idle: the production coordinator on this display, eight drops, nothing hovered.
    const std::unique_ptr<WindowCoordinator> stage = assembleNotchStage(WindowCoordinatorDependencies{});
    WindowCoordinator &coordinator = *stage;
    coordinator.startObserving();
    // The visibility reason is kept for the idle report.
    const NotchVisibilityReason reason = coordinator.refreshDisplayState();
    const Date now = SystemClock::shared().now();
    std::vector<TaskRecord> tasks;
    for (int i = 0; i < 8; ++i) {
        TaskRecord task;
        task.id = QUuid::createUuid();
        task.title = "task";
        // Deadlines lie 1 to 8 hours ahead; every task was created an hour ago.
        task.deadline = now.adding(3600.0 * (i + 1));
        task.createdAt = now.adding(-3600);
        task.visualStartAt = task.createdAt;
        task.urgency = allUrgencies[std::size_t(i % 3)];
        tasks.push_back(task);
    }
    coordinator.update(tasks);
    // Let the first drawing settle before measuring.
    QElapsedTimer settle;
    settle.start();
    // Events are handled in slices of up to 50 ms for 2 s, so the first drawing falls outside the
    // CPU measurement.
    while (settle.elapsed() < 2000)
        application.processEvents(QEventLoop::AllEvents, 50);

    const double cpuBefore = processSeconds();
    QElapsedTimer wall;
    wall.start();
    // The event loop runs the coordinator's timers until this single shot quits it.
    QTimer::singleShot(int(idleSeconds * 1000), &application, &QApplication::quit);
    application.exec();
    const double cpu = processSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::printf("idle coordinator (%s, %zu drops laid out, timer %s): %.3f s CPU over %.1f s = %.3f %% of one core\n",
                std::string(rawValue(reason)).c_str(), coordinator.currentLayout().items.size(),
                coordinator.isLayoutTimerRunning() ? "running" : "stopped", cpu, elapsed, 100.0 * cpu / elapsed);
    return 0;
}
