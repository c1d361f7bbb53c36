#include "notch/hovertaskcardview.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quenmoss {

namespace {

constexpr double rowSpacing = 12;
constexpr double lineSpacing = 4;
constexpr double itemSpacing = 8;
// The three gaps between the rows and the one inside the second row.
constexpr double nominalGaps = 3 * rowSpacing + lineSpacing;
constexpr int titleLineLimit = 2;

// A dark, opaque material: with no blur to be had, anything let through would show the
// text of the windows behind between the card's own lines.
const QColor materialColor(28, 28, 32);
const QColor primaryText(255, 255, 255, 235);
const QColor secondaryText(255, 255, 255, 150);
const QColor expiredText(255, 69, 58);

QFont headlineFont()
{
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont title3Font()
{
    QFont font;
    font.setPixelSize(19);
    font.setWeight(QFont::Bold);
    return font;
}

QFont captionFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

// The "tag" symbol: a label shape with a hole.
void drawTagSymbol(QPainter &painter, QRectF box, const QColor &color)
{
    // The outline's left edge is stroked on the box's edge: half the pen would fall
    // outside the box, into the card's padding.
    constexpr double penWidth = 1.1;
    box.adjust(penWidth / 2, 0, 0, 0);
    QPainterPath path;
    const double s = box.height();
    path.moveTo(box.left(), box.top() + s * 0.12);
    path.lineTo(box.left() + s * 0.55, box.top() + s * 0.12);
    path.lineTo(box.left() + s * 0.95, box.top() + s * 0.5);
    path.lineTo(box.left() + s * 0.55, box.top() + s * 0.88);
    path.lineTo(box.left(), box.top() + s * 0.88);
    path.closeSubpath();
    painter.setPen(QPen(color, penWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(box.left() + s * 0.25, box.top() + s * 0.5), s * 0.09, s * 0.09);
}

// The "exclamationmark.circle" symbol.
void drawExclamationSymbol(QPainter &painter, QRectF box, const QColor &color)
{
    const double s = box.height();
    const QPointF centre(box.left() + s / 2, box.top() + s / 2);
    painter.setPen(QPen(color, 1.1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, s * 0.42, s * 0.42);
    painter.drawLine(QPointF(centre.x(), centre.y() - s * 0.22), QPointF(centre.x(), centre.y() + s * 0.06));
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(centre.x(), centre.y() + s * 0.2), s * 0.05, s * 0.05);
}

} // namespace

HoverTaskCardView::HoverTaskCardView(QWidget *parent)
    : QWidget(parent), m_completeButton(new QPushButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(width), int(height));
    m_completeButton->setObjectName(QStringLiteral("notchCard.complete"));
    m_completeButton->setFocusPolicy(Qt::NoFocus);
    m_completeButton->setCursor(Qt::PointingHandCursor);
    m_completeButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0a84ff; color: white; border: none; border-radius: 6px;"
        " padding: 4px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton:hover { background: #3395ff; }"
        "QPushButton:pressed { background: #0060df; }"
        "QPushButton:disabled { background: rgba(255, 255, 255, 40); color: rgba(255, 255, 255, 120); }"));
    connect(m_completeButton, &QPushButton::clicked, this, &HoverTaskCardView::completeRequested);
    setContent(m_content);
}

void HoverTaskCardView::setContent(const HoverCardContent &content)
{
    m_content = content;
    m_completeButton->setText(content.completeButtonTitle());
    m_completeButton->setEnabled(content.isCompleteButtonEnabled());
    m_completeButton->setAccessibleName(content.completeButtonTitle());
    placeButtonWhenShown();
    update();
}

void HoverTaskCardView::placeButtonWhenShown()
{
    // Measuring the button matches fonts, which costs a noticeable part of the launch; a
    // card that nobody has seen yet is measured when it is first shown.
    if (isVisible())
        placeButton();
    else
        m_buttonPlacementPending = true;
}

void HoverTaskCardView::showEvent(QShowEvent *event)
{
    if (m_buttonPlacementPending)
        placeButton();
    QWidget::showEvent(event);
}

double HoverTaskCardView::rowsHeight() const
{
    const QFontMetricsF headline(headlineFont());
    const QFontMetricsF title3(title3Font());
    const QFontMetricsF caption(captionFont());
    return titleLines().size() * headline.lineSpacing() + title3.height() + caption.height() + caption.height()
        + m_completeButton->sizeHint().height();
}

