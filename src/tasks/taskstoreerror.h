#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quenmoss {

// Failures of the task file that are not plain file-system errors.
class TaskStoreError : public std::runtime_error {
public:
    enum class Kind { unsupportedSchema, notLoaded, corruptStoreAndNoValidBackup };

    static TaskStoreError unsupportedSchema(int64_t version);
    static TaskStoreError notLoaded();
    static TaskStoreError corruptStoreAndNoValidBackup();

    Kind kind() const { return m_kind; }
    // Only for unsupportedSchema: the version the file holds.
    int64_t version() const { return m_version; }

    friend bool operator==(const TaskStoreError &a, const TaskStoreError &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::unsupportedSchema || a.m_version == b.m_version);
    }

private:
    TaskStoreError(Kind kind, int64_t version, const std::string &description);

    Kind m_kind;
    int64_t m_version = 0;
};

} // namespace quenmoss
