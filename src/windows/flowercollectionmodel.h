#pragma once

#include "garden/flowercatalog.h"
#include "garden/flowerdiscovery.h"
#include "garden/gardensnapshot.h"

#include <QObject>
#include <QString>

#include <optional>
#include <unordered_map>

namespace quenmoss {

class FlowerCollectionBackend;

// The flower collection's state without widgets: the garden it shows, which is the
// published one as it changes, or whatever snapshot it is given last.
class FlowerCollectionModel : public QObject {
    Q_OBJECT
public:
    explicit FlowerCollectionModel(QObject *parent = nullptr);
    explicit FlowerCollectionModel(FlowerCollectionBackend &backend, QObject *parent = nullptr);

    // None when the model only shows the snapshots it is given.
    FlowerCollectionBackend *backend() const { return m_backend; }
    const GardenSnapshot &snapshot() const { return m_snapshot; }
    void setSnapshot(const GardenSnapshot &snapshot);

    // "已发现 n / 16 种 · 共 m 朵": species found (also unknown ones) and flowers in all.
    QString progressText() const;
    // What was found of a catalogue species, or none.
    std::optional<FlowerDiscovery> discovery(const FlowerSpeciesID &species) const;

    static std::unordered_map<FlowerSpeciesID, FlowerDiscovery> discoveriesBySpecies(const GardenSnapshot &snapshot);
    static QString progressText(const GardenSnapshot &snapshot);

signals:
    void snapshotChanged();

private:
    FlowerCollectionBackend *m_backend = nullptr;
    GardenSnapshot m_snapshot = GardenSnapshot::empty();
    std::unordered_map<FlowerSpeciesID, FlowerDiscovery> m_discoveries;
};

} // namespace quenmoss
