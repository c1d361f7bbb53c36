/*
 * Maps tags and urgencies to their Chinese display names. A value outside the enum falls past the
 * switch and yields an empty string.
 */
#include "tasks/tasklabels.h"

namespace quenmoss {

QString tagName(TaskTag tag)
{
    switch (tag) {
    case TaskTag::work:
        return QStringLiteral("工作");
    case TaskTag::life:
        return QStringLiteral("生活");
    case TaskTag::inspiration:
        return QStringLiteral("灵感");
    }
    return {};
}

QString noTagName()
{
    return QStringLiteral("无标签");
}

QString urgencyName(Urgency urgency)
{
    switch (urgency) {
    case Urgency::low:
        return QStringLiteral("低");
    case Urgency::medium:
        return QStringLiteral("中");
    case Urgency::high:
        return QStringLiteral("高");
    }
    return {};
}

} // namespace quenmoss
