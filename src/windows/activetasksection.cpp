/*
 * Shows the tasks in progress in a LazyRowList whose delegate builds ActiveTaskRow widgets on
 * demand, updates them from m_tasks with the marked id and mutating flag, and gives their heights.
 * refresh() pulls the filtered tasks and view state from the model and hands their ids to the
 * list. A row's height depends on its shape (title lines, tag, mark, last) and is measured once
 * per width on a hidden prototype row. The first exactRows titles are wrapped exactly; later ones
 * are estimated, then wrapped in batches on later event-loop turns, and the list is refreshed when
 * an estimate was wrong. All caches are dropped when the list reports its measurements stale.
 */
#include "windows/activetasksection.h"

#include "windows/activetaskrow.h"
#include "windows/emptystateview.h"
#include "windows/lazyrowlist.h"
#include "windows/linelimitedlabel.h"
#include "windows/taskmanagementmodel.h"
#include "windows/tasktagfilter.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace quenmoss {

ActiveTaskSection::ActiveTaskSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_filter(new QComboBox(this)), m_count(new QLabel(this)),
      m_empty(new EmptyStateView(TaskSymbol::checklist, QString(), QString(), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("标签筛选"), this);
    filterLabel->setBuddy(m_filter);
    header->addWidget(filterLabel);
    m_filter->setObjectName(QStringLiteral("tasks.tagFilter"));
    m_filter->setAccessibleName(QStringLiteral("标签筛选"));
    m_filter->setFixedWidth(150);
    // Each item stores the filter's enum value as its data, which refresh and the activated
    // handler convert back.
    for (const TaskTagFilter filter : allTaskTagFilters)
        m_filter->addItem(title(filter), int(filter));
    header->addWidget(m_filter);
    header->addStretch(1);
    m_count->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(m_count);
    header->addWidget(m_count);
    layout->addLayout(header);

    layout->addWidget(m_empty);
    LazyRowList::Delegate rows;
    // The delegate lambdas index m_tasks, which refresh replaces together with the ids it gives
    // setRows. create reads m_list only when it runs, after m_list is assigned below.
    rows.create = [this](size_t index) {
        return new ActiveTaskRow(m_model, m_scheduler, m_tasks[index], m_list);
    };
    rows.update = [this](QWidget *widget, size_t index) {
        auto *row = static_cast<ActiveTaskRow *>(widget);
        const TaskRecord &task = m_tasks[index];
        row->apply(task, m_marked == task.id, m_mutating);
        // Every row except the last shows its divider.
        row->setDividerVisible(index + 1 < m_tasks.size());
    };
    rows.height = [this](size_t index, int width) { return rowHeight(index, width); };
    rows.minimumWidth = [this] { return minimumRowWidth(); };
    m_list = new LazyRowList(10, std::move(rows), this);
    m_list->hide();
    layout->addWidget(m_list);

    // When the list reports its measurements stale, every cached measurement below is dropped.
    connect(m_list, &LazyRowList::measurementsStale, this, &ActiveTaskSection::forgetMeasurements);
    // Picking a filter only informs the model; refresh later brings the combo box back in line
    // with the model's filter.
    connect(m_filter, &QComboBox::activated, this,
            [this](int index) { m_model.setTagFilter(TaskTagFilter(m_filter->itemData(index).toInt())); });
}

ActiveTaskSection::~ActiveTaskSection() = default;

ActiveTaskRow *ActiveTaskSection::row(const QUuid &id) const
{
    return static_cast<ActiveTaskRow *>(m_list->rowWidget(id));
}

std::vector<ActiveTaskRow *> ActiveTaskSection::shownRows() const
{
    return m_list->existingRowsAs<ActiveTaskRow>();
}

size_t ActiveTaskSection::rowCount() const { return m_list->rowCount(); }

void ActiveTaskSection::refresh()
{
    m_tasks = m_model.filteredActiveTasks();
    const int filterIndex = m_filter->findData(int(m_model.tagFilter()));
    // setCurrentIndex does not emit activated, so syncing the combo box here does not call back
    // into the model.
    if (m_filter->currentIndex() != filterIndex)
        m_filter->setCurrentIndex(filterIndex);
    m_count->setText(QString::number(m_tasks.size()) + QStringLiteral(" 项"));
    m_marked = m_model.pendingCancelTaskID();
    m_mutating = m_model.isMutating();

    // A row whose task is only hidden by the filter may wait for it; one whose task left
    // the tasks in progress goes. Only the focus row is ever kept that way.
    const std::vector<TaskRecord> &active = m_model.backend().activeTasks();
    const auto inProgress = [&active](const QUuid &id) {
        return std::ranges::any_of(active, [&id](const TaskRecord &task) { return task.id == id; });
    };
    QSet<QUuid> keepHidden;
    if (const QUuid focus = m_list->focusRowID(); !focus.isNull() && inProgress(focus))
        keepHidden.insert(focus);
    // Entries for tasks no longer in progress stay in the title-line cache until it holds more
    // than twice the task count plus 16, then all of them go in one pass. For example, with 10
    // tasks the cache is pruned once it holds more than 36 entries.
    if (m_titleLines.size() > 2 * active.size() + 16) {
        QSet<QUuid> ids;
        for (const TaskRecord &task : active)
            ids.insert(task.id);
        m_titleLines.removeIf([&ids](const auto &entry) { return !ids.contains(entry.key()); });
    }
    std::vector<QUuid> ids;
    ids.reserve(m_tasks.size());
    for (const TaskRecord &task : m_tasks)
        ids.push_back(task.id);
    const bool empty = m_tasks.empty();
    // Hidden first, so an emptied list does no work; shown last, so it is measured once.
    if (empty)
        m_list->hide();
    m_list->setRows(std::move(ids), keepHidden);
    m_empty->setVisible(empty);
    if (!empty)
        m_list->show();
    if (empty) {
        m_empty->setTitle(m_model.tagFilter() == TaskTagFilter::all ? QStringLiteral("还没有进行中的任务")
                                                                    : QStringLiteral("此标签下没有任务"));
        m_empty->setMessage(emptyActiveMessage(m_model.backend().quickCaptureShortcutText()));
    }
}

