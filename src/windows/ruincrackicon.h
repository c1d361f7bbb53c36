#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "windows/ruincrackpainter.h"
#include "windows/springvalue.h"

#include <QWidget>

#include <array>

namespace quenmoss {

// The ruin's asphalt drop with one crack per counted recall tap. A change of the visible
// count (progress clamped to 0...10) springs the entering or leaving cracks in or out on
// the injected clock; a change that leaves the count as it was animates nothing.
class RuinCrackIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr double springResponse = 0.22;
    static constexpr double springDampingFraction = 0.68;
    static constexpr double frameInterval = 1.0 / 60.0;

    RuinCrackIcon(const Clock &clock, Scheduler &scheduler, QWidget *parent = nullptr);

    int progress() const { return m_progress; }
    int visibleCount() const { return m_visibleCount; }
    // Without `animated` the cracks stand at once where the count puts them.
    void setProgress(int progress, bool animated = true);
    // Where each crack stands now: 0 absent, 1 full size.
    RuinCrackPainter::CrackPresence presence() const;
    bool isAnimating() const { return m_frames.isPending(); }

    QSize sizeHint() const override { return {44, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    const Clock &m_clock;
    Scheduler &m_scheduler;
    int m_progress = 0;
    int m_visibleCount = 0;
    std::array<SpringValue, 10> m_cracks;
    ScheduledWork m_frames;
    RuinCrackPainter m_painter;
};

} // namespace quenmoss
