/*
 * Records every call made to the notch stage as a line in `calls`, in the order the calls arrive,
 * and keeps the last arguments of each call in its public fields. Visibility comes from `reason`,
 * `hide` and `fullScreenShown`, and each refresh emits it. Drop origins come from stored row
 * frames, or from the geometry when no frame is stored. Tests play the coordinator's side by
 * calling the `on...` methods, which emit the stage's signals, and by invoking the stored
 * completion.
 */
#pragma once

#include "notch/notchstage.h"

#include <QStringList>

namespace quenmoss::testing {

// A notch stage without windows that records what the environment asks of it, in
// order ("update 3", "enqueue <id>", "refreshGardenPanel", ...), and lets a test play
// the coordinator's side: its reports through the on... members, the card's complete
// button through the stored completion.
class FakeNotchStage : public NotchStage {
public:
    QStringList calls;
    bool observing = false;
    bool hide = true;
    NotchVisibilityReason reason = NotchVisibilityReason::visible;
    // Sent with `displayStateChanged` only when the computed state is visible.
    std::optional<NotchGeometry> geometry = NotchGeometry{1, QRectF(662, 950, 188, 32), QRectF(664, 925, 185, 57)};
    double impactX = 0.5;
    // Replaced both by `setGardenSnapshot` and by the result snapshot that a completion enqueue
    // carries.
    GardenSnapshot garden = GardenSnapshot::empty();
    std::vector<TaskRecord> lastActiveTasks;
    std::vector<ExpirationSnapshot> lastExpirations;
    std::optional<PendingGardenEvent> lastEvent;
    std::optional<GardenCommitResult> lastResult;
    QPointF lastSourcePoint;
    QHash<QUuid, QRectF> rowFrames;

    // Set through `setOnCompleteTask`, so a test can call it as the card's complete button would.
    CompleteTaskFunction onCompleteTask;

    void onTransitionStateChange(const QString &status) { emit transitionStateChanged(status); }
    void onProtectedTaskIDsChange(const QSet<QUuid> &taskIDs) { emit protectedTaskIDsChanged(taskIDs); }

    void startObserving() override
    {
        calls << QStringLiteral("startObserving");
        observing = true;
    }
    bool isObserving() const override { return observing; }
    void installEventMonitors() override { calls << QStringLiteral("installEventMonitors"); }
    NotchVisibilityReason refreshDisplayState() override
    {
        calls << QStringLiteral("refreshDisplayState");
        // Only an otherwise visible stage switches to the full-screen preference reason, and only
        // when `hide` and `fullScreenShown` are both set; any other reason passes through
        // unchanged.
        const NotchVisibilityReason now = (reason == NotchVisibilityReason::visible && hide && fullScreenShown)
                                              ? NotchVisibilityReason::hiddenByFullscreenPreference
                                              : reason;
        emit displayStateChanged(now, now == NotchVisibilityReason::visible ? geometry : std::nullopt);
        return now;
    }
    // Another application shows a full-screen window.
    bool fullScreenShown = false;

    void setHideInFullscreen(bool value) override
    {
        calls << QStringLiteral("setHideInFullscreen %1").arg(value ? "true" : "false");
        hide = value;
        // Before `startObserving` the new setting is only recorded and stored, with no state
        // emitted.
        if (observing)
            refreshDisplayState();
    }

    void setGardenSnapshot(const GardenSnapshot &snapshot) override
    {
        calls << QStringLiteral("setGardenSnapshot");
        garden = snapshot;
    }
    void refreshGardenPanel() override { calls << QStringLiteral("refreshGardenPanel"); }

    void update(const std::vector<TaskRecord> &activeTasks) override
    {
        // The call is logged with the task count, for example "update 3".
        calls << QStringLiteral("update %1").arg(activeTasks.size());
        lastActiveTasks = activeTasks;
    }
    void playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations) override
    {
        calls << QStringLiteral("playExpirationAnimation %1").arg(expirations.size());
        lastExpirations = expirations;
    }
    double normalizedImpactX(QPointF) const override { return impactX; }
    void enqueueCompletionGardenAnimation(const PendingGardenEvent &event, const GardenCommitResult &result,
                                          QPointF sourcePoint) override
    {
        // The ID is written without braces and in upper case, so tests can compare it with fixed
        // strings.
        calls << QStringLiteral("enqueue %1").arg(event.taskID.toString(QUuid::WithoutBraces).toUpper());
        garden = result.snapshot;
        lastEvent = event;
        lastResult = result;
        lastSourcePoint = sourcePoint;
    }

    QHash<QUuid, QRectF> taskRowFrames() const override { return rowFrames; }
    void setTaskRowFrame(QUuid taskID, QRectF frame) override { rowFrames.insert(taskID, frame); }
    QPointF dropOrigin(QUuid taskID) const override
    {
        const QRectF row = rowFrames.value(taskID);
        // A missing ID gives an empty default frame, so the code falls back to a point 18 above
        // the centre of the notch frame's top edge; a notch frame of (662, 950, 188, 32) gives
        // (756, 932). With no geometry the origin is (0, 0).
        if (!row.isEmpty())
            return row.center();
        return geometry ? QPointF(geometry->notchFrame.center().x(), geometry->notchFrame.top() - 18) : QPointF();
    }

    void setOnCompleteTask(CompleteTaskFunction complete) override { onCompleteTask = std::move(complete); }
};

} // namespace quenmoss::testing
