#include "windows/quickcaptureview.h"

#include "app/appenvironment.h"
#include "tasks/deadlinepreset.h"
#include "windows/busyindicator.h"
#include "windows/dropsymbol.h"
#include "windows/segmentedcontrol.h"
#include "windows/symbolglyph.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace quenmoss {

namespace {

constexpr double customDateLeadSeconds = 1800;
constexpr double customDateMinimumLeadSeconds = 60;

QColor errorRed()
{
    return QColor(215, 0, 21);
}

QFont scaledFont(const QFont &base, qreal points, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QStringLiteral("无法创建任务。");
}

QDateTime toDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.secondsSince1970 * 1000.0)));
}

Date toDate(const QDateTime &dateTime)
{
    return Date::fromSeconds(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

QString title(QuickDeadlineOption option)
{
    switch (option) {
    case QuickDeadlineOption::none:
        return QStringLiteral("选择截止时间");
    case QuickDeadlineOption::after30Minutes:
        return QStringLiteral("30 分钟后");
    case QuickDeadlineOption::after1Hour:
        return QStringLiteral("1 小时后");
    case QuickDeadlineOption::after2Hours:
        return QStringLiteral("2 小时后");
    case QuickDeadlineOption::tonightAt20:
        return QStringLiteral("今晚 20:00");
    case QuickDeadlineOption::tomorrowAt9:
        return QStringLiteral("明天 09:00");
    case QuickDeadlineOption::custom:
        return QStringLiteral("自定义…");
    }
    return {};
}

QuickCaptureValidationError::QuickCaptureValidationError() : std::runtime_error("请选择截止时间。") {}

Date resolveDeadline(QuickDeadlineOption option, Date now, Date customDate, const QTimeZone &zone)
{
    switch (option) {
    case QuickDeadlineOption::none:
        throw QuickCaptureValidationError();
    case QuickDeadlineOption::after30Minutes:
        return DeadlinePreset::resolve(DeadlinePreset::after30Minutes(), now, zone);
    case QuickDeadlineOption::after1Hour:
        return DeadlinePreset::resolve(DeadlinePreset::after1Hour(), now, zone);
    case QuickDeadlineOption::after2Hours:
        return DeadlinePreset::resolve(DeadlinePreset::after2Hours(), now, zone);
    case QuickDeadlineOption::tonightAt20:
        return DeadlinePreset::resolve(DeadlinePreset::tonightAt20(), now, zone);
    case QuickDeadlineOption::tomorrowAt9:
        return DeadlinePreset::resolve(DeadlinePreset::tomorrowAt9(), now, zone);
    case QuickDeadlineOption::custom:
        return DeadlinePreset::resolve(DeadlinePreset::custom(customDate), now, zone);
    }
    throw QuickCaptureValidationError();
}

QuickCaptureView::QuickCaptureView(AppEnvironment &environment, double presentationRequestedAt,
                                   std::function<void()> onCancel, std::function<void()> onCreated, QWidget *parent)
    : QWidget(parent), m_environment(&environment), m_presentationRequestedAt(presentationRequestedAt),
      m_onCancel(std::move(onCancel)), m_onCreated(std::move(onCreated))
{
    const QStringList &arguments = environment.arguments();
    m_showsLatency = arguments.contains(QStringLiteral("--ui-testing-performance"));
    if (arguments.contains(QStringLiteral("--ui-testing-default-deadline")))
        m_deadlineOption = QuickDeadlineOption::after30Minutes;
    const Date now = environment.clock().now();

    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header: the drop and the two lines beside it.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *drop = new QLabel;
    drop->setPixmap(dropsymbol::pixmap(28, dropsymbol::blue(), devicePixelRatioF()));
    header->addWidget(drop);
    auto *headings = new QVBoxLayout;
    headings->setSpacing(2);
    auto *heading = new QLabel(QStringLiteral("快速创建"));
    heading->setFont(scaledFont(font(), 17, true));
    auto *hint = new QLabel(QStringLiteral("Alt+T 随时打开 · Enter 保存 · Esc 关闭"));
    hint->setFont(scaledFont(font(), 10));
    hint->setForegroundRole(QPalette::PlaceholderText);
    headings->addWidget(heading);
    headings->addWidget(hint);
    header->addLayout(headings);
    header->addStretch(1);
    column->addLayout(header);

    m_titleField = new QLineEdit;
    m_titleField->setObjectName(QStringLiteral("quickCapture.title"));
    m_titleField->setPlaceholderText(QStringLiteral("要完成什么？"));
    m_titleField->setAccessibleName(QStringLiteral("要完成什么？"));
    m_titleField->setFont(scaledFont(font(), 14));
    m_titleField->installEventFilter(this);
    column->addWidget(m_titleField);

    auto *options = new QGridLayout;
    options->setHorizontalSpacing(14);
    options->setVerticalSpacing(12);
    options->setColumnStretch(1, 1);
    const auto rowLabel = [](const QString &text) {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };

    m_deadlinePicker = new QComboBox;
    m_deadlinePicker->setObjectName(QStringLiteral("quickCapture.deadline"));
    m_deadlinePicker->setAccessibleName(QStringLiteral("截止时间"));
    for (const QuickDeadlineOption option : allQuickDeadlineOptions)
        m_deadlinePicker->addItem(quenmoss::title(option), int(option));
    m_deadlinePicker->setCurrentIndex(int(m_deadlineOption));
    options->addWidget(rowLabel(QStringLiteral("截止时间")), 0, 0);
    options->addWidget(m_deadlinePicker, 0, 1);

    m_customRow = new QWidget;
    auto *customLayout = new QHBoxLayout(m_customRow);
    customLayout->setContentsMargins(0, 0, 0, 0);
    m_customDatePicker = new QDateTimeEdit;
    m_customDatePicker->setObjectName(QStringLiteral("quickCapture.customDate"));
    m_customDatePicker->setAccessibleName(QStringLiteral("自定义截止时间"));
    m_customDatePicker->setCalendarPopup(true);
    m_customDatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_customDatePicker->setMinimumDateTime(toDateTime(now.adding(customDateMinimumLeadSeconds)));
    m_customDatePicker->setDateTime(toDateTime(now.adding(customDateLeadSeconds)));
    customLayout->addWidget(m_customDatePicker);
    customLayout->addStretch(1);
    // Alone in its row, so the row and its spacing go when the date is hidden.
    options->addWidget(m_customRow, 1, 1);
    m_customRow->setVisible(m_deadlineOption == QuickDeadlineOption::custom);

    m_tagPicker = new QComboBox;
    m_tagPicker->setObjectName(QStringLiteral("quickCapture.tag"));
    m_tagPicker->setAccessibleName(QStringLiteral("标签"));
    m_tagPicker->addItem(QStringLiteral("无标签"), -1);
    m_tagPicker->addItem(QStringLiteral("工作"), int(TaskTag::work));
    m_tagPicker->addItem(QStringLiteral("生活"), int(TaskTag::life));
    m_tagPicker->addItem(QStringLiteral("灵感"), int(TaskTag::inspiration));
    options->addWidget(rowLabel(QStringLiteral("标签")), 2, 0);
    options->addWidget(m_tagPicker, 2, 1);

    auto *segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("重要程度"));
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_urgencyGroup = new QButtonGroup(this);
    m_urgencyGroup->setExclusive(true);
    const std::array<std::tuple<Urgency, QString, QString>, 3> urgencies{
        std::tuple{Urgency::low, QStringLiteral("低"), QStringLiteral("quickCapture.urgency.low")},
        std::tuple{Urgency::medium, QStringLiteral("中"), QStringLiteral("quickCapture.urgency.medium")},
        std::tuple{Urgency::high, QStringLiteral("高"), QStringLiteral("quickCapture.urgency.high")}};
    std::vector<QPushButton *> urgencyButtons;
    for (const auto &[urgency, text, name] : urgencies) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(urgency == Urgency::medium);
        button->setFocusPolicy(Qt::TabFocus);
        m_urgencyGroup->addButton(button, rawValue(urgency));
        segmentLayout->addWidget(button, 1);
        urgencyButtons.push_back(button);
    }
    applySegmentedLook(segments, urgencyButtons);
    options->addWidget(rowLabel(QStringLiteral("重要程度")), 3, 0);
    options->addWidget(segments, 3, 1);
    column->addLayout(options);

    m_errorRow = new QWidget;
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto *errorIcon = new QLabel;
    errorIcon->setPixmap(symbolPixmap(SymbolGlyph::warningTriangle, 14, errorRed(), devicePixelRatioF()));
    errorIcon->setAlignment(Qt::AlignTop);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("quickCapture.error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(scaledFont(font(), 11));
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, errorRed());
    m_errorLabel->setPalette(errorPalette);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_errorLabel, 1);
    m_errorRow->setVisible(false);
    column->addWidget(m_errorRow);

    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("取消"));
    m_cancelButton->setObjectName(QStringLiteral("quickCapture.cancel"));
    m_busyIndicator = new BusyIndicator;
    m_busyIndicator->setVisible(false);
    m_saveButton = new QPushButton(QStringLiteral("创建任务"));
    m_saveButton->setObjectName(QStringLiteral("quickCapture.save"));
    m_saveButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_busyIndicator);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    connect(m_deadlinePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_deadlineOption = static_cast<QuickDeadlineOption>(m_deadlinePicker->itemData(index).toInt());
        const bool custom = m_deadlineOption == QuickDeadlineOption::custom;
        if (m_customRow->isVisibleTo(this) != custom) {
            m_customRow->setVisible(custom);
            emit preferredSizeChanged();
        }
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &QuickCaptureView::save);
    // Return saves from any field (the default action); Esc leaves (the cancel action).
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &QuickCaptureView::save);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_cancelButton, &QPushButton::click);
}

