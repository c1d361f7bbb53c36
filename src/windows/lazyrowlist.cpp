#include "windows/lazyrowlist.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScopedValueRollback>

#include <algorithm>

namespace quenmoss {

LazyRowList::LazyRowList(int spacing, Delegate delegate, QWidget *parent)
    : QWidget(parent), m_spacing(spacing), m_delegate(std::move(delegate))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { noteFocus(now); });
    watchAncestors();
}

void LazyRowList::setRows(std::vector<QUuid> ids, const QSet<QUuid> &keepHidden)
{
    // A republished list mostly lists the same tasks in the same order.
    if (ids != m_ids) {
        if (const auto focus = m_index.constFind(m_focusID); focus != m_index.cend())
            m_focusIndex = *focus;
        m_ids = std::move(ids);
        m_index.clear();
        m_index.reserve(qsizetype(m_ids.size()));
        for (size_t i = 0; i < m_ids.size(); ++i)
            m_index.insert(m_ids[i], i);
    }
    m_keepHidden = keepHidden;
    dropUnlistedRows();
    refreshRows();
}

void LazyRowList::dropUnlistedRows()
{
    // Rows of tasks that left go now, even while the list is hidden: shown again later,
    // they would report a place that belongs to another task by then. A focus that goes
    // with them waits in the list until the rows are placed anew.
    const QScopedValueRollback<bool> hold(m_holdingFocus, true);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (m_index.contains(it.key())) {
            ++it;
        } else if (it.key() == m_focusID && m_keepHidden.contains(it.key())) {
            if (!it.value()->isHidden())
                it.value()->hide();
            ++it;
        } else {
            retire(it.key(), it.value());
            it = m_rows.erase(it);
        }
    }
}

void LazyRowList::refreshRows()
{
    m_heightsStale = true;
    m_statesStale = true;
    m_totals.clear();
    if (!isVisible()) {
        updateGeometry();
        return;
    }
    const int before = m_total;
    arrange();
    if (m_total == before)
        return;
    // A new height would climb to the window one widget per turn of the event loop, and a
    // frame could show the list cut short meanwhile; it is settled now instead, as showing
    // a widget settles the layouts around it.
    for (QWidget *ancestor = parentWidget(); ancestor && ancestor->isVisible(); ancestor = ancestor->parentWidget()) {
        if (QLayout *layout = ancestor->layout())
            layout->activate();
        QCoreApplication::sendPostedEvents(ancestor, QEvent::LayoutRequest);
        if (ancestor->isWindow())
            break;
    }
}

QWidget *LazyRowList::rowWidget(const QUuid &id) const
{
    return m_index.contains(id) ? m_rows.value(id) : nullptr;
}

std::vector<QWidget *> LazyRowList::existingRows() const
{
    std::vector<std::pair<size_t, QWidget *>> found;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (const auto index = m_index.constFind(it.key()); index != m_index.cend())
            found.emplace_back(*index, it.value());
    std::sort(found.begin(), found.end());
    std::vector<QWidget *> rows;
    rows.reserve(found.size());
    for (const auto &entry : found)
        rows.push_back(entry.second);
    return rows;
}

QRect LazyRowList::rowRect(const QUuid &id) const
{
    const auto index = m_index.constFind(id);
    if (index == m_index.cend() || *index >= m_tops.size() || m_measuredWidth < 0)
        return {};
    return {0, m_tops[*index], m_measuredWidth, m_heights[*index]};
}

std::optional<int> LazyRowList::knownShapeHeight(quint64 shape, int width) const
{
    if (const auto known = m_shapeHeights.constFind({shape, width}); known != m_shapeHeights.cend())
        return *known;
    return std::nullopt;
}

