// The completion fall through the real overlay window and the X server, as a user's screen
// gets it: plays real falls (the production timer and clock) on this display and prints,
// without and then with a compositing manager (xcompmgr, when installed):
//  - the X Shape changes of the overlay window per fall (ShapeNotify events the server sends),
//  - the fall's wall-clock length beside its timeline (41 fall frames, 80 ms, 31 splash frames),
//  - each frame's cost through the window: its repaint, the pixels and shape sent to X and
//    the server done with them (a round trip), as median and 90th percentile; beside it the
//    CPU time per frame of the program's thread and of the X server (when its process is
//    found), which the machine's other load does not stretch.
// Run it under the scale to measure, e.g. QT_SCALE_FACTOR=2 on a 3024 x 1964 screen:
//   xvfb-run -a -s "-screen 0 3024x1964x24" env QT_SCALE_FACTOR=2 build-bench/bench/bench_fallframes
// Options: --falls=N (default 5), --no-compositor.

#include "notch/completionfalloverlaypanel.h"
#include "platform/x11connection.h"
#include "support/windowshapeprobe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QThread>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace quenmoss;

namespace {

// The fall's timeline: 41 fall frames, the 80 ms squash, 31 splash frames.
constexpr double timelineSeconds = 72 * CompletionFallOverlayPanel::framePeriod + 0.08;

void roundTrip(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The X server of $DISPLAY, when it runs on this machine as an Xvfb or Xorg process.
qint64 serverProcess()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() > 1 && (arguments[0].endsWith("Xvfb") || arguments[0].endsWith("Xorg"))
            && arguments.contains(display))
            return pid;
    }
    return -1;
}

// CPU time of a process so far, in milliseconds (clock ticks).
double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid < 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Times every repaint of the overlay from the update request to the server having handled
// what it sent.
class TimedFallPanel : public CompletionFallOverlayPanel {
public:
    bool timing = false;
    std::vector<double> frameMs;
    double cpuMs = 0;

protected:
    bool event(QEvent *event) override
    {
        if (!timing || event->type() != QEvent::UpdateRequest)
            return CompletionFallOverlayPanel::event(event);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        const bool handled = CompletionFallOverlayPanel::event(event);
        cpuMs += threadCpuMs() - cpuBefore;
        roundTrip(x11::connection());
        frameMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        return handled;
    }
};

// Counts the bounding-shape changes of one window, on a connection of its own.
class ShapeChangeCounter {
public:
    explicit ShapeChangeCounter(xcb_window_t window) : m_connection(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        xcb_connection_t *c = m_connection.get();
        const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
        m_firstEvent = shape ? shape->first_event : 0;
        xcb_shape_select_input(c, window, 1);
        roundTrip(c);
    }
    int take()
    {
        xcb_connection_t *c = m_connection.get();
        roundTrip(c);
        int count = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == m_firstEvent + XCB_SHAPE_NOTIFY
                && reinterpret_cast<xcb_shape_notify_event_t *>(event)->shape_kind == XCB_SHAPE_SK_BOUNDING)
                ++count;
            std::free(event);
        }
        return count;
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    uint8_t m_firstEvent = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = p * double(values.size() - 1);
    const auto low = size_t(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

struct Figures {
    std::vector<double> shapeChanges;
    std::vector<double> seconds;
    std::vector<double> frameMs;
    double clientCpuMs = 0;
    double serverCpuMs = 0;
    bool serverKnown = false;
};

Figures playFalls(QApplication &application, int falls)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSizeF size = screen->size();
    ScreenInfo info;
    info.frame = QRectF(QPointF(0, 0), size);
    info.visibleFrame = info.frame;
    info.scale = screen->devicePixelRatio();

    TimedFallPanel panel;
    ShapeChangeCounter shapes(static_cast<xcb_window_t>(panel.nativeWindowId()));
    Figures figures;
    const qint64 server = serverProcess();
    figures.serverKnown = server >= 0;
    for (int i = 0; i < falls; ++i) {
        // From under the notch to the bottom edge, splashing six droplets around the middle;
        // every other fall is timed frame by frame, the others for their length alone (the
        // round trips of the timing would lengthen them).
        const bool timed = i % 2 == 1;
        const CompletionGardenAnimationRequest request{QUuid::createUuid(), QPointF(size.width() / 2, size.height() - 45),
                                                       0.3 + 0.08 * i, {0.25, 0.31, 0.36, 0.42, 0.5, 0.62},
                                                       uint64_t(1234 + i)};
        shapes.take();
        panel.timing = timed;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        const double serverBefore = processCpuMs(server);
        panel.play(request, info, false, [&] { done = true; });
        while (!done)
            application.processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        application.processEvents();
        if (timed)
            figures.serverCpuMs += processCpuMs(server) - serverBefore;
        const int changes = shapes.take();
        if (timed) {
            figures.frameMs.insert(figures.frameMs.end(), panel.frameMs.begin(), panel.frameMs.end());
            panel.frameMs.clear();
            figures.clientCpuMs += panel.cpuMs;
            panel.cpuMs = 0;
        } else {
            figures.seconds.push_back(seconds);
            figures.shapeChanges.push_back(changes);
        }
        QThread::msleep(200);
    }
    return figures;
}

void print(const char *label, const Figures &f)
{
    std::printf("%s: X Shape changes per fall: median %.0f (min %.0f, max %.0f)\n", label,
                percentile(f.shapeChanges, 0.5), percentile(f.shapeChanges, 0), percentile(f.shapeChanges, 1));
    std::printf("%s: fall wall-clock: median %.3f s (min %.3f, max %.3f) against the timeline's %.3f s = %.2fx\n",
                label, percentile(f.seconds, 0.5), percentile(f.seconds, 0), percentile(f.seconds, 1), timelineSeconds,
                percentile(f.seconds, 0.5) / timelineSeconds);
    std::printf("%s: frame through the window and the X server: median %.3f ms, p90 %.3f ms, max %.3f ms over %zu frames\n",
                label, percentile(f.frameMs, 0.5), percentile(f.frameMs, 0.9), percentile(f.frameMs, 1), f.frameMs.size());
    const double frames = double(std::max<size_t>(1, f.frameMs.size()));
    if (f.serverKnown)
        std::printf("%s: CPU per frame: program %.3f ms + X server %.3f ms (mean)\n", label, f.clientCpuMs / frames,
                    f.serverCpuMs / frames);
    else
        std::printf("%s: CPU per frame: program %.3f ms (mean; X server process not found)\n", label,
                    f.clientCpuMs / frames);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    int falls = 5;
    bool withCompositor = testing::CompositingManager::isInstalled();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--falls=", 8) == 0)
            falls = std::max(2, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--no-compositor") == 0)
            withCompositor = false;
    }
    if (!x11::connection()) {
        std::fprintf(stderr, "needs an X display\n");
        return 1;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    std::printf("screen %dx%d points at scale %g, %d falls per setting\n", screen->size().width(),
                screen->size().height(), screen->devicePixelRatio(), falls);
    print("without compositor", playFalls(application, falls));
    if (withCompositor) {
        testing::CompositingManager compositor;
        if (compositor.start()) {
            // Let the program notice the compositor before the first fall.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 1000)
                application.processEvents(QEventLoop::AllEvents, 50);
            print("with compositor", playFalls(application, falls));
        }
    }
    return 0;
}
