#pragma once

#include "platform/alertpresenter.h"
#include "platform/singleinstance.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quenmoss {

// A launch that cannot run because another copy holds its data folder and did not come
// forward (it runs on another machine, or it does not answer) tells the user which copy
// that is and how to free the folder, rather than ending without a word. The launch
// builds nothing else, so this stands apart from the delegate. Main thread only.
class DataFolderHeldAlert : public QObject {
    Q_OBJECT
public:
    // Default presenter: a QMessageBox.
    explicit DataFolderHeldAlert(std::unique_ptr<AlertPresenter> alerts = {}, QObject *parent = nullptr);
    ~DataFolderHeldAlert() override;

    // Shows the alert; once it is dismissed, asks to end the program with status 1.
    QCoro::Task<void> present(QString dataFolder, QString lockPath, std::optional<SingleInstance::LockHolder> holder);

    // Who holds the folder and what the user can do about it.
    static QString informativeText(const QString &dataFolder, const QString &lockPath,
                                   const std::optional<SingleInstance::LockHolder> &holder);
    // The same for standard error, in English.
    static QString errorLine(const QString &lockPath, const std::optional<SingleInstance::LockHolder> &holder);

    static const QString message;
    static const QString quitButton;

signals:
    void exitRequested(int status);

private:
    std::unique_ptr<AlertPresenter> m_alerts;
};

} // namespace quenmoss