int LazyRowList::shapeHeight(quint64 shape, int width, const std::function<QWidget *()> &prepare)
{
    // Kept for every width seen lately: a scroll bar that comes and goes flips between two.
    const std::pair<quint64, int> key(shape, width);
    if (const auto known = m_shapeHeights.constFind(key); known != m_shapeHeights.cend())
        return *known;
    if (m_shapeHeights.size() > 256)
        m_shapeHeights.clear();
    QWidget *prototype = prepare();
    makePrototype(prototype);
    const int height =
        prototype->hasHeightForWidth() ? prototype->heightForWidth(width) : prototype->sizeHint().height();
    m_shapeHeights.insert(key, height);
    return height;
}

void LazyRowList::makePrototype(QWidget *row)
{
    if (!row->isHidden())
        row->hide();
    // Rows name their controls after their task; a prototype must not answer to those names.
    row->setObjectName(QString());
    for (QObject *child : row->findChildren<QObject *>())
        if (!child->objectName().isEmpty())
            child->setObjectName(QString());
    const auto forget = [](QWidget *widget) {
        // As a layout's activation does: every nested layout and item forgets its sizes.
        const auto invalidate = [](const auto &self, QLayoutItem *item) -> void {
            item->invalidate();
            if (QLayout *layout = item->layout())
                for (int i = 0; QLayoutItem *child = layout->itemAt(i); ++i)
                    self(self, child);
        };
        if (QLayout *layout = widget->layout())
            invalidate(invalidate, layout);
        widget->updateGeometry();
    };
    for (QWidget *child : row->findChildren<QWidget *>())
        forget(child);
    forget(row);
}

QSize LazyRowList::sizeHint() const
{
    const int minimumWidth = m_delegate.minimumWidth ? m_delegate.minimumWidth() : 0;
    return {minimumWidth, heightForWidth(std::max(width(), minimumWidth))};
}

QSize LazyRowList::minimumSizeHint() const { return sizeHint(); }

int LazyRowList::heightForWidth(int width) const
{
    if (m_ids.empty())
        return 0;
    if (!m_heightsStale && width == m_measuredWidth)
        return m_total;
    for (const auto &[knownWidth, total] : m_totals)
        if (knownWidth == width)
            return total;
    // The delegate measures through prototypes and caches by width; nothing shown changes.
    int total = 0;
    const size_t count = m_ids.size();
    for (size_t i = 0; i < count; ++i)
        total += std::max(0, m_delegate.height(i, width)) + (i + 1 < count ? m_spacing : 0);
    if (m_totals.size() >= 4)
        m_totals.erase(m_totals.begin());
    m_totals.emplace_back(width, total);
    return total;
}

bool LazyRowList::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        arrange();
        break;
    case QEvent::Show:
    case QEvent::Move:
        arrange();
        break;
    default:
        break;
    }
    return handled;
}

bool LazyRowList::focusNextPrevChild(bool next)
{
    // Qt calls this for Tab, and also when the focused control is disabled or hidden; then
    // it would pass the focus along the chain past every disabled row, and the scroll area
    // would scroll to wherever it landed. That focus, and Tab from the list, stay on screen.
    QWidget *focus = window()->focusWidget();
    const bool displaced = focus && focus != this && isAncestorOf(focus) && !(focus->isVisible() && focus->isEnabled());
    if (!isVisible() || !(displaced || focus == this))
        return QWidget::focusNextPrevChild(next);
    if (displaced) {
        // The list holds it until a control near its row can take it: at once, or, while
        // rows are being placed and their controls change, when they are all in place.
        setFocus(Qt::OtherFocusReason);
        if (!m_arranging && !m_holdingFocus)
            handFocusToARow();
        return true;
    }
    const QRect span = visibleSpan();
    const auto step = [next](QWidget *widget) { return next ? widget->nextInFocusChain() : widget->previousInFocusChain(); };
    for (QWidget *candidate = step(focus); candidate != focus; candidate = step(candidate)) {
        if (candidate != this && isAncestorOf(candidate) && takesFocusOnScreen(candidate, span)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

bool LazyRowList::takesFocusOnScreen(QWidget *control, const QRect &span) const
{
    return (control->focusPolicy() & Qt::TabFocus) && !control->focusProxy() && control->window() == window() &&
           control->isVisible() && control->isEnabled() &&
           span.contains(QRect(control->mapTo(this, QPoint(0, 0)), control->size()));
}

void LazyRowList::handFocusToARow()
{
    if (window()->focusWidget() != this || m_ids.empty())
        return;
    // The row that had the focus, or the one that took the place of a row that went.
    const auto focusRow = m_index.constFind(m_focusID);
    const size_t target = focusRow != m_index.cend() ? *focusRow : std::min(m_focusIndex, m_ids.size() - 1);
    // The first control on screen of the nearest row; below before above at one distance.
    const QRect span = visibleSpan();
    QWidget *best = nullptr;
    std::pair<size_t, bool> bestRank(m_ids.size(), true);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const auto index = m_index.constFind(it.key());
        if (index == m_index.cend() || it.value()->isHidden())
            continue;
        const std::pair<size_t, bool> rank(*index > target ? *index - target : target - *index, *index < target);
        if (rank >= bestRank)
            continue;
        for (QWidget *control : it.value()->findChildren<QWidget *>())
            if (takesFocusOnScreen(control, span)) {
                best = control;
                bestRank = rank;
                break;
            }
    }
    if (best)
        best->setFocus(Qt::OtherFocusReason);
}

bool LazyRowList::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        arrange();
        break;
    // A scroll area scrolls by moving its content; a window or layout change resizes.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        arrange();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void LazyRowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void LazyRowList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_shapeHeights.clear();
        m_totals.clear();
        emit measurementsStale();
        refreshRows();
    }
}

