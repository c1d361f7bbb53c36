#pragma once

#include "notch/notchvisibilityreason.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace quenmoss {

class Clock;
class Scheduler;
class TaskWindowBackend;

// What the main window reads and runs of the application: whether the welcome was
// confirmed, the published counts, error and display state, the requests for the other
// windows, and what the task lists inside it need. Every member runs on the main thread.
class ContentBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Started for automated tests: the welcome is never shown nor stored.
    virtual bool isUITesting() const = 0;
    virtual bool welcomeConfirmed() const = 0;
    // Stores the confirmation; false when the application is gone.
    virtual bool confirmWelcome() = 0;

    virtual bool taskStoreReady() const = 0;
    virtual std::optional<QString> taskErrorMessage() const = 0;
    virtual std::size_t activeTaskCount() const = 0;
    virtual std::size_t completedTaskCount() const = 0;
    virtual std::size_t ruinedTaskCount() const = 0;
    virtual std::size_t speciesCount() const = 0;
    virtual NotchVisibilityReason visibilityReason() const = 0;
    virtual QString geometrySummary() const = 0;

    virtual void requestFlowerCollection() = 0;
    virtual void requestSettings() = 0;
    virtual void requestQuickCapture() = 0;
    // Asks for fresh task lists; a failure is published as the task error.
    virtual void refreshTaskLists() = 0;

    virtual TaskWindowBackend &taskBackend() = 0;
    virtual const Clock &clock() const = 0;
    virtual Scheduler &scheduler() = 0;

signals:
    // Any of the published values above changed.
    void changed();
};

} // namespace quenmoss
