/*
 * Draws one catalogue species as a rounded card: a glyph and rarity badge on top, then the name, a
 * count line and the first-obtained day. The constructor builds the layout once. Every later
 * change goes through refresh, which rewrites the label texts, the badge style sheet, the
 * first-day colour and the accessible name from m_discovery, then schedules a repaint.
 * setDiscovery calls refresh only when the value changes, and a palette change calls it as well so
 * the rarity colours follow the theme.
 */
#include "windows/flowercollectioncard.h"

#include "windows/flowercollectionstyle.h"
#include "windows/flowerglyph.h"
#include "windows/textstyle.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quenmoss {

FlowerCollectionCard::FlowerCollectionCard(FlowerSpeciesDefinition definition, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition))
{
    // The width takes whatever room the grid cell gives, and 146 is the smallest height the card
    // accepts.
    setMinimumHeight(146);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    // The glyph starts as undiscovered; the refresh at the end of the constructor sets its real
    // state.
    m_glyph = new FlowerGlyph(m_definition, false, this);
    m_badge = new QLabel(flowerRarityTitle(m_definition.rarity), this);
    m_badge->setFont(TextStyle::captionBold());
    m_badge->setContentsMargins(8, 4, 8, 4);
    top->addWidget(m_glyph);
    top->addStretch(1);
    top->addWidget(m_badge, 0, Qt::AlignVCenter);
    column->addLayout(top);

    m_name = new QLabel(this);
    m_name->setFont(TextStyle::headline());
    column->addWidget(m_name);

    m_detail = TextStyle::captionLabel(QString(), this);
    column->addWidget(m_detail);
    m_first = new QLabel(this);
    m_first->setFont(TextStyle::caption2());
    column->addWidget(m_first);
    column->addStretch(1);

    // m_discovery is still empty here, so a new card shows the undiscovered state until
    // setDiscovery is called.
    refresh();
}

void FlowerCollectionCard::setDiscovery(std::optional<FlowerDiscovery> discovery)
{
    // Two equal optionals skip the refresh and the repaint, whether both are empty or both hold
    // equal discoveries.
    if (discovery == m_discovery)
        return;
    m_discovery = std::move(discovery);
    refresh();
}

QString FlowerCollectionCard::nameText() const
{
    return m_discovery ? QString::fromStdString(m_definition.displayName) : QStringLiteral("尚未发现");
}

QString FlowerCollectionCard::detailText() const
{
    return m_discovery ? QStringLiteral("已收集 %1 朵").arg(m_discovery->count) : QStringLiteral("完成任务时有机会开出");
}

QString FlowerCollectionCard::firstObtainedText() const
{
    if (!m_discovery)
        return {};
    // Turning a NaN or infinite value into an integer count of milliseconds would be undefined, so
    // such a time gives empty text instead.
    const double seconds = m_discovery->firstObtainedAt.secondsSince1970;
    if (!std::isfinite(seconds))
        return {};
    // The value is floored before the cast so that times before the epoch round down rather than
    // toward zero. For example, -1.0005 s becomes -1001 ms.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), Qt::LocalTime);
    return QLocale().toString(local.date(), QLocale::ShortFormat);
}

void FlowerCollectionCard::refresh()
{
    const bool found = m_discovery.has_value();
    const QString rarity = flowerRarityTitle(m_definition.rarity);
    m_glyph->setDiscovered(found);
    m_name->setText(nameText());
    m_detail->setText(detailText());
    m_first->setVisible(found);
    m_first->setText(found ? QStringLiteral("首次 · %1").arg(firstObtainedText()) : QString());

    const QColor rarityColour = flowerRarityColor(m_definition.rarity, palette());
    // The text uses the full rarity colour and the background the same colour at 12% opacity. The
    // radius is half the badge's hinted height, so a 24 px badge gets 12 px corners and reads as a
    // pill.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; }")
                               .arg(rarityColour.name(QColor::HexArgb),
                                    TextStyle::withOpacity(rarityColour, 0.12).name(QColor::HexArgb))
                               .arg(m_badge->sizeHint().height() / 2));
    // The tertiary colour comes from the card's own palette, so a later palette change recolours
    // it through changeEvent and refresh.
    QPalette tertiary = m_first->palette();
    tertiary.setColor(QPalette::WindowText, TextStyle::tertiary(palette()));
    m_first->setPalette(tertiary);

    setAccessibleName(found ? QStringLiteral("%1，%2，已收集 %3 朵")
                                  .arg(QString::fromStdString(m_definition.displayName), rarity)
                                  .arg(m_discovery->count)
                            : QStringLiteral("未发现花种，%1").arg(rarity));
    update();
}

void FlowerCollectionCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh needs the child labels, so a palette change that arrives before m_badge exists only
    // reaches the base class.
    if (event->type() == QEvent::PaletteChange && m_badge)
        refresh();
}

void FlowerCollectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1 px outline on whole pixels, so it is not clipped at the
    // widget edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    const bool found = m_discovery.has_value();
    // A found card gets a denser fill (0.55 against 0.28 opacity) and an outline in its rarity
    // colour; an undiscovered card gets no outline.
    painter.fillPath(shape, TextStyle::withOpacity(TextStyle::quaternary(palette()), found ? 0.55 : 0.28));
    if (found) {
        painter.setPen(QPen(TextStyle::withOpacity(flowerRarityColor(m_definition.rarity, palette()), 0.38), 1));
        painter.drawPath(shape);
    }
}

} // namespace quenmoss