void LazyRowList::watchAncestors()
{
    for (const QPointer<QWidget> &ancestor : m_watched)
        if (ancestor)
            ancestor->removeEventFilter(this);
    m_watched.clear();
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_watched.emplace_back(ancestor);
        if (ancestor->isWindow())
            break;
    }
}

QRect LazyRowList::visibleSpan() const
{
    // Only a scroll area's viewport and the window cut rows off for good; the widgets in
    // between may be about to grow with this list.
    constexpr int far = 1 << 28;
    QRect span(0, -far, std::max(1, width()), 2 * far);
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(ancestor->parentWidget());
        const bool clips = ancestor->isWindow() || (area && area->viewport() == ancestor);
        if (clips)
            span &= QRect(mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow())
            break;
    }
    return span;
}

void LazyRowList::measure(int width)
{
    const size_t count = m_ids.size();
    m_tops.resize(count);
    m_heights.resize(count);
    int y = 0;
    for (size_t i = 0; i < count; ++i) {
        m_tops[i] = y;
        m_heights[i] = std::max(0, m_delegate.height(i, width));
        y += m_heights[i] + (i + 1 < count ? m_spacing : 0);
    }
    m_measuredWidth = width;
    m_heightsStale = false;
    const int minimumWidth = m_delegate.minimumWidth ? m_delegate.minimumWidth() : 0;
    if (y != m_total || minimumWidth != m_minimumWidth) {
        m_total = y;
        m_minimumWidth = minimumWidth;
        updateGeometry();
    }
}

void LazyRowList::arrange()
{
    // Rows are made and placed only where they can be seen; a hidden list waits for its show.
    if (m_arranging || !isVisible())
        return;
    {
        const QScopedValueRollback<bool> guard(m_arranging, true);
        placeRows();
    }
    // A focus the list held while its rows changed goes back to one of them.
    handFocusToARow();
}

