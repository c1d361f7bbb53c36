#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

namespace quenmoss::testing {

// Opens the list of a drop-down (Alt+Down, as from the keyboard) or the calendar of a date
// picker (a click on its arrow) and gives back the popup that then takes the keys; null
// when none opened.
inline QWidget *openPopup(QWidget *picker)
{
    picker->setFocus(Qt::TabFocusReason);
    if (qobject_cast<QComboBox *>(picker)) {
        QTest::keyClick(picker, Qt::Key_Down, Qt::AltModifier);
    } else {
        auto *dates = qobject_cast<QDateTimeEdit *>(picker);
        if (!dates)
            return nullptr;
        // The arrow of a calendar picker lies where the style puts a combo box's.
        QStyleOptionComboBox option;
        option.initFrom(dates);
        option.editable = true;
        const QRect arrow =
            dates->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, dates);
        QTest::mouseClick(dates, Qt::LeftButton, Qt::NoModifier, arrow.center());
    }
    QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
    return QApplication::activePopupWidget();
}

// A key as a user's reaches an open popup: at the control in it that holds the focus.
inline void keyToPopup(QWidget *popup, Qt::Key key)
{
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, key);
}

} // namespace quenmoss::testing
