#pragma once

#include <QString>

#include <string_view>

namespace quenmoss {

// The version and build number this program was built with, or "未知" when the build
// did not record one.
QString appVersionString();
QString appBuildString();

// A recorded version text, or "未知" when it is empty.
QString versionTextOrUnknown(std::string_view recorded);

} // namespace quenmoss
