#pragma once

#include "base/date.h"
#include "base/scheduler.h"
#include "tasks/taskrecord.h"

#include <QUuid>
#include <QWidget>

#include <vector>

class QPushButton;

namespace quenmoss {

class EmptyStateView;
class LazyRowList;
class RuinRow;
class TaskManagementModel;

// The ruins with their overdue times, refreshed by one timer a minute for the whole list.
// Only the rows on screen or next to it are built.
class RuinSection : public QWidget {
    Q_OBJECT
public:
    static constexpr double tickSeconds = 60.0;

    RuinSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent = nullptr);

    void refresh();
    // The row of a listed ruin, when it exists.
    RuinRow *row(const QUuid &id) const;
    // The rows that exist, in list order.
    std::vector<RuinRow *> shownRows() const;
    size_t rowCount() const;
    LazyRowList *list() const { return m_list; }
    EmptyStateView *emptyState() const { return m_empty; }
    QPushButton *backButton() const { return m_back; }
    // The date the overdue times are measured to.
    Date tickDate() const { return m_tickDate; }

private:
    void tick();
    int rowHeight(size_t index, int width);
    RuinRow *prototype(const TaskRecord &ruin);

    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
    QWidget *m_emptyBox;
    EmptyStateView *m_empty;
    QPushButton *m_back;
    LazyRowList *m_list;
    std::vector<TaskRecord> m_ruins;
    RuinRow *m_prototype = nullptr;
    int m_minimumRowWidth = -1;
    Date m_tickDate;
    ScheduledWork m_timeline;
};

} // namespace quenmoss
