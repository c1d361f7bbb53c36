#pragma once

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace quenmoss {

// Canonical 36-character hyphenated form, upper case.
std::string uuidText(const QUuid &uuid);
QString uuidQString(const QUuid &uuid);

// Accepts the canonical hyphenated form in either case; nothing else.
std::optional<QUuid> parseUuidText(std::string_view text);

} // namespace quenmoss