// Built once, from the first task asked for, under m_list; every measurement applies its own
// record and mark before reading the prototype.
ActiveTaskRow *ActiveTaskSection::prototype(const TaskRecord &task)
{
    if (!m_prototype) {
        m_prototype = new ActiveTaskRow(m_model, m_scheduler, task, m_list);
        LazyRowList::makePrototype(m_prototype);
    }
    return m_prototype;
}

// Measures both title widths for a row width in one go, unmarked then marked, and caches the pair
// by width; the task only fills the prototype. Once more than 16 widths are cached, the cache is
// cleared rather than trimmed.
int ActiveTaskSection::titleWidth(const TaskRecord &task, bool marked, int width)
{
    auto widths = m_titleWidths.find(width);
    if (widths == m_titleWidths.end()) {
        // The title takes what the dot and the buttons leave; the marked row has one more.
        std::array<int, 2> measured{};
        ActiveTaskRow *row = prototype(task);
        for (const bool withMark : {false, true}) {
            row->apply(task, withMark, false);
            LazyRowList::makePrototype(row);
            measured[withMark] = row->titleWidthFor(width);
        }
        if (m_titleWidths.size() > 16)
            m_titleWidths.clear();
        widths = m_titleWidths.insert(width, measured);
    }
    // A bool index: true picks the title width of a marked row.
    return (*widths)[marked];
}

// Gives a cached count only for the same title text at exactly this title width; a zero line count
// marks an unused slot.
std::optional<int> ActiveTaskSection::knownTitleLines(const TaskRecord &task, int titleWidth) const
{
    const auto entry = m_titleLines.constFind(task.id);
    if (entry == m_titleLines.cend() || entry->title != task.title)
        return std::nullopt;
    for (const auto &[width, lines] : entry->byWidth)
        if (lines > 0 && width == titleWidth)
            return lines;
    return std::nullopt;
}

// The two advances are read once from the prototype's title font and reset by forgetMeasurements.
// The prototype exists here because every caller computes titleWidth first, which builds it.
int ActiveTaskSection::estimatedTitleLines(const TaskRecord &task, int titleWidth)
{
    if (m_wideAdvance <= 0) {
        const QFontMetricsF metrics(m_prototype->titleLabel()->font());
        m_wideAdvance = metrics.horizontalAdvance(QChar(0x6C34));
        m_narrowAdvance = metrics.averageCharWidth();
    }
    // Without shaping: a character of three or four UTF-8 bytes (CJK, emoji) takes about
    // an em, any other about an average Latin letter.
    double advance = 0;
    // Counts by UTF-8 lead byte. ASCII bytes and the 0xC0–0xDF leads of two-byte characters add a
    // narrow advance, leads from 0xE0 up add a wide one, and continuation bytes 0x80–0xBF add
    // nothing.
    for (const char byte : task.title) {
        const auto lead = static_cast<unsigned char>(byte);
        if (lead < 0x80 || (lead >= 0xC0 && lead < 0xE0))
            advance += m_narrowAdvance;
        else if (lead >= 0xE0)
            advance += m_wideAdvance;
    }
    // Capped at two lines, like the row's title label. For example, 20 wide characters of 14 px
    // against a title width of 250 sum to 280, giving 2.
    return advance <= titleWidth ? 1 : 2;
}

// A changed title resets the task's entry. New results fill the four slots in turn, so a fifth
// width overwrites the oldest. Lines are the wrapped height divided by line spacing, at least 1;
// for example, a height of 42 with spacing 20 gives 2.
int ActiveTaskSection::titleLines(const TaskRecord &task, bool marked, int width)
{
    const int titleWidth = this->titleWidth(task, marked, width);
    TitleLines &entry = m_titleLines[task.id];
    if (entry.title != task.title) {
        entry = TitleLines();
        entry.title = task.title;
    }
    for (const auto &[width, lines] : entry.byWidth)
        if (lines > 0 && width == titleWidth)
            return lines;
    if (!m_titleMeasure) {
        // A separate label that is never shown, with the same two-line limit and the prototype's
        // title font, does the wrapping.
        m_titleMeasure = std::make_unique<LineLimitedLabel>(2);
        m_titleMeasure->setFont(prototype(task)->titleLabel()->font());
    }
    m_titleMeasure->setText(QString::fromStdString(task.title));
    const int lines =
        std::max(1, m_titleMeasure->heightForWidth(titleWidth) / m_titleMeasure->fontMetrics().lineSpacing());
    entry.byWidth[entry.next] = {titleWidth, lines};
    entry.next = (entry.next + 1) % entry.byWidth.size();
    return lines;
}

