#include "platform/timecontextwatcher.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quenmoss {

TimeContextWatcher::TimeContextWatcher(QObject *parent) : QObject(parent) {}

TimeContextWatcher::~TimeContextWatcher()
{
    m_clockNotifier.reset();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

void TimeContextWatcher::start()
{
    if (m_started)
        return;
    m_started = true;

    m_timerFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd >= 0) {
        armClockTimer();
        m_clockNotifier = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
        connect(m_clockNotifier.get(), &QSocketNotifier::activated, this, [this] { readClockTimer(); });
    }

    watchZoneFile();

    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        m_wakeWatch = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                  this, SLOT(handlePrepareForSleep(bool)));
    }
}

// An absolute timer far in the future that the kernel cancels whenever the wall clock
// is set; the cancellation is what we wait for.
void TimeContextWatcher::armClockTimer()
{
    itimerspec expiry{};
    expiry.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr);
}

void TimeContextWatcher::readClockTimer()
{
    uint64_t expirations = 0;
    const ssize_t n = ::read(m_timerFd, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        armClockTimer();
        emit clockChanged();
        return;
    }
    if (n < 0 && errno == EAGAIN)
        return;
    armClockTimer();
}

void TimeContextWatcher::watchZoneFile()
{
    m_zoneWatcher = std::make_unique<QFileSystemWatcher>();
    const QFileInfo zone(m_zoneFile);
    // The folder too: tools replace the link or file by renaming a new one over it,
    // after which a watch on the file alone is gone.
    m_zoneWatcher->addPath(zone.absolutePath());
    if (zone.exists())
        m_zoneWatcher->addPath(zone.absoluteFilePath());
    m_zoneSignature = zoneSignature();
    connect(m_zoneWatcher.get(), &QFileSystemWatcher::fileChanged, this, [this] { zonePathChanged(); });
    connect(m_zoneWatcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { zonePathChanged(); });
}

QString TimeContextWatcher::zoneSignature() const
{
    // The link's target and what it finally names: a new link, a file renamed over the
    // old one or rewritten in place each change it.
    const QByteArray path = QFile::encodeName(m_zoneFile);
    struct stat link {};
    struct stat file {};
    const bool hasLink = ::lstat(path.constData(), &link) == 0;
    const bool hasFile = ::stat(path.constData(), &file) == 0;
    return QStringLiteral("%1|%2:%3|%4:%5:%6:%7")
        .arg(QFileInfo(m_zoneFile).symLinkTarget())
        .arg(hasLink ? qulonglong(link.st_ino) : 0)
        .arg(hasLink ? qlonglong(link.st_mtim.tv_sec) : 0)
        .arg(hasFile ? qulonglong(file.st_ino) : 0)
        .arg(hasFile ? qlonglong(file.st_mtim.tv_sec) : 0)
        .arg(hasFile ? qlonglong(file.st_mtim.tv_nsec) : 0)
        .arg(hasFile ? qlonglong(file.st_size) : 0);
}

void TimeContextWatcher::zonePathChanged()
{
    const QFileInfo zone(m_zoneFile);
    if (zone.exists() && !m_zoneWatcher->files().contains(zone.absoluteFilePath()))
        m_zoneWatcher->addPath(zone.absoluteFilePath());
    // Other files in the folder change too; only a change of the zone file counts.
    const QString signature = zoneSignature();
    if (signature == m_zoneSignature)
        return;
    m_zoneSignature = signature;
    ::tzset();
    emit timeZoneChanged();
}

void TimeContextWatcher::handlePrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit didWake();
}

} // namespace quenmoss
