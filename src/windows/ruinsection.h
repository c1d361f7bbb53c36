#pragma once

#include "base/date.h"
#include "base/scheduler.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace quenmoss {

class EmptyStateView;
class RuinRow;
class TaskManagementModel;

// The ruins with their overdue times, refreshed by one timer a minute for the whole list.
class RuinSection : public QWidget {
    Q_OBJECT
public:
    static constexpr double tickSeconds = 60.0;

    RuinSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent = nullptr);

    void refresh();
    RuinRow *row(const QUuid &id) const { return m_rows.value(id); }
    const std::vector<RuinRow *> &shownRows() const { return m_order; }
    EmptyStateView *emptyState() const { return m_empty; }
    QPushButton *backButton() const { return m_back; }
    // The date the overdue times are measured to.
    Date tickDate() const { return m_tickDate; }

private:
    void tick();

    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
    QWidget *m_emptyBox;
    EmptyStateView *m_empty;
    QPushButton *m_back;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QHash<QUuid, RuinRow *> m_rows;
    std::vector<RuinRow *> m_order;
    Date m_tickDate;
    ScheduledWork m_timeline;
};

} // namespace quenmoss
