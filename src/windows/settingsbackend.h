#pragma once

#include "garden/gardensnapshot.h"
#include "notch/notchvisibilityreason.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace quenmoss {

// What turning launch at login on or off came to.
struct LoginItemChange {
    bool succeeded = false;
    // The login item's own words when it failed.
    QString error;
    // Whether the program starts at login now.
    bool enabledAfter = false;
};

// What the settings window reads and runs of the application: the display state and the
// full-screen preference, the garden and the task counts, the exports and clearing
// everything, the login item and the desktop's reduce-motion setting. Every member runs
// on the main thread; the login item and the reduce-motion setting are read off it.
// Commands throw errors whose what() is the Chinese sentence shown to the user.
class SettingsBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual NotchVisibilityReason visibilityReason() const = 0;
    virtual bool hideInFullscreen() const = 0;
    virtual void setHideInFullscreen(bool hide) = 0;
    virtual void redetectDisplays() = 0;

    virtual const GardenSnapshot &gardenSnapshot() const = 0;
    virtual int gardenCoveragePercent() const = 0;
    virtual std::size_t activeTaskCount() const = 0;
    virtual std::size_t completedTaskCount() const = 0;
    virtual std::size_t ruinedTaskCount() const = 0;
    virtual void requestFlowerCollection() = 0;

    // The written file, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> exportTasks() = 0;
    virtual QCoro::Task<std::optional<QString>> exportDiagnostics() = 0;
    virtual QCoro::Task<void> clearAllData() = 0;

    // Throws when the login item cannot be read.
    virtual QCoro::Task<bool> readLaunchAtLogin() = 0;
    virtual QCoro::Task<LoginItemChange> changeLaunchAtLogin(bool enabled) = 0;
    virtual QCoro::Task<bool> readReduceMotion() = 0;

signals:
    void visibilityReasonChanged();
    void hideInFullscreenChanged();
    void gardenSnapshotChanged();
    void activeTasksChanged();
    void completedTasksChanged();
    void ruinedTasksChanged();
};

} // namespace quenmoss
