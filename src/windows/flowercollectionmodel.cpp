/*
 * Holds the garden snapshot that the collection shows, plus a lookup of its discoveries by species
 * that is rebuilt on every setSnapshot before snapshotChanged is emitted. With a backend, the
 * model copies the backend's snapshot at construction and again on each gardenSnapshotChanged.
 * Without one, it changes only through setSnapshot.
 */
#include "windows/flowercollectionmodel.h"

#include "windows/flowercollectionbackend.h"

namespace quenmoss {

FlowerCollectionModel::FlowerCollectionModel(QObject *parent) : QObject(parent) {}

FlowerCollectionModel::FlowerCollectionModel(FlowerCollectionBackend &backend, QObject *parent)
    : FlowerCollectionModel(parent)
{
    m_backend = &backend;
    setSnapshot(backend.gardenSnapshot());
    // The connection ends when either the backend or this model is destroyed, so the captured
    // reference is used only while the backend lives.
    connect(&backend, &FlowerCollectionBackend::gardenSnapshotChanged, this,
            [this, &backend] { setSnapshot(backend.gardenSnapshot()); });
}

void FlowerCollectionModel::setSnapshot(const GardenSnapshot &snapshot)
{
    m_snapshot = snapshot;
    m_discoveries = discoveriesBySpecies(m_snapshot);
    emit snapshotChanged();
}

QString FlowerCollectionModel::progressText() const
{
    return progressText(m_snapshot);
}

std::optional<FlowerDiscovery> FlowerCollectionModel::discovery(const FlowerSpeciesID &species) const
{
    const auto found = m_discoveries.find(species);
    return found == m_discoveries.end() ? std::nullopt : std::optional<FlowerDiscovery>(found->second);
}

std::unordered_map<FlowerSpeciesID, FlowerDiscovery>
FlowerCollectionModel::discoveriesBySpecies(const GardenSnapshot &snapshot)
{
    std::unordered_map<FlowerSpeciesID, FlowerDiscovery> lookup;
    for (FlowerDiscovery &discovery : snapshot.discoveries())
        lookup.emplace(discovery.speciesID, std::move(discovery));
    return lookup;
}

QString FlowerCollectionModel::progressText(const GardenSnapshot &snapshot)
{
    return QStringLiteral("已发现 %1 / 16 种 · 共 %2 朵")
        .arg(qulonglong(snapshot.discoveries().size()))
        .arg(qulonglong(snapshot.flowers.size()));
}

} // namespace quenmoss
