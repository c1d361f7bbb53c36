#pragma once

#include "app/launchoptions.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace quenmoss {

class Clock;
class TaskService;

// What the test and benchmark switches put into an empty task store during start-up.
// Each acts only on a store that holds no task at all, so a second launch on the same
// folder adds nothing; a failing task service is thrown on.
class LaunchFixtures : public QObject {
    Q_OBJECT
public:
    using Output = std::function<void(const QByteArray &)>;

    // `writeStandardOutput` receives the benchmark's ready line; none: the process's
    // standard output, unbuffered, so a driving script sees the line at once.
    LaunchFixtures(LaunchOptions options, TaskService &tasks, const Clock &clock, Output writeStandardOutput,
                   QObject *parent = nullptr);

    // With "--ui-testing-seed-ruin": one ruin, expired a second after its deadline two
    // minutes from now.
    QCoro::Task<void> seedUITestRuinIfRequested();
    // With a benchmark task count of 1 to 8: that many tasks in progress, due an hour from
    // now and every ten minutes after, then the ready line.
    QCoro::Task<void> seedBenchmarkTasksIfRequested();

private:
    QCoro::Task<bool> storeIsEmpty();

    LaunchOptions m_options;
    TaskService &m_tasks;
    const Clock &m_clock;
    Output m_writeStandardOutput;
};

} // namespace quenmoss
