#include "notch/notchrenderpanel.h"

#include "notch/liquidbitmapview.h"
#include "notch/liquidparameters.h"
#include "notch/notchrendercontainerview.h"
#include "platform/windowlevel.h"

#include <QEasingCurve>
#include <QLayout>
#include <QPointer>

namespace quenmoss {

namespace {

PanelStyle renderPanelStyle()
{
    return PanelStyle{.level = WindowLevel::status, .ignoresMouseEvents = true, .canBecomeKey = false, .inputOnly = false};
}

// The ease-in-ease-out timing of the desktop the cross-fade was designed on.
QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

NotchRenderPanel::NotchRenderPanel(const Clock &clock, Scheduler &scheduler)
    : NotchRenderPanel(LiquidRenderer::create(clock), clock, scheduler)
{
}

NotchRenderPanel::NotchRenderPanel(std::unique_ptr<LiquidRenderer> renderer, const Clock &clock, Scheduler &scheduler)
    : Panel(renderPanelStyle()), m_scheduler(scheduler),
      m_renderView(new LiquidBitmapView(std::move(renderer), clock, scheduler)),
      m_renderContainer(new NotchRenderContainerView(m_renderView, this))
{
    setObjectName(QStringLiteral("notch.render"));
    m_renderContainer->setGeometry(0, 0, 0, 0);
}

NotchRenderPanel::~NotchRenderPanel() = default;

void NotchRenderPanel::show(const NotchGeometry &geometry)
{
    setStageFrame(geometry.renderFrame);
    m_renderContainer->setGeometry(QRect(QPoint(0, 0), size()));
    m_renderContainer->layout()->activate();
    orderFront();
    // At launch the drops come only once the tasks are loaded; the renderer gets ready
    // meanwhile on its own thread instead of before the first frame.
    m_renderView->prepareRenderer();
    m_scheduler.post([panel = QPointer<NotchRenderPanel>(this)] {
        if (panel)
            panel->m_renderView->renderCurrentFrame();
    });
}

void NotchRenderPanel::apply(const NotchLayoutSnapshot &layout, const std::optional<QUuid> &hoveredTaskID)
{
    std::vector<QUuid> ids;
    ids.reserve(layout.items.size());
    for (const NotchLayoutItem &item : layout.items)
        ids.push_back(item.id);

    m_renderView->updateParameters(LiquidParameters::fromLayout(layout, hoveredTaskID));

    // Drops appearing, leaving or changing places fade in instead of popping; the first
    // drops and the last one leaving do not.
    if (ids != m_visibleTaskIDs && !m_visibleTaskIDs.empty() && !ids.empty())
        m_renderView->addOpacityAnimation(QString::fromLatin1(crossfadeKey), crossfadeFrom, 1.0, crossfadeSeconds,
                                          easeInEaseOut());
    m_visibleTaskIDs = std::move(ids);
}

double NotchRenderPanel::pictureOpacity() const
{
    // The cross-fade: without a compositor the drops keep their outline and show at once.
    return m_renderView->paintedOpacity();
}

void NotchRenderPanel::resizeEvent(QResizeEvent *event)
{
    Panel::resizeEvent(event);
    m_renderContainer->setGeometry(QRect(QPoint(0, 0), size()));
}

} // namespace quenmoss
