#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"
#include "windows/quickcapturemodel.h"

#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

namespace quenmoss {

class AppEnvironment;
class BusyIndicator;
class QuickCaptureBackend;

// The form of the quick-capture panel: a title, a deadline, a tag, an urgency, and the
// buttons that create the task or leave. It draws its model and hands it what the user
// types and picks. One form per showing of the panel.
class QuickCaptureView : public QWidget {
    Q_OBJECT
public:
    // `presentationRequestedAt` is the clock's uptime when the user asked for the panel.
    QuickCaptureView(QuickCaptureBackend &backend, double presentationRequestedAt, QWidget *parent = nullptr);
    // Over the application environment, through a backend of the form's own.
    QuickCaptureView(AppEnvironment &environment, double presentationRequestedAt, QWidget *parent = nullptr);
    ~QuickCaptureView() override;

    QuickCaptureModel &model() const { return *m_model; }

    // Starts a save unless one is running; a second Return while saving does nothing.
    void save() { m_model->save(); }

    // The calendar the deadlines resolve in; the system's by default.
    void setTimeZone(const QTimeZone &zone) { m_model->setTimeZone(zone); }

    double presentationRequestedAt() const { return m_model->presentationRequestedAt(); }
    QString title() const { return m_model->title(); }
    QuickDeadlineOption deadlineOption() const { return m_model->deadlineOption(); }
    void setDeadlineOption(QuickDeadlineOption option) { m_model->setDeadlineOption(option); }
    Date customDate() const { return m_model->customDate(); }
    void setCustomDate(Date date) { m_model->setCustomDate(date); }
    std::optional<TaskTag> tag() const { return m_model->tag(); }
    Urgency urgency() const { return m_model->urgency(); }
    const std::optional<QString> &errorMessage() const { return m_model->errorMessage(); }
    bool isSaving() const { return m_model->isSaving(); }
    const std::optional<double> &presentationLatencyMilliseconds() const
    {
        return m_model->presentationLatencyMilliseconds();
    }

    QLineEdit *titleField() const { return m_titleField; }

signals:
    void savingChanged(bool saving);
    void errorMessageChanged();
    void presentationLatencyMeasured(double milliseconds);
    // The form's preferred height changed (the custom date row came or went).
    void preferredSizeChanged();
    // The user left the form without creating a task.
    void cancelled();
    // The task was created.
    void created();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLayout *buildHeader();
    QLayout *buildOptions();
    void addDeadlineRows(QGridLayout *options);
    QWidget *buildUrgencySegments();
    QWidget *buildErrorRow();
    QLayout *buildButtons();
    void connectModel();
    void connectInput();

    void showDeadlineOption();
    void showCustomDate();
    void showSaving(bool saving);
    void showErrorMessage();
    void showLatency(double milliseconds);
    void focusTitle();

    QuickCaptureModel *m_model = nullptr;
    bool m_measurementPending = false;
    bool m_measurementStarted = false;

    QLineEdit *m_titleField = nullptr;
    QComboBox *m_deadlinePicker = nullptr;
    QWidget *m_customRow = nullptr;
    QDateTimeEdit *m_customDatePicker = nullptr;
    QComboBox *m_tagPicker = nullptr;
    QButtonGroup *m_urgencyGroup = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    BusyIndicator *m_busyIndicator = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_latencyLabel = nullptr;
};

} // namespace quenmoss