QuickCaptureView::~QuickCaptureView() = default;

QString QuickCaptureView::title() const
{
    return m_titleField->text();
}

void QuickCaptureView::setDeadlineOption(QuickDeadlineOption option)
{
    m_deadlinePicker->setCurrentIndex(int(option));
}

Date QuickCaptureView::customDate() const
{
    return toDate(m_customDatePicker->dateTime());
}

void QuickCaptureView::setCustomDate(Date date)
{
    m_customDatePicker->setDateTime(toDateTime(date));
}

std::optional<TaskTag> QuickCaptureView::tag() const
{
    const int raw = m_tagPicker->currentData().toInt();
    if (raw < 0)
        return std::nullopt;
    return static_cast<TaskTag>(raw);
}

Urgency QuickCaptureView::urgency() const
{
    return static_cast<Urgency>(m_urgencyGroup->checkedId());
}

void QuickCaptureView::save()
{
    if (m_isSaving)
        return;
    // Both before anything awaits, so a second Return in the same moment is ignored.
    setErrorMessage(std::nullopt);
    setSaving(true);
    // Runs on by itself: performSave catches every failure of its own.
    (void)performSave();
}

QCoro::Task<void> QuickCaptureView::performSave()
{
    QPointer<QuickCaptureView> self(this);
    QPointer<AppEnvironment> environment = m_environment;
    std::exception_ptr failure;
    try {
        if (!environment)
            throw std::runtime_error("无法创建任务。");
        const Date now = environment->clock().now();
        const Date deadline = resolveDeadline(m_deadlineOption, now, customDate(), m_timeZone);
        CreateTaskInput input(m_titleField->text().toStdString(), deadline, tag(), urgency());
        co_await environment->createTask(std::move(input));
    } catch (...) {
        failure = std::current_exception();
    }
    // The form may have gone with its panel's next showing; then its results go nowhere.
    if (!self)
        co_return;
    setSaving(false);
    if (!failure) {
        if (m_onCreated)
            m_onCreated();
        co_return;
    }
    setErrorMessage(describe(failure));
    focusTitle();
}

