/*
 * Exception the garden service throws, holding one of two kinds; what() maps each kind to fixed
 * user-facing text, and equality compares kinds only.
 */
#pragma once

#include <exception>

namespace quenmoss {

class GardenServiceError : public std::exception {
public:
    enum class Kind { notStarted, tooManyPendingEvents };

    explicit GardenServiceError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    const char *what() const noexcept override
    {
        switch (m_kind) {
        case Kind::notStarted:
            return "花园服务尚未启动。";
        case Kind::tooManyPendingEvents:
            return "待处理的完成动画过多，请稍后重试。";
        }
        // Reached only for a kind value outside the enum, since both named kinds return above.
        return "";
    }

    friend bool operator==(const GardenServiceError &a, const GardenServiceError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace quenmoss
