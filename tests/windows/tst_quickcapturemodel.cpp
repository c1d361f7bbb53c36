/*
 * Tests QuickCaptureModel, the quick-capture form, against a fake backend whose clock, uptime,
 * launch switches and create outcome the test controls. Deadline choices are checked through
 * resolveDeadline directly. save() is then followed through the backend: success records the
 * CreateTaskInput and emits created, while failure keeps the input, sets an error message and asks
 * for focus on the title. The fake's CallGate can hold a create in flight, which the tests use to
 * check that only one save runs at a time and that a model destroyed mid-save is left untouched
 * when the create finishes.
 */
#include "callgate.h"
#include "windows/quickcapturebackend.h"
#include "windows/quickcapturemodel.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quenmoss;

namespace {

// 2025-06-15 09:00:00 UTC, so tonight is still ahead.
constexpr Date morning{1'749'978'000.0};

// A backend on a clock the test sets; a create can be held until the test releases it,
// or failed with a given description.
class FakeQuickCaptureBackend : public QuickCaptureBackend, public testing::CallGate {
public:
    // Settings the test changes before or after building a model; the overrides below just return
    // them.
    Date clock = morning;
    // An empty optional stands for an uptime that cannot be read, as in the application-gone row.
    std::optional<double> clockUptime = 100.0;
    bool latencySwitch = false;
    bool defaultDeadlineSwitch = false;
    // A non-empty failWith makes createTask throw that text after the gate; created holds only the
    // inputs that got through.
    std::string failWith;
    std::vector<CreateTaskInput> created;

    Date now() const override { return clock; }
    std::optional<double> uptime() const override { return clockUptime; }
    bool showsPresentationLatency() const override { return latencySwitch; }
    bool startsWithDefaultDeadline() const override { return defaultDeadlineSwitch; }

    // Waits at the CallGate first, so with hold set the create stays pending until release(); the
    // exception thrown here becomes the model's error message.
    QCoro::Task<void> createTask(CreateTaskInput input) override
    {
        co_await gate();
        if (!failWith.empty())
            throw std::runtime_error(failWith);
        created.push_back(std::move(input));
    }
};

struct Form {
    // Declaration order matters: the backend comes before the model because the model is built on
    // it, and the model comes before the spies because they attach to model.get().
    FakeQuickCaptureBackend backend;
    std::unique_ptr<QuickCaptureModel> model;
    QSignalSpy created;
    QSignalSpy cancelled;
    QSignalSpy focusRequests;

    // The default requestedAt is 12.5 ms before the fake's uptime of 100 s.
    explicit Form(double requestedAt = 99.9875)
        : model(makeModel(backend, requestedAt)), created(model.get(), &QuickCaptureModel::created),
          cancelled(model.get(), &QuickCaptureModel::cancelled),
          focusRequests(model.get(), &QuickCaptureModel::focusTitleRequested)
    {
    }

    static std::unique_ptr<QuickCaptureModel> makeModel(FakeQuickCaptureBackend &backend, double requestedAt)
    {
        auto model = std::make_unique<QuickCaptureModel>(backend, requestedAt);
        // UTC makes tonightAt20 and tomorrowAt9 land on the hours that the expected offsets
        // assume.
        model->setTimeZone(QTimeZone::utc());
        return model;
    }
};

} // namespace

class TestQuickCaptureModel : public QObject {
    Q_OBJECT
private slots:
    void optionsResolveToDeadlines_data();
    void optionsResolveToDeadlines();
    void saveSendsTheFormOrKeepsWhyItFailed_data();
    void saveSendsTheFormOrKeepsWhyItFailed();
    void oneSaveAtATime();
    void launchSwitchesShapeTheForm_data();
    void launchSwitchesShapeTheForm();
    void customDateStaysAMinuteAhead_data();
    void customDateStaysAMinuteAhead();
    void latencyIsMeasuredFromTheRequest_data();
    void latencyIsMeasuredFromTheRequest();
    void modelGoneBeforeItsSaveEndsIsLeftAlone();
};

void TestQuickCaptureModel::optionsResolveToDeadlines_data()
{
    // secondsAhead is measured from morning; custom resolves to the custom date passed in, which
    // is 12300 s later.
    QTest::addColumn<int>("option");
    QTest::addColumn<double>("secondsAhead");
    QTest::addColumn<QString>("error");

    QTest::newRow("none") << int(QuickDeadlineOption::none) << 0.0 << QStringLiteral("请选择截止时间。");
    QTest::newRow("30 minutes") << int(QuickDeadlineOption::after30Minutes) << 1800.0 << QString();
    QTest::newRow("1 hour") << int(QuickDeadlineOption::after1Hour) << 3600.0 << QString();
    QTest::newRow("2 hours") << int(QuickDeadlineOption::after2Hours) << 7200.0 << QString();
    // Morning is 09:00 UTC, so 20:00 the same day is 11 h ahead and 09:00 the next day is 24 h
    // ahead.
    QTest::newRow("tonight") << int(QuickDeadlineOption::tonightAt20) << 11.0 * 3600 << QString();
    QTest::newRow("tomorrow") << int(QuickDeadlineOption::tomorrowAt9) << 24.0 * 3600 << QString();
    QTest::newRow("custom") << int(QuickDeadlineOption::custom) << 12300.0 << QString();
}

void TestQuickCaptureModel::optionsResolveToDeadlines()
{
    QFETCH(int, option);
    QFETCH(double, secondsAhead);
    QFETCH(QString, error);

    // resolveDeadline reports a refusal by throwing, with the user-facing text as what(); the none
    // row must reach the catch.
    try {
        const Date deadline = resolveDeadline(static_cast<QuickDeadlineOption>(option), morning,
                                              morning.adding(12300), QTimeZone::utc());
        // Reached only when nothing was thrown, so a row that expects an error fails here.
        QVERIFY2(error.isEmpty(), "expected a refusal");
        QCOMPARE(deadline.secondsSince(morning), secondsAhead);
    } catch (const std::exception &refusal) {
        QCOMPARE(QString::fromUtf8(refusal.what()), error);
    }
}

void TestQuickCaptureModel::saveSendsTheFormOrKeepsWhyItFailed_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("failWith");
    QTest::addColumn<double>("secondsAhead");
    QTest::addColumn<QString>("error");

