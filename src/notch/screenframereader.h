#pragma once

#include "base/scheduler.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace quenmoss {

// An invisible widget placed behind a row (sized to it) that reports its own frame in
// stage coordinates (points, y up, origin at the primary screen's bottom left) whenever
// that frame may have changed: when it is shown in a window, at each move or resize of
// it or of its window, and on a later turn of the main loop after each new callback. A
// frame equal to the one reported last is not reported again. Main thread only.
class ScreenFrameReader : public QWidget {
    Q_OBJECT
public:
    using FrameCallback = std::function<void(const QRectF &)>;

    explicit ScreenFrameReader(QWidget *parent = nullptr, Scheduler &scheduler = QtScheduler::shared());
    ~ScreenFrameReader() override;

    const FrameCallback &onFrameChange() const { return m_onFrameChange; }
    // Replaces the callback and checks the frame again once the current update is done.
    void setOnFrameChange(FrameCallback callback);

    const std::optional<QRectF> &lastReportedFrame() const { return m_lastReportedFrame; }
    // The frame now, or nothing while the widget is not shown or has an empty size.
    std::optional<QRectF> stageFrame() const;
    void reportFrameIfNeeded();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();

    Scheduler &m_scheduler;
    FrameCallback m_onFrameChange;
    std::optional<QRectF> m_lastReportedFrame;
    QPointer<QWidget> m_watchedWindow;
    ScheduledWork m_deferredReport;
};

} // namespace quenmoss
