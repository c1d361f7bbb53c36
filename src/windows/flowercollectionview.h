#pragma once

#include "garden/flowercatalog.h"
#include "garden/flowerdiscovery.h"
#include "garden/gardensnapshot.h"

#include <QWidget>

#include <unordered_map>
#include <vector>

class QLabel;
class QScrollArea;

namespace quenmoss {

class AppEnvironment;
class FlowerCollectionCard;

// The flower collection: a header that sums up what was found and one card per catalogue
// species in a grid that reflows with the width. Read-only; it shows the environment's
// garden as it is published, or whatever snapshot it is given last.
class FlowerCollectionView : public QWidget {
    Q_OBJECT
public:
    explicit FlowerCollectionView(QWidget *parent = nullptr);
    explicit FlowerCollectionView(AppEnvironment &environment, QWidget *parent = nullptr);

    void setSnapshot(const GardenSnapshot &snapshot);
    const GardenSnapshot &snapshot() const { return m_snapshot; }

    static std::unordered_map<FlowerSpeciesID, FlowerDiscovery> discoveriesBySpecies(const GardenSnapshot &snapshot);
    // "已发现 n / 16 种 · 共 m 朵": species found (also unknown ones) and flowers in all.
    static QString progressText(const GardenSnapshot &snapshot);

    // Cards in catalogue order.
    const std::vector<FlowerCollectionCard *> &cards() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    GardenSnapshot m_snapshot = GardenSnapshot::empty();
    QScrollArea *m_scroll = nullptr;
    QLabel *m_progress = nullptr;
    std::vector<FlowerCollectionCard *> m_cards;
};

} // namespace quenmoss
