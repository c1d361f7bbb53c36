/*
 * Paints a species glyph into an off-screen premultiplied image and then onto the widget. render
 * fills a translucent disc. For a found species it then draws a ring of gradient capsule petals
 * and a centre disc in the species colours; otherwise it draws a question mark and turns the whole
 * image grey. paintEvent renders again on every paint at the widget's pixel ratio, centred in the
 * smaller of width and height.
 */
#include "windows/flowerglyph.h"

#include "windows/flowercollectionstyle.h"
#include "windows/textstyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quenmoss {

namespace {

// A colour's soft top-to-bottom gradient, lighter at the top.
QLinearGradient standardGradient(const QColor &color, QPointF top, QPointF bottom)
{
    QLinearGradient gradient(top, bottom);
    gradient.setColorAt(0, color.lighter(118));
    gradient.setColorAt(1, color);
    return gradient;
}

// Rewrites every pixel in place and keeps alpha; it treats each line as 32-bit pixels, as in the
// premultiplied ARGB image that render creates.
void desaturate(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int grey = qGray(pixel);
            // Premultiplied: the grey of premultiplied channels stays within alpha.
            line[x] = qRgba(grey, grey, grey, qAlpha(pixel));
        }
    }
}

} // namespace

FlowerGlyph::FlowerGlyph(FlowerSpeciesDefinition definition, bool discovered, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_discovered(discovered)
{
    setFixedSize(54, 54);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FlowerGlyph::setDiscovered(bool discovered)
{
    if (discovered == m_discovered)
        return;
    m_discovered = discovered;
    update();
}

QImage FlowerGlyph::render(double side, double scale, const QPalette &palette) const
{
    // At least one pixel per side, so a zero or tiny side still gives a valid image; 54 points at
    // scale 2 gives 108 pixels.
    const int pixels = qMax(1, qRound(side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TextStyle::withOpacity(TextStyle::quaternary(palette), 0.7));
    painter.drawEllipse(QRectF(0, 0, side, side));

    const QPointF centre(side / 2, side / 2);
    if (m_discovered) {
        const int petals = flowerGlyphPetalCount(m_definition.renderer);
        const QColor primary = flowerColor(m_definition.palette.primary);
        // Each petal runs from just below the centre out to 24.5 points, inside the 27-point
        // radius of a 54-point glyph; these sizes do not scale with side.
        const QRectF petal(-7, -12 - 12.5, 14, 25);
        for (int i = 0; i < petals; ++i) {
            painter.save();
            painter.translate(centre);
            // Clockwise on screen, since y grows downwards here.
            painter.rotate(360.0 * i / petals);
            painter.setBrush(standardGradient(primary, petal.topLeft(), petal.bottomLeft()));
            painter.drawRoundedRect(petal, 7, 7);
            painter.restore();
        }
        const QColor centreColour = flowerColor(m_definition.palette.center);
        const QRectF disc(centre.x() - 7.5, centre.y() - 7.5, 15, 15);
        painter.setBrush(standardGradient(centreColour, disc.topLeft(), disc.bottomLeft()));
        painter.drawEllipse(disc);
    } else {
        painter.setPen(TextStyle::tertiary(palette));
        painter.setFont(TextStyle::title());
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("?"));
    }
    // The painter is ended before desaturate writes the pixels directly.
    painter.end();

    // Desaturating the whole image also greys the background disc and the question mark.
    if (!m_discovered)
        desaturate(image);
    return image;
}

void FlowerGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double side = qMin(width(), height());
    painter.drawImage(QPointF((width() - side) / 2, (height() - side) / 2),
                      render(side, devicePixelRatioF(), palette()));
}

} // namespace quenmoss
