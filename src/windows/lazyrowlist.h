#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quenmoss {

// A column of rows keyed by task id in which only the rows on screen, and one beyond each
// edge, exist as widgets; the others are only measured. Laying out or showing a thousand
// rows of buttons and labels costs far more than a frame, and most of them are scrolled
// away in any case.
//
// Rows that leave the view are kept hidden and handed to rows that come into view.
// The column takes the height of all its rows, so the scroll area around it scrolls as
// before; it watches that scroll area (and the window) and makes the rows that come into
// view when it scrolls or resizes. A row keeps its widget while it stays near the view, so
// controls, focus and accessibility behave as in a plain column there. The row that last
// held the keyboard focus is kept even when it scrolls away, so that Tab and a section
// switch can give the focus back to it; everything else a row shows comes from the view
// state by task id. A focused control that is disabled or hidden (a command running, a
// panel closing, a row going) hands the focus to the first control the window shows of
// the nearest row, never to one the scroll area would have to scroll to; while no row can
// take it (a command disables every row), the list holds it and hands it on when one can.
class LazyRowList : public QWidget {
    Q_OBJECT
public:
    struct Delegate {
        // A new row for the listed task at `index`, a child of the list.
        std::function<QWidget *(size_t index)> create;
        // Shows the current record and view state on an existing row.
        std::function<void(QWidget *row, size_t index)> update;
        // The height of the row at `index` when it is `width` wide; see shapeHeight().
        std::function<int(size_t index, int width)> height;
        // The narrowest a row may be.
        std::function<int()> minimumWidth;
    };

    LazyRowList(int spacing, Delegate delegate, QWidget *parent = nullptr);

    // Lists these ids in this order: rows of ids still listed are kept (and updated),
    // rows of the others go, except the remembered focus row when its id is in
    // `keepHidden`: it is hidden until its id is listed again.
    void setRows(std::vector<QUuid> ids, const QSet<QUuid> &keepHidden = {});
    // The record or state behind the rows changed: every existing row is updated and
    // every height measured again.
    void refreshRows();

    size_t rowCount() const { return m_ids.size(); }
    const std::vector<QUuid> &rowIDs() const { return m_ids; }
    // The widget of a listed row, when it exists now.
    QWidget *rowWidget(const QUuid &id) const;
    // The widgets of the listed rows that exist now, in list order.
    std::vector<QWidget *> existingRows() const;
    // The same, as the section's own row type.
    template <typename Row> std::vector<Row *> existingRowsAs() const
    {
        std::vector<Row *> rows;
        for (QWidget *widget : existingRows())
            rows.push_back(static_cast<Row *>(widget));
        return rows;
    }
    // Where a listed row lies in the list, measured or not; empty for an unlisted id.
    QRect rowRect(const QUuid &id) const;

    // A row of this shape (a number the caller makes of whatever changes a row's height)
    // measured once per width: `prepare` sets a hidden prototype row up as such a row.
    int shapeHeight(quint64 shape, int width, const std::function<QWidget *()> &prepare);
    // The same height when it was measured already; asked first, it spares making the
    // `prepare` function for each of thousands of rows.
    std::optional<int> knownShapeHeight(quint64 shape, int width) const;
    // The task whose row last held the keyboard focus (null when none did).
    QUuid focusRowID() const { return m_focusID; }
    // Readies a row that is only measured, after each change to it: hidden, without the
    // object names that tests and automation look rows up by, and with every size that its
    // layouts cached dropped (a hidden widget's nested layouts only learn of a change on a
    // later turn of the event loop, too late for a measurement now).
    static void makePrototype(QWidget *row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of all rows at a width, so that the layouts around the list size it in
    // the same pass as everything else, shown or not.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // Fonts or style changed: whatever the delegate cached about sizes is stale.
    void measurementsStale();

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void dropUnlistedRows();
    void arrange();
    void placeRows();
    void measure(int width);
    QRect visibleSpan() const;
    void watchAncestors();
    static void dropRow(QWidget *row);
    void retire(const QUuid &id, QWidget *row);
    QWidget *takeSpare(const QUuid &id);
    void orderFocusChain(const std::vector<QWidget *> &rows);
    void noteFocus(QWidget *now);
    bool takesFocusOnScreen(QWidget *control, const QRect &span) const;
    void handFocusToARow();

    int m_spacing;
    Delegate m_delegate;
    std::vector<QUuid> m_ids;
    QHash<QUuid, size_t> m_index;
    QSet<QUuid> m_keepHidden;
    std::vector<int> m_tops;
    std::vector<int> m_heights;
    int m_total = 0;
    // Totals at other widths than the one laid out, for the layouts' questions.
    mutable std::vector<std::pair<int, int>> m_totals;
    int m_minimumWidth = 0;
    int m_measuredWidth = -1;
    bool m_heightsStale = true;
    bool m_statesStale = true;
    bool m_arranging = false;
    QHash<std::pair<quint64, int>, int> m_shapeHeights;
    QHash<QUuid, QWidget *> m_rows;
    // Rows out of use, hidden, kept to be handed to the next rows that come into view:
    // filling a row is much cheaper than building one. Each keeps the id it last showed.
    std::vector<std::pair<QUuid, QWidget *>> m_spares;
    QUuid m_focusID;
    // Where the focus row was listed before the list last changed: a row that takes the
    // place of a focus row that went is the one nearest to it.
    size_t m_focusIndex = 0;
    // Rows are going or being placed: a displaced focus waits in the list meanwhile.
    bool m_holdingFocus = false;
    std::vector<QPointer<QWidget>> m_watched;
    std::vector<QWidget *> m_focusChain;
};

} // namespace quenmoss
