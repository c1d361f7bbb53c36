#pragma once

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quenmoss {

class EditTaskModel;
class SegmentedControl;

// The sheet in which one task in progress is edited. Escape and "取消" cancel, also while a
// save runs; Return saves unless a save is already running.
class EditTaskSheet : public QDialog {
    Q_OBJECT
public:
    EditTaskSheet(EditTaskModel *model, QWidget *parent);

    EditTaskModel &model() const { return *m_model; }
    QLineEdit *titleField() const { return m_title; }
    QDateTimeEdit *deadlinePicker() const { return m_deadline; }
    QComboBox *tagPicker() const { return m_tag; }
    SegmentedControl *urgencyPicker() const { return m_urgency; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addForm(QVBoxLayout *layout);
    void addErrorRow(QVBoxLayout *layout);
    void addButtons(QVBoxLayout *layout);
    void connectModel();
    void refresh();

    EditTaskModel *m_model;
    QLineEdit *m_title;
    QDateTimeEdit *m_deadline;
    QComboBox *m_tag;
    SegmentedControl *m_urgency;
    QWidget *m_errorRow;
    QLabel *m_error;
    QProgressBar *m_spinner;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace quenmoss
