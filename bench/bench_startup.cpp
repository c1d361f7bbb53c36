// Start-up of the real quenmoss binary with 1,000 tasks (8 in progress) in "tasks.json"
// and 200 flowers in "garden.json", beside a bare Qt program that creates one OpenGL
// context and shows one tool window, both timed by the same X client of ours: from
// just before the fork to the X server's map notification of the end point. For
// quenmoss that is the first drop's input window, which the notch stage maps when the
// start-up hands it the published tasks in progress; for the bare program its tool
// window. Each run has fresh user folders; the two alternate, after one unmeasured
// run of each. Also prints the CPU time each had used at its end point, which other
// load on the machine changes far less than the wall time. Run under a private Xvfb; with xcompmgr installed it repeats the runs
// with a compositing manager.
//
//     xvfb-run -a -s "-screen 0 1512x982x24" bench_startup [--runs=N] [--no-compositor]

#include "launchbench.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <vector>

using namespace quenmoss::bench;

namespace {

bool benchMode(MapWatcher &watcher, int runs, const char *mode)
{
    // Unmeasured: brings both binaries, Qt, Mesa and the fonts into the page cache.
    if (!startBare(watcher) || !startQuenmoss(watcher, {}, prepareEverydayUser))
        return false;

    // One program at a time: each is ended before the next starts.
    const auto runApp = [&]() -> std::optional<Started> {
        std::optional<Started> run = startQuenmoss(watcher, {}, prepareEverydayUser);
        if (run && !waitForDiagnostic(*run->home, "store_started outcome=loaded", 10)) {
            std::fputs("quenmoss did not load the tasks file\n", stderr);
            return std::nullopt;
        }
        if (run)
            run->launch->stop();
        return run;
    };
    const auto runBare = [&]() -> std::optional<Started> {
        std::optional<Started> run = startBare(watcher);
        if (run)
            run->launch->stop();
        return run;
    };

    std::vector<double> app, bare, ratios, appCpu, bareCpu;
    for (int i = 0; i < runs; ++i) {
        std::optional<Started> a, b;
        if (i % 2 == 0) {
            b = runBare();
            a = runApp();
        } else {
            a = runApp();
            b = runBare();
        }
        if (!a || !b)
            return false;
        app.push_back(a->seconds * 1000);
        bare.push_back(b->seconds * 1000);
        ratios.push_back(a->seconds / b->seconds);
        appCpu.push_back(a->cpuSeconds * 1000);
        bareCpu.push_back(b->cpuSeconds * 1000);
        std::printf("  run %d: quenmoss %7.1f ms (CPU %5.0f ms), bare %7.1f ms (CPU %5.0f ms), ratio %.2f\n", i + 1,
                    app.back(), appCpu.back(), bare.back(), bareCpu.back(), ratios.back());
        std::fflush(stdout);
    }
    const Spread sa = spreadOf(app), sb = spreadOf(bare), sr = spreadOf(ratios);
    std::printf("start-up %s, %d runs: quenmoss median %.1f ms (%.1f-%.1f) | bare median %.1f ms (%.1f-%.1f) | "
                "ratio of medians %.2f, per-run ratio median %.2f (%.2f-%.2f) | goal <= 1.5\n",
                mode, runs, sa.median, sa.minimum, sa.maximum, sb.median, sb.minimum, sb.maximum,
                sa.median / sb.median, sr.median, sr.minimum, sr.maximum);
    const Spread ca = spreadOf(appCpu), cb = spreadOf(bareCpu);
    std::printf("start-up %s: CPU time to the end point (utime+stime, all threads) quenmoss median %.0f ms (%.0f-%.0f) | "
                "bare %.0f ms (%.0f-%.0f) | ratio %.2f\n",
                mode, ca.median, ca.minimum, ca.maximum, cb.median, cb.minimum, cb.maximum, ca.median / cb.median);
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
    if (options.withoutCompositor && !benchMode(watcher, options.runs, "without compositor"))
        return 1;
    if (options.withCompositor) {
        Compositor compositor(watcher);
        if (!compositor.running())
            std::puts("xcompmgr did not start: no figures with a compositing manager");
        else if (!benchMode(watcher, options.runs, "with xcompmgr"))
            return 1;
    }
    return 0;
}
