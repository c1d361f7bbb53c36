#pragma once

#include "base/scheduler.h"
#include "tasks/taskservicing.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace quenmoss {

// Turns overdue tasks in progress into ruins. Keeps one one-shot timer armed for the
// earliest future deadline of a task in progress that is not protected; when it fires
// the engine reconciles and reports what expired. Main thread only.
class TimeEngine : public QObject {
    Q_OBJECT
public:
    using ExpirationCallback = std::function<void(const std::vector<ExpirationSnapshot> &)>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    TimeEngine(TaskServicing &service, const NowProviding &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~TimeEngine() override;

    // Each callback runs only while `receiver` lives, so it may capture the receiver
    // without keeping it alive. Setting one replaces the one before.
    void setOnExpiration(QObject *receiver, ExpirationCallback callback);
    void setOnError(QObject *receiver, ErrorCallback callback);

    // Tasks that a reconcile must neither expire nor arm the timer for. Takes effect at
    // the next reconcile; the armed timer stays as it is.
    const QSet<QUuid> &protectedTaskIDs() const { return m_protectedTaskIDs; }
    void setProtectedTaskIDs(QSet<QUuid> ids) { m_protectedTaskIDs = std::move(ids); }

    // Expires every overdue unprotected task, tells onExpiration when asked to and
    // something expired, then arms the timer for the next deadline. Never throws:
    // failures go to onError, and then no timer is armed until the next reconcile.
    QCoro::Task<void> reconcile(Date now, bool notifyExpirations);

    bool isTimerArmed() const { return m_timer.isPending(); }

private:
    void scheduleTimer(std::optional<Date> deadline);
    void reportError(std::exception_ptr error);

    struct Expiration {
        QPointer<QObject> receiver;
        ExpirationCallback callback;
    };
    struct Error {
        QPointer<QObject> receiver;
        ErrorCallback callback;
    };

    Expiration m_onExpiration;
    Error m_onError;
    TaskServicing &m_service;
    const NowProviding &m_clock;
    Scheduler &m_scheduler;
    ScheduledWork m_timer;
    QSet<QUuid> m_protectedTaskIDs;
};

} // namespace quenmoss
