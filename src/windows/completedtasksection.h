#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace quenmoss {

class CompletedTaskRow;
class EmptyStateView;
class TaskManagementModel;

// The read-only history of completed tasks, newest first, with the clear button.
class CompletedTaskSection : public QWidget {
    Q_OBJECT
public:
    explicit CompletedTaskSection(TaskManagementModel &model, QWidget *parent = nullptr);

    void refresh();
    CompletedTaskRow *row(const QUuid &id) const { return m_rows.value(id); }
    const std::vector<CompletedTaskRow *> &shownRows() const { return m_order; }
    EmptyStateView *emptyState() const { return m_empty; }
    QPushButton *clearButton() const { return m_clear; }

private:
    TaskManagementModel &m_model;
    QPushButton *m_clear;
    EmptyStateView *m_empty;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QHash<QUuid, CompletedTaskRow *> m_rows;
    std::vector<CompletedTaskRow *> m_order;
};

} // namespace quenmoss