// The gaps give way first, all in the same proportion, when the rows would run into the
// padding: the CJK face's lines are tall, and already leave room above and below the glyphs.
double HoverTaskCardView::gapScale() const
{
    const double room = height - 2 * padding - rowsHeight();
    return std::clamp(room / nominalGaps, 0.0, 1.0);
}

double HoverTaskCardView::stackHeight() const { return rowsHeight() + gapScale() * nominalGaps; }

// The stack is centred in the card's height; only rows taller than the inside of the
// padding even without gaps reach into it.
double HoverTaskCardView::stackTop() const { return std::max(padding / 2, (height - stackHeight()) / 2); }

void HoverTaskCardView::placeButton()
{
    m_buttonPlacementPending = false;
    const QSize size = m_completeButton->sizeHint();
    const double bottom = stackTop() + stackHeight();
    m_completeButton->setGeometry(int(width - padding) - size.width(), int(std::round(bottom)) - size.height(),
                                  size.width(), size.height());
}

void HoverTaskCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtonWhenShown();
}

QStringList HoverTaskCardView::titleLines() const
{
    const QString title = QString::fromStdString(m_content.task.title);
    const QFont font = headlineFont();
    const QFontMetricsF metrics(font);
    const double available = width - 2 * padding;
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        if (lines.size() == titleLineLimit - 1) {
            // The last line takes the rest of the title and ends in an ellipsis if it must.
            lines.append(metrics.elidedText(title.mid(line.textStart()).simplified(), Qt::ElideRight, available));
            break;
        }
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void HoverTaskCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QRectF card(0, 0, width, height);
    QPainterPath shape;
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, materialColor);
    QPen border(QColor(255, 255, 255, int(0.16 * 255 + 0.5)), 1);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.strokePath(shape, border);

    // The rows, top to bottom; the stack is centred in the card's height.
    const QFont headline = headlineFont();
    const QFont title3 = title3Font();
    const QFont caption = captionFont();
    const QFontMetricsF headlineMetrics(headline);
    const QFontMetricsF title3Metrics(title3);
    const QFontMetricsF captionMetrics(caption);
    const QStringList lines = titleLines();
    const double gaps = gapScale();
    double y = stackTop();
    const double left = padding;

    painter.setFont(headline);
    painter.setPen(primaryText);
    for (const QString &line : lines) {
        painter.drawText(QPointF(left, y + headlineMetrics.ascent()), line);
        y += headlineMetrics.lineSpacing();
    }
    y += gaps * rowSpacing;

    painter.setFont(title3);
    painter.setPen(m_content.isGraceExpired ? expiredText : primaryText);
    painter.drawText(QPointF(left, y + title3Metrics.ascent()), m_content.remainingTimeText());
    y += title3Metrics.height() + gaps * lineSpacing;

    painter.setFont(caption);
    painter.setPen(secondaryText);
    painter.drawText(QPointF(left, y + captionMetrics.ascent()), m_content.deadlineText());
    y += captionMetrics.height() + gaps * rowSpacing;

    double x = left;
    const double symbolSize = captionMetrics.height() * 0.85;
    const double symbolTop = y + (captionMetrics.height() - symbolSize) / 2;
    if (m_content.task.tag) {
        drawTagSymbol(painter, QRectF(x, symbolTop, symbolSize, symbolSize), secondaryText);
        x += symbolSize + 3;
        const QString tag = HoverCardContent::tagName(*m_content.task.tag);
        painter.setPen(secondaryText);
        painter.drawText(QPointF(x, y + captionMetrics.ascent()), tag);
        x += captionMetrics.horizontalAdvance(tag) + itemSpacing;
    }
    drawExclamationSymbol(painter, QRectF(x, symbolTop, symbolSize, symbolSize), secondaryText);
    x += symbolSize + 3;
    painter.setPen(secondaryText);
    painter.drawText(QPointF(x, y + captionMetrics.ascent()),
                     QStringLiteral("重要程度：") + HoverCardContent::urgencyName(m_content.task.urgency));
}

void HoverTaskCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit hoverChanged(true);
}

void HoverTaskCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hoverChanged(false);
}

void HoverTaskCardView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit dismissRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quenmoss
