/*
 * Wraps text at word boundaries, or anywhere when a word is too long, into at most m_maximumLines
 * lines, and elides the last shown line at the right. layoutFor does the wrapping; heightForWidth
 * and paintEvent each keep their own result for one width, and setText and a font change drop both
 * so the next question lays the text out again.
 */
#include "windows/linelimitedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace quenmoss {

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget *parent) : QWidget(parent), m_maximumLines(maximumLines)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_cachedWidth = -1;
    m_paintWidth = -1;
    setAccessibleName(text);
    updateGeometry();
    update();
}

LineLimitedLabel::Layout LineLimitedLabel::layoutFor(int width) const
{
    Layout result;
    if (width <= 0)
        width = 1;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The line that would be the last allowed one takes all remaining text, cut to one line
        // with an ellipsis; with a limit of 2 and text wrapping to 4 lines, line two shows lines
        // two to four elided. A limit below one never matches, so nothing is cut.
        if (result.lines.size() + 1 == m_maximumLines) {
            const QString rest = m_text.mid(line.textStart());
            const QString cut = fontMetrics().elidedText(rest, Qt::ElideRight, width);
            result.elided = cut != rest;
            result.lines << cut;
            break;
        }
        result.lines << m_text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Empty text still counts as one line, so the height is never zero.
    if (result.lines.isEmpty())
        result.lines << QString();
    return result;
}

int LineLimitedLabel::lineCount() const { return int(layoutFor(width()).lines.size()); }
bool LineLimitedLabel::isElided() const { return layoutFor(width()).elided; }

QSize LineLimitedLabel::sizeHint() const
{
    // One line of the whole text plus a small margin, capped at 420 so long text wraps instead of
    // widening the layout.
    const int natural = fontMetrics().horizontalAdvance(m_text) + 2;
    return {std::min(natural, 420), fontMetrics().lineSpacing()};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

int LineLimitedLabel::heightForWidth(int width) const
{
    const int spacing = fontMetrics().lineSpacing();
    // A width of -1, set by setText and a font change, forces a new layout.
    if (width != m_cachedWidth || spacing != m_cachedSpacing) {
        m_cachedWidth = width;
        m_cachedSpacing = spacing;
        m_cachedHeight = int(layoutFor(width).lines.size()) * fontMetrics().lineSpacing();
    }
    return m_cachedHeight;
}

void LineLimitedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_cachedWidth = -1;
        m_paintWidth = -1;
    }
}

void LineLimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    if (m_paintWidth != width()) {
        m_paintLayout = layoutFor(width());
        m_paintWidth = width();
    }
    const Layout &layout = m_paintLayout;
    const int spacing = fontMetrics().lineSpacing();
    for (int i = 0; i < layout.lines.size(); ++i)
        painter.drawText(QRect(0, i * spacing, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter,
                         layout.lines.at(i));
}

} // namespace quenmoss
