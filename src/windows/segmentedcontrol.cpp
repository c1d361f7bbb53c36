/*
 * Builds a row of checkable push buttons that act as one exclusive choice and share a style sheet
 * that joins their borders. applySegmentedLook tags each button with its position and styles the
 * row by those tags. SegmentedControl creates the buttons, groups them and passes user clicks on
 * as activated, while setCurrentIndex moves the choice in code without that signal.
 */
#include "windows/segmentedcontrol.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace quenmoss {

void applySegmentedLook(QWidget *row, const std::vector<QPushButton *> &segments)
{
    for (size_t i = 0; i < segments.size(); ++i) {
        // With three segments the tags come out first, middle, last; a lone segment is tagged
        // only, so it gets both rounded ends and the left border.
        const char *position = segments.size() == 1 ? "only" : i == 0 ? "first" : i + 1 == segments.size() ? "last"
                                                                                                         : "middle";
        // The tags are set before the style sheet is applied to the row, so the attribute
        // selectors already match when the buttons are styled.
        segments[i]->setProperty("segment", QString::fromLatin1(position));
    }
    // Neighbours share one border: each segment draws all but its left edge, the first
    // draws that too.
    row->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FBFBFB; color: #1D1D1F; border: 1px solid #B9B9BE; border-left: none;"
        "  padding: 4px 14px; min-height: 16px; }"
        "QPushButton[segment=\"first\"], QPushButton[segment=\"only\"] { border-left: 1px solid #B9B9BE;"
        "  border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton[segment=\"last\"], QPushButton[segment=\"only\"] {"
        "  border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
        "QPushButton:hover:!checked { background: #EEEEF0; }"
        "QPushButton:pressed:!checked { background: #E2E2E6; }"
        "QPushButton:focus:!checked { color: #0A64D2; }"
        "QPushButton:checked { background: #0A64D2; color: #FFFFFF; font-weight: bold; border-color: #0A64D2; }"
        "QPushButton:disabled { color: #A1A1A6; }"
        "QPushButton:checked:disabled { background: #9DBDE6; color: #FFFFFF; border-color: #9DBDE6; }"));
}

SegmentedControl::SegmentedControl(const QStringList &titles, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles.at(i), this);
        button->setCheckable(true);
        // Keeps a segment from acting as a dialog's default button when Enter is pressed.
        button->setAutoDefault(false);
        // Choosing a segment leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button);
        m_segments.push_back(button);
    }
    m_group->setExclusive(true);
    applySegmentedLook(this, m_segments);
    // With no titles nothing is checked, and currentIndex() then returns -1.
    if (!m_segments.empty())
        m_segments.front()->setChecked(true);
    // idClicked comes from user clicks and not from setChecked, which is why setCurrentIndex does
    // not emit activated.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const { return m_group->checkedId(); }

void SegmentedControl::setCurrentIndex(int index)
{
    // Indexes out of range, -1 included, are ignored, so this call cannot leave the control with
    // nothing chosen.
    if (index >= 0 && size_t(index) < m_segments.size() && currentIndex() != index)
        m_segments[size_t(index)]->setChecked(true);
}

} // namespace quenmoss
