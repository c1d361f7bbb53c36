#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace quenmoss {

// One running process per data folder: two writers of one tasks file would lose each
// other's changes. The first process holds a lock file in the folder (a lock left by a
// killed process is taken over) and listens on a local socket named after the folder;
// a later launch for the same folder asks it to come forward instead of running.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the folder and listens for later launches.
    bool acquire();
    // Asks the process that owns the folder to open its main window; false when none
    // answered within `timeoutMs`.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    // The socket's full path: in the data folder when it fits a socket address,
    // otherwise a name derived from the folder in the temporary folder.
    QString socketPath() const;
    QString lockPath() const;

signals:
    // A later launch for the same folder asked for the main window.
    void activationRequested();

private:
    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quenmoss
