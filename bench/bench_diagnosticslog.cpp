// Appending one event to "diagnostics.jsonl" that already holds 100, 10,000 or 100,000
// lines, beside appending the same line to a plain file; the one-off prune of the first
// append; and how long quitting waits for 20 queued events. Prints milliseconds.

#include "diagnostics/locallogbuffer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace quenmoss;

namespace {

// A fixed reference time: every entry is built at an offset from it, so each run writes the same
// timestamps.
const Date now{1'750'000'000};

AppLogEntry entryAt(Date timestamp)
{
    // Each entry gets a fresh UUID, so no two lines are identical even when their timestamps
    // match; category, level and message stay the same.
    return AppLogEntry{QUuid::createUuid(), timestamp, AppLogCategory::store, "INFO", "store_load outcome=loaded"};
}

// `count` lines of the last hour, all within the window.
QByteArray fileOf(int count)
{
    QByteArray bytes;
    // Entry i lands at now - 3600 + 3600·i/count seconds; with count 100, i = 0 is one hour back
    // and i = 99 is 36 s before now, so every line falls within the last hour.
    for (int i = 0; i < count; ++i)
        bytes += QByteArray::fromStdString(compactLine(entryAt(now.adding(-3600 + 3600.0 * i / count)))) + '\n';
    return bytes;
}

double elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    // The index is fraction·size truncated and clamped to the last element; with 200 samples, 0.5
    // picks index 100 and 0.9 picks 180, while a fraction of 1 would give 200 and is clamped to
    // 199.
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Any failed open or short write aborts the run, so no figure is ever taken on a missing or
    // partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int samples = 200;
    std::printf("%-9s %13s %13s %13s %13s %13s %15s %15s\n", "lines", "first append", "append p50", "append p90",
                "append, 200", "plain file", "quit at launch", "quit afterwards");
    for (const int lines : {100, 10'000, 100'000}) {
        QTemporaryDir dir;
        const QByteArray existing = fileOf(lines);
        const QString logPath = dir.filePath(QStringLiteral("diagnostics.jsonl"));
        const QString plainPath = dir.filePath(QStringLiteral("plain.jsonl"));
        // Both files start with identical bytes, so the plain-file append is compared against a
        // file of the same size.
        writeFile(logPath, existing);
        writeFile(plainPath, existing);

        double firstAppend = 0, batch = 0;
        std::vector<double> appends, plain;
        {
            // The buffer lives in its own scope, so it is destroyed before the quit runs below
            // rewrite logPath.
            LocalLogBuffer buffer(logPath);
            // waitForIdle sits inside the timed lambda, so the figure covers the work the buffer
            // does for the append and not only the call that queues it.
            firstAppend = elapsedMs([&] {
                buffer.append(entryAt(now));
                buffer.waitForIdle();
            });
            for (int i = 0; i < samples; ++i) {
                // Timestamps advance one second per sample, so appended entries keep increasing
                // after the first one at now.
                const AppLogEntry entry = entryAt(now.adding(i));
                // The line is encoded outside the timing, so the plain-file figure is just an
                // open, a write and the close when QFile goes out of scope.
                const QByteArray line = QByteArray::fromStdString(compactLine(entry)) + '\n';
                appends.push_back(elapsedMs([&] {
                    buffer.append(entry);
                    buffer.waitForIdle();
                }));
                plain.push_back(elapsedMs([&] {
                    QFile file(plainPath);
                    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                        file.write(line);
                }));
            }
            // Without waiting for each one: the cost of an append itself, not of the hand-over.
            batch = elapsedMs([&] {
                        // Timestamps continue at samples + i, after the loop's 0 to 199; the total
                        // is divided by samples below to give a per-append mean.
                        for (int i = 0; i < samples; ++i)
                            buffer.append(entryAt(now.adding(samples + i)));
                        buffer.waitForIdle();
                    })
                    / samples;
        }

        // Quitting right after launch, while the first append still prunes, and later on.
        const auto quitWith20Queued = [&](bool afterFirstPrune) {
            // Earlier runs appended to the file, so it is rewritten to give each run the same
            // starting lines.
            writeFile(logPath, existing);
            auto buffer = std::make_unique<LocalLogBuffer>(logPath);
            if (afterFirstPrune) {
                buffer->append(entryAt(now));
                buffer->waitForIdle();
            }
            for (int i = 0; i < 20; ++i)
                buffer->append(entryAt(now.adding(1 + i)));
            // Only the destruction is timed, so the figure is whatever the buffer's destructor
            // spends on the 20 events still queued.
            return elapsedMs([&] { buffer.reset(); });
        };
        double quitAtLaunch = 0, quitLater = 0;
        // Each figure keeps the worst of the five runs, not the mean.
        for (int round = 0; round < 5; ++round) {
            quitAtLaunch = std::max(quitAtLaunch, quitWith20Queued(false));
            quitLater = std::max(quitLater, quitWith20Queued(true));
        }

        std::printf("%-9d %13.3f %13.3f %13.3f %13.3f %13.3f %15.3f %15.3f\n", lines, firstAppend,
                    percentile(appends, 0.5), percentile(appends, 0.9), batch, percentile(plain, 0.5), quitAtLaunch,
                    quitLater);
    }
    std::printf("append p50/p90: one append waited for; append, 200: each of 200 queued at once;\n"
                "plain file: the same line appended to a plain file (p50); quit: the longest of 5 runs,\n"
                "each with 20 events queued.\n");
    return 0;
}
