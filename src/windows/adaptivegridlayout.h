#pragma once

#include <QLayout>
#include <QList>

namespace quenmoss {

// A grid that fits as many columns as the width allows, each at least `minimumColumn`
// wide and at most `maximumColumn`, `spacing` apart both ways; every item fills its
// column's width and starts at the column's leading edge. Rows are as tall as their
// tallest item.
class AdaptiveGridLayout : public QLayout {
    Q_OBJECT
public:
    AdaptiveGridLayout(int minimumColumn, int maximumColumn, int spacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

    // Columns and column width for a content width.
    int columnsFor(int width) const;
    int columnWidthFor(int width) const;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_minimumColumn;
    int m_maximumColumn;
    int m_gap;
};

} // namespace quenmoss
