#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "notch/liquidparameters.h"
#include "notch/liquidrenderer.h"

#include <QEasingCurve>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

namespace quenmoss {

// Shows the liquid: each rendered frame becomes the view's contents, stretched over its
// bounds. Frames are drawn only on request (a new set of parameters, or the panel being
// shown), never by a display link.
class LiquidBitmapView : public QWidget {
    Q_OBJECT
public:
    // With the stage's renderer (CPU frames, OpenGL where a GPU driver makes it pay).
    explicit LiquidBitmapView(const Clock &clock = SystemClock::shared(),
                              Scheduler &scheduler = QtScheduler::shared(), QWidget *parent = nullptr);
    // With a given renderer, or none.
    LiquidBitmapView(std::unique_ptr<LiquidRenderer> renderer, const Clock &clock, Scheduler &scheduler,
                     QWidget *parent = nullptr);
    ~LiquidBitmapView() override;

    LiquidRenderer *renderer() const { return m_renderer.get(); }
    bool hasVisibleDroplets() const { return m_hasVisibleDroplets; }

    void updateParameters(const LiquidParameters &parameters);
    // Draws the current parameters if there is anything to draw and somewhere to show it;
    // a frame that cannot be made leaves the previous contents in place.
    void renderCurrentFrame();
    // Lets the renderer build and compile on its own thread ahead of the first frame
    // (once, and only while nothing has been drawn); shows nothing.
    void prepareRenderer();

    // What is shown now; a null image when cleared.
    const QImage &contents() const { return m_contents; }
    qreal contentsScale() const { return m_contentsScale; }

    // An opacity animation under a key; a newer one under the same key replaces it. The
    // view's own opacity stays 1, so the liquid always ends fully visible.
    void addOpacityAnimation(const QString &key, double from, double to, double seconds, const QEasingCurve &curve);
    bool isAnimating() const { return m_animation.work.isPending(); }
    QString animationKey() const { return isAnimating() ? m_animation.key : QString(); }
    // The opacity drawn now (1 outside an animation).
    double presentedOpacity() const;
    // The opacity the last picture was painted with.
    double paintedOpacity() const { return m_paintedOpacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct OpacityAnimation {
        QString key;
        double from = 1;
        double to = 1;
        double duration = 0;
        double startUptime = 0;
        QEasingCurve curve;
        ScheduledWork work;
    };

    bool canPrepareRenderer() const;
    void clearContents();
    void animationTick();

    const Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<LiquidRenderer> m_renderer;
    bool m_hasVisibleDroplets = false;
    QImage m_contents;
    qreal m_contentsScale = 1;
    double m_paintedOpacity = 1;
    OpacityAnimation m_animation;
};

} // namespace quenmoss
