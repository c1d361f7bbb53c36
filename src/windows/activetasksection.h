#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace quenmoss {

class ActiveTaskRow;
class EmptyStateView;
class Scheduler;
class TaskManagementModel;

// The tasks in progress: the tag filter and count, then the empty state or the rows.
// Rows are kept per task id and reused, so a republished list only updates what changed.
class ActiveTaskSection : public QWidget {
    Q_OBJECT
public:
    ActiveTaskSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent = nullptr);

    void refresh();
    ActiveTaskRow *row(const QUuid &id) const { return m_rows.value(id); }
    const std::vector<ActiveTaskRow *> &shownRows() const { return m_order; }
    EmptyStateView *emptyState() const { return m_empty; }
    QLabel *countLabel() const { return m_count; }

private:
    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
    QComboBox *m_filter;
    QLabel *m_count;
    EmptyStateView *m_empty;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QHash<QUuid, ActiveTaskRow *> m_rows;
    std::vector<ActiveTaskRow *> m_order;
};

} // namespace quenmoss
