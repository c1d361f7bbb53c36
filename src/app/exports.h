#pragma once

#include "base/serialexecutor.h"
#include "platform/savepanel.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quenmoss {

class Clock;
class LocalLogBuffer;
class TaskService;

// The tasks file's envelope and the last seven days of the log, written where the user
// chooses in a save panel. Each export answers the chosen file, or nothing when the user
// cancelled; a failed write throws with a Chinese description that names the file. Main
// thread only; the bytes are written off it.
class Exports : public QObject {
    Q_OBJECT
public:
    Exports(TaskService &tasks, const Clock &clock, LocalLogBuffer &log, SavePanelFactory makeSavePanel,
            QObject *parent = nullptr);
    ~Exports() override;

    // "Quenmoss-tasks.json": every task of every status.
    QCoro::Task<std::optional<QString>> exportTasks();
    // "Quenmoss-diagnostics-7days.json": the log entries of the last 604800 seconds.
    QCoro::Task<std::optional<QString>> exportDiagnostics();
    QCoro::Task<std::optional<QString>> saveExport(QByteArray bytes, QString suggestedName);

private:
    TaskService &m_tasks;
    const Clock &m_clock;
    LocalLogBuffer &m_log;
    SavePanelFactory m_makeSavePanel;
    SerialExecutor m_writer;
};

} // namespace quenmoss
