/*
 * Builds the collection window: a scroll area holding a header with a drawn emblem, a title and a
 * progress line, and a reflowing grid with one card per catalogue species. Every public
 * constructor ends in the private one, which adopts the model and lays out the widgets once. After
 * that the view only reacts to the model's snapshotChanged, when showSnapshot updates the progress
 * line and hands each card its discovery.
 */
#include "windows/flowercollectionview.h"

#include "windows/adaptivegridlayout.h"
#include "windows/environmentflowercollectionbackend.h"
#include "windows/flowercollectioncard.h"
#include "windows/textstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

// The header's emblem: a green flower on its stem, drawn so it needs no icon theme.
QPixmap macroEmblem(double side, double scale)
{
    // The pixmap holds side × scale device pixels but paints in side-sized units through its pixel
    // ratio, so 40 points at scale 2 gives an 80-pixel image.
    QPixmap pixmap(qRound(side * scale), qRound(side * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green(52, 199, 89);
    painter.setPen(QPen(green, side * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF head(side * 0.5, side * 0.36);
    const double petal = side * 0.13;
    // Five outlined petals sit 72 degrees apart around the head. Each one is drawn from a saved
    // state, so the next starts from the unrotated painter.
    for (int i = 0; i < 5; ++i) {
        painter.save();
        painter.translate(head);
        painter.rotate(72.0 * i);
        painter.drawEllipse(QRectF(-petal * 0.75, -petal * 2.1, petal * 1.5, petal * 1.7));
        painter.restore();
    }
    painter.drawEllipse(head, petal * 0.55, petal * 0.55);
    // One path holds the stem, which runs from under the head to the bottom, and two curved leaves
    // that start at different heights; moveTo lifts the pen between them.
    QPainterPath stem(QPointF(side * 0.5, side * 0.6));
    stem.lineTo(side * 0.5, side * 0.94);
    stem.moveTo(side * 0.5, side * 0.82);
    stem.quadTo(side * 0.3, side * 0.8, side * 0.24, side * 0.66);
    stem.moveTo(side * 0.5, side * 0.86);
    stem.quadTo(side * 0.7, side * 0.84, side * 0.76, side * 0.7);
    painter.drawPath(stem);
    return pixmap;
}

} // namespace

// The default view owns a model with no backend, which shows only the snapshots given to
// setSnapshot.
FlowerCollectionView::FlowerCollectionView(QWidget *parent) : FlowerCollectionView(new FlowerCollectionModel, parent) {}

FlowerCollectionView::FlowerCollectionView(FlowerCollectionBackend &backend, QWidget *parent)
    : FlowerCollectionView(new FlowerCollectionModel(backend), parent)
{
}

// The backend is made without a parent and becomes this view's child once the model exists, so the
// view deletes it; the model holds only a pointer to it.
FlowerCollectionView::FlowerCollectionView(AppEnvironment &environment, QWidget *parent)
    : FlowerCollectionView(*new EnvironmentFlowerCollectionBackend(environment), parent)
{
    m_model->backend()->setParent(this);
}

FlowerCollectionView::FlowerCollectionView(FlowerCollectionModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    m_model->setParent(this);
    setMinimumSize(650, 540);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With the vertical bar always shown, the content width does not change when the grid grows
    // past the window height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setBackgroundRole(QPalette::Window);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *emblem = new QLabel(content);
    emblem->setPixmap(macroEmblem(40, devicePixelRatioF()));
    header->addWidget(emblem, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    auto *title = new QLabel(QStringLiteral("百花图鉴"), content);
    title->setObjectName(QStringLiteral("collection.title"));
    title->setFont(TextStyle::largeTitle());
    titles->addWidget(title);
    m_progress = new QLabel(content);
    m_progress->setObjectName(QStringLiteral("collection.progress"));
    TextStyle::makeSecondary(m_progress);
    titles->addWidget(m_progress);
    header->addLayout(titles);
    header->addStretch(1);
    stack->addLayout(header);

    auto *gridHolder = new QWidget(content);
    // Cards go in in catalogue order, and m_cards keeps that same order for showSnapshot and
    // cards().
    auto *grid = new AdaptiveGridLayout(150, 190, 14, gridHolder);
    for (const FlowerSpeciesDefinition &definition : FlowerSpeciesDefinition::catalog()) {
        auto *card = new FlowerCollectionCard(definition, gridHolder);
        grid->addWidget(card);
        m_cards.push_back(card);
    }
    stack->addWidget(gridHolder);
    stack->addStretch(1);
    m_scroll->setWidget(content);

    connect(m_model, &FlowerCollectionModel::snapshotChanged, this, &FlowerCollectionView::showSnapshot);
    // The signal fires only on later changes, so this call fills the header and cards from the
    // snapshot the model already holds.
    showSnapshot();
}

void FlowerCollectionView::showSnapshot()
{
    const QString progress = m_model->progressText();
    m_progress->setText(progress);
    m_progress->setAccessibleName(progress);
    for (FlowerCollectionCard *card : m_cards)
        card->setDiscovery(m_model->discovery(card->definition().id));
}

} // namespace quenmoss
