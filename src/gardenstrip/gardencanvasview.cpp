/*
 * Draws the garden strip into a cached image and keeps that image current at low cost. update
 * swaps in a new snapshot and, unless nothing grows, starts a scheduler-driven growth animation
 * whose frames raise growthProgress along gardenGrowthScale. updateSway moves each cell's lean one
 * step and marks only the columns the moved cells cover as stale. requestRedraw records what is
 * stale, either the whole frame (m_frameStale) or a column range (m_staleColumns), and asks Qt for
 * a paint; paintStrip then re-renders just that part of m_frame and copies it to the screen, with
 * a whole-frame invalidation taking precedence over columns.
 */
#include "gardenstrip/gardencanvasview.h"

#include "gardenstrip/striprasterizer.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenmoss {

// m_canvasFlowers reads m_snapshot, which is declared before it and is therefore already built.
GardenCanvasView::GardenCanvasView(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_scheduler(scheduler), m_snapshot(GardenSnapshot::empty()),
      m_swayByCell(gardenCellCount, 0.0), m_canvasFlowers(m_snapshot.flowersForCanvas(stripFlowerLimit))
{
    // The canvas draws on a transparent background and lets every mouse event pass through it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

GardenCanvasView::~GardenCanvasView() = default;

void GardenCanvasView::update(const GardenSnapshot &snapshot, const std::set<int64_t> &changedCellIndices,
                              std::optional<QUuid> newFlowerID, bool reduceMotion)
{
    // A running growth is stopped first, so its frames never advance growth on the snapshot that
    // replaces it.
    m_animation.cancel();
    // Baselines come from the garden shown so far, before it is replaced.
    m_growth.baselineBladeCountByCell = baselineBladeCounts(changedCellIndices, m_snapshot);
    m_snapshot = snapshot;
    m_canvasFlowers = m_snapshot.flowersForCanvas(stripFlowerLimit);
    m_growth.growingCellIndices = changedCellIndices;
    m_growth.growingFlowerID = newFlowerID;
    const bool nothingGrows = changedCellIndices.empty() && !newFlowerID;
    // With reduceMotion set, or with no changed cell and no new flower, progress starts at 1 and
    // no animation is started.
    m_growth.growthProgress = reduceMotion || nothingGrows ? 1.0 : 0.0;
    requestRedraw();
    if (m_growth.growthProgress < 1)
        startGrowthAnimation();
}

void GardenCanvasView::finishGrowth()
{
    m_animation.cancel();
    // An empty growth names no growing cell or flower, so every blade and flower draws at full
    // size whatever its progress.
    m_growth = GardenStripGrowth{};
    requestRedraw();
}

void GardenCanvasView::startGrowthAnimation()
{
    m_growthStep = 0;
    // The handle is a member: destroying the canvas or cancelling it stops the frames,
    // and a stopped growth changes nothing further.
    m_animation = m_scheduler.after(gardenFrameInterval, [this] { growthFrame(); });
}

void GardenCanvasView::growthFrame()
{
    // Once the last step has shown progress 1, this extra round clears the growth without a
    // redraw; at progress 1 the shapes already match full size, and no further frame is scheduled.
    if (m_growthStep == gardenGrowthSteps) {
        m_growth = GardenStripGrowth{};
        return;
    }
    ++m_growthStep;
    m_growth.growthProgress = gardenGrowthScale(m_growthStep);
    requestRedraw();
    m_animation = m_scheduler.after(gardenFrameInterval, [this] { growthFrame(); });
}

bool GardenCanvasView::updateSway(QPointF pointer)
{
    // Kept so the columns the moved cells covered before this step can be found as well as those
    // they cover now.
    const std::vector<double> before = m_swayByCell;
    const GardenSwayStep step = stepGardenSway(m_swayByCell, m_snapshot, QSizeF(size()), pointer);
    if (!step.changed)
        return step.moving;
    // Only the moved cells' grass and flowers need drawing again: where they stood and where
    // they stand now.
    const auto was = gardenCellColumns(m_snapshot, m_canvasFlowers, width(), m_growth, before, step.firstChangedCell,
                                       step.lastChangedCell);
    const auto now = gardenCellColumns(m_snapshot, m_canvasFlowers, width(), m_growth, m_swayByCell,
                                       step.firstChangedCell, step.lastChangedCell);
    // Either range is empty when the moved cells yield no shapes or the snapshot is not a full
    // strip; the whole strip is then redrawn.
    if (was && now)
        requestRedraw(was->united(*now));
    else
        requestRedraw();
    return step.moving;
}

void GardenCanvasView::resetSway()
{
    m_swayByCell.assign(gardenCellCount, 0.0);
    requestRedraw();
}

std::vector<StripShape> GardenCanvasView::stripShapes() const
{
    return gardenStripShapes(m_snapshot, width(), m_growth, m_swayByCell);
}

void GardenCanvasView::invalidateStrip()
{
    // Any pending columns are dropped, because a full render covers them.
    m_frameStale = true;
    m_staleColumns.reset();
}

QRect GardenCanvasView::pendingRedrawRect() const
{
    if (m_frameStale)
        return rect();
    if (!m_staleColumns)
        return {};
    // floor and ceil widen fractional edges to whole pixels inside the widget: columns 12.3 to
    // 40.6 become x = 12 with width 29.
    const int left = std::max(0, static_cast<int>(std::floor(m_staleColumns->left)));
    const int right = std::min(width(), static_cast<int>(std::ceil(m_staleColumns->right)));
    return right > left ? QRect(left, 0, right - left, height()) : QRect();
}

namespace {

// One memset of a whole strip image is large enough for the C library to write it past
// the caches, and every row the shapes then blend into comes back from memory (about a
// third of a redraw). Row by row the cleared pixels stay cached.
void clearToTransparent(QImage &image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32) {
        image.fill(Qt::transparent);
        return;
    }
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.scanLine(y), 0, static_cast<size_t>(image.bytesPerLine()));
}

} // namespace

