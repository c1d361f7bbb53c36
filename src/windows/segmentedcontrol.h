#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QPushButton;

namespace quenmoss {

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
