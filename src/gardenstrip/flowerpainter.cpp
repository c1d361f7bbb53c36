/*
 * Builds flower heads as lists of strip shapes. appendFlowerShapes picks a layout from the
 * species' renderer kind, takes colours from the species palette and a rotation from the seed, and
 * appends ellipses, discs and filled paths to the caller's vector. The local Head helper binds
 * that vector and the head's centre, so the layout helpers can place rings and centre discs around
 * one point. flowerShapes collects the same shapes into a fresh vector, and drawFlower paints that
 * vector, so all three give identical shapes for identical inputs.
 */
#include "gardenstrip/flowerpainter.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace quenmoss {

namespace {

constexpr double pi = std::numbers::pi;
// The palette supplies only red, green and blue here; every head shape gets this near-opaque
// alpha.
constexpr double headAlpha = 0.98;

StripColor headColor(const FlowerColor &color)
{
    return {color.red, color.green, color.blue, headAlpha};
}

// Holds a reference to the caller's vector, so a Head lives only inside the appendFlowerShapes
// call that made it; its const methods still append, because only the reference is const, not the
// vector.
struct Head {
    std::vector<StripShape> &shapes;
    double x;
    double y;

    // Polar offset from the centre, in radians counter-clockwise in y-up coordinates: angle 0 and
    // distance 5 give (x + 5, y).
    QPointF at(double angle, double distance) const
    {
        return {x + distance * std::cos(angle), y + distance * std::sin(angle)};
    }

    // `count` ellipses of full size width x height, spaced evenly from `firstAngle`.
    void ring(int count, double firstAngle, double distance, double width, double height, StripColor color) const
    {
        // Callers pass counts from 5 to 12; with 5 petals the step is 2π/5, about 1.257 radians
        // (72 degrees).
        const double step = 2 * pi / count;
        for (int k = 0; k < count; ++k)
            shapes.push_back(StripShape::ellipse(at(firstAngle + k * step, distance), width, height, color));
    }

    void centreDisc(double radius, StripColor color) const
    {
        shapes.push_back(StripShape::disc({x, y}, radius, color));
    }
};

void drawBellCluster(const Head &head, StripColor primary, StripColor secondary, double r)
{
    const QPointF bells[] = {{head.x - 2.2 * r, head.y + 0.77 * r}, {head.x, head.y}, {head.x + 2.2 * r, head.y + 0.77 * r}};
    for (const QPointF &bell : bells) {
        const double bx = bell.x();
        const double by = bell.y();
        // Mouth down: the rim is the straight line at the bottom.
        StripPath body;
        body.start = {bx, by + 1.4 * r};
        body.cubicTo({bx - 1.5 * r, by + r}, {bx - 2.2 * r, by - r}, {bx - 2 * r, by - 2 * r});
        body.lineTo({bx + 2 * r, by - 2 * r});
        body.cubicTo({bx + 2.2 * r, by - r}, {bx + 1.5 * r, by + r}, {bx, by + 1.4 * r});
        head.shapes.push_back(StripShape::filled(body, primary));
        head.shapes.push_back(StripShape::ellipse({bx, by - 1.8 * r}, 1.4 * r, 0.9 * r, secondary));
    }
}

// Seven ellipses zig-zag 1.2r left and right while climbing 0.9r each, from 2.7r below the centre
// (k = 0) to 2.7r above it (k = 6); the lower four take the primary colour, the upper three the
// secondary. Like the bells, the spike ignores the rotation.
void drawSpike(const Head &head, StripColor primary, StripColor secondary, double r)
{
    for (int k = 0; k < 7; ++k) {
        const double cx = head.x + (k % 2 == 0 ? -1.2 * r : 1.2 * r);
        const double cy = head.y - 2.7 * r + 0.9 * r * k;
        head.shapes.push_back(StripShape::ellipse({cx, cy}, 2.5 * r, 1.3 * r, k < 4 ? primary : secondary));
    }
}

// Two rings on different scales: with r = 10 the outer nine petals sit 25.85 from the centre and
// measure 29.7 by 23.1, while the inner six sit 16.92 out, turned 0.28 radians further, with their
// own smaller disc.
void drawLayeredFlower(const Head &head, StripColor primary, StripColor secondary, StripColor center, double r,
                       double rotation)
{
    const double outer = 1.1 * r;
    head.ring(9, rotation, 2.35 * outer, 2.7 * outer, 2.1 * outer, secondary);
    head.centreDisc(1.2 * outer, center);
    const double inner = 0.72 * r;
    head.ring(6, rotation + 0.28, 2.35 * inner, 2.7 * inner, 2.1 * inner, primary);
    head.centreDisc(1.2 * inner, center);
}

// The tip lies 4.2r out along `angle`. Each side leaves the centre toward a point 0.55 radians off
// the axis and reaches the tip from 1.8r back, 0.45 radians off; the return curve mirrors it, so
// the petal is symmetric about its angle.
void drawLilyPetal(const Head &head, double angle, double r, StripColor color)
{
    const QPointF tip = head.at(angle, 4.2 * r);
    const QPointF centre{head.x, head.y};
    const auto back = [&](double a) { return tip - 1.8 * r * QPointF(std::cos(a), std::sin(a)); };
    StripPath petal;
    petal.start = centre;
    petal.cubicTo(head.at(angle - 0.55, 2.6 * r), back(angle + 0.45), tip);
    petal.cubicTo(back(angle - 0.45), head.at(angle + 0.55, 2.6 * r), centre);
    head.shapes.push_back(StripShape::filled(petal, color));
}

} // namespace

