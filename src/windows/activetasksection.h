#pragma once

#include "tasks/taskrecord.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace quenmoss {

class ActiveTaskRow;
class EmptyStateView;
class LazyRowList;
class LineLimitedLabel;
class Scheduler;
class TaskManagementModel;

// The tasks in progress: the tag filter and count, then the empty state or the rows.
// Rows are kept per task id while they are near the view and reused, so a republished
// list only updates what changed; rows far from the view are not built at all.
class ActiveTaskSection : public QWidget {
    Q_OBJECT
public:
    ActiveTaskSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent = nullptr);
    ~ActiveTaskSection() override;

    void refresh();
    // The row of a listed task, when it exists (it is on screen or next to it).
    ActiveTaskRow *row(const QUuid &id) const;
    // The rows that exist, in list order.
    std::vector<ActiveTaskRow *> shownRows() const;
    // How many tasks the list holds, built or not.
    size_t rowCount() const;
    LazyRowList *list() const { return m_list; }
    EmptyStateView *emptyState() const { return m_empty; }
    QLabel *countLabel() const { return m_count; }

private:
    // A title's line count at the few title widths in use: marked or not, each with and
    // without the window's scroll bar.
    struct TitleLines {
        std::string title;
        std::array<std::pair<int, int>, 4> byWidth{};
        size_t next = 0;
    };

    // Rows from the top whose titles are wrapped at once: more than a tall window shows.
    static constexpr size_t exactRows = 64;
    // Titles wrapped per turn of the event loop after a publication, a few milliseconds.
    static constexpr size_t measuredPerTurn = 400;

    int rowHeight(size_t index, int width);
    int titleWidth(const TaskRecord &task, bool marked, int width);
    int titleLines(const TaskRecord &task, bool marked, int width);
    std::optional<int> knownTitleLines(const TaskRecord &task, int titleWidth) const;
    int estimatedTitleLines(const TaskRecord &task, int titleWidth);
    void scheduleMeasuring();
    void measureSome();
    int minimumRowWidth();
    ActiveTaskRow *prototype(const TaskRecord &task);
    void forgetMeasurements();

    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
    QComboBox *m_filter;
    QLabel *m_count;
    EmptyStateView *m_empty;
    LazyRowList *m_list;
    std::vector<TaskRecord> m_tasks;
    std::optional<QUuid> m_marked;
    bool m_mutating = false;
    // Measuring: a hidden row and a title on its own, never shown.
    ActiveTaskRow *m_prototype = nullptr;
    std::unique_ptr<LineLimitedLabel> m_titleMeasure;
    QHash<QUuid, TitleLines> m_titleLines;
    // Title widths of an unmarked and a marked row, by row width.
    QHash<int, std::array<int, 2>> m_titleWidths;
    int m_minimumRowWidth = -1;
    // Advances of a wide and a narrow character of the title font, for estimates.
    double m_wideAdvance = 0;
    double m_narrowAdvance = 0;
    bool m_measuringScheduled = false;
    size_t m_measureFrom = 0;
};

} // namespace quenmoss
