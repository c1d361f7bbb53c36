#pragma once

#include "base/scheduler.h"
#include "garden/gardensnapshot.h"
#include "gardenstrip/gardenstripgeometry.h"

#include <QImage>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace quenmoss {

// The garden strip's drawing: grass blades and soil bands of the watered cells and the
// flowers on their stems, leaning away from the pointer and growing into place after a
// completion. Draws in y-up coordinates with the origin at the strip's bottom left.
class GardenCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit GardenCanvasView(Scheduler &scheduler = QtScheduler::shared(), QWidget *parent = nullptr);
    ~GardenCanvasView() override;

    const GardenSnapshot &snapshot() const { return m_snapshot; }
    const std::set<int64_t> &growingCellIndices() const { return m_growth.growingCellIndices; }
    const std::optional<QUuid> &growingFlowerID() const { return m_growth.growingFlowerID; }
    const std::map<int64_t, int> &baselineBladeCountByCell() const { return m_growth.baselineBladeCountByCell; }
    double growthProgress() const { return m_growth.growthProgress; }
    const GardenStripGrowth &growth() const { return m_growth; }
    const std::vector<double> &swayByCell() const { return m_swayByCell; }
    // A growth animation is running.
    bool isGrowing() const { return m_animation.isPending(); }

    using QWidget::update;
    // Shows `snapshot`. The changed cells' new blades and the new flower grow over 90
    // frames unless `reduceMotion` is set, which shows everything at full size at once.
    void update(const GardenSnapshot &snapshot, const std::set<int64_t> &changedCellIndices,
                std::optional<QUuid> newFlowerID, bool reduceMotion);
    // Stops a growth where it is and shows everything at full size.
    void finishGrowth();

    // One step of the grass leaning away from `pointer` (canvas coordinates, y up).
    // Returns whether anything still moves.
    bool updateSway(QPointF pointer);
    // Every cell stands upright again at once.
    void resetSway();

    // What a redraw paints now, in canvas coordinates.
    std::vector<StripShape> stripShapes() const;
    // Clears `image` (canvas-sized at its device pixel ratio; made ARGB32 premultiplied if
    // it is not) and paints the strip into it.
    void renderStrip(QImage &image) const;
    // Replaces the `dirty` part of what `painter` shows with the strip. The strip is kept
    // as a picture between redraws; only the columns that changed since the last redraw
    // are painted again.
    void paintStrip(QPainter &painter, const QRectF &dirty);
    // The part of the canvas (widget coordinates) that changed since the last redraw; empty
    // when nothing did. A swaying strip changes only the columns of the cells that moved.
    QRect pendingRedrawRect() const;
    // The next redraw paints the whole strip again.
    void invalidateStrip();

signals:
    // Emitted each time the canvas asks to be drawn again.
    void redrawRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestRedraw();
    void requestRedraw(StripColumns columns);
    void renderColumns(QImage &frame, StripColumns columns) const;
    void startGrowthAnimation();
    void growthFrame();

    Scheduler &m_scheduler;
    GardenSnapshot m_snapshot;
    GardenStripGrowth m_growth;
    std::vector<double> m_swayByCell;
    ScheduledWork m_animation;
    int m_growthStep = 0;
    std::vector<FlowerSpecimen> m_canvasFlowers; // the snapshot's flowers the strip shows
    QImage m_frame; // the strip as last painted
    bool m_frameStale = true;
    std::optional<StripColumns> m_staleColumns; // what changed in m_frame since, when not all
};

} // namespace quenmoss
