#pragma once

#include <exception>

namespace quenmoss {

// Failures of the garden file that the user is shown as they are.
class GardenStoreError : public std::exception {
public:
    enum class Kind { notLoaded, corruptStoreAndNoValidBackup };

    explicit GardenStoreError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    const char *what() const noexcept override
    {
        switch (m_kind) {
        case Kind::notLoaded:
            return "花园存储尚未加载。";
        case Kind::corruptStoreAndNoValidBackup:
            return "花园数据已损坏，且没有可用备份。";
        }
        return "";
    }

    friend bool operator==(const GardenStoreError &a, const GardenStoreError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace quenmoss
