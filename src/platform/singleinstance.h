#pragma once

#include "base/folderclaim.h"

#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include <sys/types.h>

class QLocalServer;

namespace quenmoss {

// One running process per data folder: two writers of one tasks file would lose each
// other's changes. The first process holds a lock file in the folder (a lock left by a
// killed process is taken over) and listens on a local socket named after the folder;
// a later launch for the same folder asks it to come forward instead of running. A
// process that could not make the lock (a read-only folder) listens outside the folder,
// and a later launch looks there too. Whatever the launch found, the lock decides who
// writes: a process without it takes it before its first write (claim), and a holder
// whose lock file was removed or replaced finds out there.
class SingleInstance : public QObject, public FolderClaim {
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
        // A running copy was asked to come forward (claimOrHandOver only).
        handedOver,
    };

    // Who holds the folder's lock, as the lock file names it.
    struct LockHolder {
        qint64 processId = 0;
        QString hostName;
        // The lock was made on another machine (a home folder shared over the network): its
        // machine id differs from ours, or, in a lock without one, its host name. Such a
        // copy can be neither asked nor seen to have ended from here.
        bool onAnotherMachine = false;
    };

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim acquire();
    // The launch: acquire(), and when another copy runs for the folder, ask it to come
    // forward. A holder listens the moment it has the lock, but a launch at that instant
    // may ask first: while the lock stays held by a live process, this keeps asking for
    // `patienceMs` before it gives up with heldByRunningCopy. A lock made on another
    // machine gives heldByRunningCopy at once: waiting would not free it.
    Claim claimOrHandOver(int patienceMs = 10000);
    // After `unavailable`: why, in a sentence for the user that names the folder.
    const QString &lockFailure() const { return m_lockFailure; }
    // Listens for later launches while running without the lock, so that they still
    // bring this process forward; false when the socket cannot be made either.
    bool listenWithoutLock();
    // Asks the process that listens for the folder, in either place, to open its main
    // window; false when none answered within `timeoutMs`.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    // Before anything in the data folder changes; any thread. While this process holds
    // the lock, and its lock file is still the one it made, returns the current tenure at
    // once; otherwise takes the lock (again), and from then on this process is the holder
    // under a new tenure and listens where a holder does (becameHolder follows on the main
    // thread). Throws FileWriteError, naming the folder, when another running copy holds
    // it or no lock can be made there.
    std::uint64_t claim() override;
    bool holdsLock() const;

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
    // Read from the lock file; none when there is none or it cannot be read.
    std::optional<LockHolder> lockHolder() const;

signals:
    // A later launch for the same folder asked for the main window.
    void activationRequested();
    // A process that started without the lock took it to write.
    void becameHolder();

private:
    enum class FolderUse { makeWhenMissing, lookOnly };
    enum class LockOutcome { taken, heldByLiveProcess, cannotBeMade };
    QString fallbackSocketPath(FolderUse use) const;
    QString folderSocketPath() const;
    QString unwritableDescription() const;
    // With m_lockMutex held.
    LockOutcome takeLock(int waitMs);
    // With m_lockMutex held: whether the lock file is still the one this process made.
    bool lockFileIsOurs() const;
    // With m_lockMutex held: lets go of a lock whose file is no longer ours, without
    // removing what is at its path now.
    void abandonLock();
    bool copyWithoutLockAnswers() const;
    std::unique_ptr<QLocalServer> listenAt(const QString &path);
    bool listen(const QString &path);
    void listenAsHolder();

    QString m_dataFolder;
    QString m_lockFailure;
    mutable QMutex m_lockMutex;
    std::unique_ptr<QLockFile> m_lock;
    // The lock file as made, to notice it removed or replaced.
    dev_t m_lockDevice = 0;
    ino_t m_lockInode = 0;
    std::uint64_t m_tenure = 0;
    // Main thread only.
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quenmoss
