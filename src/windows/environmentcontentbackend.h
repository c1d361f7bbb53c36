#pragma once

#include "windows/contentbackend.h"

#include <QPointer>

namespace quenmoss {

class AppEnvironment;

// The main window's view of the application environment: its published state, its
// settings for the welcome, its requests, and a task window backend over it.
class EnvironmentContentBackend : public ContentBackend {
    Q_OBJECT
public:
    explicit EnvironmentContentBackend(AppEnvironment &environment, QObject *parent = nullptr);

    bool isUITesting() const override { return m_uiTesting; }
    bool welcomeConfirmed() const override;
    bool confirmWelcome() override;

    bool taskStoreReady() const override;
    std::optional<QString> taskErrorMessage() const override;
    std::size_t activeTaskCount() const override;
    std::size_t completedTaskCount() const override;
    std::size_t ruinedTaskCount() const override;
    std::size_t speciesCount() const override;
    NotchVisibilityReason visibilityReason() const override;
    QString geometrySummary() const override;

    void requestFlowerCollection() override;
    void requestSettings() override;
    void requestQuickCapture() override;
    void refreshTaskLists() override;

    TaskWindowBackend &taskBackend() override { return *m_taskBackend; }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() override { return m_scheduler; }

private:
    // The main window can outlive the environment at shutdown; then it asks for nothing.
    QPointer<AppEnvironment> m_environment;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    TaskWindowBackend *m_taskBackend = nullptr;
    bool m_uiTesting = false;
};

} // namespace quenmoss