    QTest::newRow("1 hour") << int(QuickDeadlineOption::after1Hour) << QString() << 3600.0 << QString();
    // The custom date is set to 5400 s ahead in every row, but only this row should use it.
    QTest::newRow("custom") << int(QuickDeadlineOption::custom) << QString() << 5400.0 << QString();
    QTest::newRow("no deadline chosen")
        << int(QuickDeadlineOption::none) << QString() << 0.0 << QStringLiteral("请选择截止时间。");
    // The backend's exception text reaches the user unchanged as the error message.
    QTest::newRow("refused by the application") << int(QuickDeadlineOption::after2Hours)
                                                << QStringLiteral("任务名称不能为空。") << 0.0
                                                << QStringLiteral("任务名称不能为空。");
}

void TestQuickCaptureModel::saveSendsTheFormOrKeepsWhyItFailed()
{
    QFETCH(int, option);
    QFETCH(QString, failWith);
    QFETCH(double, secondsAhead);
    QFETCH(QString, error);

    Form form;
    form.backend.failWith = failWith.toStdString();
    form.model->setTitle(QStringLiteral("浇花"));
    form.model->setDeadlineOption(static_cast<QuickDeadlineOption>(option));
    form.model->setCustomDate(morning.adding(5400));
    form.model->setTag(TaskTag::life);
    form.model->setUrgency(Urgency::high);
    QSignalSpy saving(form.model.get(), &QuickCaptureModel::savingChanged);
    // The gate is open, so every row finishes inside save(). Saving is already off again and
    // savingChanged has fired twice, even for the row refused before it reaches the backend.
    form.model->save();

    QVERIFY(!form.model->isSaving());
    QCOMPARE(saving.count(), 2);
    // On success the form sends exactly what was entered, with the deadline resolved against the
    // fake clock.
    if (error.isEmpty()) {
        QCOMPARE(form.created.count(), 1);
        QCOMPARE(form.backend.created.size(), size_t(1));
        const CreateTaskInput &sent = form.backend.created.front();
        QCOMPARE(sent, CreateTaskInput("浇花", morning.adding(secondsAhead), TaskTag::life, Urgency::high));
        QVERIFY(!form.model->errorMessage());
        QCOMPARE(form.focusRequests.count(), 0);
    } else {
        QCOMPARE(form.created.count(), 0);
        QVERIFY(form.backend.created.empty());
        QCOMPARE(form.model->errorMessage(), std::optional(error));
        // A failed save asks the view once to focus the title, so the user can correct it and try
        // again.
        QCOMPARE(form.focusRequests.count(), 1);
        // The input stays for the next try.
        QCOMPARE(form.model->title(), QStringLiteral("浇花"));
        QCOMPARE(form.model->tag(), std::optional(TaskTag::life));
    }
}

void TestQuickCaptureModel::oneSaveAtATime()
{
    Form form;
    form.model->setTitle(QStringLiteral("写周报"));
    form.model->save();
    // The first save fails locally and leaves an error message, which the next save must clear.
    QCOMPARE(form.model->errorMessage(), std::optional(QStringLiteral("请选择截止时间。")));

    // Holding the gate keeps the next create in flight, so the saving state can be observed.
    form.backend.hold = true;
    form.model->setDeadlineOption(QuickDeadlineOption::after1Hour);
    form.model->save();
    // The message goes as the new save starts.
    QVERIFY(!form.model->errorMessage());
    QVERIFY(form.model->isSaving());
    // Saves made while one is in flight are ignored; release then lets the single pending create
    // through.
    form.model->save();
    form.model->save();
    form.backend.release();
    QVERIFY(!form.model->isSaving());
    QCOMPARE(form.backend.created.size(), size_t(1));
    QCOMPARE(form.created.count(), 1);
    // The form has done its work: another save creates nothing more.
    form.model->save();
    QVERIFY(!form.model->isSaving());
    QCOMPARE(form.backend.created.size(), size_t(1));
    QCOMPARE(form.created.count(), 1);

    // Cancelling after a finished save still emits cancelled but creates nothing.
    form.model->cancel();
    QCOMPARE(form.cancelled.count(), 1);
    QCOMPARE(form.backend.created.size(), size_t(1));
}

