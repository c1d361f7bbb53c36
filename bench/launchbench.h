#pragma once

// Support for the benchmarks that launch the real quenmoss binary beside a bare Qt
// program on the display given by DISPLAY (a private Xvfb): fresh user folders, data
// files written by the project's own stores, the X server's map notifications as seen
// by an X client of our own, and the figures /proc keeps for a process.

#include <QProcess>
#include <QRect>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenmoss::bench {

// The two programs this build made; QUENMOSS_BENCH_BINARY names another quenmoss (a
// baseline build) to measure instead.
QString quenmossBinary();
QString bareBinary();

// CLOCK_MONOTONIC in seconds.
double monotonicSeconds();

// A fresh user: XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR in one temporary folder.
class FreshHome {
public:
    FreshHome();
    QString dataHome() const;
    QString configHome() const;
    QString tmpDir() const;
    // "$XDG_DATA_HOME/com.fennorth.Quenmoss"
    QString dataFolder() const;
    // The folder "--m4-benchmark-store-name=<name>" chooses; made 0700, as the
    // application makes it.
    QString benchmarkStore(const QString &name) const;
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_root;
};

// "tasks.json" of `count` tasks: `active` in progress (due in the coming hours), the
// rest completed, ruined and recalled in turn; written by the task store itself.
void writeTasks(const QString &folder, int count, int active);
// "garden.json" with grass in every cell and `flowers` flowers of every species.
void writeGarden(const QString &folder, int flowers);
// The user has been through the welcome screen, so the main window stays closed at
// start, as on every start after the first.
void writeWelcomeSeen(const QString &configHome);

// An X client of our own that hears every window mapped on the root window.
class MapWatcher {
public:
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher &) = delete;
    MapWatcher &operator=(const MapWatcher &) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    // Drops the notifications heard so far.
    void drain();
    // The monotonic time at which the first top-level window that `match` accepts was
    // mapped, or none after `timeoutSeconds`.
    std::optional<double> waitForMap(const std::function<bool(xcb_window_t)> &match, double timeoutSeconds);

    bool isInputOnly(xcb_window_t window) const;
    // Geometry of the viewable top-level windows of one class (InputOnly or not).
    std::vector<QRect> viewableWindows(bool inputOnly) const;
    // _NET_WM_PID of the window, 0 when it has none.
    uint32_t windowProcess(xcb_window_t window) const;
    // Moves the pointer to (x, y) of the screen, in pixels.
    void placePointer(int x, int y);
    // Whether some client owns _NET_WM_CM_S0 (a compositing manager runs).
    bool compositorRuns() const;
    // Open and free of a compositor, so each mode starts from a bare display; otherwise
    // says why on stderr.
    bool readyForBench() const;

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_compositorAtom = 0;
};

// A plain X window of our own, on a connection of its own, with a white background and
// without a window manager's say (override-redirect), as any program's window under the
// panels: the X server repaints what of it is uncovered and reports each such part to it
// as exposed.
class PlainWindow {
public:
    // Mapped at `frame` (screen pixels) and shown before this returns.
    explicit PlainWindow(const QRect &frame);
    ~PlainWindow();
    PlainWindow(const PlainWindow &) = delete;
    PlainWindow &operator=(const PlainWindow &) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    // Expose events heard since the last call (or since the window was shown).
    int takeExposures();

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

// A launched program; ended with SIGTERM (then SIGKILL) when it goes out of scope.
class Launch {
public:
    // Starts `program`; startedAt() is the monotonic time taken just before the fork.
    Launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~Launch();
    bool started() const { return m_started; }
    double startedAt() const { return m_startedAt; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    void stop();

private:
    QProcess m_process;
    double m_startedAt = 0;
    bool m_started = false;
};

// xcompmgr on the display for as long as it lives.
class Compositor {
public:
    explicit Compositor(const MapWatcher &watcher);
    ~Compositor();
    bool running() const { return m_running; }
    qint64 pid() const { return m_launch ? m_launch->pid() : 0; }

private:
    std::unique_ptr<Launch> m_launch;
    bool m_running = false;
};

struct Memory {
    double rssMiB = 0;
    std::optional<double> pssMiB;
};
std::optional<Memory> memoryOf(qint64 pid);

// utime + stime of the whole process (all threads), in seconds.
std::optional<double> cpuSecondsOf(qint64 pid);

// Time on a CPU of every live thread, from the scheduler's own nanosecond counts
// (/proc/<pid>/task/*/schedstat); utime and stime are sampled at the clock tick and
// blur small shares.
std::optional<double> runSecondsOf(qint64 pid);

struct ThreadCpu {
    QString name;
    double seconds = 0;
    long long contextSwitches = 0;
};
// Per thread: time on a CPU (schedstat) and voluntary + involuntary context switches.
std::vector<ThreadCpu> threadsOf(qint64 pid);

// One start of a program, kept running until the value goes away.
struct Started {
    std::unique_ptr<FreshHome> home;
    std::unique_ptr<Launch> launch;
    // From just before the fork to the end point, in seconds.
    double seconds = 0;
    // utime + stime of the process (exited threads included) read right after the end
    // point: the work it took, which other load on the machine hardly changes.
    double cpuSeconds = 0;
};

// quenmoss as a fresh user whose folders `prepare` filled, with `arguments`, timed to
// the map of its first drop's input window: the moment the environment hands the
// published tasks in progress to the notch stage. None (with a line on stderr) when it
// never came.
std::optional<Started> startQuenmoss(MapWatcher &watcher, const QStringList &arguments,
                                     const std::function<void(const FreshHome &)> &prepare);
// The bare program, timed to the map of its tool window.
std::optional<Started> startBare(MapWatcher &watcher);
// The user's data: 1,000 tasks (8 in progress) and 200 flowers in the default data
// folder, welcome screen seen.
void prepareEverydayUser(const FreshHome &home);
// Whether the diagnostics log of the default data folder holds `message` within
// `timeoutSeconds`.
bool waitForDiagnostic(const FreshHome &home, const QByteArray &message, double timeoutSeconds);

// The process of the X server named by DISPLAY, from its lock file; 0 when unknown.
qint64 xServerProcess();

struct Spread {
    double median = 0;
    double minimum = 0;
    double maximum = 0;
};
Spread spreadOf(std::vector<double> values);

// The benchmarks' common switches: "--runs=N", "--seconds=S", "--no-compositor" (only
// without), "--compositor-only".
struct Options {
    int runs = 7;
    double seconds = 60;
    bool withoutCompositor = true;
    bool withCompositor = true;
};
Options parseOptions(int argc, char **argv, Options defaults);

} // namespace quenmoss::bench
