/*
 * Adapts the window coordinator to the NotchStage interface that the task commands and the
 * environment use. Almost every override forwards straight to the coordinator, and most callback
 * setters store the callback in the coordinator's matching public member. The display-state setter
 * is the exception: it wraps the callback so the virtual notch panel is placed first. The
 * coordinator and the panel are owned through unique_ptr and live exactly as long as the stage.
 */
#pragma once

#include "app/notchstage.h"
#include "notch/windowcoordinator.h"

#include <memory>

namespace quenmoss {

// Only held by pointer here, so a forward declaration is enough.
class VirtualNotchPanel;

// The notch stage of the program: the window coordinator, and in front of its drops
// the drawn virtual notch wherever the coordinator reports one.
class WindowCoordinatorStage final : public NotchStage {
public:
    // Default-constructed dependencies are accepted, so the stage can be built without configuring
    // the coordinator.
    explicit WindowCoordinatorStage(WindowCoordinatorDependencies dependencies = {});
    ~WindowCoordinatorStage() override;

    // Both accessors return references into owned objects; they are valid only while the stage
    // lives.
    WindowCoordinator &coordinator() { return *m_coordinator; }
    VirtualNotchPanel &notchPanel() { return *m_notchPanel; }

    void startObserving() override { m_coordinator->startObserving(); }
    bool isObserving() const override { return m_coordinator->isObserving(); }
    void installEventMonitors() override { m_coordinator->installEventMonitors(); }
    NotchVisibilityReason refreshDisplayState() override { return m_coordinator->refreshDisplayState(); }
    bool hideInFullscreen() const override { return m_coordinator->hideInFullscreen(); }
    void setHideInFullscreen(bool hide) override { m_coordinator->setHideInFullscreen(hide); }
    const GardenSnapshot &gardenSnapshot() const override { return m_coordinator->gardenSnapshot(); }
    void setGardenSnapshot(const GardenSnapshot &snapshot) override { m_coordinator->setGardenSnapshot(snapshot); }
    void refreshGardenPanel() override { m_coordinator->refreshGardenPanel(); }
    void update(const std::vector<TaskRecord> &activeTasks) override { m_coordinator->update(activeTasks); }
    void playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations) override
    {
        m_coordinator->playExpirationAnimation(expirations);
    }
    double normalizedImpactX(QPointF point) const override { return m_coordinator->normalizedImpactX(point); }
    void enqueueCompletionGardenAnimation(const PendingGardenEvent &event, const GardenCommitResult &result,
                                          QPointF sourcePoint) override
    {
        m_coordinator->enqueueCompletionGardenAnimation(event, result, sourcePoint);
    }
    QHash<QUuid, QRectF> taskRowFrames() const override { return m_coordinator->taskRowFrames(); }
    void setTaskRowFrame(QUuid taskID, QRectF frame) override { m_coordinator->setTaskRowFrame(taskID, frame); }
    QPointF dropOrigin(QUuid taskID) const override { return m_coordinator->dropOrigin(taskID); }

    // Unlike the other setters, this one does not hand the callback over as is; it wraps it.
    void setOnDisplayStateChange(DisplayStateCallback callback) override;
    // This and the next two setters overwrite the coordinator's callback directly, with no
    // wrapping, so a later call replaces an earlier one.
    void setOnTransitionStateChange(TransitionStateCallback callback) override
    {
        m_coordinator->onTransitionStateChange = std::move(callback);
    }
    void setOnProtectedTaskIDsChange(ProtectedTaskIDsCallback callback) override
    {
        m_coordinator->onProtectedTaskIDsChange = std::move(callback);
    }
    void setOnCompleteTask(CompleteTaskCallback callback) override { m_coordinator->onCompleteTask = std::move(callback); }

private:
    void placeNotch(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry);

    // Declared before the panel, so it would outlive it by default; the destructor frees it first
    // explicitly.
    std::unique_ptr<WindowCoordinator> m_coordinator;
    std::unique_ptr<VirtualNotchPanel> m_notchPanel;
};

} // namespace quenmoss
