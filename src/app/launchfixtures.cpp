/*
 * Seeds an empty task store with fixture tasks when the launch switches ask for them, and writes a
 * ready line for the benchmark. Both seeding coroutines first ask the task service for tasks of
 * every status and stop if it returns any, or if this object was destroyed during the await. A
 * QPointer is re-checked after every await because the object can go away while suspended. The
 * ready line goes through the injected writer, which defaults to a raw write loop on the standard
 * output descriptor.
 */
#include "app/launchfixtures.h"

#include "base/clock.h"
#include "diagnostics/applog.h"
#include "tasks/taskservice.h"

#include <QPointer>
#include <QString>

#include <cerrno>
#include <unistd.h>

namespace quenmoss {

namespace {

void writeToStandardOutput(const QByteArray &bytes)
{
    // write may accept fewer bytes than asked, so the loop resumes at the offset reached: 30 bytes
    // with a first write of 12 continue at offset 12 with 18. EINTR is retried; any other error
    // drops the rest without a report.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        written += n;
    }
}

} // namespace

// An empty Output is replaced by the write loop, so m_writeStandardOutput is always callable.
LaunchFixtures::LaunchFixtures(LaunchOptions options, TaskService &tasks, const Clock &clock,
                               Output writeStandardOutput, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_tasks(tasks), m_clock(clock),
      m_writeStandardOutput(writeStandardOutput ? std::move(writeStandardOutput) : Output(writeToStandardOutput))
{
}

QCoro::Task<bool> LaunchFixtures::storeIsEmpty()
{
    // A disengaged status means no filter: the service is asked for tasks of every status.
    const std::optional<TaskStatus> everyStatus;
    const std::vector<TaskRecord> existing = co_await m_tasks.tasks(everyStatus);
    co_return existing.empty();
}

QCoro::Task<void> LaunchFixtures::seedUITestRuinIfRequested()
{
    if (!m_options.seedRuin)
        co_return;
    QPointer<LaunchFixtures> self(this);
    const bool empty = co_await storeIsEmpty();
    if (!self || !empty)
        co_return;
    const CreateTaskInput input(std::string("稳定性测试废墟"), m_clock.now().adding(120), TaskTag::work,
                                Urgency::medium);
    const TaskRecord ruin = co_await m_tasks.create(input);
    if (!self)
        co_return;
    const QSet<QUuid> unprotected;
    // Reconciling at one second past the deadline, with no protected tasks, expires the new task
    // at once instead of two minutes later.
    co_await m_tasks.reconcileExpirations(ruin.deadline.adding(1), unprotected);
}

QCoro::Task<void> LaunchFixtures::seedBenchmarkTasksIfRequested()
{
    const std::optional<qint64> count = m_options.benchmarkTaskCount;
    // Absent, zero, negative or above-eight counts seed nothing and print no ready line.
    if (!count || *count < 1 || *count > 8)
        co_return;
    QPointer<LaunchFixtures> self(this);
    const bool empty = co_await storeIsEmpty();
    if (!self || !empty)
        co_return;

    // One base time for the whole loop, so the spacing does not drift across the awaits: task i is
    // due at base + 3600 + 600·i seconds, so i = 2 gives base + 4800.
    const Date base = m_clock.now();
    for (qint64 i = 0; i < *count; ++i) {
        const QString title = QString::asprintf("M4 基准任务 %02d", int(i + 1));
        // Tags and urgencies cycle through the first three entries by i % 3, so the fourth task (i
        // = 3) takes index 0 again.
        const CreateTaskInput input(title.toStdString(), base.adding(3600 + 600 * double(i)), allTaskTags[size_t(i % 3)],
                                    allUrgencies[size_t(i % 3)]);
        co_await m_tasks.create(input);
        if (!self)
            co_return;
    }
    AppLog::info(AppLogCategory::store, QStringLiteral("benchmark_fixture_seeded count=") + QString::number(*count));
    // Reached only when every create succeeded; a create that throws skips both the log and the
    // ready line.
    m_writeStandardOutput(QByteArrayLiteral("M4_BENCHMARK_READY count=") + QByteArray::number(*count) + '\n');
}

} // namespace quenmoss
