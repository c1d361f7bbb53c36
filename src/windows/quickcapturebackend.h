#pragma once

#include "base/date.h"
#include "tasks/taskinputs.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace quenmoss {

// What the quick capture form reads and runs of the application: the clock, the create
// command and the launch switches that shape the form. Every member runs on the main
// thread; createTask throws errors whose what() is the Chinese sentence shown to the user.
class QuickCaptureBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Throws when the application is gone.
    virtual Date now() const = 0;
    // The clock's uptime in seconds; none when the application is gone.
    virtual std::optional<double> uptime() const = 0;
    virtual QCoro::Task<void> createTask(CreateTaskInput input) = 0;

    // The form shows its measured presentation latency for automated readers.
    virtual bool showsPresentationLatency() const = 0;
    // The form starts with "30 分钟后" chosen instead of no deadline.
    virtual bool startsWithDefaultDeadline() const = 0;
};

} // namespace quenmoss
