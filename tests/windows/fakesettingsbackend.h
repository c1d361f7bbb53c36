#pragma once

#include "callgate.h"
#include "windows/settingsbackend.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace quenmoss::testing {

// A settings backend over plain values. The login item and reduce-motion reads and the
// login change can be held until the test releases them; a command can be made to throw.
class FakeSettingsBackend : public SettingsBackend, public CallGate {
public:
    NotchVisibilityReason reason = NotchVisibilityReason::visible;
    bool hide = false;
    GardenSnapshot garden = GardenSnapshot::empty();
    int coverage = 0;
    std::size_t active = 0, completed = 0, ruined = 0;
    std::vector<std::string> calls;

    bool loginEnabled = false;
    bool loginReadFails = false;
    // The next login change fails with these words and leaves the item as it was.
    QString loginChangeError;
    // The next login change throws instead of answering.
    std::optional<std::string> loginChangeThrows;
    bool reduceMotion = false;
    std::optional<QString> exportAnswer;
    // The next export or clear-all throws this description.
    std::optional<std::string> failWith;

    NotchVisibilityReason visibilityReason() const override { return reason; }
    bool hideInFullscreen() const override { return hide; }
    void setHideInFullscreen(bool value) override
    {
        calls.push_back(value ? "hide" : "show");
        hide = value;
    }
    void redetectDisplays() override { calls.push_back("redetect"); }
    const GardenSnapshot &gardenSnapshot() const override { return garden; }
    int gardenCoveragePercent() const override { return coverage; }
    std::size_t activeTaskCount() const override { return active; }
    std::size_t completedTaskCount() const override { return completed; }
    std::size_t ruinedTaskCount() const override { return ruined; }
    void requestFlowerCollection() override { calls.push_back("flowerCollection"); }

    QCoro::Task<std::optional<QString>> exportTasks() override
    {
        calls.push_back("exportTasks");
        co_await gate();
        failIfAsked();
        co_return exportAnswer;
    }
    QCoro::Task<std::optional<QString>> exportDiagnostics() override
    {
        calls.push_back("exportDiagnostics");
        co_await gate();
        failIfAsked();
        co_return exportAnswer;
    }
    QCoro::Task<void> clearAllData() override
    {
        calls.push_back("clearAll");
        co_await gate();
        failIfAsked();
    }
    QCoro::Task<bool> readLaunchAtLogin() override
    {
        co_await gate();
        if (loginReadFails)
            throw std::runtime_error("unreadable");
        co_return loginEnabled;
    }
    QCoro::Task<LoginItemChange> changeLaunchAtLogin(bool enabled) override
    {
        calls.push_back(enabled ? "enable" : "disable");
        co_await gate();
        if (loginChangeThrows)
            throw std::runtime_error(*loginChangeThrows);
        LoginItemChange change;
        change.succeeded = loginChangeError.isEmpty();
        change.error = loginChangeError;
        if (change.succeeded)
            loginEnabled = enabled;
        change.enabledAfter = loginEnabled;
        co_return change;
    }
    QCoro::Task<bool> readReduceMotion() override
    {
        co_await gate();
        co_return reduceMotion;
    }

private:
    void failIfAsked()
    {
        if (failWith)
            throw std::runtime_error(*failWith);
    }
};

} // namespace quenmoss::testing
