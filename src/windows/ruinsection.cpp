#include "windows/ruinsection.h"

#include "windows/emptystateview.h"
#include "windows/ruinrow.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace quenmoss {

RuinSection::RuinSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_emptyBox(new QWidget(this)),
      m_empty(new EmptyStateView(TaskSymbol::hourglass, QStringLiteral("时间废墟为空"),
                                 QStringLiteral("到期任务会自动从进行中移入这里。"), m_emptyBox)),
      m_back(new QPushButton(QStringLiteral("返回进行中"), m_emptyBox)), m_rowsHost(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout(m_rowsHost)), m_tickDate(model.clock().now())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *hint = new QLabel(
        QStringLiteral("连续点击同一任务右侧的“点击召回”按钮 10 次可召回；超过 1 秒或改点其他任务会重置裂纹。"), this);
    hint->setWordWrap(true);
    hint->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(hint);
    layout->addWidget(hint);

    auto *emptyLayout = new QVBoxLayout(m_emptyBox);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(10);
    emptyLayout->addWidget(m_empty);
    m_back->setAutoDefault(false);
    emptyLayout->addWidget(m_back, 0, Qt::AlignHCenter);
    layout->addWidget(m_emptyBox);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_rowsHost);

    connect(m_back, &QPushButton::clicked, this, [this] { m_model.setSection(TaskListSection::active); });
    m_timeline = m_scheduler.every(tickSeconds, [this] { tick(); });
}

void RuinSection::tick()
{
    m_tickDate = m_model.clock().now();
    if (isVisible())
        refresh();
}

void RuinSection::refresh()
{
    const std::vector<TaskRecord> &ruins = m_model.backend().ruinedTasks();
    QSet<QUuid> present;
    for (const TaskRecord &ruin : ruins)
        present.insert(ruin.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            m_rowsLayout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            std::erase(m_order, it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<RuinRow *> order;
    order.reserve(ruins.size());
    for (const TaskRecord &ruin : ruins) {
        RuinRow *row = m_rows.value(ruin.id);
        if (!row) {
            row = new RuinRow(m_model, m_scheduler, ruin, m_rowsHost);
            m_rows.insert(ruin.id, row);
        }
        row->apply(ruin, m_tickDate);
        order.push_back(row);
    }
    if (order != m_order) {
        for (size_t i = 0; i < order.size(); ++i)
            if (m_rowsLayout->indexOf(order[i]) != int(i)) {
                m_rowsLayout->removeWidget(order[i]);
                m_rowsLayout->insertWidget(int(i), order[i]);
            }
        m_order = std::move(order);
    }
    for (size_t i = 0; i < m_order.size(); ++i) {
        m_order[i]->setDividerVisible(i + 1 < m_order.size());
        if (m_order[i]->isHidden())
            m_order[i]->show();
    }
    m_emptyBox->setVisible(m_order.empty());
    m_rowsHost->setVisible(!m_order.empty());
}

} // namespace quenmoss
