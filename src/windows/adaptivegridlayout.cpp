/*
 * Implements a QLayout that packs its items into equal columns, left to right and then top to
 * bottom. columnsFor fits as many minimum-width columns and gaps as the width allows, never fewer
 * than one, and columnWidthFor shares out the width up to the maximum. arrange walks the items row
 * by row both for heightForWidth, which only measures, and for setGeometry, which also places, so
 * the height reported matches the placement.
 */
#include "windows/adaptivegridlayout.h"

#include <QWidget>

#include <algorithm>

namespace quenmoss {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int maximumColumn, int spacing, QWidget *parent)
    : QLayout(parent), m_minimumColumn(minimumColumn), m_maximumColumn(maximumColumn), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and deletes each one as it is taken.
AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    // Adding one gap to the width accounts for the n − 1 gaps between n columns; for example,
    // width 500, minimum 150 and gap 10 give 510 / 160 = 3 columns.
    return std::max(1, (width + m_gap) / (m_minimumColumn + m_gap));
}

int AdaptiveGridLayout::columnWidthFor(int width) const
{
    const int columns = columnsFor(width);
    // For example, width 500 with 3 columns and gap 10 gives (500 − 20) / 3 = 160 before clamping
    // to the maximum; a width too small for the gaps yields 0, not a negative width.
    const int share = (width - m_gap * (columns - 1)) / columns;
    return std::clamp(share, 0, m_maximumColumn);
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The preferred width holds three minimum columns, their two gaps and the margins.
    const int width = m_minimumColumn * 3 + m_gap * 2 + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return {m_minimumColumn + margins.left() + margins.right(), 0};
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnsFor(area.width());
    const int columnWidth = columnWidthFor(area.width());
    int y = area.y();
    for (qsizetype first = 0; first < m_items.size(); first += columns) {
        const qsizetype last = std::min<qsizetype>(first + columns, m_items.size());
        int rowHeight = 0;
        for (qsizetype i = first; i < last; ++i) {
            const QLayoutItem *item = m_items.at(i);
            // An item with height-for-width gets at least its size hint's height, even if it would
            // need less at the column width.
            const int height = item->hasHeightForWidth()
                                   ? std::max(item->heightForWidth(columnWidth), item->sizeHint().height())
                                   : item->sizeHint().height();
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            for (qsizetype i = first; i < last; ++i) {
                const int x = area.x() + int(i - first) * (columnWidth + m_gap);
                m_items.at(i)->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        // A gap follows every row except the last one.
        y += rowHeight + (last < m_items.size() ? m_gap : 0);
    }
    const QMargins margins = contentsMargins();
    return y - area.y() + margins.top() + margins.bottom();
}

} // namespace quenmoss
