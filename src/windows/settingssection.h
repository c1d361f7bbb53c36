#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quenmoss {

// One titled group of the settings form: the title above a rounded panel whose rows
// carry a label on the left and a value or control on the right.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString &title, QWidget *parent = nullptr);

    QString title() const;

    // A labelled row; returns the row, the value's parent.
    QWidget *addRow(const QString &label, QWidget *value);
    // A labelled text value; returns its label for later updates.
    QLabel *addValueRow(const QString &label, const QString &objectName);
    // A row that spans the panel's width.
    void addWidget(QWidget *widget);

private:
    QLabel *m_title = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace quenmoss
