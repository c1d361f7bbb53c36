/*
 * Builds and updates the widget for one task in progress. The constructor lays out a content area
 * (dot, title, a detail line of deadline, tag and urgency, and four buttons) above a divider, puts
 * a ScreenFrameReader over the content, and calls applyTask before setting m_hasTask, so the first
 * pass writes every field. Later records arrive through apply(): applyTask rewrites texts and
 * id-based object names and swaps in a fresh reader when the task id changes, while apply switches
 * the two-tap cancel state and disables the content while the model runs a command. Moves and
 * resizes keep the reader placed and reporting, and each button click goes straight to the model.
 */
#include "windows/activetaskrow.h"

#include "notch/screenframereader.h"
#include "windows/linelimitedlabel.h"
#include "windows/taskmanagementmodel.h"
#include "windows/tasksymbol.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

// Maps each urgency to its dot color; the trailing return covers a value outside the three
// enumerators the switch handles.
QColor urgencyColor(Urgency urgency)
{
    switch (urgency) {
    case Urgency::low:
        return TaskWindowStyle::green();
    case Urgency::medium:
        return TaskWindowStyle::orange();
    case Urgency::high:
        return TaskWindowStyle::red();
    }
    return TaskWindowStyle::orange();
}

// A fixed 10 by 10 filled circle; setColor repaints only when the color really changes, so
// reapplying the same urgency costs no paint.
class UrgencyDot : public QWidget {
public:
    explicit UrgencyDot(QWidget *parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setColor(const QColor &color)
    {
        if (m_color != color) {
            m_color = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The tag name on a faint blue capsule.
class CapsuleLabel : public QLabel {
public:
    explicit CapsuleLabel(QWidget *parent) : QLabel(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = TaskWindowStyle::blue();
        fill.setAlphaF(0.10f);
        p.setBrush(fill);
        // Inset by half a pixel so the antialiased edge stays inside the widget; a corner radius
        // of half the height makes both ends fully round.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        p.end();
        // The label text is painted after the capsule, on top of it; the painter is ended first so
        // QLabel can open its own on the same widget.
        QLabel::paintEvent(event);
    }
};

} // namespace

ActiveTaskRow::ActiveTaskRow(TaskManagementModel &model, Scheduler &scheduler, const TaskRecord &task, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_task(task), m_content(new QWidget(this)), m_dot(new UrgencyDot(m_content)),
      m_title(new LineLimitedLabel(2, m_content)), m_clockIcon(new QLabel(m_content)), m_deadline(new QLabel(m_content)),
      m_tag(new CapsuleLabel(m_content)), m_urgency(new QLabel(m_content)),
      m_edit(new QPushButton(QStringLiteral("编辑"), m_content)),
      m_complete(new QPushButton(QStringLiteral("完成"), m_content)),
      m_keep(new QPushButton(QStringLiteral("保留"), m_content)),
      m_cancel(new QPushButton(QStringLiteral("取消"), m_content)), m_divider(new QFrame(this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(m_content);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(m_divider);

    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    m_title->setFont(TaskWindowStyle::headline(font()));
    text->addWidget(m_title);
    auto *detail = new QHBoxLayout;
    detail->setSpacing(8);
    const QFont caption = TaskWindowStyle::caption(font());
    const QColor secondary = TaskWindowStyle::secondary(palette());
    m_clockIcon->setPixmap(taskSymbolPixmap(TaskSymbol::clock, 11, secondary, devicePixelRatioF()));
    for (QLabel *label : {m_deadline, m_tag, m_urgency}) {
        label->setFont(caption);
        TaskWindowStyle::makeSecondary(label);
    }
    m_tag->setContentsMargins(7, 2, 7, 2);
    auto *clock = new QHBoxLayout;
    clock->setSpacing(3);
    clock->addWidget(m_clockIcon);
    clock->addWidget(m_deadline);
    detail->addLayout(clock);
    detail->addWidget(m_tag);
    detail->addWidget(m_urgency);
    detail->addStretch(1);
    text->addLayout(detail);
    row->addLayout(text, 1);

    // Neither setDefault(false) here nor setAutoDefault(false) below lets a row button become a
    // default button, so Enter does not press one.
    m_complete->setDefault(false);
    TaskWindowStyle::makeProminent(m_complete, TaskWindowStyle::green());
    TaskWindowStyle::setTextColor(m_cancel, TaskWindowStyle::red());
    for (QPushButton *button : {m_edit, m_complete, m_keep, m_cancel}) {
        button->setAutoDefault(false);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The keep button has one fixed object name, shared by whichever row is marked, and it is
    // shown only while its row is marked (see apply).
    m_keep->setObjectName(QStringLiteral("tasks.keepTask"));
    m_keep->hide();

    // The reader is installed before the event filter because eventFilter and moveEvent both
    // dereference m_frameReader.
    installFrameReader();
    m_content->installEventFilter(this);

    connect(m_edit, &QPushButton::clicked, this, [this] { m_model.startEditing(m_task); });
    connect(m_complete, &QPushButton::clicked, this, [this] {
        // A scrolled list moves the row without a layout pass; the fall starts where it is now.
        m_frameReader->reportFrameIfNeeded();
        m_model.complete(m_task);
    });
    connect(m_keep, &QPushButton::clicked, this, [this] { m_model.keepTask(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelTapped(m_task); });

    // With m_hasTask still false, applyTask takes its full path: it sets every id-based name and
    // keeps the reader just installed. The cancel name is set here because applyTask never sets
    // it; apply later switches it between this per-task name and the shared confirm name.
    applyTask(task);
    m_hasTask = true;
    m_cancel->setObjectName(taskObjectName("task.cancel.", m_task.id));
}

// The reader is a child of m_content, sized to it and stacked below the row's controls. Each frame
// report goes to the model together with whatever m_task holds when the report happens.
void ActiveTaskRow::installFrameReader()
{
    // The reader lies over the whole padded row and takes no clicks.
    m_frameReader = new ScreenFrameReader(m_content, m_scheduler);
    m_frameReader->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frameReader->setGeometry(m_content->rect());
    m_frameReader->lower();
    m_frameReader->show();
    m_frameReader->setOnFrameChange([this](const QRectF &frame) { m_model.recordRowFrame(frame, m_task); });
}

// Returns early for an identical record once a task is shown. When the id changes after
// construction, the old reader is hidden, deleted on a later event-loop turn and replaced, so the
// new task's first frame is reported even if the row has not moved. Id-based object names are
// rewritten only on an id change; texts on any change.
void ActiveTaskRow::applyTask(const TaskRecord &task)
{
    if (m_hasTask && task == m_task)
        return;
    const bool idChanged = !m_hasTask || task.id != m_task.id;
    if (idChanged && m_hasTask) {
        // A reader skips a frame equal to its last report, which was about the other task.
        ScreenFrameReader *previous = m_frameReader;
        previous->hide();
        previous->deleteLater();
        installFrameReader();
    }
    m_task = task;
    if (idChanged) {
        m_title->setObjectName(taskObjectName("task.title.", task.id));
        m_edit->setObjectName(taskObjectName("task.edit.", task.id));
        m_complete->setObjectName(taskObjectName("task.complete.", task.id));
    }
    m_title->setText(QString::fromStdString(task.title));
    // m_dot is always created as an UrgencyDot in the constructor, which is what makes this cast
    // hold.
    static_cast<UrgencyDot *>(m_dot)->setColor(urgencyColor(task.urgency));
    m_deadline->setText(formatTaskDate(task.deadline, QLocale(), QTimeZone::systemTimeZone()));
    // A missing tag hides the capsule and leaves its old text, which matters only while the
    // capsule is visible.
    m_tag->setVisible(task.tag.has_value());
    if (task.tag)
        m_tag->setText(tagName(*task.tag));
    m_urgency->setText(QStringLiteral("重要程度：") + urgencyName(task.urgency));
}

// idChanged is computed before applyTask overwrites m_task. The cancel state is rewritten when the
// mark flips, when the row takes another task, or when the cancel button has no name yet.
void ActiveTaskRow::apply(const TaskRecord &task, bool marked, bool mutating)
{
    const bool idChanged = task.id != m_task.id;
    applyTask(task);
    if (marked != m_marked || idChanged || m_cancel->objectName().isEmpty()) {
        m_marked = marked;
        m_keep->setVisible(marked);
        m_cancel->setText(marked ? QStringLiteral("确认取消") : QStringLiteral("取消"));
        // While its row is marked, the cancel button carries the shared confirm name instead of
        // its per-task name.
        m_cancel->setObjectName(marked ? QStringLiteral("tasks.confirmCancel") : taskObjectName("task.cancel.", m_task.id));
    }
    // The whole row goes quiet while any command runs.
    if (m_content->isEnabled() == mutating) {
        // Qt drops a focus whose parent is disabled, but passes on that of a disabled
        // control: the list then keeps it and gives it back to a row afterwards.
        QWidget *focus = mutating ? QApplication::focusWidget() : nullptr;
        // The enclosing block runs only when the enabled state must flip. Only a focus inside this
        // row's content is handled; for example, mutating with focus on the complete button
        // disables that button, then the content, then enables the button again, so it comes back
        // enabled along with the row.
        if (focus && m_content->isAncestorOf(focus))
            focus->setEnabled(false);
        else
            focus = nullptr;
        m_content->setEnabled(!mutating);
        if (focus)
            focus->setEnabled(true); // with the row again once it comes back
    }
}

// Keeps the reader covering the content as it resizes; the event is passed on unchanged and never
// filtered out.
bool ActiveTaskRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        m_frameReader->setGeometry(m_content->rect());
    return QWidget::eventFilter(watched, event);
}

void ActiveTaskRow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A row moved by its list's layout pass reports its new place.
    m_frameReader->reportFrameIfNeeded();
}

// Lays the content out at rowWidth and at its preferred height, then reads back the title label's
// width.
int ActiveTaskRow::titleWidthFor(int rowWidth)
{
    // A hidden widget lays out nothing on a resize; its layout is driven by hand instead.
    m_content->layout()->setGeometry(QRect(0, 0, rowWidth, m_content->sizeHint().height()));
    return m_title->width();
}

// Compares with visibility relative to the row, so a row that is itself hidden still records the
// divider state, and a call that changes nothing does nothing.
void ActiveTaskRow::setDividerVisible(bool visible)
{
    if (m_divider->isVisibleTo(this) != visible)
        m_divider->setVisible(visible);
}

} // namespace quenmoss
