/*
 * Builds the three TaskStoreError kinds with their messages. Only unsupportedSchema carries a real
 * version, in both the message and version(); the others store zero, which equality ignores.
 */
#include "tasks/taskstoreerror.h"

namespace quenmoss {

TaskStoreError::TaskStoreError(Kind kind, int64_t version, const std::string &description)
    : std::runtime_error(description), m_kind(kind), m_version(version)
{
}

TaskStoreError TaskStoreError::unsupportedSchema(int64_t version)
{
    return {Kind::unsupportedSchema, version, "不支持任务数据版本 " + std::to_string(version) + "。"};
}

TaskStoreError TaskStoreError::notLoaded()
{
    return {Kind::notLoaded, 0, "任务存储尚未加载。"};
}

TaskStoreError TaskStoreError::corruptStoreAndNoValidBackup()
{
    return {Kind::corruptStoreAndNoValidBackup, 0, "主任务文件已损坏，且没有可用备份。"};
}

} // namespace quenmoss
