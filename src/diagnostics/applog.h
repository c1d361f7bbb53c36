#pragma once

#include "diagnostics/applogcategory.h"

#include <QString>

#include <string_view>

class QLoggingCategory;

namespace quenmoss {

class LocalLogBuffer;

enum class AppLogLevel { info, error };

// "INFO" or "ERROR", as stored in the diagnostics file.
std::string_view rawValue(AppLogLevel level);

// Application-wide event log. Every call writes the message to the system log under
// its category and queues an entry for the local diagnostics file. Callable from any
// thread; never blocks on a file and never throws.
//
// Messages are an event name in lower snake case followed by " key=value" pairs,
// never user text: "store_load outcome=empty".
class AppLog {
public:
    AppLog() = delete;

    static void info(AppLogCategory category, std::string_view message) noexcept;
    static void info(AppLogCategory category, const char *message) noexcept
    {
        info(category, std::string_view(message));
    }
    static void info(AppLogCategory category, const QString &message) noexcept;

    static void error(AppLogCategory category, std::string_view message) noexcept;
    static void error(AppLogCategory category, const char *message) noexcept
    {
        error(category, std::string_view(message));
    }
    static void error(AppLogCategory category, const QString &message) noexcept;

    // The common path of info() and error().
    static void log(AppLogCategory category, std::string_view message, AppLogLevel level) noexcept;

    // "com.fennorth.Quenmoss"; each category logs as subsystem + "." + raw value.
    static QString subsystem();
    static const QLoggingCategory &logger(AppLogCategory category);

    // Where entries go: the shared buffer unless a test installs its own (nullptr
    // restores the shared one). The caller keeps the buffer alive while installed.
    static void setBufferForTesting(LocalLogBuffer *buffer);
};

} // namespace quenmoss
