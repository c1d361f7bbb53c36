#pragma once

#include "garden/gardensnapshot.h"

#include <QObject>

namespace quenmoss {

// What the flower collection reads of the application: the published garden.
class FlowerCollectionBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const GardenSnapshot &gardenSnapshot() const = 0;

signals:
    void gardenSnapshotChanged();
};

} // namespace quenmoss
