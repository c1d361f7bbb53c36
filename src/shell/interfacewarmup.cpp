/*
 * Pays the first-use cost of fonts and control styling up front by drawing into throwaway images.
 * It first paints the sample string in each font the windows use onto a transparent 1200×60
 * canvas. It then builds a scroll area holding one of each common control, sizes it to 600×400 and
 * renders it into a second image. Nothing is shown or kept: the images and widgets are all
 * destroyed on return.
 */
#include "shell/interfacewarmup.h"

#include "windows/taskwindowstyle.h"
#include "windows/textstyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <vector>

namespace quenmoss {

namespace {

// Han, Latin, digits and the punctuation the windows show, so shaping and glyphs of each
// script are loaded.
const QString sample = QStringLiteral("快速创建要完成什么截止时间标签重要程度取消创建任务进行中已完成废墟 Quenmoss 0123456789 :·…，。？");

// Starts from the application font, so its family list is kept and only the size and weight
// change.
QFont scaled(qreal points, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

void InterfaceWarmUp::warmFontsAndStyle()
{
    const std::vector<QFont> fonts{
        QApplication::font(),  scaled(10),          scaled(11),           scaled(13, true),     scaled(14),
        scaled(15),            scaled(17, true),    scaled(24, true),     scaled(26, true),     TextStyle::largeTitle(),
        TextStyle::title(),    TextStyle::headline(), TextStyle::body(),  TextStyle::caption(), TextStyle::captionBold(),
        TextStyle::caption2(), TaskWindowStyle::headline(QApplication::font()),
        TaskWindowStyle::caption(QApplication::font()), TaskWindowStyle::callout(QApplication::font()),
        QFontDatabase::systemFont(QFontDatabase::FixedFont),
    };
    // Images are sized in device pixels and tagged with the ratio, so glyphs are rasterised at the
    // screen's real resolution. At ratio 2 the canvas is 2400×120.
    const qreal ratio = qApp->devicePixelRatio();
    QImage canvas(QSize(1200, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so it ends its painting on the canvas before the
        // controls are built.
        QPainter painter(&canvas);
        for (const QFont &font : fonts) {
            painter.setFont(font);
            painter.drawText(QPointF(0, 40), sample);
        }
    }

    // One of each common control, polished, laid out and painted off screen.
    QScrollArea area;
    // The content and its controls are parented through the layout and then through the scroll
    // area. The stack-allocated area therefore deletes them all on return.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(new QLabel(sample));
    column->addWidget(new QPushButton(QStringLiteral("创建任务")));
    auto *field = new QLineEdit;
    field->setPlaceholderText(sample);
    column->addWidget(field);
    auto *picker = new QComboBox;
    picker->addItem(sample);
    column->addWidget(picker);
    column->addWidget(new QCheckBox(sample));
    column->addWidget(new QRadioButton(sample));
    // The style draws a group box's frame from an image, the first of which loads the image
    // readers.
    column->addWidget(new QGroupBox(sample));
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(600, 400);
    QImage controls(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    controls.setDevicePixelRatio(ratio);
    controls.fill(Qt::transparent);
    // Rendering polishes and lays out the hidden widgets without ever mapping a window.
    area.render(&controls);
}

} // namespace quenmoss
