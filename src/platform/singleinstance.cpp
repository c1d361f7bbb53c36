#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/un.h>

namespace quenmoss {

namespace {

constexpr char activateMessage[] = "activate\n";

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(QDir(dataFolder).absolutePath())
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const { return QDir(m_dataFolder).filePath(QStringLiteral("quenmoss.lock")); }

QString SingleInstance::socketPath() const
{
    const QString inFolder = QDir(m_dataFolder).filePath(QStringLiteral("quenmoss.socket"));
    if (QFile::encodeName(inFolder).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return inFolder;
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(m_dataFolder), QCryptographicHash::Sha256).toHex().left(24);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quenmoss-") + QString::fromLatin1(digest));
}

bool SingleInstance::acquire()
{
    if (!QDir().mkpath(m_dataFolder))
        return false;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Staleness is decided by the owner's process id only, never by age: a long run
    // must not lose its lock.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    // A socket file left by a killed owner; we hold the lock, so it is not in use.
    QLocalServer::removeServer(path);
    if (m_server->listen(path)) {
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    if (socket->readAll().startsWith("activate"))
                        emit activationRequested();
                    socket->disconnectFromServer();
                });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    return true;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(activateMessage);
    return socket.waitForBytesWritten(timeoutMs);
}

} // namespace quenmoss
