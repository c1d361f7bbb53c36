#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

namespace quenmoss {

// Stage coordinates are points with the origin at the bottom left of the primary
// screen and y growing upwards; Qt's are y-down from the top left of the virtual
// desktop. This is the only place that converts between the two.
class StageCoordinates {
public:
    // `primaryGeometry` is the primary screen's geometry in Qt coordinates.
    explicit StageCoordinates(const QRectF &primaryGeometry) : m_primary(primaryGeometry) {}

    // Reads the primary screen now; without a screen, stage and Qt share the origin
    // and y is simply mirrored.
    static StageCoordinates current();

    QPointF toQt(const QPointF &stagePoint) const;
    QPointF fromQt(const QPointF &qtPoint) const;
    QRectF toQt(const QRectF &stageRect) const;
    QRectF fromQt(const QRectF &qtRect) const;

    // Window geometry for a stage rectangle: the edges are rounded, so adjacent stage
    // rectangles give adjacent windows without gaps or overlaps.
    QRect toQtWindowGeometry(const QRectF &stageRect) const;

private:
    QRectF m_primary;
};

} // namespace quenmoss
