#include "windows/completedtasksection.h"

#include "windows/completedtaskrow.h"
#include "windows/emptystateview.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace quenmoss {

CompletedTaskSection::CompletedTaskSection(TaskManagementModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_clear(new QPushButton(QStringLiteral("清除完成记录"), this)),
      m_empty(new EmptyStateView(TaskSymbol::checkmarkCircle, QStringLiteral("暂无完成记录"),
                                 QStringLiteral("完成的任务会出现在这里。"), this)),
      m_rowsHost(new QWidget(this)), m_rowsLayout(new QVBoxLayout(m_rowsHost))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *hint = new QLabel(QStringLiteral("按完成时间倒序，只读显示"), this);
    hint->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(hint);
    header->addWidget(hint);
    header->addStretch(1);
    m_clear->setObjectName(QStringLiteral("tasks.clearCompleted"));
    m_clear->setAutoDefault(false);
    TaskWindowStyle::setTextColor(m_clear, TaskWindowStyle::red());
    header->addWidget(m_clear);
    layout->addLayout(header);
    layout->addWidget(m_empty);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    layout->addWidget(m_rowsHost);

    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.requestClearCompleted(); });
}

void CompletedTaskSection::refresh()
{
    const std::vector<TaskRecord> &tasks = m_model.backend().completedTasks();
    m_clear->setEnabled(!tasks.empty() && !m_model.isMutating());

    QSet<QUuid> present;
    for (const TaskRecord &task : tasks)
        present.insert(task.id);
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
    std::vector<CompletedTaskRow *> order;
    order.reserve(tasks.size());
    for (const TaskRecord &task : tasks) {
        CompletedTaskRow *row = m_rows.value(task.id);
        if (!row) {
            row = new CompletedTaskRow(task, m_rowsHost);
            m_rows.insert(task.id, row);
        } else {
            row->apply(task);
        }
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
    m_empty->setVisible(m_order.empty());
    m_rowsHost->setVisible(!m_order.empty());
}

} // namespace quenmoss
