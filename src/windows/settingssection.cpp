/*
 * Builds one group of the settings form: a headline label above a rounded, outlined panel whose
 * vertical layout takes the rows. addRow moves a value into a row that puts the label on the left
 * and pushes the value to the right. addValueRow makes a selectable secondary label for that
 * place, and addWidget lays a widget across the whole panel.
 */
#include "windows/settingssection.h"

#include "windows/textstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

// The rounded panel behind a section's rows.
class SectionPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so the one-pixel outline falls on pixel centres and is not clipped
        // at the widget's edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(TextStyle::quaternary(palette()), 1));
        painter.drawPath(shape);
    }
};

} // namespace

SettingsSection::SettingsSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_title = new QLabel(title, this);
    m_title->setFont(TextStyle::headline());
    m_title->setContentsMargins(4, 0, 0, 0);
    column->addWidget(m_title);

    m_panel = new SectionPanel(this);
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setSpacing(10);
    column->addWidget(m_panel);
    setAccessibleName(title);
}

QString SettingsSection::title() const { return m_title->text(); }

QWidget *SettingsSection::addRow(const QString &label, QWidget *value)
{
    auto *row = new QWidget(m_panel);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(label, row);
    line->addWidget(name);
    line->addStretch(1);
    // Values may be created without a parent or under the panel; either way the row becomes their
    // parent here.
    value->setParent(row);
    line->addWidget(value);
    // The value is the label's buddy, so the label's mnemonic moves the focus to the value.
    name->setBuddy(value);
    m_rows->addWidget(row);
    return row;
}

QLabel *SettingsSection::addValueRow(const QString &label, const QString &objectName)
{
    // Its parent becomes the row inside addRow, which callers reach through parentWidget().
    auto *value = new QLabel(m_panel);
    value->setObjectName(objectName);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::makeSecondary(value);
    addRow(label, value);
    return value;
}

void SettingsSection::addWidget(QWidget *widget)
{
    widget->setParent(m_panel);
    m_rows->addWidget(widget);
}

} // namespace quenmoss
