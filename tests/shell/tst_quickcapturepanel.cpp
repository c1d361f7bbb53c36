/*
 * Tests QuickCapturePanel against a real window server. Repeated show and hide cycles must hand
 * keyboard focus to the form's title field soon after the server focuses the panel. warmUp must
 * create the native window while leaving the panel hidden and without a form. Each test builds its
 * own EnvironmentHarness and AppEnvironment and hands QuickCaptureView forms to the panel with
 * setForm before ordering it front. orderOut hides the panel between showings, and the QPointer
 * checks watch the forms that warmUp discards being deleted.
 */
#include "app/appenvironmentharness.h"

#include "platform/windowactivation.h"
#include "shell/quickcapturepanel.h"
#include "windows/quickcaptureview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

class TestQuickCapturePanel : public QObject {
    Q_OBJECT

private slots:
    void takesTheKeyboardWhenTheServerFocusesIt_data();
    void takesTheKeyboardWhenTheServerFocusesIt();
    void warmUpLeavesThePanelHiddenAndEmpty();
};

void TestQuickCapturePanel::takesTheKeyboardWhenTheServerFocusesIt_data()
{
    // Pause between hiding and the next showing; 0 processes pending events once instead of
    // waiting.
    QTest::addColumn<int>("pauseBeforeShowingAgainMs");
    QTest::newRow("shown again at once") << 0;
    QTest::newRow("shown again shortly after") << 50;
    QTest::newRow("shown again later") << 500;
}

// The panel must not wait for its retry to become the active window: the retry is put
// out of reach here, so only the server's focus can activate it.
void TestQuickCapturePanel::takesTheKeyboardWhenTheServerFocusesIt()
{
    QFETCH(int, pauseBeforeShowingAgainMs);
    EnvironmentHarness harness;
    AppEnvironment &environment = harness.make({QStringLiteral("quenmoss")});
    QuickCapturePanel panel;
    // Ten minutes, so the retry timer cannot fire within the test and activation can come only
    // from the server's focus.
    panel.setActivationRetryInterval(600000);

    // Three showings in a row, each with a new form, so focus must arrive on every reshow and not
    // just the first.
    for (int showing = 0; showing < 3; ++showing) {
        auto *form = new QuickCaptureView(environment, harness.time.uptime());
        panel.setForm(form);
        panel.centreOnScreen();
        panel.orderFrontAndActivate();
        // First wait for the server to give the panel input focus; the half-second limit below is
        // measured only from then.
        QTRY_VERIFY_WITH_TIMEOUT(holdsInputFocus(&panel), 5000);
        // Focused by the server: active and typing into the title within a few turns.
        QElapsedTimer sinceFocus;
        sinceFocus.start();
        QTRY_VERIFY_WITH_TIMEOUT(panel.isActiveWindow() && form->titleField()->hasFocus(), 1000);
        // On failure the message prints the measured milliseconds.
        QVERIFY2(sinceFocus.elapsed() < 500, qPrintable(QString::number(sinceFocus.elapsed())));
        panel.orderOut();
        if (pauseBeforeShowingAgainMs > 0)
            QTest::qWait(pauseBeforeShowingAgainMs);
        else
            QCoreApplication::processEvents();
    }
}

void TestQuickCapturePanel::warmUpLeavesThePanelHiddenAndEmpty()
{
    EnvironmentHarness harness;
    AppEnvironment &environment = harness.make({QStringLiteral("quenmoss")});
    QuickCapturePanel panel;
    QPointer<QuickCaptureView> sample = new QuickCaptureView(environment, harness.time.uptime());
    // Warming up a hidden panel creates its native window (WA_WState_Created) but shows nothing
    // and keeps no form attached.
    panel.warmUp(sample);
    QVERIFY(!panel.isVisible());
    QVERIFY(!panel.form());
    QVERIFY(panel.testAttribute(Qt::WA_WState_Created));
    // The sample form is deleted later, not at once, hence the polling wait.
    QTRY_VERIFY(!sample);

    // While shown, the form on screen is kept.
    auto *shown = new QuickCaptureView(environment, harness.time.uptime());
    panel.setForm(shown);
    panel.orderFrontAndActivate();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QPointer<QuickCaptureView> ignored = new QuickCaptureView(environment, harness.time.uptime());
    // Warming up while shown must not replace the form on screen; the offered form is still
    // discarded.
    panel.warmUp(ignored);
    QCOMPARE(panel.form(), shown);
    QTRY_VERIFY(!ignored);
    panel.orderOut();
}

QTEST_MAIN(TestQuickCapturePanel)
#include "tst_quickcapturepanel.moc"
