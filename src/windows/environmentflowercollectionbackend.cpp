/*
 * Shows the environment's garden snapshot to the flower collection and relays AppState's
 * gardenSnapshotChanged as its own signal. It holds a plain reference, so the environment must
 * outlive it.
 */
#include "windows/environmentflowercollectionbackend.h"

#include "app/appenvironment.h"

namespace quenmoss {

EnvironmentFlowerCollectionBackend::EnvironmentFlowerCollectionBackend(AppEnvironment &environment, QObject *parent)
    : FlowerCollectionBackend(parent), m_environment(environment)
{
    connect(&environment.state(), &AppState::gardenSnapshotChanged, this,
            &FlowerCollectionBackend::gardenSnapshotChanged);
}

const GardenSnapshot &EnvironmentFlowerCollectionBackend::gardenSnapshot() const
{
    return m_environment.state().gardenSnapshot();
}

} // namespace quenmoss
