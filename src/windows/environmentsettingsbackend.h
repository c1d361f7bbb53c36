#pragma once

#include "base/serialexecutor.h"
#include "platform/loginitem.h"
#include "windows/settingsbackend.h"

#include <functional>

namespace quenmoss {

class AppEnvironment;

// The settings window's view of the application environment and its window coordinator,
// with the login item and the reduce-motion reader, which run on a worker thread of
// their own, one at a time.
class EnvironmentSettingsBackend : public SettingsBackend {
    Q_OBJECT
public:
    // `readReduceMotion` may block; it runs off the main thread.
    EnvironmentSettingsBackend(AppEnvironment &environment, LoginItem loginItem,
                               std::function<bool()> readReduceMotion, QObject *parent = nullptr);
    ~EnvironmentSettingsBackend() override;

    NotchVisibilityReason visibilityReason() const override;
    bool hideInFullscreen() const override;
    void setHideInFullscreen(bool hide) override;
    void redetectDisplays() override;

    const GardenSnapshot &gardenSnapshot() const override;
    int gardenCoveragePercent() const override;
    std::size_t activeTaskCount() const override;
    std::size_t completedTaskCount() const override;
    std::size_t ruinedTaskCount() const override;
    void requestFlowerCollection() override;

    QCoro::Task<std::optional<QString>> exportTasks() override;
    QCoro::Task<std::optional<QString>> exportDiagnostics() override;
    QCoro::Task<void> clearAllData() override;

    QCoro::Task<bool> readLaunchAtLogin() override;
    QCoro::Task<LoginItemChange> changeLaunchAtLogin(bool enabled) override;
    QCoro::Task<bool> readReduceMotion() override;

private:
    AppEnvironment &m_environment;
    LoginItem m_loginItem;
    std::function<bool()> m_readReduceMotion;
    // Disk and desktop-setting reads, one at a time.
    SerialExecutor m_worker;
};

} // namespace quenmoss
