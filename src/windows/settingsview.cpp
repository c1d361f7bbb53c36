#include "windows/settingsview.h"

#include "app/appenvironment.h"
#include "diagnostics/appversion.h"
#include "platform/alertpresenter.h"
#include "platform/datafolder.h"
#include "platform/hotkeyservice.h"
#include "platform/motionpreference.h"
#include "windows/hotkeyrecorder.h"
#include "windows/settingssection.h"
#include "windows/textstyle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <atomic>
#include <exception>

namespace quenmoss {

namespace {

// The desktop's reduce-motion setting as last read in this process: -1 unknown, else 0 or 1.
std::atomic<int> cachedReduceMotion{-1};

QString reduceMotionText(int value)
{
    if (value < 0)
        return QStringLiteral("正在读取…");
    return value ? QStringLiteral("系统已开启") : QStringLiteral("系统未开启");
}

QString describe(std::exception_ptr error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? fallback : text;
    } catch (...) {
        return fallback;
    }
}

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

struct LoginOutcome {
    bool succeeded = false;
    QString error;
    bool enabledAfter = false;
};

} // namespace

QString SettingsView::visibilityText(NotchVisibilityReason reason)
{
    switch (reason) {
    case NotchVisibilityReason::visible: return QStringLiteral("刘海原型可见");
    case NotchVisibilityReason::unsupportedNoNotch: return QStringLiteral("设备无内置刘海");
    case NotchVisibilityReason::multipleDisplays: return QStringLiteral("多显示器模式已暂停");
    case NotchVisibilityReason::mirroredDisplay: return QStringLiteral("镜像显示模式已暂停");
    case NotchVisibilityReason::hiddenByFullscreenPreference: return QStringLiteral("已按全屏偏好隐藏");
    }
    return {};
}

SettingsView::SettingsView(AppEnvironment &environment, HotKeyService *hotKeys, SettingsViewOptions options,
                           QWidget *parent)
    : QWidget(parent),
      m_environment(environment),
      m_loginItem(options.loginItem ? std::move(*options.loginItem) : LoginItem()),
      m_readReduceMotion(options.readReduceMotion ? std::move(options.readReduceMotion)
                                                  : [] { return MotionPreference::shared().reduceMotion(); })
{
    setWindowTitle(QStringLiteral("Quenmoss设置"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The form is taller than the window: it scrolls.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *form = new QWidget;
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(18);
    sections->addWidget(buildQuickCaptureSection(hotKeys, options.reservedShortcuts));
    sections->addWidget(buildNotchDisplaySection());
    sections->addWidget(buildSystemSection());
    sections->addWidget(buildGardenSection());
    sections->addWidget(buildDataSection());
    sections->addWidget(buildAboutSection());
    sections->addStretch(1);
    m_scroll->setWidget(form);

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
    m_clearAllAlert->setDefaultButton(cancel);
    m_clearAllAlert->setEscapeButton(cancel);
    fitAlertToText(m_clearAllAlert);
    connect(m_clearAllAlert, &QMessageBox::finished, this, [this] { m_showsClearAllConfirmation = false; });
    connect(m_clearAllAlert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
        m_showsClearAllConfirmation = false;
        if (clicked == confirm)
            confirmClearAll();
    });

    connect(&m_environment, &AppEnvironment::visibilityReasonChanged, this, &SettingsView::refreshDisplay);
    connect(&m_environment, &AppEnvironment::hideInFullscreenChanged, this, &SettingsView::refreshDisplay);
    connect(&m_environment, &AppEnvironment::gardenSnapshotChanged, this, [this] {
        refreshGarden();
        refreshData();
    });
    connect(&m_environment, &AppEnvironment::activeTasksChanged, this, &SettingsView::refreshData);
    connect(&m_environment, &AppEnvironment::completedTasksChanged, this, &SettingsView::refreshData);
    connect(&m_environment, &AppEnvironment::ruinedTasksChanged, this, &SettingsView::refreshData);
    refreshDisplay();
    refreshGarden();
    refreshData();

    m_pendingReads = 2;
    readLoginItem();
    readReduceMotion();
}

SettingsView::~SettingsView() = default;

QWidget *SettingsView::buildQuickCaptureSection(HotKeyService *hotKeys, const QList<QKeySequence> &reserved)
{
    auto *section = new SettingsSection(QStringLiteral("快速创建"));
    m_recorder = new HotKeyRecorder(hotKeys, HotKeyService::quickCapture);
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
    section->addWidget(m_hideInFullscreen);
    // Only the user's clicks change the preference; the published value is shown back.
    connect(m_hideInFullscreen, &QCheckBox::clicked, this, [this](bool checked) {
        m_environment.setHideInFullscreen(checked);
        refreshDisplay();
    });
    auto *redetect = button(QStringLiteral("重新检测显示器"), QStringLiteral("settings.display.redetect"), nullptr);
    connect(redetect, &QPushButton::clicked, this, &SettingsView::redetectDisplays);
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
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool checked) {
        m_loginToggled = true;
        setLaunchAtLogin(checked);
    });
    m_reduceMotion = section->addValueRow(QStringLiteral("减少动态效果"), QStringLiteral("settings.reduceMotion"));
    m_reduceMotion->setText(reduceMotionText(cachedReduceMotion.load()));
    m_systemMessageLabel = TextStyle::captionLabel(QString());
    m_systemMessageLabel->setObjectName(QStringLiteral("settings.system.message"));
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
    connect(open, &QPushButton::clicked, this, &SettingsView::openFlowerCollection);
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
    connect(exportTasks, &QPushButton::clicked, this,
            [this] { startExport([environment = &m_environment] { return environment->exportTasks(); }); });
    connect(exportLog, &QPushButton::clicked, this,
            [this] { startExport([environment = &m_environment] { return environment->exportDiagnostics(); }); });
    connect(clearAll, &QPushButton::clicked, this, &SettingsView::askToClearAll);

    m_dataMessageLabel = TextStyle::captionLabel(QString());
    m_dataMessageLabel->setObjectName(QStringLiteral("settings.data.message"));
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
    identifier->setText(desktopName.isEmpty() ? QString::fromLatin1(dataFolderName) : desktopName);
    section->addWidget(
        TextStyle::captionLabel(QStringLiteral("任务和诊断数据默认只保存在本机；应用不会自动上传数据。")));
    return section;
}