int ActiveTaskSection::rowHeight(size_t index, int width)
{
    const TaskRecord &task = m_tasks[index];
    const bool marked = m_marked == task.id;
    const bool last = index + 1 == m_tasks.size();
    int lines = 0;
    if (index < exactRows) {
        lines = titleLines(task, marked, width);
    } else {
        // Wrapping every title of a long list would hold the first screenful back: the rows
        // below it start from an estimate and are measured on the next turns of the loop.
        const int available = titleWidth(task, marked, width);
        if (const std::optional<int> known = knownTitleLines(task, available)) {
            lines = *known;
        } else {
            lines = estimatedTitleLines(task, available);
            scheduleMeasuring();
        }
    }
    // Only these change a row's height; one row of each kind is measured per width.
    const quint64 shape = quint64(lines) | quint64(task.tag.has_value()) << 8 | quint64(marked) << 9 |
                          quint64(last) << 10;
    // The shape holds the line count in the low byte, the tag in bit 8, the mark in bit 9 and last
    // in bit 10. For example, two lines, a tag, unmarked and last gives 2 + 256 + 1024 = 1282.
    if (const std::optional<int> known = m_list->knownShapeHeight(shape, width))
        return *known;
    // On a miss, the list measures the prototype set up as this shape: the task's record and mark,
    // not mutating, and a divider unless the row is last.
    return m_list->shapeHeight(shape, width, [&]() -> QWidget * {
        ActiveTaskRow *row = prototype(task);
        row->apply(task, marked, false);
        row->setDividerVisible(!last);
        return row;
    });
}

// Computed once from a copy of the first task, marked and with a tag forced on, then kept until
// forgetMeasurements sets it back to -1. With no tasks it stays unset and 0 is returned.
int ActiveTaskSection::minimumRowWidth()
{
    if (m_minimumRowWidth < 0 && !m_tasks.empty()) {
        // The widest kind of row: marked, with a tag.
        TaskRecord sample = m_tasks.front();
        sample.tag = TaskTag::inspiration;
        ActiveTaskRow *row = prototype(sample);
        row->apply(sample, true, false);
        LazyRowList::makePrototype(row);
        m_minimumRowWidth = row->minimumSizeHint().width();
    }
    return std::max(0, m_minimumRowWidth);
}

// At most one pass is queued at a time; each newly scheduled pass starts at exactRows, since rows
// above it are always wrapped exactly.
void ActiveTaskSection::scheduleMeasuring()
{
    if (m_measuringScheduled)
        return;
    m_measuringScheduled = true;
    m_measureFrom = exactRows;
    // Layout work like Qt's own posted layout requests: the next turn of the event loop.
    QMetaObject::invokeMethod(this, &ActiveTaskSection::measureSome, Qt::QueuedConnection);
}

// Stops and clears the flag when the list is hidden or has no width; a later estimate schedules a
// new pass. Each turn wraps up to measuredPerTurn rows, skips those already known, and queues the
// next turn until the end. For example, 1000 tasks are covered as 64–463, 464–863 and 864–999.
void ActiveTaskSection::measureSome()
{
    const int width = m_list->width();
    if (width <= 0 || m_list->isHidden()) {
        m_measuringScheduled = false;
        return;
    }
    const size_t end = std::min(m_tasks.size(), m_measureFrom + measuredPerTurn);
    bool changed = false;
    for (size_t index = m_measureFrom; index < end; ++index) {
        const TaskRecord &task = m_tasks[index];
        const bool marked = m_marked == task.id;
        const int available = titleWidth(task, marked, width);
        if (knownTitleLines(task, available))
            continue;
        const int estimate = estimatedTitleLines(task, available);
        // changed is set only when the exact count differs from the estimate, so rows whose
        // estimate was right cause no refresh.
        changed |= titleLines(task, marked, width) != estimate;
    }
    m_measureFrom = end;
    const bool done = end >= m_tasks.size();
    if (done)
        m_measuringScheduled = false;
    else
        QMetaObject::invokeMethod(this, &ActiveTaskSection::measureSome, Qt::QueuedConnection);
    if (changed)
        m_list->refreshRows();
}

// Clears every cache so the next height requests measure again, and gives the measuring label the
// prototype's current title font.
void ActiveTaskSection::forgetMeasurements()
{
    m_titleLines.clear();
    m_titleWidths.clear();
    m_minimumRowWidth = -1;
    m_wideAdvance = 0;
    if (m_titleMeasure && m_prototype)
        m_titleMeasure->setFont(m_prototype->titleLabel()->font());
}

} // namespace quenmoss
