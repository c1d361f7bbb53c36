/*
 * Shows one ruin and turns the model's state into the row's widgets. The constructor builds the
 * layout and wires the recall button to registerRecallTap and the burn button to requestBurn.
 * apply takes a ruin and the current time and is the only place the row reads the model. It may be
 * called with another ruin when the row is reused. It sets the texts and springs the crack icon to
 * the model's recall count. It creates the RecallDeadlinePanel at exactly ten taps and removes it
 * otherwise. An event filter records whether the recall button was last pressed by key or by
 * mouse, and apply uses that to decide whether the panel shows a focus ring.
 */
#include "windows/ruinrow.h"

#include "windows/linelimitedlabel.h"
#include "windows/recalldeadlinepanel.h"
#include "windows/ruincrackicon.h"
#include "windows/taskmanagementmodel.h"
#include "windows/tasksymbol.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quenmoss {

RuinRow::RuinRow(TaskManagementModel &model, Scheduler &scheduler, const TaskRecord &ruin, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_ruin(ruin), m_layout(new QVBoxLayout(this)),
      m_icon(new RuinCrackIcon(model.clock(), scheduler, this)), m_title(new LineLimitedLabel(1, this)),
      m_deadline(new QLabel(this)), m_overdue(new QLabel(this)), m_recall(new QPushButton(this)),
      m_burn(new QPushButton(QStringLiteral("焚毁"), this)), m_divider(new QFrame(this))
{
    m_layout->setContentsMargins(0, 8, 0, 0);
    m_layout->setSpacing(10);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(m_icon, 0, Qt::AlignCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    m_title->setFont(TaskWindowStyle::headline(font()));
    const QFont caption = TaskWindowStyle::caption(font());
    m_deadline->setFont(caption);
    TaskWindowStyle::makeSecondary(m_deadline);
    m_overdue->setFont(caption);
    TaskWindowStyle::setTextColor(m_overdue, TaskWindowStyle::orange());
    text->addWidget(m_title);
    text->addWidget(m_deadline);
    text->addWidget(m_overdue);
    line->addLayout(text, 1);

    m_recall->setIcon(taskSymbolIcon(TaskSymbol::recallArrow, 14, TaskWindowStyle::orange()));
    m_recall->setAutoDefault(false);
    // Qt 6.4 offers no tabular-digit feature; a width that fits the longest title keeps
    // the button from jumping while the count rises.
    m_recall->setText(recallButtonTitle(10));
    // Measured while the button shows its title for ten taps, so lower counts never make the
    // button narrower.
    m_recall->setMinimumWidth(m_recall->sizeHint().width());
    TaskWindowStyle::setTextColor(m_recall, TaskWindowStyle::orange());
    m_recall->setObjectName(taskObjectName("ruins.recall.", ruin.id));
    m_burn->setObjectName(taskObjectName("ruins.burn.", ruin.id));
    m_burn->setAutoDefault(false);
    TaskWindowStyle::setTextColor(m_burn, TaskWindowStyle::red());
    line->addWidget(m_recall, 0, Qt::AlignVCenter);
    line->addWidget(m_burn, 0, Qt::AlignVCenter);
    m_layout->addLayout(line);

    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    m_layout->addSpacing(8);
    m_layout->addWidget(m_divider);

    m_recall->installEventFilter(this);
    connect(m_recall, &QPushButton::clicked, this, [this] { m_model.registerRecallTap(m_ruin.id); });
    connect(m_burn, &QPushButton::clicked, this, [this] { m_model.requestBurn(m_ruin); });
}

void RuinRow::apply(const TaskRecord &ruin, Date now)
{
    // A reused row keeps its widgets, so only a change of id resets what belongs to a particular
    // ruin.
    if (ruin.id != m_ruin.id) {
        // Handed to another ruin: its names, its own cracks at once, no panel of the last one.
        m_recall->setObjectName(taskObjectName("ruins.recall.", ruin.id));
        m_burn->setObjectName(taskObjectName("ruins.burn.", ruin.id));
        // Clearing m_applied makes the next setProgress a still one, so the new ruin's cracks
        // appear at once instead of springing from the old ruin's count.
        m_applied = false;
        if (m_panel) {
            m_panel->hide();
            // deleteLater rather than delete, so a panel whose own signal led to this call isn't
            // destroyed inside its handler.
            m_panel->deleteLater();
            m_panel = nullptr;
        }
    }
    m_ruin = ruin;
    const QString title = QString::fromStdString(ruin.title);
    if (m_title->text() != title)
        m_title->setText(title);
    m_deadline->setText(QStringLiteral("截止于 ") + formatTaskDate(ruin.deadline, QLocale(), QTimeZone::systemTimeZone()));
    m_overdue->setText(QStringLiteral("已逾期 ") + overdueText(now.secondsSince(ruin.deadline)));

    const int64_t count = m_model.recallCount(ruin.id);
    // The first apply after construction or a change of ruin sets the cracks still; later calls
    // animate unless setAnimatesCracks turned animation off.
    m_icon->setProgress(int(count), m_applied && m_animatesCracks);
    m_applied = true;
    m_recall->setText(recallButtonTitle(count));
    m_recall->setAccessibleName(recallAccessibleName(title, count));
    // The panel opens only at a count of exactly ten.
    const bool armed = count == 10;
    if (armed && !m_panel) {
        m_panel = new RecallDeadlinePanel(m_model, ruin, this);
        // Index 1 places the panel right after the row's main line, above the spacing and divider.
        m_layout->insertWidget(1, m_panel);
        m_panel->show();
        // The recall button is disabled next; its focus goes into the panel rather than on
        // along the row to the burn button, with a ring when the taps came from the keyboard.
        if (window()->focusWidget() == m_recall) {
            if (m_tappedByKey)
                window()->setAttribute(Qt::WA_KeyboardFocusChange);
            m_panel->firstControl()->setFocus(Qt::OtherFocusReason);
        }
    }
    const bool mutating = m_model.isMutating();
    // Recall stays disabled while the model is mutating and once the ruin is armed; burn is
    // disabled only while mutating.
    m_recall->setEnabled(!mutating && !armed);
    m_burn->setEnabled(!mutating);
    if (!armed && m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    // Refreshing the panel on each apply keeps its earliest choice moving with the ticking clock.
    if (m_panel)
        m_panel->refresh();
}

bool RuinRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_recall) {
        if (event->type() == QEvent::KeyPress)
            m_tappedByKey = true;
        else if (event->type() == QEvent::MouseButtonPress)
            m_tappedByKey = false;
    }
    // Only records the press; the event still goes on to the button.
    return QWidget::eventFilter(watched, event);
}

void RuinRow::setDividerVisible(bool visible)
{
    // isVisibleTo compares against the state the divider was last given, which still answers
    // correctly while the row itself is hidden.
    if (m_divider->isVisibleTo(this) != visible)
        m_divider->setVisible(visible);
}

} // namespace quenmoss