// Seed 725 gives 725 mod 360 = 5 degrees, about 0.0873 radians.
double flowerRotation(uint64_t seed)
{
    return static_cast<double>(seed % 360) * pi / 180.0;
}

void appendFlowerShapes(std::vector<StripShape> &shapes, const FlowerSpeciesDefinition &definition, uint64_t seed,
                        double x, double y, double r)
{
    // The negated comparison also rejects a NaN radius, because NaN > 0.02 is false.
    if (!(r > 0.02))
        return;
    const double theta = flowerRotation(seed);
    const StripColor p = headColor(definition.palette.primary);
    const StripColor s = headColor(definition.palette.secondary);
    const StripColor c = headColor(definition.palette.center);
    const Head head{shapes, x, y};

    switch (definition.renderer) {
    case FlowerRendererKind::radial: {
        // Rarities ordered at or below uncommon get five petals; every rarer one gets eight.
        const int petals = definition.rarity <= FlowerRarity::uncommon ? 5 : 8;
        head.ring(petals, theta, 2.35 * r, 2.7 * r, 2.1 * r, p);
        head.centreDisc(1.2 * r, c);
        break;
    }
    case FlowerRendererKind::bellCluster:
        drawBellCluster(head, p, s, r);
        break;
    case FlowerRendererKind::dotCluster:
        // Ten discs every 36 degrees, alternating 2.8r and 1.6r from the centre; the seed's
        // rotation is not used here.
        for (int k = 0; k < 10; ++k)
            shapes.push_back(StripShape::disc(head.at(k * 36.0 * pi / 180.0, k % 2 == 0 ? 2.8 * r : 1.6 * r), 0.85 * r, p));
        head.centreDisc(1.25 * r, c);
        break;
    case FlowerRendererKind::spike:
        drawSpike(head, p, s, r);
        break;
    case FlowerRendererKind::layered:
        drawLayeredFlower(head, p, s, c, r, theta);
        break;
    case FlowerRendererKind::iris:
        // Six ellipses every 60 degrees from the rotation, 2.1r out: the even ones long and narrow
        // in the primary colour, the odd ones shorter and wider in the secondary.
        for (int k = 0; k < 6; ++k) {
            const QPointF centre = head.at(theta + k * pi / 3, 2.1 * r);
            if (k % 2 == 0)
                shapes.push_back(StripShape::ellipse(centre, 3.6 * r, 1.7 * r, p));
            else
                shapes.push_back(StripShape::ellipse(centre, 2.2 * r, 2.7 * r, s));
        }
        head.centreDisc(0.9 * r, c);
        break;
    case FlowerRendererKind::geometricRose:
        // Largest ring first: with r = 10, level 3 gives q = 36, petals 19.8 out measuring 34.56
        // by 18.72, down to q = 12 at level 1; each level turns 0.22 radians further, and only the
        // middle ring takes the secondary colour.
        for (int level = 3; level >= 1; --level) {
            const double q = 1.2 * level * r;
            head.ring(6, theta + 0.22 * level, 0.55 * q, 0.96 * q, 0.52 * q, level == 2 ? s : p);
        }
        head.centreDisc(0.8 * r, c);
        break;
    case FlowerRendererKind::lily:
        for (int k = 0; k < 6; ++k)
            drawLilyPetal(head, theta + k * pi / 3, r, k % 2 == 0 ? p : s);
        head.centreDisc(0.85 * r, c);
        break;
    case FlowerRendererKind::epiphyllum: {
        // The layered layout with more petals (12 outer, 7 inner), a slightly larger outer scale,
        // and the primary and secondary colours swapped between the rings.
        const double outer = 1.16 * r;
        head.ring(12, theta, 2.35 * outer, 2.7 * outer, 2.1 * outer, p);
        head.centreDisc(1.2 * outer, c);
        const double inner = 0.72 * r;
        head.ring(7, theta + 0.3, 2.35 * inner, 2.7 * inner, 2.1 * inner, s);
        head.centreDisc(1.2 * inner, c);
        break;
    }
    }
}

std::vector<StripShape> flowerShapes(const FlowerSpeciesDefinition &definition, uint64_t seed, double x, double y,
                                     double radius)
{
    std::vector<StripShape> shapes;
    appendFlowerShapes(shapes, definition, seed, x, y, radius);
    return shapes;
}

// The painter must already map y-up strip coordinates, as the header states; the shapes are built
// fresh on every call.
void drawFlower(QPainter &painter, const FlowerSpeciesDefinition &definition, uint64_t seed, double x, double y,
                double radius)
{
    paintStripShapes(painter, flowerShapes(definition, seed, x, y, radius));
}

} // namespace quenmoss
