/*
 * Builds the panel that picks a recalled ruin's new deadline, and keeps no deadline of its own.
 * Each preset button sends the model a number of seconds. The picker sends it an absolute moment,
 * and cancel and confirm call the model's recall actions. refresh then reads the model back into
 * the controls: the deadline, the clock-based earliest choice, the busy state and who owns Escape.
 * Only the picker's change signal writes into the model on its own, so refresh blocks that signal
 * while it writes the picker.
 */
#include "windows/recalldeadlinepanel.h"

#include "windows/taskmanagementmodel.h"
#include "windows/taskwindowstyle.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace quenmoss {

namespace {

// Rounds seconds since 1970 to whole milliseconds. For example, 1.0005 s becomes 1000.5 ms, which
// llround turns into 1001 ms.
QDateTime toDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.secondsSince1970 * 1000.0)));
}

// The inverse of toDateTime: milliseconds divided by 1000. A round trip keeps millisecond
// precision and no finer.
Date toDate(const QDateTime &moment) { return Date{double(moment.toMSecsSinceEpoch()) / 1000.0}; }

} // namespace

RecallDeadlinePanel::RecallDeadlinePanel(TaskManagementModel &model, const TaskRecord &ruin, QWidget *parent)
    : QWidget(parent), m_model(model), m_ruin(ruin)
{
    // Controls are made in the order they are shown: the list takes its Tab order from it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("为召回任务选择新截止时间"), this);
    QFont font = TaskWindowStyle::callout(this->font());
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    auto *presets = new QHBoxLayout;
    // The second value of each pair is a number of seconds matching its label, 1800 for thirty
    // minutes. It is passed unchanged to the model's setRecallDeadline overload that takes
    // seconds.
    const std::pair<const char16_t *, double> choices[] = {
        {u"30 分钟后", 1800}, {u"1 小时后", 3600}, {u"2 小时后", 7200}};
    for (const auto &[text, seconds] : choices) {
        auto *button = new QPushButton(QString::fromUtf16(text), this);
        button->setAutoDefault(false);
        // Copied into a plain local so the lambda can capture it by value, since structured
        // bindings can't be captured before C++20.
        const double after = seconds;
        connect(button, &QPushButton::clicked, this, [this, after] { m_model.setRecallDeadline(after); });
        presets->addWidget(button);
        // Keeps the first preset created, the thirty-minute one, for firstControl. RuinRow moves
        // focus there when the panel opens.
        if (!m_firstPreset)
            m_firstPreset = button;
    }
    m_picker = new QDateTimeEdit(this);
    auto *pickerLabel = new QLabel(QStringLiteral("自定义"), this);
    pickerLabel->setBuddy(m_picker);
    m_picker->setAccessibleName(QStringLiteral("自定义"));
    m_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_picker->setCalendarPopup(true);
    presets->addWidget(pickerLabel);
    presets->addWidget(m_picker);
    presets->addStretch(1);
    layout->addLayout(presets);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消召回"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_confirm = new QPushButton(QStringLiteral("确认召回"), this);
    m_confirm->setObjectName(QStringLiteral("ruins.confirmRecall"));
    m_confirm->setAutoDefault(false);
    TaskWindowStyle::makeProminent(m_confirm, TaskWindowStyle::orange());
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // This is the only signal that writes the picker's value into the model. The refresh call
    // below writes the picker with this signal blocked.
    connect(m_picker, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &moment) { m_model.setRecallDeadline(toDate(moment)); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelRecall(); });
    // Confirms with the ruin copied at construction. RuinRow drops the panel when it is handed a
    // ruin with another id, so this copy keeps matching the row.
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_model.confirmRecall(m_ruin); });
    refresh();
}

void RecallDeadlinePanel::refresh()
{
    // Setting the minimum clamps the value and emits a change, which would rewrite the
    // chosen deadline; the picker only shows the model here.
    const QSignalBlocker blocker(m_picker);
    // The earliest selectable moment is one minute after the clock's now. It is recomputed at each
    // refresh, so it moves forward as the section ticks. The minimum is set before the value, so
    // the value written next is checked against the current minimum.
    m_picker->setMinimumDateTime(toDateTime(m_model.clock().now().adding(60)));
    const QDateTime shown = toDateTime(m_model.recallDeadline());
    // Writes the picker only when the model's deadline differs from what it already shows.
    if (m_picker->dateTime() != shown)
        m_picker->setDateTime(shown);
    // Confirm stays disabled while the model reports a mutation in progress.
    m_confirm->setEnabled(!m_model.isMutating());
    // Escape belongs to an open sheet or alert of this window while one is shown.
    const bool modalOpen = m_model.editingTask() || m_model.pendingBurnTask() || m_model.showsClearCompletedConfirmation();
    // An empty key sequence removes the cancel button's Escape shortcut. The comparison below
    // reassigns the shortcut only when it changes.
    const QKeySequence escape = modalOpen ? QKeySequence() : QKeySequence(Qt::Key_Escape);
    if (m_cancel->shortcut() != escape)
        m_cancel->setShortcut(escape);
}

// Fills the whole panel with a rounded rectangle of radius 10 in the style's orange at 8% opacity,
// with no outline.
void RecallDeadlinePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = TaskWindowStyle::orange();
    fill.setAlphaF(0.08f);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace quenmoss
