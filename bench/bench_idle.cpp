// Idle cost of the real quenmoss binary: the benchmark fixture's eight drops shown
// ("--m4-benchmark-store-name=idle --m4-benchmark-tasks=8"), the garden strip shown
// (200 flowers and grass in every cell in the fixture's "garden.json") and the pointer
// still in the middle of the screen, away from drops and strip. After the fixture is
// ready and a settling pause, CPU time (utime + stime of every thread, from /proc) over
// a stretch of wall time (60 s unless --seconds= says otherwise), as a share of one
// core (also by the scheduler's nanosecond counts); beside it the bare Qt program (one OpenGL context, one tool window) over the
// same stretch, the X server's share during each, and the wake-ups per second (voluntary and
// involuntary context switches from /proc/<pid>/task/*/status) of quenmoss as a whole and of
// each of its threads that woke. A plain window of another client lies under the notch
// meanwhile, as any program's window may, and the Expose events the X server sends it
// while quenmoss idles are counted: each one makes that program repaint.
// QUENMOSS_BENCH_BINARY measures another build's quenmoss;
// QUENMOSS_BENCH_BASELINE names a baseline quenmoss measured in turn with it, BENCH_ROUNDS
// times each (medians with the spread when more than one). With xcompmgr installed it
// repeats the measurement with a compositing manager.
//
//     xvfb-run -a -s "-screen 0 1512x982x24" bench_idle [--seconds=S] [--no-compositor]

#include "launchbench.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quenmoss::bench;

