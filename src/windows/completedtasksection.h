#pragma once

#include "tasks/taskrecord.h"

#include <QUuid>
#include <QWidget>

#include <vector>

class QPushButton;

namespace quenmoss {

class CompletedTaskRow;
class EmptyStateView;
class LazyRowList;
class TaskManagementModel;

// The read-only history of completed tasks, newest first, with the clear button. Only the
// rows on screen or next to it are built.
class CompletedTaskSection : public QWidget {
    Q_OBJECT
public:
    explicit CompletedTaskSection(TaskManagementModel &model, QWidget *parent = nullptr);

    void refresh();
    // The row of a listed record, when it exists.
    CompletedTaskRow *row(const QUuid &id) const;
    // The rows that exist, in list order.
    std::vector<CompletedTaskRow *> shownRows() const;
    size_t rowCount() const;
    LazyRowList *list() const { return m_list; }
    EmptyStateView *emptyState() const { return m_empty; }
    QPushButton *clearButton() const { return m_clear; }

private:
    int rowHeight(size_t index, int width);
    CompletedTaskRow *prototype(const TaskRecord &task);

    TaskManagementModel &m_model;
    QPushButton *m_clear;
    EmptyStateView *m_empty;
    LazyRowList *m_list;
    std::vector<TaskRecord> m_tasks;
    CompletedTaskRow *m_prototype = nullptr;
    int m_minimumRowWidth = -1;
};

} // namespace quenmoss
