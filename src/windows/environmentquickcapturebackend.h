#pragma once

#include "windows/quickcapturebackend.h"

#include <QPointer>

namespace quenmoss {

class AppEnvironment;

// The quick capture form's view of the application environment: its clock, its create
// command and the launch switches of the form.
class EnvironmentQuickCaptureBackend : public QuickCaptureBackend {
    Q_OBJECT
public:
    explicit EnvironmentQuickCaptureBackend(AppEnvironment &environment, QObject *parent = nullptr);

    Date now() const override;
    std::optional<double> uptime() const override;
    QCoro::Task<void> createTask(CreateTaskInput input) override;
    bool showsPresentationLatency() const override { return m_showsPresentationLatency; }
    bool startsWithDefaultDeadline() const override { return m_startsWithDefaultDeadline; }

private:
    // A form can outlive the environment at shutdown; then it creates nothing.
    QPointer<AppEnvironment> m_environment;
    bool m_showsPresentationLatency = false;
    bool m_startsWithDefaultDeadline = false;
};

} // namespace quenmoss
