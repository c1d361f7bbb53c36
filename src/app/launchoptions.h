#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quenmoss {

// The launch switches, read once from the argument list (the program's own path first)
// into a value that the environment, the shell and the windows read.
struct LaunchOptions {
    // As given; for the parts that still look at the arguments themselves.
    QStringList arguments;

    // "--skip-device-gate", exactly: run even when no screen has a notch.
    bool skipDeviceGate = false;
    // "--ui-testing": a throwaway data folder, and the main window at start.
    bool uiTesting = false;
    // The value of the first "--ui-testing-store=" argument, which may be empty; it counts
    // only together with `uiTesting`.
    std::optional<QString> uiTestingStore;
    // "--ui-testing-seed-ruin": an empty store gets one ruin at start.
    bool seedRuin = false;
    // "--ui-testing-performance": the quick-capture form shows its latency readout.
    bool showsCaptureLatency = false;
    // "--ui-testing-default-deadline": the quick-capture form starts on the default preset.
    bool defaultCaptureDeadline = false;

    // Some argument begins with "--m4-benchmark-": the main window stays closed at start
    // unless `uiTesting` is given too.
    bool benchmark = false;
    // The value of the first "--m4-benchmark-store-name=" argument, which may be empty; an
    // empty one leaves the choice to the rules after it.
    std::optional<QString> benchmarkStoreName;
    // The number after the first "--m4-benchmark-tasks=": an optional sign and digits
    // within 64 bits, else none. The fixture decides which counts it seeds.
    std::optional<qint64> benchmarkTaskCount;

    static LaunchOptions parse(const QStringList &arguments);
    // The process's own arguments.
    static LaunchOptions fromProcess();

    // The data folder these switches ask for: a non-empty benchmark store name, else with
    // `uiTesting` its store (an empty name is the temporary folder itself) or
    // "Quenmoss-UITests-<pid>", all in the temporary folder; else the user's data folder.
    // Unusable names and folders are logged and fall back to the default.
    QString storeDirectory(qint64 processID) const;

    bool operator==(const LaunchOptions &) const = default;
};

} // namespace quenmoss