void TestQuickCaptureModel::launchSwitchesShapeTheForm_data()
{
    QTest::addColumn<bool>("defaultDeadline");
    QTest::addColumn<bool>("latency");
    QTest::addColumn<int>("option");
    QTest::newRow("plain") << false << false << int(QuickDeadlineOption::none);
    QTest::newRow("default deadline") << true << false << int(QuickDeadlineOption::after30Minutes);
    QTest::newRow("performance") << false << true << int(QuickDeadlineOption::none);
}

void TestQuickCaptureModel::launchSwitchesShapeTheForm()
{
    QFETCH(bool, defaultDeadline);
    QFETCH(bool, latency);
    QFETCH(int, option);

    FakeQuickCaptureBackend backend;
    backend.defaultDeadlineSwitch = defaultDeadline;
    backend.latencySwitch = latency;
    // A requestedAt of 0 is enough here, as no latency is measured.
    QuickCaptureModel model(backend, 0);
    // The default-deadline switch preselects 30 minutes; without it, no deadline is chosen.
    QCOMPARE(int(model.deadlineOption()), option);
    QCOMPARE(model.showsPresentationLatency(), latency);
    QVERIFY(!model.showsCustomDate());
}

void TestQuickCaptureModel::customDateStaysAMinuteAhead_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("kept");
    // -1 marks the row that leaves the custom date untouched, so the default of 30 minutes ahead
    // is checked.
    QTest::newRow("the default") << -1.0 << 1800.0;
    QTest::newRow("later") << 7200.0 << 7200.0;
    QTest::newRow("exactly a minute") << 60.0 << 60.0;
    // Any date earlier than a minute ahead, past dates included, is raised to the 60 s minimum.
    QTest::newRow("too soon") << 10.0 << 60.0;
    QTest::newRow("in the past") << -600.0 << 60.0;
}

void TestQuickCaptureModel::customDateStaysAMinuteAhead()
{
    QFETCH(double, asked);
    QFETCH(double, kept);

    Form form;
    QCOMPARE(form.model->customDateMinimum(), morning.adding(60));
    if (asked != -1.0)
        form.model->setCustomDate(morning.adding(asked));
    QCOMPARE(form.model->customDate(), morning.adding(kept));
    // The custom date field shows only once the custom option is chosen.
    form.model->setDeadlineOption(QuickDeadlineOption::custom);
    QVERIFY(form.model->showsCustomDate());
}

void TestQuickCaptureModel::latencyIsMeasuredFromTheRequest_data()
{
    QTest::addColumn<double>("requestedAt");
    QTest::addColumn<std::optional<double>>("uptime");
    QTest::addColumn<std::optional<double>>("milliseconds");
    // Latency is uptime minus requestedAt, in milliseconds: 100 - 99.9875 = 0.0125 s = 12.5 ms.
    QTest::newRow("12.5 ms") << 99.9875 << std::optional(100.0) << std::optional(12.5);
    // A request time after the current uptime, or NaN, is reported as 0 ms rather than as a
    // negative number or not a number.
    QTest::newRow("clock went back") << 101.0 << std::optional(100.0) << std::optional(0.0);
    QTest::newRow("not a number") << qQNaN() << std::optional(100.0) << std::optional(0.0);
    // Without an uptime nothing is measured: no signal is sent and no value is stored.
    QTest::newRow("application gone") << 99.0 << std::optional<double>() << std::optional<double>();
}

void TestQuickCaptureModel::latencyIsMeasuredFromTheRequest()
{
    QFETCH(double, requestedAt);
    QFETCH(std::optional<double>, uptime);
    QFETCH(std::optional<double>, milliseconds);

    Form form(requestedAt);
    form.backend.clockUptime = uptime;
    QSignalSpy measured(form.model.get(), &QuickCaptureModel::presentationLatencyMeasured);
    form.model->measurePresentationLatency();
    QCOMPARE(measured.count(), milliseconds ? 1 : 0);
    QCOMPARE(form.model->presentationLatencyMilliseconds().has_value(), milliseconds.has_value());
    if (milliseconds)
        QVERIFY(qAbs(*form.model->presentationLatencyMilliseconds() - *milliseconds) < 1e-6);
}

void TestQuickCaptureModel::modelGoneBeforeItsSaveEndsIsLeftAlone()
{
    Form form;
    form.backend.hold = true;
    form.model->setTitle(QStringLiteral("写周报"));
    form.model->setDeadlineOption(QuickDeadlineOption::after1Hour);
    form.model->save();
    // The model is destroyed while its create is still held in the gate.
    form.model.reset();
    // The save still reaches the application; nothing of the model is touched afterwards.
    form.backend.release();
    QCOMPARE(form.backend.created.size(), size_t(1));
}

QTEST_MAIN(TestQuickCaptureModel)
#include "tst_quickcapturemodel.moc"
