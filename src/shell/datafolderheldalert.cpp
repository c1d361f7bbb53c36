/*
 * Turns what is known about the lock's holder into the alert text and a standard-error line, then
 * shows the alert through a presenter it owns. Both text builders pick one of three cases: the
 * holder cannot be read, the holder runs on another machine, or a copy on this machine did not
 * answer. Only the first two cases tell the user to delete the lock file. present() awaits the
 * presenter and then emits exitRequested(1), but only if this object still exists after the await.
 */
#include "shell/datafolderheldalert.h"

#include <QPointer>

namespace quenmoss {

const QString DataFolderHeldAlert::message = QStringLiteral("数据文件夹已被占用");
const QString DataFolderHeldAlert::quitButton = QStringLiteral("退出");

DataFolderHeldAlert::DataFolderHeldAlert(std::unique_ptr<AlertPresenter> alerts, QObject *parent)
    : QObject(parent), m_alerts(std::move(alerts))
{
    // A null presenter, including the default argument, falls back to the message box. So m_alerts
    // is never null after construction, and present() can dereference it.
    if (!m_alerts)
        m_alerts = std::make_unique<MessageBoxAlertPresenter>();
}

DataFolderHeldAlert::~DataFolderHeldAlert() = default;

QString DataFolderHeldAlert::informativeText(const QString &dataFolder, const QString &lockPath,
                                             const std::optional<SingleInstance::LockHolder> &holder)
{
    // Each path on a line of its own, so that it reads (and is typed) as one.
    if (!holder) {
        return QStringLiteral("数据文件夹已被锁定，但读不出是哪个Quenmoss锁定了它：\n%1\n"
                              "如果没有别的Quenmoss在使用它，请删除锁文件：\n%2\n然后再试一次。")
            .arg(dataFolder, lockPath);
    }
    // Converted once: it fills %2 of the other-machine text and both %1 slots of the local-copy
    // text.
    const QString processId = QString::number(holder->processId);
    if (holder->onAnotherMachine) {
        return QStringLiteral("电脑“%1”上的Quenmoss（进程 %2）正在使用数据文件夹：\n%3\n"
                              "请先在那台电脑上退出Quenmoss。如果它已不在那里运行，请删除锁文件：\n%4\n然后再试一次。")
            .arg(holder->hostName, processId, dataFolder, lockPath);
    }
    // Its lock goes when it ends: deleting the lock of a copy that still runs would let
    // two copies write.
    return QStringLiteral("这台电脑上的另一个Quenmoss（进程 %1）正在使用数据文件夹，但它没有响应：\n%2\n"
                          "请先退出它，必要时结束进程 %1，然后再试一次。")
        .arg(processId, dataFolder);
}

QString DataFolderHeldAlert::errorLine(const QString &lockPath, const std::optional<SingleInstance::LockHolder> &holder)
{
    // Same three cases as informativeText, but without the data folder path and without the
    // advice.
    if (!holder)
        return QStringLiteral("Quenmoss could not lock its data folder: %1 is held, by whom cannot be read.").arg(lockPath);
    if (holder->onAnotherMachine)
        return QStringLiteral("Quenmoss could not lock its data folder: Quenmoss on %1 (process %2) holds %3.")
            .arg(holder->hostName)
            .arg(holder->processId)
            .arg(lockPath);
    return QStringLiteral("Quenmoss could not lock its data folder: a running copy holds it and did not answer "
                          "(process %1, %2).")
        .arg(holder->processId)
        .arg(lockPath);
}

QCoro::Task<void> DataFolderHeldAlert::present(QString dataFolder, QString lockPath,
                                               std::optional<SingleInstance::LockHolder> holder)
{
    // If this object is deleted while the alert is open, the guard turns null after the await and
    // the signal is skipped.
    QPointer<DataFolderHeldAlert> self(this);
    co_await m_alerts->showWarning(message, informativeText(dataFolder, lockPath, holder), quitButton);
    if (self)
        emit self->exitRequested(1);
}

} // namespace quenmoss
