/*
 * Collects the export bytes: either every task wrapped in a store envelope stamped with the
 * clock's time, or the log from seven days before now. It then asks a save panel for a location
 * and writes the bytes atomically through m_writer. Each coroutine holds a QPointer across its
 * awaits and answers nothing if the object was destroyed meanwhile.
 */
#include "app/exports.h"

#include "base/atomicwriter.h"
#include "base/checkedjson.h"
#include "base/clock.h"
#include "diagnostics/locallogbuffer.h"
#include "tasks/storeenvelope.h"
#include "tasks/taskservice.h"

#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

namespace quenmoss {

namespace {

constexpr double diagnosticsExportWindow = 604800;

// The user reads this in the settings window: Chinese, naming the file, with the likely
// cause where the file system shows one (Qt's own error texts are English only).
std::string exportWriteFailure(const QString &path, qint64 size)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    QString reason;
    if (target.isDir()) {
        reason = QStringLiteral("同名的是一个文件夹");
    } else if (!folder.isDir()) {
        reason = QStringLiteral("文件夹不存在");
    } else if (!folder.isWritable() || (target.exists() && !target.isWritable())) {
        reason = QStringLiteral("没有写入权限");
    } else if (const QStorageInfo storage(folder.absoluteFilePath()); storage.isValid() && storage.isReadOnly()) {
        reason = QStringLiteral("磁盘是只读的");
    } else if (storage.isValid() && storage.bytesAvailable() < size) {
        reason = QStringLiteral("磁盘空间不足");
    }
    const QString name = target.fileName();
    const QString message = reason.isEmpty() ? QStringLiteral("无法写入导出文件 %1。").arg(name)
                                             : QStringLiteral("无法写入导出文件 %1：%2。").arg(name, reason);
    return message.toStdString();
}

} // namespace

Exports::Exports(TaskService &tasks, const Clock &clock, LocalLogBuffer &log, SavePanelFactory makeSavePanel,
                 QObject *parent)
    : QObject(parent), m_tasks(tasks), m_clock(clock), m_log(log), m_makeSavePanel(std::move(makeSavePanel))
{
}

Exports::~Exports() = default;

QCoro::Task<std::optional<QString>> Exports::exportTasks()
{
    QPointer<Exports> self(this);
    // A status left empty asks the service for tasks of every status.
    const std::optional<TaskStatus> everyStatus;
    std::vector<TaskRecord> all = co_await m_tasks.tasks(everyStatus);
    // The object may have been destroyed during the await, and the members used below would then
    // dangle.
    if (!self)
        co_return std::nullopt;
    StoreEnvelope envelope;
    envelope.savedAt = m_clock.now();
    envelope.tasks = std::move(all);
    const std::string text = json::dumpPretty(envelope.toJson());
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const QString name = QStringLiteral("Quenmoss-tasks.json");
    co_return co_await saveExport(bytes, name);
}

QCoro::Task<std::optional<QString>> Exports::exportDiagnostics()
{
    QPointer<Exports> self(this);
    // Adding minus 604800 seconds to now gives the start of the seven-day window.
    const Date since = m_clock.now().adding(-diagnosticsExportWindow);
    const QByteArray bytes = co_await m_log.exportSince(since);
    if (!self)
        co_return std::nullopt;
    const QString name = QStringLiteral("Quenmoss-diagnostics-7days.json");
    co_return co_await saveExport(bytes, name);
}

QCoro::Task<std::optional<QString>> Exports::saveExport(QByteArray bytes, QString suggestedName)
{
    QPointer<Exports> self(this);
    std::unique_ptr<SavePanel> panel = m_makeSavePanel();
    // The panel lives in this frame's unique_ptr, so it stays alive while the user chooses.
    const std::optional<QString> location = co_await panel->chooseLocation(suggestedName);
    if (!self || !location)
        co_return std::nullopt;
    const QString path = *location;
    // The lambda captures the bytes and path by value because it runs later through m_writer. Only
    // a FileWriteError is replaced with the Chinese message; any other exception passes through
    // unchanged.
    auto write = [bytes, path] {
        try {
            writeDataAtomically(bytes, path, FileAccess::userUmask);
        } catch (const FileWriteError &) {
            throw FileWriteError(exportWriteFailure(path, bytes.size()));
        }
    };
    co_await m_writer.run(std::move(write));
    co_return location;
}

} // namespace quenmoss