void GardenCanvasView::renderStrip(QImage &image) const
{
    clearToTransparent(image);
    const std::vector<StripShape> shapes = stripShapes();
    if (!shapes.empty())
        StripRasterizer(image, height()).paint(shapes);
}

void GardenCanvasView::renderColumns(QImage &frame, StripColumns columns) const
{
    // Columns in widget units are scaled to device pixels: at scale 2, columns 10.2 to 20.7 become
    // pixels 20 to 42.
    const double scale = frame.devicePixelRatio();
    const int first = std::clamp(static_cast<int>(std::floor(columns.left * scale)), 0, frame.width());
    const int last = std::clamp(static_cast<int>(std::ceil(columns.right * scale)), 0, frame.width());
    if (last <= first)
        return;
    // A view of those columns only: the rasterizer clips to it, so nothing outside changes.
    QImage band(frame.bits() + size_t(first) * 4, last - first, frame.height(), frame.bytesPerLine(),
                QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(scale);
    for (int y = 0; y < band.height(); ++y)
        std::memset(band.scanLine(y), 0, size_t(band.width()) * 4);
    // Rebuilt from the pixel-aligned range, so shapes that cross only the widened edges are still
    // painted.
    const StripColumns painted{first / scale, last / scale};
    const std::vector<StripShape> shapes =
        gardenStripShapesAcross(m_snapshot, m_canvasFlowers, width(), m_growth, m_swayByCell, painted);
    if (!shapes.empty())
        StripRasterizer(band, height(), first).paint(shapes);
}

void GardenCanvasView::paintStrip(QPainter &painter, const QRectF &dirty)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // A new size or pixel ratio reallocates the frame with undefined contents, so it must be fully
    // rendered.
    if (m_frame.size() != pixels || m_frame.devicePixelRatio() != ratio) {
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(ratio);
        m_frameStale = true;
    }
    if (m_frameStale)
        renderStrip(m_frame);
    else if (m_staleColumns)
        renderColumns(m_frame, *m_staleColumns);
    // Both marks are cleared only after rendering, so the next paint renders only what changed
    // after this one.
    m_frameStale = false;
    m_staleColumns.reset();
    painter.save();
    // The frame's clear pixels replace what was there: the strip draws on nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRect(dirty, Qt::IntersectClip);
    painter.drawImage(QPointF(0, 0), m_frame);
    painter.restore();
}

void GardenCanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintStrip(painter, event->rect());
}

void GardenCanvasView::requestRedraw()
{
    invalidateStrip();
    QWidget::update();
    emit redrawRequested();
}

void GardenCanvasView::requestRedraw(StripColumns columns)
{
    // While the whole frame is stale the columns would add nothing; otherwise successive requests
    // accumulate into one range until the next paint.
    if (!m_frameStale)
        m_staleColumns = m_staleColumns ? m_staleColumns->united(columns) : columns;
    const int left = static_cast<int>(std::floor(columns.left));
    const int right = static_cast<int>(std::ceil(columns.right));
    // The widget's update rectangle spans the full height, widened to whole pixels as in
    // pendingRedrawRect.
    QWidget::update(QRect(left, 0, right - left, height()));
    emit redrawRequested();
}

} // namespace quenmoss
