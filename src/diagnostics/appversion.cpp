/*
 * Turns the version and build number fixed at build time into display text, with a fallback.
 */
#include "diagnostics/appversion.h"

#ifndef QUENMOSS_VERSION
// Empty when the build defines none, so the fallback text is shown.
#define QUENMOSS_VERSION ""
#endif
#ifndef QUENMOSS_BUILD_NUMBER
#define QUENMOSS_BUILD_NUMBER ""
#endif

namespace quenmoss {

QString versionTextOrUnknown(std::string_view recorded)
{
    const QString text = QString::fromUtf8(recorded.data(), qsizetype(recorded.size())).trimmed();
    return text.isEmpty() ? QStringLiteral("未知") : text;
}

QString appVersionString()
{
    return versionTextOrUnknown(QUENMOSS_VERSION);
}

QString appBuildString()
{
    return versionTextOrUnknown(QUENMOSS_BUILD_NUMBER);
}

} // namespace quenmoss
