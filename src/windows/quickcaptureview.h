#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quenmoss {

class AppEnvironment;
class BusyIndicator;

// The deadline choices of the form, in the picker's order.
enum class QuickDeadlineOption { none, after30Minutes, after1Hour, after2Hours, tonightAt20, tomorrowAt9, custom };

inline constexpr std::array<QuickDeadlineOption, 7> allQuickDeadlineOptions{
    QuickDeadlineOption::none,        QuickDeadlineOption::after30Minutes, QuickDeadlineOption::after1Hour,
    QuickDeadlineOption::after2Hours, QuickDeadlineOption::tonightAt20,    QuickDeadlineOption::tomorrowAt9,
    QuickDeadlineOption::custom,
};

// "30 分钟后", "自定义…"; the option none reads "选择截止时间".
QString title(QuickDeadlineOption option);

// Thrown when no deadline was chosen.
class QuickCaptureValidationError : public std::runtime_error {
public:
    QuickCaptureValidationError();
};

// The deadline the option stands for at `now`. Throws QuickCaptureValidationError for none
// and DeadlinePresetError where the preset cannot be resolved.
Date resolveDeadline(QuickDeadlineOption option, Date now, Date customDate, const QTimeZone &zone);

// The form of the quick-capture panel: a title, a deadline, a tag, an urgency, and the
// buttons that create the task or leave. One form per showing of the panel.
class QuickCaptureView : public QWidget {
    Q_OBJECT
public:
    // `presentationRequestedAt` is the clock's uptime when the user asked for the panel.
    QuickCaptureView(AppEnvironment &environment, double presentationRequestedAt, std::function<void()> onCancel,
                     std::function<void()> onCreated, QWidget *parent = nullptr);
    ~QuickCaptureView() override;

    // Starts a save unless one is running; a second Return while saving does nothing.
    void save();

    // The calendar the deadlines resolve in; the system's by default.
    void setTimeZone(const QTimeZone &zone) { m_timeZone = zone; }

    double presentationRequestedAt() const { return m_presentationRequestedAt; }
    QString title() const;
    QuickDeadlineOption deadlineOption() const { return m_deadlineOption; }
    void setDeadlineOption(QuickDeadlineOption option);
    Date customDate() const;
    void setCustomDate(Date date);
    std::optional<TaskTag> tag() const;
    Urgency urgency() const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<double> &presentationLatencyMilliseconds() const { return m_presentationLatencyMilliseconds; }

    QLineEdit *titleField() const { return m_titleField; }

signals:
    void savingChanged(bool saving);
    void errorMessageChanged();
    void presentationLatencyMeasured(double milliseconds);
    // The form's preferred height changed (the custom date row came or went).
    void preferredSizeChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> performSave();
    void setSaving(bool saving);
    void setErrorMessage(std::optional<QString> message);
    void focusTitle();
    void measurePresentationLatency();

    QPointer<AppEnvironment> m_environment;
    double m_presentationRequestedAt;
    std::function<void()> m_onCancel;
    std::function<void()> m_onCreated;
    QuickDeadlineOption m_deadlineOption = QuickDeadlineOption::none;
    std::optional<QString> m_errorMessage;
    bool m_isSaving = false;
    std::optional<double> m_presentationLatencyMilliseconds;
    bool m_showsLatency = false;
    bool m_measurementPending = false;
    bool m_measurementStarted = false;
    QTimeZone m_timeZone = QTimeZone::systemTimeZone();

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