void SettingsView::refreshDisplay()
{
    m_displayStatus->setText(visibilityText(m_environment.visibilityReason()));
    const QSignalBlocker blocker(m_hideInFullscreen);
    m_hideInFullscreen->setChecked(m_environment.hideInFullscreen());
}

void SettingsView::refreshGarden()
{
    const GardenSnapshot &garden = m_environment.gardenSnapshot();
    m_speciesFound->setText(QStringLiteral("%1 / 16").arg(qulonglong(garden.discoveries().size())));
    m_flowerTotal->setText(QString::number(qulonglong(garden.flowers.size())));
}

void SettingsView::refreshData()
{
    m_activeCount->setText(QString::number(qulonglong(m_environment.activeTasks().size())));
    m_completedCount->setText(QString::number(qulonglong(m_environment.completedTasks().size())));
    m_ruinedCount->setText(QString::number(qulonglong(m_environment.ruinedTasks().size())));
    const qlonglong total = m_environment.gardenSnapshot().totalCompletions;
    m_gardenTotal->setText(QString::number(total));
    m_gardenTotal->parentWidget()->setAccessibleName(QStringLiteral("花园完成积累 %1").arg(total));
    const int coverage = m_environment.gardenCoveragePercent();
    m_coverage->setText(QStringLiteral("%1%").arg(coverage));
    m_coverage->parentWidget()->setAccessibleName(QStringLiteral("底边草地覆盖 %1%").arg(coverage));
}

void SettingsView::finishRead()
{
    if (m_pendingReads > 0 && --m_pendingReads == 0)
        emit loaded();
}

bool SettingsView::launchAtLogin() const { return m_launchAtLogin->isChecked(); }

void SettingsView::setSystemMessage(const QString &text)
{
    m_systemMessage = text;
    m_systemMessageLabel->setText(text);
    m_systemMessageLabel->show();
}

