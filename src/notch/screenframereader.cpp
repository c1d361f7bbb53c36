/*
 * Reports the widget's own frame in stage coordinates to one callback and skips repeats. Its own
 * Show, Move, Resize and ParentChange events, and the same events on its top-level window caught
 * through an event filter, all lead to reportFrameIfNeeded. That method reads stageFrame and calls
 * back only for a new, non-empty frame. setOnFrameChange also schedules one deferred check.
 */
#include "notch/screenframereader.h"

#include "platform/stagecoordinates.h"

#include <QEvent>

namespace quenmoss {

ScreenFrameReader::ScreenFrameReader(QWidget *parent, Scheduler &scheduler) : QWidget(parent), m_scheduler(scheduler)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without a parent, window() is the widget itself, so nothing is filtered until a
    // ParentChange.
    watchWindow();
}

ScreenFrameReader::~ScreenFrameReader()
{
    // The widget never filters itself; the QPointer is null if the window is already gone.
    if (m_watchedWindow && m_watchedWindow != this)
        m_watchedWindow->removeEventFilter(this);
}

void ScreenFrameReader::setOnFrameChange(FrameCallback callback)
{
    m_onFrameChange = std::move(callback);
    // The destructor cancels it, so the report never reaches a reader that is gone.
    m_deferredReport = m_scheduler.after(0, [this] { reportFrameIfNeeded(); });
}

std::optional<QRectF> ScreenFrameReader::stageFrame() const
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return std::nullopt;
    // Takes the global position of the top-left corner with the widget's own size, then converts
    // that Qt frame to stage coordinates.
    const QRectF qtFrame(QPointF(mapToGlobal(QPoint(0, 0))), QSizeF(size()));
    return StageCoordinates::current().fromQt(qtFrame);
}

void ScreenFrameReader::reportFrameIfNeeded()
{
    const std::optional<QRectF> frame = stageFrame();
    // A hidden widget keeps its last frame, so showing it again at the same place reports nothing.
    if (!frame || frame == m_lastReportedFrame)
        return;
    m_lastReportedFrame = frame;
    if (m_onFrameChange)
        m_onFrameChange(*frame);
}

// A row moves on screen when it is laid out again and when its window moves.
void ScreenFrameReader::watchWindow()
{
    QWidget *top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow && m_watchedWindow != this)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    if (top != this)
        top->installEventFilter(this);
}

bool ScreenFrameReader::event(QEvent *event)
{
    // The base class runs first, so the geometry read below already reflects this event.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        watchWindow();
        reportFrameIfNeeded();
        break;
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        reportFrameIfNeeded();
        break;
    default:
        break;
    }
    return handled;
}

bool ScreenFrameReader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        reportFrameIfNeeded();
    // Events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

} // namespace quenmoss
