/*
 * Lists the ruined tasks in a LazyRowList, or shows an empty-state box with a button back to the
 * active section when there are none. refresh copies the backend's ruins into m_ruins and hands
 * their ids to the list. The list's delegate creates RuinRows and applies m_ruins[index] with
 * m_tickDate, so rows show the snapshot taken by the last refresh. Row heights and the minimum
 * width are measured on a single hidden prototype row with crack animation off. A repeating
 * scheduler job updates m_tickDate and refreshes only while the section is visible.
 */
#include "windows/ruinsection.h"

#include "windows/emptystateview.h"
#include "windows/lazyrowlist.h"
#include "windows/ruinrow.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmoss {

RuinSection::RuinSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_emptyBox(new QWidget(this)),
      m_empty(new EmptyStateView(TaskSymbol::hourglass, QStringLiteral("时间废墟为空"),
                                 QStringLiteral("到期任务会自动从进行中移入这里。"), m_emptyBox)),
      m_back(new QPushButton(QStringLiteral("返回进行中"), m_emptyBox)), m_tickDate(model.clock().now())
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

    LazyRowList::Delegate rows;
    // The lambdas read m_list and m_ruins when called, not here. m_list is assigned just after the
    // delegate is built, before the list can ask for a row.
    rows.create = [this](size_t index) { return new RuinRow(m_model, m_scheduler, m_ruins[index], m_list); };
    rows.update = [this](QWidget *widget, size_t index) {
        auto *row = static_cast<RuinRow *>(widget);
        row->apply(m_ruins[index], m_tickDate);
        // Only the last row leaves out its divider.
        row->setDividerVisible(index + 1 < m_ruins.size());
    };
    rows.height = [this](size_t index, int width) { return rowHeight(index, width); };
    rows.minimumWidth = [this] {
        // -1 marks the width as not measured; it stays cached until the list reports its
        // measurements stale.
        if (m_minimumRowWidth < 0 && !m_ruins.empty())
            m_minimumRowWidth = prototype(m_ruins.front())->minimumSizeHint().width();
        return std::max(0, m_minimumRowWidth);
    };
    m_list = new LazyRowList(0, std::move(rows), this);
    m_list->hide();
    layout->addWidget(m_list);

    connect(m_list, &LazyRowList::measurementsStale, this, [this] { m_minimumRowWidth = -1; });
    connect(m_back, &QPushButton::clicked, this, [this] { m_model.setSection(TaskListSection::active); });
    m_timeline = m_scheduler.every(tickSeconds, [this] { tick(); });
}

RuinRow *RuinSection::row(const QUuid &id) const { return static_cast<RuinRow *>(m_list->rowWidget(id)); }

std::vector<RuinRow *> RuinSection::shownRows() const
{
    return m_list->existingRowsAs<RuinRow>();
}

size_t RuinSection::rowCount() const { return m_list->rowCount(); }

void RuinSection::tick()
{
    m_tickDate = m_model.clock().now();
    // A hidden section only advances its time and refreshes once it is visible again.
    if (isVisible())
        refresh();
}

void RuinSection::refresh()
{
    m_ruins = m_model.backend().ruinedTasks();
    std::vector<QUuid> ids;
    ids.reserve(m_ruins.size());
    for (const TaskRecord &ruin : m_ruins)
        ids.push_back(ruin.id);
    const bool empty = m_ruins.empty();
    // The list is hidden before setRows empties it and shown only after setRows has filled it.
    if (empty)
        m_list->hide();
    m_list->setRows(std::move(ids));
    m_emptyBox->setVisible(empty);
    if (!empty)
        m_list->show();
}

RuinRow *RuinSection::prototype(const TaskRecord &ruin)
{
    if (!m_prototype) {
        // The prototype is created once and reused for every measurement. Each apply retargets it
        // to the ruin being measured, which as a change of id also drops any panel it held.
        m_prototype = new RuinRow(m_model, m_scheduler, ruin, m_list);
        m_prototype->setAnimatesCracks(false);
    }
    m_prototype->apply(ruin, m_tickDate);
    LazyRowList::makePrototype(m_prototype);
    return m_prototype;
}

int RuinSection::rowHeight(size_t index, int width)
{
    const TaskRecord &ruin = m_ruins[index];
    const bool last = index + 1 == m_ruins.size();
    // The title keeps to one line; the deadline panel of an armed ruin and the divider
    // are all that change a row's height.
    const bool armed = m_model.recallCount(ruin.id) == 10;
    // The shape key has bit 0 set for an armed row and bit 1 for the last row. For example, an
    // armed last row is 1 | 2 = 3. The lambda supplies the prototype set up for that shape.
    const quint64 shape = quint64(armed) | quint64(last) << 1;
    return m_list->shapeHeight(shape, width, [&]() -> QWidget * {
        RuinRow *row = prototype(ruin);
        row->setDividerVisible(!last);
        return row;
    });
}

} // namespace quenmoss
