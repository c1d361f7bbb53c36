/*
 * Pins the pool to one thread that never expires, and drains every queued job before destruction.
 */
#include "base/serialexecutor.h"

namespace quenmoss {

SerialExecutor::SerialExecutor()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
}

void SerialExecutor::waitForIdle()
{
    m_pool.waitForDone();
}

} // namespace quenmoss
