/*
 * Turns the argument list into LaunchOptions and picks the data folder those options ask for. Flag
 * switches count only when an argument matches them exactly, while valued switches take the first
 * argument that begins with their prefix. storeDirectory chooses among the benchmark, UI-test and
 * default folders. Every folder helper that throws a DataFolderError is logged and falls back
 * along a chain that ends in the temporary folder.
 */
#include "app/launchoptions.h"

#include "diagnostics/applog.h"
#include "platform/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace quenmoss {

namespace {

// The store-name and tasks prefixes below also begin with this one, so either of them alone sets
// `benchmark`.
const QString benchmarkPrefix = QStringLiteral("--m4-benchmark-");
const QString benchmarkStorePrefix = QStringLiteral("--m4-benchmark-store-name=");
const QString benchmarkTasksPrefix = QStringLiteral("--m4-benchmark-tasks=");
const QString uiTestingStorePrefix = QStringLiteral("--ui-testing-store=");

// The argument with every occurrence of `prefix` taken out.
QString valueAfter(QString argument, const QString &prefix) { return argument.remove(prefix); }

// The value of the first argument that begins with `prefix`.
std::optional<QString> firstValue(const QStringList &arguments, const QString &prefix)
{
    // The first match wins and later duplicates are ignored; "--m4-benchmark-tasks=3" yields "3".
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix))
            return valueAfter(argument, prefix);
    }
    return std::nullopt;
}

// A decimal whole number: an optional sign and at least one digit, within 64 bits.
std::optional<qint64> parseCount(const QString &text)
{
    // The pattern rejects empty text, spaces and hex, so toLongLong only has to catch overflow.
    // "+5" gives 5 and "-2" gives -2, which is kept here and refused later by the fixture.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // ok is false when the digits exceed 64 bits, so twenty nines give none rather than a clamped
    // value.
    if (!ok)
        return std::nullopt;
    return value;
}

void logFolderError(const char *event, const DataFolderError &error)
{
    AppLog::error(AppLogCategory::store, QLatin1String(event) + QStringLiteral(" error=") + QString::fromUtf8(error.what()));
}

// The user's data folder; the recovery folder in the temporary folder when there is
// none, and a fresh private folder there when even that one is unsafe.
QString defaultStoreDirectory()
{
    try {
        return userDataFolder();
    } catch (const DataFolderError &error) {
        logFolderError("data_folder_fallback", error);
    }
    try {
        return recoveryDataFolder();
    } catch (const DataFolderError &error) {
        logFolderError("data_folder_fallback", error);
    }
    // QTemporaryDir fills in the XXXXXX part. With autoRemove off, the folder survives the object
    // going out of scope at return. If creation fails, the fixed recovery name under the temporary
    // folder is returned without any check.
    QTemporaryDir fresh(QDir(QDir::tempPath()).filePath(QStringLiteral("Quenmoss-Recovery-XXXXXX")));
    fresh.setAutoRemove(false);
    return fresh.isValid() ? fresh.path() : QDir(QDir::tempPath()).filePath(QString::fromLatin1(recoveryFolderName));
}

QString temporaryStoreDirectory(const QString &name)
{
    try {
        // A refused private folder falls back to the whole default chain, not to the temporary
        // folder root.
        return privateTemporaryFolder(name);
    } catch (const DataFolderError &error) {
        logFolderError("data_folder_refused", error);
        return defaultStoreDirectory();
    }
}

} // namespace

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    LaunchOptions options;
    options.arguments = arguments;
    // contains() compares whole arguments, so "--skip-device-gate=1" does not set the switch.
    options.skipDeviceGate = arguments.contains(QStringLiteral("--skip-device-gate"));
    options.uiTesting = arguments.contains(QStringLiteral("--ui-testing"));
    options.uiTestingStore = firstValue(arguments, uiTestingStorePrefix);
    options.seedRuin = arguments.contains(QStringLiteral("--ui-testing-seed-ruin"));
    options.showsCaptureLatency = arguments.contains(QStringLiteral("--ui-testing-performance"));
    options.defaultCaptureDeadline = arguments.contains(QStringLiteral("--ui-testing-default-deadline"));
    for (const QString &argument : arguments)
        options.benchmark = options.benchmark || argument.startsWith(benchmarkPrefix);
    options.benchmarkStoreName = firstValue(arguments, benchmarkStorePrefix);
    // A tasks switch whose value does not parse leaves the count as none, the same as no switch.
    if (const std::optional<QString> count = firstValue(arguments, benchmarkTasksPrefix))
        options.benchmarkTaskCount = parseCount(*count);
    return options;
}

LaunchOptions LaunchOptions::fromProcess() { return parse(QCoreApplication::arguments()); }

QString LaunchOptions::storeDirectory(qint64 processID) const
{
    // An empty benchmark store name falls through to the UI-testing and default rules.
    if (benchmarkStoreName && !benchmarkStoreName->isEmpty())
        return temporaryStoreDirectory(*benchmarkStoreName);
    if (uiTesting) {
        if (!uiTestingStore)
            return temporaryStoreDirectory(QStringLiteral("Quenmoss-UITests-") + QString::number(processID));
        // An empty name makes the temporary folder itself the data folder.
        if (uiTestingStore->isEmpty())
            return QDir::tempPath();
        return temporaryStoreDirectory(*uiTestingStore);
    }
    return defaultStoreDirectory();
}

} // namespace quenmoss
