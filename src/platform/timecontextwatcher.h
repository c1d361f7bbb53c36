#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace quenmoss {

// Reports changes to the time context the task deadlines are read in: the wall clock
// set (timerfd with TFD_TIMER_CANCEL_ON_SET), the time zone changed ("/etc/localtime",
// the file or the link it is, replaced or rewritten) and the machine woken from sleep
// (logind's PrepareForSleep(false) on the system bus). Without a system bus the wake
// is not reported; that is logged once by the caller through wakeWatchAvailable().
class TimeContextWatcher : public QObject {
    Q_OBJECT
public:
    explicit TimeContextWatcher(QObject *parent = nullptr);
    ~TimeContextWatcher() override;

    // Begins watching; safe to call once.
    void start();

    bool clockWatchAvailable() const { return m_timerFd >= 0; }
    bool wakeWatchAvailable() const { return m_wakeWatch; }

    // For tests: the zone file to watch instead of "/etc/localtime".
    void setZoneFilePath(const QString &path) { m_zoneFile = path; }

signals:
    void clockChanged();
    void timeZoneChanged();
    void didWake();

private slots:
    void handlePrepareForSleep(bool sleeping);

private:
    void armClockTimer();
    void readClockTimer();
    void watchZoneFile();
    void zonePathChanged();
    QString zoneSignature() const;

    QString m_zoneFile = QStringLiteral("/etc/localtime");
    QString m_zoneSignature;
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_clockNotifier;
    std::unique_ptr<QFileSystemWatcher> m_zoneWatcher;
    bool m_wakeWatch = false;
    bool m_started = false;
};

} // namespace quenmoss