void SettingsView::setDataMessage(const QString &text)
{
    m_dataMessage = text;
    m_dataMessageLabel->setText(text);
    m_dataMessageLabel->show();
}

void SettingsView::readLoginItem()
{
    QPointer<SettingsView> self(this);
    [](QPointer<SettingsView> self, LoginItem item) -> QCoro::Task<void> {
        bool enabled = false;
        auto job = [item] { return item.isEnabled(); };
        bool known = true;
        try {
            enabled = co_await self->m_worker.run(std::move(job));
        } catch (...) {
            known = false;
        }
        if (!self)
            co_return;
        if (known && !self->m_loginToggled) {
            const QSignalBlocker blocker(self->m_launchAtLogin);
            self->m_launchAtLogin->setChecked(enabled);
        }
        self->finishRead();
    }(self, m_loginItem);
}

void SettingsView::readReduceMotion()
{
    QPointer<SettingsView> self(this);
    [](QPointer<SettingsView> self, std::function<bool()> read) -> QCoro::Task<void> {
        int value = -1;
        auto job = [read] { return read() ? 1 : 0; };
        try {
            value = co_await self->m_worker.run(std::move(job));
        } catch (...) {
            value = 0;
        }
        cachedReduceMotion.store(value);
        if (!self)
            co_return;
        self->m_reduceMotion->setText(reduceMotionText(value));
        self->finishRead();
    }(self, m_readReduceMotion);
}

QCoro::Task<void> SettingsView::setLaunchAtLogin(bool requested)
{
    QPointer<SettingsView> self(this);
    {
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(requested);
    }
    auto job = [item = m_loginItem, requested] {
        LoginOutcome result;
        try {
            requested ? item.enable() : item.disable();
            result.succeeded = true;
            result.enabledAfter = requested;
        } catch (const LoginItemError &error) {
            result.error = QString::fromUtf8(error.what());
            result.enabledAfter = item.isEnabled();
        }
        return result;
    };
    LoginOutcome outcome;
    try {
        outcome = co_await m_worker.run(std::move(job));
    } catch (...) {
        outcome.error = describe(std::current_exception(), QStringLiteral("无法更改登录时启动。"));
        outcome.enabledAfter = !requested;
    }
    if (!self)
        co_return;
    if (outcome.succeeded) {
        self->setSystemMessage(requested ? QStringLiteral("已启用登录时启动。") : QStringLiteral("已关闭登录时启动。"));
        co_return;
    }
    {
        // Blocked as well as unconnected from toggled: showing the real state must not
        // ask for the opposite operation.
        const QSignalBlocker blocker(self->m_launchAtLogin);
        self->m_launchAtLogin->setChecked(outcome.enabledAfter);
    }
    self->setSystemMessage(outcome.error);
}

void SettingsView::redetectDisplays() { m_environment.windowCoordinator().refreshDisplayState(); }

void SettingsView::openFlowerCollection() { m_environment.requestFlowerCollection(); }

void SettingsView::startExport(ExportOperation operation) { runExport(std::move(operation)); }

QCoro::Task<void> SettingsView::runExport(ExportOperation operation)
{
    QPointer<SettingsView> self(this);
    std::optional<QString> written;
    QString failure;
    try {
        written = co_await operation();
    } catch (...) {
        failure = describe(std::current_exception(), QStringLiteral("导出失败。"));
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        self->setDataMessage(failure);
    else if (written)
        self->setDataMessage(QStringLiteral("已导出：%1").arg(QFileInfo(*written).fileName()));
}

void SettingsView::askToClearAll()
{
    m_showsClearAllConfirmation = true;
    m_clearAllAlert->open();
}

QCoro::Task<void> SettingsView::confirmClearAll()
{
    QPointer<SettingsView> self(this);
    QString failure;
    try {
        co_await m_environment.clearAllData();
    } catch (...) {
        failure = describe(std::current_exception(), QStringLiteral("清除数据失败。"));
    }
    if (!self)
        co_return;
    self->setDataMessage(failure.isEmpty() ? QStringLiteral("全部任务数据已清除。") : failure);
}

} // namespace quenmoss
