#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QPushButton;

namespace quenmoss {

// Joins `segments`, the checkable buttons laid out side by side in `row`, into one control
// whose chosen segment is filled with the accent colour and its text white and bold, so
// which one is chosen shows at a glance.
void applySegmentedLook(QWidget *row, const std::vector<QPushButton *> &segments);

// A row of joined, mutually exclusive buttons; one is always chosen.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &titles, QWidget *parent = nullptr);

    int currentIndex() const;
    // Chooses a segment without emitting `activated`.
    void setCurrentIndex(int index);
    QPushButton *segment(int index) const { return m_segments.at(size_t(index)); }

signals:
    // The user chose a segment.
    void activated(int index);

private:
    QButtonGroup *m_group;
    std::vector<QPushButton *> m_segments;
};

} // namespace quenmoss
