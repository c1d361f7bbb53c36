// Resident memory of the real quenmoss binary after start-up with 1,000 tasks (8 in
// progress) and 200 flowers, beside the bare Qt program (one OpenGL context, one tool
// window): VmRSS from /proc/<pid>/status and PSS from /proc/<pid>/smaps_rollup, read a
// few seconds after each program mapped its end point (the first drop's input window;
// the tool window), so that the work queued behind the start-up has run. Each run has
// fresh user folders; the two alternate. With xcompmgr installed it repeats the runs
// with a compositing manager.
//
//     xvfb-run -a -s "-screen 0 1512x982x24" bench_memory [--runs=N] [--seconds=S] [--no-compositor]

#include "launchbench.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace quenmoss::bench;

namespace {

std::optional<Memory> settledMemory(std::optional<Started> run, double settleSeconds)
{
    if (!run)
        return std::nullopt;
    ::usleep(useconds_t(settleSeconds * 1e6));
    std::optional<Memory> memory = memoryOf(run->launch->pid());
    run->launch->stop();
    return memory;
}

bool benchMode(MapWatcher &watcher, int runs, double settleSeconds, const char *mode)
{
    std::vector<double> appRss, bareRss, appPss, barePss;
    for (int i = 0; i < runs; ++i) {
        const auto app = [&] {
            std::optional<Started> run = startQuenmoss(watcher, {}, prepareEverydayUser);
            if (run && !waitForDiagnostic(*run->home, "store_started outcome=loaded", 10))
                run.reset();
            return settledMemory(std::move(run), settleSeconds);
        };
        const auto bare = [&] { return settledMemory(startBare(watcher), settleSeconds); };
        std::optional<Memory> a, b;
        if (i % 2 == 0) {
            b = bare();
            a = app();
        } else {
            a = app();
            b = bare();
        }
        if (!a || !b) {
            std::fputs("a run gave no figures\n", stderr);
            return false;
        }
        appRss.push_back(a->rssMiB);
        bareRss.push_back(b->rssMiB);
        if (a->pssMiB && b->pssMiB) {
            appPss.push_back(*a->pssMiB);
            barePss.push_back(*b->pssMiB);
        }
        std::printf("  run %d: quenmoss RSS %.1f MiB PSS %.1f MiB | bare RSS %.1f MiB PSS %.1f MiB\n", i + 1,
                    a->rssMiB, a->pssMiB.value_or(0), b->rssMiB, b->pssMiB.value_or(0));
        std::fflush(stdout);
    }
    const Spread ar = spreadOf(appRss), br = spreadOf(bareRss);
    std::printf("memory %s, %d runs, %.0f s after start-up: RSS quenmoss median %.1f MiB (%.1f-%.1f) | bare %.1f MiB "
                "(%.1f-%.1f) | ratio %.2f | goal <= 1.5\n",
                mode, runs, settleSeconds, ar.median, ar.minimum, ar.maximum, br.median, br.minimum, br.maximum,
                ar.median / br.median);
    if (!appPss.empty()) {
        const Spread ap = spreadOf(appPss), bp = spreadOf(barePss);
        std::printf("memory %s: PSS quenmoss median %.1f MiB (%.1f-%.1f) | bare %.1f MiB (%.1f-%.1f) | ratio %.2f\n",
                    mode, ap.median, ap.minimum, ap.maximum, bp.median, bp.minimum, bp.maximum,
                    ap.median / bp.median);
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
    Options defaults;
    defaults.runs = 5;
    defaults.seconds = 5;
    const Options options = parseOptions(argc, argv, defaults);
    MapWatcher watcher;
    if (!watcher.readyForBench())
        return 1;
    if (options.withoutCompositor && !benchMode(watcher, options.runs, options.seconds, "without compositor"))
        return 1;
    if (options.withCompositor) {
        Compositor compositor(watcher);
        if (!compositor.running())
            std::puts("xcompmgr did not start: no figures with a compositing manager");
        else if (!benchMode(watcher, options.runs, options.seconds, "with xcompmgr"))
            return 1;
    }
    return 0;
}
