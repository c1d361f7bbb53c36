/*
 * Keeps the quick capture form's state and turns it into a created task through the backend. The
 * constructor reads the backend clock once to place the custom date and its floor. save() refuses
 * a second run while one is in flight or after success, then starts performSave, a coroutine that
 * resolves the chosen deadline at that moment, awaits createTask, and reports the result as
 * created() or as an error message plus a focus request. Presentation latency is the backend's
 * uptime minus the uptime passed in at construction.
 */
#include "windows/quickcapturemodel.h"

#include "tasks/deadlinepreset.h"
#include "windows/quickcapturebackend.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace quenmoss {

namespace {

// The custom date starts 1800 s (30 minutes) after the form is made, and its floor sits 60 s
// after.
constexpr double customDateLeadSeconds = 1800;
constexpr double customDateMinimumLeadSeconds = 60;

// Yields the UTF-8 what() of a std::exception, and the generic sentence for anything else that was
// thrown.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QStringLiteral("无法创建任务。");
}

} // namespace

// Labels follow the enum; the trailing return only serves a value outside it.
QString title(QuickDeadlineOption option)
{
    switch (option) {
    case QuickDeadlineOption::none:
        return QStringLiteral("选择截止时间");
    case QuickDeadlineOption::after30Minutes:
        return QStringLiteral("30 分钟后");
    case QuickDeadlineOption::after1Hour:
        return QStringLiteral("1 小时后");
    case QuickDeadlineOption::after2Hours:
        return QStringLiteral("2 小时后");
    case QuickDeadlineOption::tonightAt20:
        return QStringLiteral("今晚 20:00");
    case QuickDeadlineOption::tomorrowAt9:
        return QStringLiteral("明天 09:00");
    case QuickDeadlineOption::custom:
        return QStringLiteral("自定义…");
    }
    return {};
}

QuickCaptureValidationError::QuickCaptureValidationError() : std::runtime_error("请选择截止时间。") {}

// Each preset resolves against the `now` passed in, so callers decide which instant relative
// presets count from; the final throw covers a value outside the enum.
Date resolveDeadline(QuickDeadlineOption option, Date now, Date customDate, const QTimeZone &zone)
{
    switch (option) {
    case QuickDeadlineOption::none:
        throw QuickCaptureValidationError();
    case QuickDeadlineOption::after30Minutes:
        return DeadlinePreset::resolve(DeadlinePreset::after30Minutes(), now, zone);
    case QuickDeadlineOption::after1Hour:
        return DeadlinePreset::resolve(DeadlinePreset::after1Hour(), now, zone);
    case QuickDeadlineOption::after2Hours:
        return DeadlinePreset::resolve(DeadlinePreset::after2Hours(), now, zone);
    case QuickDeadlineOption::tonightAt20:
        return DeadlinePreset::resolve(DeadlinePreset::tonightAt20(), now, zone);
    case QuickDeadlineOption::tomorrowAt9:
        return DeadlinePreset::resolve(DeadlinePreset::tomorrowAt9(), now, zone);
    case QuickDeadlineOption::custom:
        return DeadlinePreset::resolve(DeadlinePreset::custom(customDate), now, zone);
    }
    throw QuickCaptureValidationError();
}

QuickCaptureModel::QuickCaptureModel(QuickCaptureBackend &backend, double presentationRequestedAt, QObject *parent)
    : QObject(parent), m_backend(backend), m_presentationRequestedAt(presentationRequestedAt)
{
    // Both dates come from one reading, so the default sits 29 minutes above the floor: now = 1000
    // s gives a custom date of 2800 s and a minimum of 1060 s.
    const Date now = backend.now();
    m_customDate = now.adding(customDateLeadSeconds);
    m_customDateMinimum = now.adding(customDateMinimumLeadSeconds);
    // Set without a signal, since nothing can be connected to the model yet.
    if (backend.startsWithDefaultDeadline())
        m_deadlineOption = QuickDeadlineOption::after30Minutes;
}

void QuickCaptureModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void QuickCaptureModel::setDeadlineOption(QuickDeadlineOption option)
{
    if (m_deadlineOption == option)
        return;
    m_deadlineOption = option;
    emit deadlineOptionChanged();
}

void QuickCaptureModel::setCustomDate(Date date)
{
    // Clamps before comparing: with a floor of 1060 s, a request for 900 s stores 1060 s, and
    // emits nothing if 1060 s was already stored.
    if (date < m_customDateMinimum)
        date = m_customDateMinimum;
    if (m_customDate == date)
        return;
    m_customDate = date;
    emit customDateChanged();
}

void QuickCaptureModel::setTag(std::optional<TaskTag> tag)
{
    if (m_tag == tag)
        return;
    m_tag = tag;
    emit tagChanged();
}

void QuickCaptureModel::setUrgency(Urgency urgency)
{
    if (m_urgency == urgency)
        return;
    m_urgency = urgency;
    emit urgencyChanged();
}

void QuickCaptureModel::save()
{
    // After a successful save m_hasCreated stays set, so this model never creates a second task.
    if (m_isSaving || m_hasCreated)
        return;
    // Both before anything awaits, so a second Return in the same moment is ignored.
    setErrorMessage(std::nullopt);
    setSaving(true);
    // Runs on by itself: performSave catches every failure of its own.
    (void)performSave();
}

void QuickCaptureModel::cancel()
{
    emit cancelled();
}

QCoro::Task<void> QuickCaptureModel::performSave()
{
    // The model may be destroyed while createTask is awaited; the guard is checked after resuming.
    QPointer<QuickCaptureModel> self(this);
    std::exception_ptr failure;
    try {
        // The clock is read at save time, so "30 分钟后" counts from the press of save rather than
        // from the form's creation; resolve and create failures land in the same catch.
        const Date deadline = resolveDeadline(m_deadlineOption, m_backend.now(), m_customDate, m_timeZone);
        CreateTaskInput input(m_title.toStdString(), deadline, m_tag, m_urgency);
        co_await m_backend.createTask(std::move(input));
    } catch (...) {
        failure = std::current_exception();
    }
    // The form may have gone with its panel's next showing; then its results go nowhere.
    if (!self)
        co_return;
    // Set before setSaving(false), so a save requested from a savingChanged handler is already
    // refused.
    if (!failure)
        m_hasCreated = true;
    setSaving(false);
    if (!failure) {
        emit created();
        co_return;
    }
    // Shows the reason and returns the focus to the title so the user can correct and press Return
    // again.
    setErrorMessage(describe(failure));
    emit focusTitleRequested();
}

void QuickCaptureModel::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    emit savingChanged(saving);
}

void QuickCaptureModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

bool QuickCaptureModel::showsPresentationLatency() const
{
    return m_backend.showsPresentationLatency();
}

void QuickCaptureModel::measurePresentationLatency()
{
    // With no uptime nothing is stored or emitted.
    const std::optional<double> uptime = m_backend.uptime();
    if (!uptime)
        return;
    // Uptimes are seconds: requested at 10.0 and measured at 10.25 gives 250 ms; a NaN, infinite
    // or negative difference is reported as 0.
    double milliseconds = (*uptime - m_presentationRequestedAt) * 1000.0;
    if (!std::isfinite(milliseconds) || milliseconds < 0)
        milliseconds = 0;
    m_presentationLatencyMilliseconds = milliseconds;
    emit presentationLatencyMeasured(milliseconds);
}

} // namespace quenmoss
