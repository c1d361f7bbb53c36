/*
 * Converts UUIDs to upper-case hyphenated text, and parses only that 36-character form, in either
 * case.
 */
#include "base/uuidtext.h"

namespace quenmoss {

QString uuidQString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::string uuidText(const QUuid &uuid)
{
    return uuidQString(uuid).toStdString();
}

std::optional<QUuid> parseUuidText(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Dashes must sit at 8, 13, 18 and 23 and hex digits everywhere else, so braced forms are
        // refused.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(QAnyStringView(QByteArrayView(text.data(), qsizetype(text.size()))));
    // A null result signals failure unless the text is the nil UUID itself.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

} // namespace quenmoss
