#include "garden/gardencanvasview.h"

#include "garden/striprasterizer.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace quenmoss {

GardenCanvasView::GardenCanvasView(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_scheduler(scheduler), m_snapshot(GardenSnapshot::empty()),
      m_swayByCell(gardenCellCount, 0.0)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

GardenCanvasView::~GardenCanvasView() = default;

void GardenCanvasView::update(const GardenSnapshot &snapshot, const std::set<int64_t> &changedCellIndices,
                              std::optional<QUuid> newFlowerID, bool reduceMotion)
{
    m_animation.cancel();
    // Baselines come from the garden shown so far, before it is replaced.
    m_growth.baselineBladeCountByCell = baselineBladeCounts(changedCellIndices, m_snapshot);
    m_snapshot = snapshot;
    m_growth.growingCellIndices = changedCellIndices;
    m_growth.growingFlowerID = newFlowerID;
    const bool nothingGrows = changedCellIndices.empty() && !newFlowerID;
    m_growth.growthProgress = reduceMotion || nothingGrows ? 1.0 : 0.0;
    requestRedraw();
    if (m_growth.growthProgress < 1)
        startGrowthAnimation();
}

void GardenCanvasView::finishGrowth()
{
    m_animation.cancel();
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
    const GardenSwayStep step = stepGardenSway(m_swayByCell, m_snapshot, QSizeF(size()), pointer);
    if (step.changed)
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

void GardenCanvasView::paintStrip(QPainter &painter, const QRectF &dirty)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_frame.size() != pixels || m_frame.devicePixelRatio() != ratio) {
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(ratio);
    }
    renderStrip(m_frame);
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
    QWidget::update();
    emit redrawRequested();
}

} // namespace quenmoss
