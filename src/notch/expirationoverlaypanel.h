#pragma once

#include "base/scheduler.h"
#include "notch/expirationanimationrequest.h"
#include "notch/expirationdropframe.h"
#include "platform/panel.h"

#include <QRectF>

#include <vector>

namespace quenmoss {

class ExpirationOverlayView;

// The click-through overlay on which expired drops stretch under the notch and fall off the
// bottom edge of the screens as dark capsules, one after another. Its window covers only the
// path of the drop that is falling, not the screens. A new play or a cancel stops the running
// one at once.
class ExpirationOverlayPanel : public Panel {
    Q_OBJECT
public:
    static constexpr double framePeriod = 0.016666667;
    static constexpr int dropSteps = 36;
    static constexpr double pauseSeconds = 0.2;

    explicit ExpirationOverlayPanel(Scheduler &scheduler = QtScheduler::shared());
    ~ExpirationOverlayPanel() override;

    ExpirationOverlayView *overlayView() const { return m_view; }
    int generation() const { return m_generation; }
    bool isPlaying() const { return m_animationTask.isPending(); }
    // Where each drop of the running play starts, in the overlay's coordinates.
    const std::vector<QPointF> &startPoints() const { return m_starts; }

    // `frame` in stage coordinates; starts are put on whole device pixels of `backingScale`.
    void play(const std::vector<ExpirationAnimationRequest> &requests, const QRectF &frame, double backingScale);
    void cancel();
    void orderOut() override;

    // A start in the overlay: the source less the frame's origin, on whole device pixels.
    static QPointF startPoint(QPointF source, const QRectF &frame, double backingScale);
    // The drop at step f (0 to 36) of its fall from `start`.
    static ExpirationDropFrame dropFrame(QPointF start, int step);
    // What a drop's fall from `start` draws on, in the overlay's coordinates.
    static QRectF dropPath(QPointF start);

private:
    void step(int generation);
    void sleep(int generation, double seconds);

    Scheduler &m_scheduler;
    ExpirationOverlayView *m_view;
    ScheduledWork m_animationTask;
    int m_generation = 0;
    std::vector<QPointF> m_starts;
    QRectF m_overlayFrame; // the play's frame, in stage coordinates
    std::size_t m_dropIndex = 0;
    int m_stepIndex = 0;
};

} // namespace quenmoss
