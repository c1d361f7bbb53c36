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
// a later launch for the same folder asks it to come forward instead of running. A
// process that could not make the lock (a read-only folder) listens outside the folder,
// and a later launch looks there too.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process now owns the folder and listens for later launches.
        owned,
        // A live process runs for the folder: it holds the lock, or it started while the
        // folder could not be written and listens without the lock.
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
    // Asks the process that listens for the folder, in either place, to open its main
    // window; false when none answered within `timeoutMs`.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    // Where the holder of the lock listens: in the data folder when the path fits a
    // socket address, otherwise the fallback (also where it goes when the folder takes
    // no socket).
    QString socketPath() const;
    // Where a process without the lock listens, since the data folder may refuse new
    // names: a name derived from the folder in a folder only this user can enter
    // (XDG_RUNTIME_DIR, or one of ours in the temporary folder, made when missing);
    // empty when there is no such place.
    QString fallbackSocketPath() const;
    QString lockPath() const;

signals:
    // A later launch for the same folder asked for the main window.
    void activationRequested();

private:
    enum class FolderUse { makeWhenMissing, lookOnly };
    QString fallbackSocketPath(FolderUse use) const;
    QString folderSocketPath() const;
    bool copyWithoutLockAnswers() const;
    bool listen(const QString &path);

    QString m_dataFolder;
    QString m_lockFailure;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quenmoss
