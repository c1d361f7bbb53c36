#pragma once

#include "base/serialexecutor.h"
#include "notch/notchvisibilityreason.h"
#include "platform/loginitem.h"

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;

namespace quenmoss {

class AppEnvironment;
class HotKeyRecorder;
class HotKeyService;

struct SettingsViewOptions {
    // Default: the standard autostart folders and this program.
    std::optional<LoginItem> loginItem;
    // Reads the desktop's reduce-motion setting; may block, so it runs off the main
    // thread. Default: MotionPreference::shared().
    std::function<bool()> readReduceMotion;
    // Shortcuts of our own windows that the hot-key recorder refuses.
    QList<QKeySequence> reservedShortcuts;
};

// The settings window's content: quick capture (the hot-key recorder), notch display,
// system (launch at login, reduce motion), garden, data and diagnostics, and about, in
// one scrolling form. It shows the environment's published state as it changes and acts
// only through the environment, its window coordinator, the hot-key service and the
// login item. The login item and the reduce-motion setting are read off the main thread.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppEnvironment &environment, HotKeyService *hotKeys, SettingsViewOptions options = {},
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    bool launchAtLogin() const;
    const std::optional<QString> &systemMessage() const { return m_systemMessage; }
    const std::optional<QString> &dataMessage() const { return m_dataMessage; }
    bool showsClearAllConfirmation() const { return m_showsClearAllConfirmation; }

    // Turns launch at login on or off and words the result; on failure the toggle
    // shows what the login item reports afterwards. Never throws.
    QCoro::Task<void> setLaunchAtLogin(bool requested);
    void redetectDisplays();
    void openFlowerCollection();
    using ExportOperation = std::function<QCoro::Task<std::optional<QString>>()>;
    // Awaits an export and words its result; a cancelled one changes nothing. Never throws.
    QCoro::Task<void> runExport(ExportOperation operation);
    // Shows the clear-all confirmation.
    void askToClearAll();
    // Clears every task and the garden and words the result. Never throws.
    QCoro::Task<void> confirmClearAll();

    // The login item and the reduce-motion setting have been read.
    bool hasLoaded() const { return m_pendingReads == 0; }

    QScrollArea *scrollArea() const { return m_scroll; }
    HotKeyRecorder *hotKeyRecorder() const { return m_recorder; }
    QMessageBox *clearAllConfirmation() const { return m_clearAllAlert; }

    QSize sizeHint() const override { return {540, 650}; }

    // "刘海原型可见" and the other short texts of the display state.
    static QString visibilityText(NotchVisibilityReason reason);

signals:
    // After hasLoaded() turned true.
    void loaded();

private:
    QWidget *buildQuickCaptureSection(HotKeyService *hotKeys, const QList<QKeySequence> &reserved);
    QWidget *buildNotchDisplaySection();
    QWidget *buildSystemSection();
    QWidget *buildGardenSection();
    QWidget *buildDataSection();
    QWidget *buildAboutSection();

    void refreshDisplay();
    void refreshGarden();
    void refreshData();
    void readLoginItem();
    void readReduceMotion();
    void finishRead();
    void setSystemMessage(const QString &text);
    void setDataMessage(const QString &text);
    void startExport(ExportOperation operation);

    AppEnvironment &m_environment;
    LoginItem m_loginItem;
    std::function<bool()> m_readReduceMotion;
    // Disk and desktop-setting reads, one at a time.
    SerialExecutor m_worker;

    bool m_showsClearAllConfirmation = false;
    std::optional<QString> m_dataMessage;
    std::optional<QString> m_systemMessage;
    // The user toggled before the first read of the login item came back.
    bool m_loginToggled = false;
    int m_pendingReads = 0;

    QScrollArea *m_scroll = nullptr;
    HotKeyRecorder *m_recorder = nullptr;
    QLabel *m_displayStatus = nullptr;
    QCheckBox *m_hideInFullscreen = nullptr;
    QCheckBox *m_launchAtLogin = nullptr;
    QLabel *m_reduceMotion = nullptr;
    QLabel *m_systemMessageLabel = nullptr;
    QLabel *m_speciesFound = nullptr;
    QLabel *m_flowerTotal = nullptr;
    QLabel *m_activeCount = nullptr;
    QLabel *m_completedCount = nullptr;
    QLabel *m_ruinedCount = nullptr;
    QLabel *m_gardenTotal = nullptr;
    QLabel *m_coverage = nullptr;
    QLabel *m_dataMessageLabel = nullptr;
    QMessageBox *m_clearAllAlert = nullptr;
};

} // namespace quenmoss
