/*
 * Builds the scrollable settings window from titled sections and binds it to a SettingsModel that
 * works over a SettingsBackend. The constructor lays out every section, then builds the clear-all
 * alert and connects the model's signals to the show methods. It then fills in the current values
 * and only after that starts the system reads. User actions reach the model through clicked
 * signals. The model's change signals come back to show methods that set the controls with their
 * signals blocked, so showing a value never issues a command.
 */
#include "windows/settingsview.h"

#include "diagnostics/appversion.h"
#include "platform/alertpresenter.h"
#include "platform/datafolder.h"
#include "platform/hotkeyservice.h"
#include "platform/motionpreference.h"
#include "windows/environmentsettingsbackend.h"
#include "windows/hotkeyrecorder.h"
#include "windows/settingsbackend.h"
#include "windows/settingssection.h"
#include "windows/textstyle.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    result->setObjectName(objectName);
    return result;
}

QCheckBox *toggle(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *result = new QCheckBox(text, parent);
    result->setObjectName(objectName);
    return result;
}

} // namespace

SettingsView::SettingsView(SettingsBackend &backend, HotKeyService *hotKeys,
                           const QList<QKeySequence> &reservedShortcuts, QWidget *parent)
    : QWidget(parent), m_model(new SettingsModel(backend, this))
{
    setWindowTitle(QStringLiteral("Quenmoss设置"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The form is taller than the window: it scrolls.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the viewport's width, and with the horizontal bar off only vertical scrolling
    // remains.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    // Created without a parent; setWidget makes the scroll area its owner.
    auto *form = new QWidget;
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(18);
    // Each section is created without a parent and reparented to the form by the layout. Each
    // build method also sets the member labels and controls that the show methods later fill.
    sections->addWidget(buildQuickCaptureSection(hotKeys, reservedShortcuts));
    sections->addWidget(buildNotchDisplaySection());
    sections->addWidget(buildSystemSection());
    sections->addWidget(buildGardenSection());
    sections->addWidget(buildDataSection());
    sections->addWidget(buildAboutSection());
    sections->addStretch(1);
    m_scroll->setWidget(form);

    // The alert and the connections come after the sections, because connectModel uses the labels
    // and controls those created, and the alert.
    buildClearAllAlert();
    connectModel();
    // Filled in once here, since the model's signals fire only on later changes.
    showDisplay();
    showGarden();
    showData();
    // Last, so that a read that completes at once already finds its signals connected.
    m_model->readSystemSettings();
}

// The backend is built here for the delegated constructor. Without a login item in the options a
// default LoginItem is used, and without a reduce-motion reader the shared motion preference is
// asked.
SettingsView::SettingsView(AppEnvironment &environment, HotKeyService *hotKeys, SettingsViewOptions options,
                           QWidget *parent)
    : SettingsView(*new EnvironmentSettingsBackend(
                       environment, options.loginItem ? std::move(*options.loginItem) : LoginItem(),
                       options.readReduceMotion ? std::move(options.readReduceMotion)
                                                : [] { return MotionPreference::shared().reduceMotion(); }),
                   hotKeys, options.reservedShortcuts, parent)
{
    // The backend was created without a parent; as the view's child it now lives as long as the
    // view, whose model refers to it.
    m_model->backend().setParent(this);
}

SettingsView::~SettingsView() = default;

void SettingsView::buildClearAllAlert()
{
    m_clearAllAlert = new QMessageBox(this);
    m_clearAllAlert->setObjectName(QStringLiteral("settings.clearAll.confirmation"));
    m_clearAllAlert->setIcon(QMessageBox::Warning);
    m_clearAllAlert->setWindowTitle(QStringLiteral("清除全部任务数据？"));
    m_clearAllAlert->setText(QStringLiteral("清除全部任务数据？"));
    m_clearAllAlert->setInformativeText(QStringLiteral("进行中、已完成、废墟、召回历史和百花图鉴都会被永久删除，且无法恢复。"));
    QPushButton *cancel = m_clearAllAlert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("settings.clearAll.cancel"));
    QPushButton *confirm = m_clearAllAlert->addButton(QStringLiteral("永久清除"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("settings.clearAll.confirm"));
    // Cancel is both the default and the escape button, so Enter or Esc picks Cancel.
    m_clearAllAlert->setDefaultButton(cancel);
    m_clearAllAlert->setEscapeButton(cancel);
    fitAlertToText(m_clearAllAlert);
    // finished covers every way the alert closes, so the model's flag is reset even when no button
    // was clicked.
    connect(m_clearAllAlert, &QMessageBox::finished, m_model, &SettingsModel::dismissClearAll);
    connect(m_clearAllAlert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
        m_model->dismissClearAll();
        // Only the destructive button starts the clearing; its outcome comes back through the
        // model's data message.
        if (clicked == confirm)
            (void)m_model->confirmClearAll();
    });
}

void SettingsView::connectModel()
{
    connect(m_model, &SettingsModel::displayChanged, this, &SettingsView::showDisplay);
    connect(m_model, &SettingsModel::gardenChanged, this, &SettingsView::showGarden);
    connect(m_model, &SettingsModel::dataChanged, this, &SettingsView::showData);
    // The model emits this on every set, even with the same value, so the checkbox is brought back
    // in line after a failed change.
    connect(m_model, &SettingsModel::launchAtLoginChanged, this, &SettingsView::showLaunchAtLogin);
    connect(m_model, &SettingsModel::reduceMotionChanged, this,
            [this] { m_reduceMotion->setText(m_model->reduceMotionText()); });
    connect(m_model, &SettingsModel::systemMessageChanged, this,
            [this] { showMessage(m_systemMessageLabel, m_model->systemMessage()); });
    connect(m_model, &SettingsModel::dataMessageChanged, this,
            [this] { showMessage(m_dataMessageLabel, m_model->dataMessage()); });
    // open() shows the alert without blocking; with the alert as context object, the connection
    // ends if the alert is destroyed.
    connect(m_model, &SettingsModel::clearAllConfirmationRequested, m_clearAllAlert, [this] { m_clearAllAlert->open(); });
    connect(m_model, &SettingsModel::loaded, this, &SettingsView::loaded);
}

QWidget *SettingsView::buildQuickCaptureSection(HotKeyService *hotKeys, const QList<QKeySequence> &reserved)
{
    auto *section = new SettingsSection(QStringLiteral("快速创建"));
    m_recorder = new HotKeyRecorder(hotKeys, HotKeyService::quickCapture);
    // An empty list leaves the recorder's reserved shortcuts as they were.
    if (!reserved.isEmpty())
        m_recorder->setReservedShortcuts(reserved);
    section->addRow(QStringLiteral("全局快捷键"), m_recorder);
    section->addWidget(
        TextStyle::captionLabel(QStringLiteral("默认是 Alt+T。录制器会阻止系统或应用菜单已经占用的组合键。")));
    return section;
}

QWidget *SettingsView::buildNotchDisplaySection()
{
    auto *section = new SettingsSection(QStringLiteral("刘海显示"));
    m_displayStatus = section->addValueRow(QStringLiteral("当前状态"), QStringLiteral("settings.display.status"));
    m_hideInFullscreen = toggle(QStringLiteral("其他应用全屏时隐藏刘海水滴"),
                                QStringLiteral("settings.display.hideInFullscreen"), nullptr);
    // Spans the panel's width instead of sitting in a labelled row, because the checkbox carries
    // its own text.
    section->addWidget(m_hideInFullscreen);
    // Only the user's clicks change the preference; the published value is shown back.
    connect(m_hideInFullscreen, &QCheckBox::clicked, this, [this](bool checked) {
        m_model->setHideInFullscreen(checked);
    });
    auto *redetect = button(QStringLiteral("重新检测显示器"), QStringLiteral("settings.display.redetect"), nullptr);
    connect(redetect, &QPushButton::clicked, m_model, &SettingsModel::redetectDisplays);
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(redetect);
    line->addStretch(1);
    section->addWidget(row);
    return section;
}

QWidget *SettingsView::buildSystemSection()
{
    auto *section = new SettingsSection(QStringLiteral("系统"));
    m_launchAtLogin = toggle(QStringLiteral("登录时启动"), QStringLiteral("settings.launchAtLogin"), nullptr);
    section->addWidget(m_launchAtLogin);
    // clicked, not toggled: setting the toggle back after a failure must not run this again.
    connect(m_launchAtLogin, &QCheckBox::clicked, m_model, &SettingsModel::toggleLaunchAtLogin);
    m_reduceMotion = section->addValueRow(QStringLiteral("减少动态效果"), QStringLiteral("settings.reduceMotion"));
    m_reduceMotion->setText(m_model->reduceMotionText());
    m_systemMessageLabel = TextStyle::captionLabel(QString());
    m_systemMessageLabel->setObjectName(QStringLiteral("settings.system.message"));
    // Hidden until the model has a system message; showMessage shows it.
    m_systemMessageLabel->hide();
    section->addWidget(m_systemMessageLabel);
    return section;
}

QWidget *SettingsView::buildGardenSection()
{
    auto *section = new SettingsSection(QStringLiteral("百花花园"));
    m_speciesFound = section->addValueRow(QStringLiteral("已发现花种"), QStringLiteral("settings.garden.species"));
    m_flowerTotal = section->addValueRow(QStringLiteral("花朵总数"), QStringLiteral("settings.garden.flowers"));
    auto *open = button(QStringLiteral("打开百花图鉴"), QStringLiteral("settings.garden.openCollection"), nullptr);
    connect(open, &QPushButton::clicked, m_model, &SettingsModel::openFlowerCollection);
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(open);
    line->addStretch(1);
    section->addWidget(row);
    return section;
}

QWidget *SettingsView::buildDataSection()
{
    auto *section = new SettingsSection(QStringLiteral("数据与诊断"));
    m_activeCount = section->addValueRow(QStringLiteral("进行中"), QStringLiteral("settings.data.active"));
    m_completedCount = section->addValueRow(QStringLiteral("已完成"), QStringLiteral("settings.data.completed"));
    m_ruinedCount = section->addValueRow(QStringLiteral("废墟"), QStringLiteral("settings.data.ruined"));
    m_gardenTotal = section->addValueRow(QStringLiteral("花园完成积累"), QString());
    // The label gets no object name; the row carries the name, and showData gives it an accessible
    // name that joins label and value.
    m_gardenTotal->parentWidget()->setObjectName(QStringLiteral("settings.garden.total"));
    m_coverage = section->addValueRow(QStringLiteral("底边草地覆盖"), QString());
    m_coverage->parentWidget()->setObjectName(QStringLiteral("settings.garden.coverage"));

    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *exportTasks = button(QStringLiteral("导出任务 JSON"), QStringLiteral("settings.exportTasks"), row);
    auto *exportLog = button(QStringLiteral("导出近 7 天日志"), QStringLiteral("settings.exportDiagnostics"), row);
    auto *clearAll = button(QStringLiteral("清除全部数据"), QStringLiteral("settings.clearAll"), row);
    QPalette destructive = clearAll->palette();
    destructive.setColor(QPalette::ButtonText, QColor(215, 38, 38));
    clearAll->setPalette(destructive);
    line->addWidget(exportTasks);
    line->addWidget(exportLog);
    line->addStretch(1);
    line->addWidget(clearAll);
    section->addWidget(row);
    connect(exportTasks, &QPushButton::clicked, m_model, &SettingsModel::exportTasks);
    connect(exportLog, &QPushButton::clicked, m_model, &SettingsModel::exportDiagnostics);
    // The button only asks the model; the alert opens when the model emits
    // clearAllConfirmationRequested.
    connect(clearAll, &QPushButton::clicked, m_model, &SettingsModel::askToClearAll);

    m_dataMessageLabel = TextStyle::captionLabel(QString());
    m_dataMessageLabel->setObjectName(QStringLiteral("settings.data.message"));
    // Hidden until the model has a data message.
    m_dataMessageLabel->hide();
    section->addWidget(m_dataMessageLabel);
    section->addWidget(TextStyle::captionLabel(
        QStringLiteral("导出仅由你选择保存位置，不会自动上传；诊断日志不包含任务名称。")));
    return section;
}

QWidget *SettingsView::buildAboutSection()
{
    auto *section = new SettingsSection(QStringLiteral("关于"));
    QLabel *version = section->addValueRow(QStringLiteral("版本"), QStringLiteral("settings.version"));
    version->setText(QStringLiteral("%1 (%2)").arg(appVersionString(), appBuildString()));
    QLabel *identifier = section->addValueRow(QStringLiteral("Bundle ID"), QStringLiteral("settings.bundleID"));
    const QString desktopName = QGuiApplication::desktopFileName();
    // The desktop file name when the application has one, otherwise the data folder's name.
    identifier->setText(desktopName.isEmpty() ? QString::fromLatin1(dataFolderName) : desktopName);
    section->addWidget(
        TextStyle::captionLabel(QStringLiteral("任务和诊断数据默认只保存在本机；应用不会自动上传数据。")));
    return section;
}

void SettingsView::showDisplay()
{
    m_displayStatus->setText(m_model->displayStatusText());
    const QSignalBlocker blocker(m_hideInFullscreen);
    // Under the blocker, writing the published value back sends no signal from the checkbox.
    m_hideInFullscreen->setChecked(m_model->hideInFullscreen());
}

void SettingsView::showGarden()
{
    m_speciesFound->setText(m_model->speciesFoundText());
    m_flowerTotal->setText(m_model->flowerTotalText());
}

void SettingsView::showData()
{
    m_activeCount->setText(m_model->activeCountText());
    m_completedCount->setText(m_model->completedCountText());
    m_ruinedCount->setText(m_model->ruinedCountText());
    const qlonglong total = m_model->gardenTotal();
    m_gardenTotal->setText(QString::number(total));
    // The row's accessible name carries label and value together: a total of 42 is read as the
    // label followed by 42.
    m_gardenTotal->parentWidget()->setAccessibleName(QStringLiteral("花园完成积累 %1").arg(total));
    const int coverage = m_model->coveragePercent();
    // A coverage of 37 shows as "37%", and the row's accessible name is built the same way.
    m_coverage->setText(QStringLiteral("%1%").arg(coverage));
    m_coverage->parentWidget()->setAccessibleName(QStringLiteral("底边草地覆盖 %1%").arg(coverage));
}

void SettingsView::showLaunchAtLogin()
{
    // Blocked: showing the real state must not ask for the opposite operation.
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(m_model->launchAtLogin());
}

void SettingsView::showMessage(QLabel *label, const std::optional<QString> &message)
{
    // An absent message clears and hides the label; a present one is shown, even when it is empty.
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

// What the checkbox shows: it follows a click at once and is set back by showLaunchAtLogin after a
// failure.
bool SettingsView::launchAtLogin() const { return m_launchAtLogin->isChecked(); }

} // namespace quenmoss
