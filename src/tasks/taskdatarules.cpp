#include "tasks/taskdatarules.h"

#include "tasks/taskdatavalidationerror.h"

#include <QChar>
#include <QSet>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace quenmoss {
namespace {

// Decodes the code point starting at `at` (text comes from a JSON parser or from Qt,
// so it is valid UTF-8); `length` receives its byte count.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t &length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (at + length > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t value = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return value;
}

// QChar::isSpace covers exactly the Z categories plus U+0009..U+000D and U+0085.
bool isTrimmed(char32_t codePoint) { return QChar::isSpace(codePoint); }

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool isStorableTitle(std::string_view title)
{
    const auto trimmed = trimmedTitle(title);
    if (trimmed.empty())
        return false;
    // A cluster holds at least one code point, so short texts need no segmentation.
    if (codePointCount(trimmed) <= std::size_t(maximumTitleLength))
        return true;
    return titleCharacterCount(trimmed) <= std::size_t(maximumTitleLength);
}

} // namespace

std::string_view trimmedTitle(std::string_view title)
{
    std::size_t begin = 0;
    while (begin < title.size()) {
        std::size_t length = 0;
        if (!isTrimmed(codePointAt(title, begin, length)))
            break;
        begin += length;
    }
    std::size_t end = title.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(title[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = 0;
        if (!isTrimmed(codePointAt(title, start, length)))
            break;
        end = start;
    }
    return title.substr(begin, end - begin);
}

std::size_t titleCharacterCount(std::string_view text)
{
    if (isAscii(text)) {
        // In ASCII only CR LF forms a cluster of more than one character.
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n')
                --count;
        return count;
    }
    // ICU's character break iterator, not QTextBoundaryFinder: Qt 6.4 splits emoji
    // sequences when the text also holds Thai, Lao, Tibetan, Myanmar or Khmer. One
    // iterator per thread: the stores count on their own threads, the service on the
    // main thread, and an iterator is not thread-safe.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!iterator)
        return codePointCount(text);
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    iterator->setText(utext, status);
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        iterator->first();
        while (iterator->next() != icu::BreakIterator::DONE)
            ++count;
    } else {
        count = codePointCount(text);
    }
    // The iterator keeps only a shallow clone, and the text is read during this call only.
    utext_close(utext);
    return count;
}

void validateLifecycleDates(const TaskRecord &record)
{
    const bool completed = record.completedAt.has_value();
    const bool ruined = record.ruinedAt.has_value();
    const bool recalled = record.recalledAt.has_value();
    bool required = true;
    bool forbidden = false;
    switch (record.status) {
    case TaskStatus::active:
        forbidden = completed || ruined || recalled;
        break;
    case TaskStatus::ruined:
        required = ruined;
        forbidden = completed || recalled;
        break;
    case TaskStatus::completed:
        required = completed;
        forbidden = ruined || recalled;
        break;
    case TaskStatus::recalled:
        // A recalled ruin normally keeps its ruin time; it is not required.
        required = recalled;
        forbidden = completed;
        break;
    }
    if (!required)
        throw TaskDataValidationError::missingLifecycleDate(record.id, record.status);
    if (forbidden)
        throw TaskDataValidationError::invalidLifecycleDates(record.id, record.status);
}

void validateTaskRecords(const std::vector<TaskRecord> &records)
{
    QSet<QUuid> ids;
    ids.reserve(qsizetype(records.size()));
    for (const auto &record : records) {
        if (ids.contains(record.id))
            throw TaskDataValidationError::duplicateID(record.id);
        ids.insert(record.id);
        if (!isStorableTitle(record.title))
            throw TaskDataValidationError::invalidTitle(record.id);
        validateLifecycleDates(record);
        if (record.recalledFromID == record.id)
            throw TaskDataValidationError::selfRecall(record.id);
    }
    for (const auto &record : records)
        if (record.recalledFromID && !ids.contains(*record.recalledFromID))
            throw TaskDataValidationError::danglingRecall(record.id, *record.recalledFromID);
}

} // namespace quenmoss
