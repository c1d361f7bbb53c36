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
    enum class Claim {
        // This process now owns the folder and listens for later launches.
        owned,
        // A live process holds the lock.
        heldByRunningCopy,
        // No lock can be made there (a read-only or full file system, no write access):
        // nobody owns the folder, and nothing could be saved in it either.
        unavailable,
    };

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim acquire();
    // After `unavailable`: why, in a sentence for the user that names the folder.
    const QString &lockFailure() const { return m_lockFailure; }
    // Listens for later launches while running without the lock, so that they still
    // bring this process forward; false when the socket cannot be made either.
    bool listenWithoutLock();
    // Asks the process that listens for the folder to open its main window; false when
    // none answered within `timeoutMs`.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    // The socket's full path: in the data folder when it fits a socket address,
    // otherwise a name derived from the folder in a folder only this user can enter
    // (XDG_RUNTIME_DIR, or one of ours in the temporary folder); empty when there is
    // no such place.
    QString socketPath() const;
    QString lockPath() const;

signals:
    // A later launch for the same folder asked for the main window.
    void activationRequested();

private:
    bool listen();

    QString m_dataFolder;
    QString m_lockFailure;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quenmoss