void QuickCaptureView::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    m_saveButton->setEnabled(!saving);
    m_busyIndicator->setVisible(saving);
    emit savingChanged(saving);
}

void QuickCaptureView::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    m_errorLabel->setText(m_errorMessage.value_or(QString()));
    m_errorLabel->setAccessibleName(m_errorMessage.value_or(QString()));
    const bool shown = m_errorMessage.has_value();
    if (m_errorRow->isVisibleTo(this) != shown) {
        m_errorRow->setVisible(shown);
        emit preferredSizeChanged();
    }
    emit errorMessageChanged();
}

void QuickCaptureView::focusTitle()
{
    m_titleField->setFocus(Qt::OtherFocusReason);
}

void QuickCaptureView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_measurementStarted)
        return;
    m_measurementStarted = true;
    // One turn for the panel to take the keyboard, then the focus; one more, then the
    // measurement, which waits for the field to really hold the focus.
    QPointer<QuickCaptureView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->focusTitle();
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->m_measurementPending = true;
            if (self->m_titleField->hasFocus())
                self->measurePresentationLatency();
        });
    });
}

bool QuickCaptureView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleField && event->type() == QEvent::FocusIn && m_measurementPending)
        measurePresentationLatency();
    return QWidget::eventFilter(watched, event);
}

void QuickCaptureView::measurePresentationLatency()
{
    m_measurementPending = false;
    if (!m_environment)
        return;
    double milliseconds = (m_environment->clock().uptime() - m_presentationRequestedAt) * 1000.0;
    if (!std::isfinite(milliseconds) || milliseconds < 0)
        milliseconds = 0;
    m_presentationLatencyMilliseconds = milliseconds;
    if (m_showsLatency) {
        if (!m_latencyLabel) {
            // Present for automated readers, practically invisible to people.
            m_latencyLabel = new QLabel(this);
            m_latencyLabel->setObjectName(QStringLiteral("quickCapture.latency"));
            m_latencyLabel->setGeometry(0, 0, 1, 1);
            auto *opacity = new QGraphicsOpacityEffect(m_latencyLabel);
            opacity->setOpacity(0.001);
            m_latencyLabel->setGraphicsEffect(opacity);
        }
        const QString text = QString::asprintf("%.3f", milliseconds);
        m_latencyLabel->setText(text);
        m_latencyLabel->setAccessibleName(text);
        m_latencyLabel->setAccessibleDescription(text);
        m_latencyLabel->show();
    }
    emit presentationLatencyMeasured(milliseconds);
}

} // namespace quenmoss
