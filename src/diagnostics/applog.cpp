/*
 * Sends each event both to a per-category Qt logging category and to the local diagnostics buffer,
 * and swallows every exception so logging never throws. The categories are built once, on first
 * use, in a table indexed by the enum's value. The QString overloads convert to UTF-8 and take the
 * same log path. A test buffer can replace the shared one through an atomic pointer.
 */
#include "diagnostics/applog.h"

#include "base/clock.h"
#include "diagnostics/locallogbuffer.h"

#include <QLoggingCategory>

#include <array>
#include <atomic>
#include <memory>

namespace quenmoss {

namespace {

constexpr const char *subsystemName = "com.fennorth.Quenmoss";

struct Loggers {
    // QLoggingCategory keeps the name pointer, so the names live as long as the table.
    std::array<QByteArray, allAppLogCategories.size()> names;
    std::array<std::unique_ptr<QLoggingCategory>, allAppLogCategories.size()> categories;

    Loggers()
    {
        // logger() indexes by the enum's value, so allAppLogCategories must list the enumerators
        // in declaration order.
        for (std::size_t i = 0; i < allAppLogCategories.size(); ++i) {
            const std::string_view raw = rawValue(allAppLogCategories[i]);
            names[i] = QByteArray(subsystemName) + '.' + QByteArray(raw.data(), qsizetype(raw.size()));
            // With QtInfoMsg as the threshold, debug messages are off by default, and info and
            // above are on.
            categories[i] = std::make_unique<QLoggingCategory>(names[i].constData(), QtInfoMsg);
        }
    }
};

const Loggers &loggers()
{
    static const Loggers table; // thread-safe one-time initialisation
    return table;
}

std::atomic<LocalLogBuffer *> installedBuffer{nullptr};

void logText(AppLogCategory category, const QString &message, AppLogLevel level) noexcept
{
    try {
        const QByteArray utf8 = message.toUtf8();
        AppLog::log(category, std::string_view(utf8.constData(), std::size_t(utf8.size())), level);
    } catch (...) {
    }
}

} // namespace

std::string_view rawValue(AppLogLevel level)
{
    // Any level other than error maps to INFO.
    return level == AppLogLevel::error ? "ERROR" : "INFO";
}

QString AppLog::subsystem()
{
    return QString::fromLatin1(subsystemName);
}

const QLoggingCategory &AppLog::logger(AppLogCategory category)
{
    return *loggers().categories[static_cast<std::size_t>(category)];
}

void AppLog::info(AppLogCategory category, std::string_view message) noexcept
{
    log(category, message, AppLogLevel::info);
}

void AppLog::info(AppLogCategory category, const QString &message) noexcept
{
    logText(category, message, AppLogLevel::info);
}

void AppLog::error(AppLogCategory category, std::string_view message) noexcept
{
    log(category, message, AppLogLevel::error);
}

void AppLog::error(AppLogCategory category, const QString &message) noexcept
{
    logText(category, message, AppLogLevel::error);
}

void AppLog::log(AppLogCategory category, std::string_view message, AppLogLevel level) noexcept
{
    try {
        const QLoggingCategory &target = logger(category);
        const QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
        if (level == AppLogLevel::error) {
            if (target.isCriticalEnabled())
                qCCritical(target).noquote() << text;
        } else if (target.isInfoEnabled()) {
            qCInfo(target).noquote() << text;
        }

        // The round trip through QString replaces invalid UTF-8, so the entry always
        // encodes and the copy in memory matches the line in the file.
        AppLogEntry entry{QUuid::createUuid(), SystemClock::shared().now(), category, std::string(rawValue(level)),
                          text.toStdString()};
        // Loaded once, so a concurrent swap cannot change the target within one call; null selects
        // the shared buffer.
        LocalLogBuffer *buffer = installedBuffer.load();
        (buffer ? *buffer : LocalLogBuffer::shared()).append(std::move(entry));
    } catch (...) {
    }
}

void AppLog::setBufferForTesting(LocalLogBuffer *buffer)
{
    installedBuffer.store(buffer);
}

} // namespace quenmoss