void LazyRowList::placeRows()
{
    const int width = this->width();
    if (m_heightsStale || width != m_measuredWidth)
        measure(width);

    // The listed rows that cross the visible span, and one more on each side so that Tab
    // can reach the next row and scroll it into view.
    const size_t count = m_ids.size();
    size_t first = 0;
    size_t last = 0;
    const QRect span = visibleSpan();
    if (count > 0 && !span.isEmpty()) {
        const auto top = std::upper_bound(m_tops.begin(), m_tops.end(), span.top());
        const size_t firstSeen = top == m_tops.begin() ? 0 : size_t(top - m_tops.begin()) - 1;
        const auto bottom = std::upper_bound(m_tops.begin(), m_tops.end(), span.bottom());
        const size_t endSeen = std::max(size_t(bottom - m_tops.begin()), firstSeen + 1);
        first = firstSeen > 0 ? firstSeen - 1 : 0;
        last = std::min(count, endSeen + 1);
    }

    // Unlisted rows went in setRows() (but for a kept focus row); these are far from view.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const auto index = m_index.constFind(it.key());
        if (index == m_index.cend() || (*index >= first && *index < last) || it.key() == m_focusID)
            ++it;
        else {
            retire(it.key(), it.value());
            it = m_rows.erase(it);
        }
    }

    std::vector<QWidget *> shown;
    shown.reserve(last - first + 1);
    const auto place = [&](size_t index) {
        QWidget *&row = m_rows[m_ids[index]];
        const bool fresh = row == nullptr;
        if (fresh) {
            row = takeSpare(m_ids[index]);
            if (!row)
                row = m_delegate.create(index);
        }
        if (fresh || m_statesStale)
            m_delegate.update(row, index);
        const QRect rect(0, m_tops[index], width, m_heights[index]);
        if (row->geometry() != rect)
            row->setGeometry(rect);
        if (row->isHidden())
            row->show();
        shown.push_back(row);
    };
    // The focus row is placed too wherever it lies, so a focus given back to it is in order.
    const auto focusIndex = m_index.constFind(m_focusID);
    const bool focusApart = focusIndex != m_index.cend() && (*focusIndex < first || *focusIndex >= last);
    if (focusApart && *focusIndex < first)
        place(*focusIndex);
    for (size_t i = first; i < last; ++i)
        place(i);
    if (focusApart && *focusIndex >= last)
        place(*focusIndex);
    m_statesStale = false;
    orderFocusChain(shown);
}

void LazyRowList::dropRow(QWidget *row)
{
    row->hide();
    row->deleteLater();
}

void LazyRowList::retire(const QUuid &id, QWidget *row)
{
    // A page of rows, about what one scroll step brings in.
    constexpr size_t spareLimit = 16;
    if (m_spares.size() >= spareLimit) {
        dropRow(row);
        return;
    }
    row->hide();
    m_spares.emplace_back(id, row);
}

QWidget *LazyRowList::takeSpare(const QUuid &id)
{
    if (m_spares.empty())
        return nullptr;
    // The row that showed this task before needs the least change, and no other row may
    // still carry its task's names.
    auto it = std::find_if(m_spares.begin(), m_spares.end(), [&id](const auto &spare) { return spare.first == id; });
    if (it == m_spares.end())
        it = m_spares.begin();
    QWidget *row = it->second;
    m_spares.erase(it);
    return row;
}

void LazyRowList::orderFocusChain(const std::vector<QWidget *> &rows)
{
    // New rows join the end of the window's focus chain; Tab must instead go through the
    // rows in list order, right after whatever comes before the list.
    std::vector<QWidget *> controls;
    QWidget *top = window();
    for (QWidget *row : rows)
        for (QWidget *child : row->findChildren<QWidget *>())
            if ((child->focusPolicy() & Qt::TabFocus) && !child->focusProxy() && child->window() == top)
                controls.push_back(child);
    if (controls == m_focusChain)
        return;
    m_focusChain = controls;
    QWidget *anchor = previousInFocusChain();
    while (anchor != this && (isAncestorOf(anchor) || !(anchor->focusPolicy() & Qt::TabFocus)))
        anchor = anchor->previousInFocusChain();
    QWidget *previous = anchor == this ? nullptr : anchor;
    for (QWidget *control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void LazyRowList::noteFocus(QWidget *now)
{
    // The list itself may hold the focus too (see focusNextPrevChild); it is no row.
    if (!now || now == this || !isAncestorOf(now))
        return;
    QWidget *row = now;
    while (row->parentWidget() != this)
        row = row->parentWidget();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.value() == row) {
            m_focusID = it.key();
            return;
        }
}

} // namespace quenmoss