namespace {

constexpr double settleSeconds = 10;
// Under the notch at the top centre of the 1512 x 982 screen, wider and deeper than the
// drops reach.
const QRect underTheNotch(756 - 160, 0, 320, 140);

void prepareIdleFixture(const FreshHome &home) { writeGarden(home.benchmarkStore(QStringLiteral("idle")), 200); }

struct Idle {
    double share = 0;        // of one core, utime + stime
    double runShare = 0;     // of one core, the scheduler's nanosecond count
    double xServerShare = 0; // of one core, while it idled
    double compositorShare = 0;
    long long wakeUps = 0;   // context switches of all its threads
    int exposures = 0;       // Expose events of the plain window under the notch
    double seconds = 1;      // the stretch measured
    std::vector<ThreadCpu> busiest;
};

std::optional<Idle> idleOf(qint64 pid, double seconds, qint64 compositor)
{
    const qint64 server = xServerProcess();
    const std::optional<double> compositorBefore = compositor ? runSecondsOf(compositor) : std::nullopt;
    const std::vector<ThreadCpu> threadsBefore = threadsOf(pid);
    const std::optional<double> before = cpuSecondsOf(pid);
    const std::optional<double> runBefore = runSecondsOf(pid);
    const std::optional<double> serverBefore = server ? cpuSecondsOf(server) : std::nullopt;
    const double start = monotonicSeconds();
    ::usleep(useconds_t(seconds * 1e6));
    const std::optional<double> after = cpuSecondsOf(pid);
    const std::optional<double> runAfter = runSecondsOf(pid);
    const std::optional<double> serverAfter = server ? cpuSecondsOf(server) : std::nullopt;
    const std::optional<double> compositorAfter = compositor ? runSecondsOf(compositor) : std::nullopt;
    const double wall = monotonicSeconds() - start;
    const std::vector<ThreadCpu> threadsAfter = threadsOf(pid);
    if (!before || !after || !runBefore || !runAfter)
        return std::nullopt;
    Idle idle;
    idle.seconds = seconds;
    idle.share = (*after - *before) / wall;
    idle.runShare = (*runAfter - *runBefore) / wall;
    if (serverBefore && serverAfter)
        idle.xServerShare = (*serverAfter - *serverBefore) / wall;
    if (compositorBefore && compositorAfter)
        idle.compositorShare = (*compositorAfter - *compositorBefore) / wall;
    for (const ThreadCpu &thread : threadsAfter) {
        const auto was = std::ranges::find_if(threadsBefore, [&](const ThreadCpu &t) { return t.name == thread.name; });
        ThreadCpu used = thread;
        if (was != threadsBefore.end()) {
            used.seconds -= was->seconds;
            used.contextSwitches -= was->contextSwitches;
        }
        idle.wakeUps += used.contextSwitches;
        idle.busiest.push_back(used);
    }
    // Every thread that woke, most wake-ups first; a thread that ended meanwhile is missing.
    std::erase_if(idle.busiest, [](const ThreadCpu &t) { return t.contextSwitches <= 0 && t.seconds <= 0; });
    std::ranges::sort(idle.busiest,
                      [](const ThreadCpu &a, const ThreadCpu &b) { return a.contextSwitches > b.contextSwitches; });
    for (ThreadCpu &thread : idle.busiest)
        thread.seconds /= wall;
    return idle;
}

std::optional<Idle> quenmossIdle(MapWatcher &watcher, double seconds, const char *mode, qint64 compositor)
{
    PlainWindow below(underTheNotch);
    if (!below.isOpen()) {
        std::fputs("no window under the notch\n", stderr);
        return std::nullopt;
    }
    std::optional<Started> app = startQuenmoss(
        watcher, {QStringLiteral("--m4-benchmark-store-name=idle"), QStringLiteral("--m4-benchmark-tasks=8")},
        prepareIdleFixture);
    if (!app)
        return std::nullopt;
    QProcess &process = app->launch->process();
    while (!process.readAllStandardOutput().contains("M4_BENCHMARK_READY count=8")) {
        if (!process.waitForReadyRead(20000)) {
            std::fputs("quenmoss did not seed the benchmark fixture\n", stderr);
            return std::nullopt;
        }
    }
    ::usleep(useconds_t(settleSeconds * 1e6));
    // What is on screen: the drops' input windows and the strip along the bottom edge.
    const std::vector<QRect> drops = watcher.viewableWindows(true);
    const std::vector<QRect> shown = watcher.viewableWindows(false);
    const bool strip = std::ranges::any_of(shown, [](const QRect &r) { return r.width() >= 1512 && r.bottom() == 981; });
    std::printf("idle %s (%s): %d drop input windows mapped, garden strip %s\n", mode,
                qPrintable(quenmossBinary()), int(drops.size()), strip ? "shown" : "NOT shown");
    std::fflush(stdout);
    below.takeExposures();
    std::optional<Idle> idle = idleOf(app->launch->pid(), seconds, compositor);
    if (idle)
        idle->exposures = below.takeExposures();
    app->launch->stop();
    return idle;
}

double medianOf(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// "median (lowest–highest)" of one figure over the rounds.
std::string spreadOf(const std::vector<Idle> &runs, double (*figure)(const Idle &))
{
    std::vector<double> values;
    for (const Idle &run : runs)
        values.push_back(figure(run));
    char text[96];
    std::snprintf(text, sizeof text, "%.3f (%.3f–%.3f)", medianOf(values), *std::ranges::min_element(values),
                  *std::ranges::max_element(values));
    return text;
}

// The programs measured in turn: a baseline build's quenmoss first when
// QUENMOSS_BENCH_BASELINE names one, then this build's (or QUENMOSS_BENCH_BINARY's).
std::vector<std::pair<const char *, QByteArray>> programs()
{
    std::vector<std::pair<const char *, QByteArray>> list;
    if (const QByteArray baseline = qgetenv("QUENMOSS_BENCH_BASELINE"); !baseline.isEmpty())
        list.emplace_back("baseline", baseline);
    list.emplace_back("this build", qgetenv("QUENMOSS_BENCH_BINARY"));
    return list;
}

bool benchMode(MapWatcher &watcher, double seconds, int rounds, const char *mode, qint64 compositor)
{
    const auto measured = programs();
    std::vector<std::vector<Idle>> runs(measured.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t p = 0; p < measured.size(); ++p) {
            if (measured[p].second.isEmpty())
                qunsetenv("QUENMOSS_BENCH_BINARY");
            else
                qputenv("QUENMOSS_BENCH_BINARY", measured[p].second);
            std::optional<Idle> idle = quenmossIdle(watcher, seconds, mode, compositor);
            if (!idle)
                return false;
            runs[p].push_back(std::move(*idle));
        }
    }

    std::optional<Started> bare = startBare(watcher);
    if (!bare)
        return false;
    ::usleep(useconds_t(settleSeconds * 1e6));
    const std::optional<Idle> b = idleOf(bare->launch->pid(), seconds, compositor);
    bare->launch->stop();
    if (!b)
        return false;

    for (size_t p = 0; p < measured.size(); ++p) {
        for (const Idle &a : runs[p]) {
            std::printf("idle %s, %.0f s: %s %.3f %% of a core (utime+stime; %.3f %% by schedstat; X server meanwhile "
                        "%.3f %%), %.1f wake-ups/s, window under the notch %.2f Expose/s | bare %.3f %% (%.3f %%; X "
                        "server %.3f %%), %.1f wake-ups/s | goal <= 0.3 %%, <= 15 wake-ups/s, 0 Expose/s\n",
                        mode, seconds, measured[p].first, a.share * 100, a.runShare * 100, a.xServerShare * 100,
                        double(a.wakeUps) / seconds, a.exposures / seconds, b->share * 100, b->runShare * 100, b->xServerShare * 100,
                        double(b->wakeUps) / seconds);
            if (compositor)
                std::printf("  xcompmgr meanwhile: %.3f %% of a core beside quenmoss, %.3f %% beside the bare program\n",
                            a.compositorShare * 100, b->compositorShare * 100);
            for (const ThreadCpu &thread : a.busiest)
                std::printf("  quenmoss thread %-28s %.3f %% of a core, %.2f wake-ups/s\n", qPrintable(thread.name),
                            thread.seconds * 100, double(thread.contextSwitches) / seconds);
        }
        if (rounds > 1) {
            std::printf("idle %s, %s over %d rounds, median (lowest–highest): %s %% of a core, %s %% by schedstat, X "
                        "server %s %%, %s wake-ups/s, %s Expose/s under the notch\n",
                        mode, measured[p].first, rounds,
                        spreadOf(runs[p], [](const Idle &i) { return i.share * 100; }).c_str(),
                        spreadOf(runs[p], [](const Idle &i) { return i.runShare * 100; }).c_str(),
                        spreadOf(runs[p], [](const Idle &i) { return i.xServerShare * 100; }).c_str(),
                        spreadOf(runs[p], [](const Idle &i) { return i.wakeUps / double(i.seconds); }).c_str(),
                        spreadOf(runs[p], [](const Idle &i) { return i.exposures / i.seconds; }).c_str());
        }
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The stores writing the data files log; keep the figures readable.
    QLoggingCategory::setFilterRules(QStringLiteral("com.fennorth.Quenmoss.*=false"));
    const Options options = parseOptions(argc, argv, Options{});
    MapWatcher watcher;
    if (!watcher.readyForBench())
        return 1;
    watcher.placePointer(756, 491);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"));
    if (options.withoutCompositor && !benchMode(watcher, options.seconds, rounds, "without compositor", 0))
        return 1;
    if (options.withCompositor) {
        Compositor compositor(watcher);
        if (!compositor.running())
            std::puts("xcompmgr did not start: no figures with a compositing manager");
        else if (!benchMode(watcher, options.seconds, rounds, "with xcompmgr", compositor.pid()))
            return 1;
    }
    return 0;
}
