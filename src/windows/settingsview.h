#pragma once

#include "platform/loginitem.h"
#include "windows/settingsmodel.h"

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
class QScrollArea;

namespace quenmoss {

class AppEnvironment;
class HotKeyRecorder;
class HotKeyService;
class SettingsBackend;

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
// one scrolling form. It draws its model as it changes and hands it the user's clicks;
// the hot-key recorder works on the hot-key service itself.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(SettingsBackend &backend, HotKeyService *hotKeys, const QList<QKeySequence> &reservedShortcuts = {},
                 QWidget *parent = nullptr);
    // Over the application environment, through a backend of the window's own.
    SettingsView(AppEnvironment &environment, HotKeyService *hotKeys, SettingsViewOptions options = {},
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsModel &model() const { return *m_model; }

    bool launchAtLogin() const;
    const std::optional<QString> &systemMessage() const { return m_model->systemMessage(); }
    const std::optional<QString> &dataMessage() const { return m_model->dataMessage(); }
    bool showsClearAllConfirmation() const { return m_model->showsClearAllConfirmation(); }

    QCoro::Task<void> setLaunchAtLogin(bool requested) { return m_model->setLaunchAtLogin(requested); }
    void redetectDisplays() { m_model->redetectDisplays(); }
    void openFlowerCollection() { m_model->openFlowerCollection(); }
    using ExportOperation = SettingsModel::ExportOperation;
    QCoro::Task<void> runExport(ExportOperation operation) { return m_model->runExport(std::move(operation)); }
    void askToClearAll() { m_model->askToClearAll(); }
    QCoro::Task<void> confirmClearAll() { return m_model->confirmClearAll(); }

    // The login item and the reduce-motion setting have been read.
    bool hasLoaded() const { return m_model->hasLoaded(); }

    QScrollArea *scrollArea() const { return m_scroll; }
    HotKeyRecorder *hotKeyRecorder() const { return m_recorder; }
    QMessageBox *clearAllConfirmation() const { return m_clearAllAlert; }

    QSize sizeHint() const override { return {540, 650}; }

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
    void buildClearAllAlert();
    void connectModel();

    void showDisplay();
    void showGarden();
    void showData();
    void showLaunchAtLogin();
    void showMessage(QLabel *label, const std::optional<QString> &message);

    SettingsModel *m_model = nullptr;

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
