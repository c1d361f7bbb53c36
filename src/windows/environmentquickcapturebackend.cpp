/*
 * Adapts the environment for quick capture. now and createTask throw once the environment is gone,
 * while uptime then returns nothing. The two launch switches are copied at construction and never
 * re-read.
 */
#include "windows/environmentquickcapturebackend.h"

#include "app/appenvironment.h"

#include <stdexcept>

namespace quenmoss {

namespace {

// This message becomes the failure text of now and createTask when no environment is left.
[[noreturn]] void throwGone()
{
    throw std::runtime_error("无法创建任务。");
}

} // namespace

EnvironmentQuickCaptureBackend::EnvironmentQuickCaptureBackend(AppEnvironment &environment, QObject *parent)
    : QuickCaptureBackend(parent), m_environment(&environment)
{
    m_showsPresentationLatency = environment.launchOptions().showsCaptureLatency;
    m_startsWithDefaultDeadline = environment.launchOptions().defaultCaptureDeadline;
}

Date EnvironmentQuickCaptureBackend::now() const
{
    if (!m_environment)
        throwGone();
    return m_environment->clock().now();
}

std::optional<double> EnvironmentQuickCaptureBackend::uptime() const
{
    if (!m_environment)
        return std::nullopt;
    return m_environment->clock().uptime();
}

QCoro::Task<void> EnvironmentQuickCaptureBackend::createTask(CreateTaskInput input)
{
    if (!m_environment)
        throwGone();
    co_await m_environment->commands().createTask(std::move(input));
}

} // namespace quenmoss
