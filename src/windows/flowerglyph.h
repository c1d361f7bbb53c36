#pragma once

#include "garden/flowercatalog.h"

#include <QImage>
#include <QWidget>

namespace quenmoss {

// A species' emblem in the collection: a ring of capsule petals around a centre disc,
// or a grey question mark while the species has not been found.
class FlowerGlyph : public QWidget {
    Q_OBJECT
public:
    FlowerGlyph(FlowerSpeciesDefinition definition, bool discovered, QWidget *parent = nullptr);

    void setDiscovered(bool discovered);
    bool isDiscovered() const { return m_discovered; }

    // The glyph at `side` points square, `scale` pixels per point.
    QImage render(double side, double scale, const QPalette &palette) const;

    QSize sizeHint() const override { return {54, 54}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FlowerSpeciesDefinition m_definition;
    bool m_discovered = false;
};

} // namespace quenmoss
