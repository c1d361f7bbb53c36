/*
 * Animates the ten cracks of the ruin icon. setProgress works out how many cracks should show and
 * gives each crack's spring a target of 1 or 0. A scheduler job then calls tick once per
 * frameInterval until every spring has settled. paintEvent samples all springs at the clock's
 * uptime through presence and hands the values to RuinCrackPainter. A still change (not animated,
 * or reduced motion turned on) settles the springs at once and cancels the job.
 */
#include "windows/ruincrackicon.h"

#include "platform/motionpreference.h"

#include <QPainter>

#include <algorithm>

namespace quenmoss {

namespace {
template <size_t... I> std::array<SpringValue, sizeof...(I)> makeSprings(std::index_sequence<I...>)
{
    return {((void)I, SpringValue(RuinCrackIcon::springResponse, RuinCrackIcon::springDampingFraction))...};
}
} // namespace

RuinCrackIcon::RuinCrackIcon(const Clock &clock, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_scheduler(scheduler), m_cracks(makeSprings(std::make_index_sequence<10>()))
{
    setFixedSize(44, 48);
    // Clicks pass through the icon to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RuinCrackIcon::setProgress(int progress, bool animated)
{
    m_progress = progress;
    // Only the visible count is clamped: progress 12 shows 10 cracks and -1 shows none, while
    // m_progress keeps the raw value.
    const int count = std::clamp(progress, 0, 10);
    const bool still = !animated || MotionPreference::shared().reduceMotion();
    // A still change also ends whatever spring is still running, or a row handed to
    // another ruin would finish the last ruin's cracks on this one.
    if (count == m_visibleCount && !(still && m_frames.isPending()))
        return;
    m_visibleCount = count;
    const double now = m_clock.uptime();
    for (int i = 0; i < 10; ++i) {
        const double target = i < count ? 1.0 : 0.0;
        // In an animated change, only springs whose target differs are restarted. A crack already
        // heading to the same target keeps its motion.
        if (still)
            m_cracks[size_t(i)].settle(target);
        else if (m_cracks[size_t(i)].target() != target)
            m_cracks[size_t(i)].setTarget(target, now);
    }
    if (still)
        m_frames.cancel();
    else if (!m_frames.isPending())
        m_frames = m_scheduler.every(frameInterval, [this] { tick(); });
    update();
}

RuinCrackPainter::CrackPresence RuinCrackIcon::presence() const
{
    const double now = m_clock.uptime();
    RuinCrackPainter::CrackPresence values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::max(0.0, m_cracks[i].value(now));
    return values;
}

void RuinCrackIcon::tick()
{
    const double now = m_clock.uptime();
    bool settled = true;
    for (SpringValue &crack : m_cracks) {
        // A settled spring is snapped exactly onto its target, so the last frame shows exactly 0
        // or 1.
        if (crack.isSettled(now))
            crack.settle(crack.target());
        else
            settled = false;
    }
    if (settled)
        m_frames.cancel();
    update();
}

void RuinCrackIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter.paint(painter, QRectF(rect()), presence(), devicePixelRatioF());
}

} // namespace quenmoss
