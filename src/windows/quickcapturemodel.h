#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>
#include <stdexcept>

namespace quenmoss {

class QuickCaptureBackend;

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

// The quick capture form's state and actions, without widgets: the typed title, the
// deadline, tag and urgency, the save in flight and its error, and the presentation
// latency. One model per showing of the panel.
class QuickCaptureModel : public QObject {
    Q_OBJECT
public:
    // `presentationRequestedAt` is the clock's uptime when the user asked for the panel.
    QuickCaptureModel(QuickCaptureBackend &backend, double presentationRequestedAt, QObject *parent = nullptr);

    QuickCaptureBackend &backend() const { return m_backend; }
    double presentationRequestedAt() const { return m_presentationRequestedAt; }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    QuickDeadlineOption deadlineOption() const { return m_deadlineOption; }
    void setDeadlineOption(QuickDeadlineOption option);
    bool showsCustomDate() const { return m_deadlineOption == QuickDeadlineOption::custom; }
    Date customDate() const { return m_customDate; }
    // Earlier dates are raised to customDateMinimum().
    void setCustomDate(Date date);
    // A minute after the form was made.
    Date customDateMinimum() const { return m_customDateMinimum; }
    const std::optional<TaskTag> &tag() const { return m_tag; }
    void setTag(std::optional<TaskTag> tag);
    Urgency urgency() const { return m_urgency; }
    void setUrgency(Urgency urgency);
    // The calendar the deadlines resolve in; the system's by default.
    void setTimeZone(const QTimeZone &zone) { m_timeZone = zone; }

    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isSaving() const { return m_isSaving; }

    // Starts a save unless one is running; a second Return while saving does nothing.
    void save();
    void cancel();

    bool showsPresentationLatency() const;
    const std::optional<double> &presentationLatencyMilliseconds() const { return m_presentationLatencyMilliseconds; }
    // The title field holds the keyboard focus for the first time: the panel is usable.
    void measurePresentationLatency();

signals:
    void titleChanged();
    void deadlineOptionChanged();
    void customDateChanged();
    void tagChanged();
    void urgencyChanged();
    void savingChanged(bool saving);
    void errorMessageChanged();
    void presentationLatencyMeasured(double milliseconds);
    // The title field should take the keyboard focus.
    void focusTitleRequested();
    void cancelled();
    void created();

private:
    QCoro::Task<void> performSave();
    void setSaving(bool saving);
    void setErrorMessage(std::optional<QString> message);

    QuickCaptureBackend &m_backend;
    double m_presentationRequestedAt;
    QString m_title;
    QuickDeadlineOption m_deadlineOption = QuickDeadlineOption::none;
    Date m_customDate;
    Date m_customDateMinimum;
    std::optional<TaskTag> m_tag;
    Urgency m_urgency = Urgency::medium;
    QTimeZone m_timeZone = QTimeZone::systemTimeZone();
    std::optional<QString> m_errorMessage;
    bool m_isSaving = false;
    // Set once the task is created: the form is finished, and a Return that reaches it
    // while its panel hides must not create the task again.
    bool m_hasCreated = false;
    std::optional<double> m_presentationLatencyMilliseconds;
};

} // namespace quenmoss
