#pragma once

#include "garden/gardensnapshot.h"
#include "windows/flowercollectionmodel.h"

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;

namespace quenmoss {

class AppEnvironment;
class FlowerCollectionBackend;
class FlowerCollectionCard;

// The flower collection: a header that sums up what was found and one card per catalogue
// species in a grid that reflows with the width. Read-only; it draws its model, which
// follows the published garden, or whatever snapshot it is given last.
class FlowerCollectionView : public QWidget {
    Q_OBJECT
public:
    explicit FlowerCollectionView(QWidget *parent = nullptr);
    explicit FlowerCollectionView(FlowerCollectionBackend &backend, QWidget *parent = nullptr);
    // Over the application environment, through a backend of the window's own.
    explicit FlowerCollectionView(AppEnvironment &environment, QWidget *parent = nullptr);

    FlowerCollectionModel &model() const { return *m_model; }
    void setSnapshot(const GardenSnapshot &snapshot) { m_model->setSnapshot(snapshot); }
    const GardenSnapshot &snapshot() const { return m_model->snapshot(); }

    // Cards in catalogue order.
    const std::vector<FlowerCollectionCard *> &cards() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    // Takes `model` as its child.
    FlowerCollectionView(FlowerCollectionModel *model, QWidget *parent);
    void showSnapshot();

    FlowerCollectionModel *m_model = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_progress = nullptr;
    std::vector<FlowerCollectionCard *> m_cards;
};

} // namespace quenmoss
