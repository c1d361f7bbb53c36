#pragma once

#include "garden/flowercatalog.h"
#include "garden/flowerdiscovery.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace quenmoss {

class FlowerGlyph;

// One species of the catalogue: its glyph and rarity, and once found its name, how many
// of its flowers the garden holds and the day the first one opened.
class FlowerCollectionCard : public QWidget {
    Q_OBJECT
public:
    explicit FlowerCollectionCard(FlowerSpeciesDefinition definition, QWidget *parent = nullptr);

    void setDiscovery(std::optional<FlowerDiscovery> discovery);

    const FlowerSpeciesDefinition &definition() const { return m_definition; }
    bool isDiscovered() const { return m_discovery.has_value(); }

    QString nameText() const;
    QString detailText() const;
    // The day of the first flower, in the user's locale; empty while not found.
    QString firstObtainedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    FlowerSpeciesDefinition m_definition;
    std::optional<FlowerDiscovery> m_discovery;
    FlowerGlyph *m_glyph = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_first = nullptr;
};

} // namespace quenmoss
