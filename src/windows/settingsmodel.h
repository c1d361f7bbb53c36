#pragma once

#include "notch/notchvisibilityreason.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quenmoss {

class SettingsBackend;

// The settings window's state and actions, without widgets: the display state, the garden
// and data figures, launch at login and the reduce-motion setting as last read, the words
// of the last system and data operation, and the clear-all confirmation.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    using ExportOperation = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit SettingsModel(SettingsBackend &backend, QObject *parent = nullptr);

    SettingsBackend &backend() const { return m_backend; }

    // Notch display.
    QString displayStatusText() const;
    bool hideInFullscreen() const;
    // The user's choice; the published value comes back through displayChanged.
    void setHideInFullscreen(bool hide);
    void redetectDisplays();

    // Garden and data.
    QString speciesFoundText() const;
    QString flowerTotalText() const;
    QString activeCountText() const;
    QString completedCountText() const;
    QString ruinedCountText() const;
    qlonglong gardenTotal() const;
    int coveragePercent() const;
    void openFlowerCollection();

    // System.
    bool launchAtLogin() const { return m_launchAtLogin; }
    // "正在读取…" until the desktop's setting was read once in this process.
    QString reduceMotionText() const;
    const std::optional<QString> &systemMessage() const { return m_systemMessage; }
    // Reads the login item and the reduce-motion setting; loaded() follows both.
    void readSystemSettings();
    bool hasLoaded() const { return m_pendingReads == 0; }
    // The user's click on the toggle: a login item read still under way is not shown.
    void toggleLaunchAtLogin(bool requested);
    // Turns launch at login on or off and words the result; on failure the toggle
    // shows what the login item reports afterwards. Never throws.
    QCoro::Task<void> setLaunchAtLogin(bool requested);

    // Data operations.
    const std::optional<QString> &dataMessage() const { return m_dataMessage; }
    // Awaits an export and words its result; a cancelled one changes nothing. Never throws.
    QCoro::Task<void> runExport(ExportOperation operation);
    void exportTasks();
    void exportDiagnostics();
    bool showsClearAllConfirmation() const { return m_showsClearAllConfirmation; }
    void askToClearAll();
    // The confirmation closed, by any way.
    void dismissClearAll();
    // Clears every task and the garden and words the result. Never throws.
    QCoro::Task<void> confirmClearAll();

signals:
    void displayChanged();
    void gardenChanged();
    void dataChanged();
    void launchAtLoginChanged();
    void reduceMotionChanged();
    void systemMessageChanged();
    void dataMessageChanged();
    void clearAllConfirmationRequested();
    // After hasLoaded() turned true.
    void loaded();

private:
    QCoro::Task<void> readLoginItem();
    QCoro::Task<void> readReduceMotion();
    void finishRead();
    void setLaunchAtLoginShown(bool enabled);
    void setSystemMessage(const QString &text);
    void setDataMessage(const QString &text);

    SettingsBackend &m_backend;
    bool m_launchAtLogin = false;
    // The user toggled before the first read of the login item came back.
    bool m_loginToggled = false;
    int m_pendingReads = 0;
    std::optional<QString> m_systemMessage;
    std::optional<QString> m_dataMessage;
    bool m_showsClearAllConfirmation = false;
};

} // namespace quenmoss
