#pragma once

#include "garden/gardensnapshot.h"
#include "garden/gardenstate.h"
#include "notch/notchgeometry.h"
#include "notch/notchvisibilityreason.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenmoss {

// What the application and its windows use of the notch stage. The program's stage is
// the window coordinator; tests hand the environment a recording fake instead
// (tests/support/fakenotchstage.h). The application owns the garden, the tasks in
// progress and the full-screen preference; the stage is told them and draws from what
// it was told. Main thread only; points are stage coordinates (origin at the bottom left
// of the primary screen, y up).
class NotchStage : public QObject {
    Q_OBJECT
public:
    // True when the task was completed; the hover card is dismissed on true.
    using CompleteTaskFunction = std::function<QCoro::Task<bool>(QUuid, QPointF)>;

    explicit NotchStage(QObject *parent = nullptr) : QObject(parent) {}
    ~NotchStage() override = default;

    // Screen, wake, sleep and desktop changes re-evaluate the display from now on.
    virtual void startObserving() = 0;
    virtual bool isObserving() const = 0;
    // The pointer and key monitors that dismiss the hover card.
    virtual void installEventMonitors() = 0;
    // Decides the visibility, shows or hides the notch panels, reports the result
    // through displayStateChanged and returns it.
    virtual NotchVisibilityReason refreshDisplayState() = 0;

    // Re-evaluates the display at once while observing; otherwise the next
    // evaluation uses it.
    virtual void setHideInFullscreen(bool hide) = 0;

    // The garden the strip draws from now on; refreshGardenPanel() shows it.
    virtual void setGardenSnapshot(const GardenSnapshot &snapshot) = 0;
    // Shows the garden strip when the notch is shown and some cell has grass.
    virtual void refreshGardenPanel() = 0;

    // The tasks in progress; the drops are laid out again.
    virtual void update(const std::vector<TaskRecord> &activeTasks) = 0;
    virtual void playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations) = 0;
    // Where on its screen `point` lies, 0...1; 0.5 without a screen.
    virtual double normalizedImpactX(QPointF point) const = 0;
    // Takes over the result's garden and queues the fall, splash and growth.
    virtual void enqueueCompletionGardenAnimation(const PendingGardenEvent &event, const GardenCommitResult &result,
                                                  QPointF sourcePoint) = 0;

    // Frames of the task window's rows, by task; a completion from the window falls
    // from its row.
    virtual QHash<QUuid, QRectF> taskRowFrames() const = 0;
    virtual void setTaskRowFrame(QUuid taskID, QRectF frame) = 0;
    virtual QPointF dropOrigin(QUuid taskID) const = 0;

    // What the hover card's complete button runs; replaces the one before.
    virtual void setOnCompleteTask(CompleteTaskFunction complete) = 0;

signals:
    // Every display evaluation, with the geometry only when the notch is visible.
    void displayStateChanged(NotchVisibilityReason reason, std::optional<NotchGeometry> geometry);
    // A completion fall or an expiration started, was skipped or finished, or a display
    // change or screen sleep cancelled the animations.
    void transitionStateChanged(const QString &status);
    // The tasks the hover card protects from expiring, whenever that set changes.
    void protectedTaskIDsChanged(const QSet<QUuid> &taskIDs);
};

} // namespace quenmoss
