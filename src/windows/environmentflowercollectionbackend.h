#pragma once

#include "windows/flowercollectionbackend.h"

namespace quenmoss {

class AppEnvironment;

// The flower collection's view of the application environment: its published garden.
class EnvironmentFlowerCollectionBackend : public FlowerCollectionBackend {
    Q_OBJECT
public:
    explicit EnvironmentFlowerCollectionBackend(AppEnvironment &environment, QObject *parent = nullptr);

    const GardenSnapshot &gardenSnapshot() const override;

private:
    AppEnvironment &m_environment;
};

} // namespace quenmoss
