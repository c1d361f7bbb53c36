/*
 * Drives the running app end to end on an X server with a window manager, reading and clicking its
 * widgets through the accessibility tree and sending keys with xdotool. Each test makes a fresh
 * Home and an AppRun, then calls openSettings, which waits for the store to start, finds the main
 * window, clicks its settings button and returns the settings window. Results are read from
 * outside: the settings JSON under the config home, the autostart entry files, visible windows by
 * title, the diagnostics log and the exported file. The shared XServer and Accessibility session
 * are started once in initTestCase, before any test runs.
 */
#include "e2eaccessibility.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quenmoss::e2e;

namespace {

const QString mainTitle = QStringLiteral("Quenmoss");
const QString settingsTitle = QStringLiteral("Quenmoss设置");
// Anchored regular expression for xdotool's name search, so only the exact title matches and not a
// longer title containing it.
const QString quickCaptureTitle = QStringLiteral("^快速创建$");
const QString entryName = QStringLiteral("com.fennorth.Quenmoss.desktop");
// Status label texts the settings window shows after the toggle changes; tests wait for a label
// with exactly this name.
const QString enabledMessage = QStringLiteral("已启用登录时启动。");
const QString disabledMessage = QStringLiteral("已关闭登录时启动。");
const QString enableFailedMessage = QStringLiteral("无法启用登录时启动：自动启动文件夹无法写入。");

// Returns the X window ids xdotool prints, one per line, for visible windows whose name matches
// the pattern; blank lines are dropped, so no match gives an empty list.
QStringList visibleWindows(const XServer &server, const QString &title)
{
    const QByteArray out = server.xdotool({"search", "--onlyvisible", "--name", title});
    QStringList ids;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

} // namespace

// The settings window on the real binary: the hot-key recorder with the X grab behind it,
// launch at login as the autostart entry a desktop session reads, and the task export
// through the save panel.
class TestSettings : public QObject {
    Q_OBJECT

    XServer m_server;
    // Started against m_server in initTestCase and stopped in cleanupTestCase; each AppRun is
    // passed to its prepare before the run starts.
    Accessibility m_accessibility;

    // Starts `run`, opens the settings window from the main window's header and returns it.
    AccessibleNode openSettings(AppRun &run, AccessibleNode &app, const QStringList &arguments)
    {
        // prepare gets the run before start; application() later finds the node by the started
        // process id.
        m_accessibility.prepare(run);
        // The store_started diagnostic gates the rest. Any failed step returns a null node, which
        // callers report with the accessibility error and the app's stderr.
        if (!run.start(arguments) || !run.waitForDiagnostic("INFO store store_started"))
            return {};
        // app is an out parameter because callers need the application node too, e.g. to find the
        // save panel, which lies outside the settings window.
        app = m_accessibility.application(run.processId());
        if (app.isNull())
            return {};
        AccessibleNode main;
        // Polls up to 20 seconds; the assignment inside the lambda keeps the last window found in
        // main.
        if (!waitUntil([&] { return !(main = m_accessibility.window(app, mainTitle)).isNull(); }, 20000))
            return {};
        const AccessibleNode button = m_accessibility.waitFor(main, QStringLiteral("设置"), "push button");
        if (button.isNull() || !m_accessibility.click(m_server, button))
            return {};
        AccessibleNode settings;
        // This wait's result is not checked; on timeout settings stays null and the caller's
        // QVERIFY reports it.
        waitUntil([&] { return !(settings = m_accessibility.window(app, settingsTitle)).isNull(); }, 20000);
        return settings;
    }

private slots:
    // A single X server with a window manager and one accessibility session serve every test; if
    // either fails to start, the case stops here.
    void initTestCase()
    {
        XServer::Options options;
        options.windowManager = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
        QVERIFY2(m_accessibility.start(m_server), qPrintable(m_accessibility.error()));
    }

    void cleanupTestCase() { m_accessibility.stop(); }

    void recordedHotKeyOpensQuickCapture()
    {
        Home home;
        AppRun run(m_server, home);
        AccessibleNode app;
        const AccessibleNode settings = openSettings(run, app, {"--ui-testing"});
        QVERIFY2(!settings.isNull(), qPrintable(m_accessibility.error() + run.standardError()));

        // The field's accessible name carries the label and the current combination together, so
        // it is found by prefix and then compared whole.
        const AccessibleNode field = m_accessibility.findByPrefix(settings, QStringLiteral("全局快捷键："));
        QVERIFY2(!field.isNull(), qPrintable(m_accessibility.dump(settings)));
        // Alt+T is the combination a fresh home starts with.
        QCOMPARE(m_accessibility.name(field), QStringLiteral("全局快捷键：Alt+T"));
        // The click puts the field into recording, shown by the prompt in its name; the test waits
        // for that prompt before sending keys so the press lands while recording.
        QVERIFY2(m_accessibility.click(m_server, field), qPrintable(m_accessibility.error()));
        QVERIFY2(waitUntil([&] { return m_accessibility.name(field) == QStringLiteral("全局快捷键：请按下组合键…"); },
                           20000),
                 qPrintable(m_accessibility.name(field)));
        m_server.xdotool({"key", "ctrl+shift+k"});
        QVERIFY2(waitUntil([&] { return m_accessibility.name(field) == QStringLiteral("全局快捷键：Ctrl+Shift+K"); },
                           20000),
                 qPrintable(m_accessibility.name(field)));

        // Stored as the JSON text of the combination: K (40) with Control (4096) and Shift (512).
        const QString settingsFile = QDir(home.configHome()).filePath("com.fennorth.Quenmoss/settings.json");
        QJsonObject stored;
        // The setting holds the combination as JSON text inside the JSON file, so it is parsed
        // twice; a missing file, key or bad text yields an empty object, so the wait retries until
        // the recorder has written it.
        QVERIFY(waitUntil(
            [&] {
                const QJsonValue value =
                    QJsonDocument::fromJson(readFile(settingsFile)).object().value("globalHotKey.quickCapture");
                stored = QJsonDocument::fromJson(value.toString().toUtf8()).object();
                return !stored.isEmpty();
            },
            20000));
        QCOMPARE(stored.value("carbonKeyCode").toInt(), 40);
        QCOMPARE(stored.value("carbonModifiers").toInt(), 4096 + 512);

        // The old combination is let go: Alt+T opens nothing now.
        m_server.xdotool({"key", "alt+t"});
        // Absence can't be polled for, so a fixed 1.5 seconds is given for a stray panel to appear
        // before checking that none did.
        QTest::qWait(1500);
        QVERIFY(visibleWindows(m_server, quickCaptureTitle).isEmpty());
        QVERIFY(!home.hasDiagnostic("INFO window quick_capture_presented"));

        m_server.screenshot("settings-recorded");

        // The new one works at once, from wherever the focus is.
        m_server.xdotool({"key", "ctrl+shift+k"});
        // Exactly one visible match is required, so a duplicate panel also fails.
        QVERIFY2(waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).size() == 1; }, 20000),
                 run.standardError().constData());
        QVERIFY(run.waitForDiagnostic("INFO window quick_capture_presented"));
        QVERIFY(run.isRunning());
        // The first run is stopped before the second launch uses the same home.
        run.terminate();

        // The next launch grabs the recorded combination, not the default again.
        AppRun later(m_server, home);
        QVERIFY(later.start({"--ui-testing"}));
        QVERIFY2(later.waitForDiagnostic("INFO app application_shell_started"), later.standardError().constData());
        // Diagnostics accumulate across runs sharing this home, so the count is taken now and the
        // check below expects exactly one more presentation from this launch.
        const int presented = int(home.diagnostics().count("INFO window quick_capture_presented"));
        QVERIFY(waitUntil([&] { return !visibleWindows(m_server, QStringLiteral("^Quenmoss$")).isEmpty(); }, 20000));
        // The grab can still be settling on start; repeat the press until the panel shows.
        bool shown = false;
        // Up to 10 presses with 2 seconds each, about 20 seconds in all; the loop ends at the
        // first press that shows the panel, so only one presentation is added.
        for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
            m_server.xdotool({"key", "ctrl+shift+k"});
            shown = waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).size() == 1; }, 2000);
        }
        QVERIFY2(shown, later.standardError().constData());
        QVERIFY(later.waitForDiagnostic("INFO window quick_capture_presented"));
        QCOMPARE(home.diagnostics().count("INFO window quick_capture_presented"), presented + 1);
        const QString storedLater =
            QJsonDocument::fromJson(readFile(settingsFile)).object().value("globalHotKey.quickCapture").toString();
        // The relaunch must not rewrite the setting: the stored object still equals the recorded
        // one.
        QCOMPARE(QJsonDocument::fromJson(storedLater.toUtf8()).object(), stored);
        later.terminate();
    }

    void launchAtLoginWritesTheAutostartEntry_data()
    {
        // Each row says whether a system-wide autostart entry exists before launch.
        QTest::addColumn<bool>("systemEntry");
        QTest::newRow("only the user's folder") << false;
        // A system-wide entry is switched off by a hiding entry of the user's own.
        QTest::newRow("system entry") << true;
    }
    void launchAtLoginWritesTheAutostartEntry()
    {
        QFETCH(bool, systemEntry);
        Home home;
        // This folder under the test home is passed as XDG_CONFIG_DIRS, so it stands as the only
        // system config directory the app sees.
        const QString systemConfig = QDir(home.root()).filePath("xdg");
        QDir().mkpath(systemConfig);
        if (systemEntry) {
            // A minimal Desktop Entry with the same file name as the app's own; with it present
            // the toggle starts on.
            QVERIFY(writeFile(QDir(systemConfig).filePath("autostart/" + entryName),
                              "[Desktop Entry]\nType=Application\nName=Quenmoss\nExec=quenmoss\n"));
        }
        AppRun run(m_server, home);
        run.setEnvironment("XDG_CONFIG_DIRS", systemConfig);
        AccessibleNode app;
        const AccessibleNode settings = openSettings(run, app, {"--ui-testing"});
        QVERIFY2(!settings.isNull(), qPrintable(m_accessibility.error() + run.standardError()));
        const AccessibleNode toggle = m_accessibility.waitFor(settings, QStringLiteral("登录时启动"), "check box");
        QVERIFY2(!toggle.isNull(), qPrintable(m_accessibility.dump(settings)));
        // The status is read off the main thread; the system entry shows as on.
        if (systemEntry)
            QVERIFY(waitUntil([&] { return m_accessibility.isChecked(toggle); }, 20000));
        else
            QVERIFY(!m_accessibility.isChecked(toggle));

        // The user entry uses the same file name as the system one, which is what lets it shadow
        // the system entry under the XDG autostart rules.
        const QString userEntry = QDir(home.configHome()).filePath("autostart/" + entryName);
        // The Exec line is compared against the quoted canonical path of the binary, so a
        // symlinked test path still matches.
        const QString binary = QFileInfo(binaryPath()).canonicalFilePath();
        const auto entryLines = [&] { return QString::fromUtf8(readFile(userEntry)).split(QLatin1Char('\n')); };
        // On means the enabled label appears, the box is checked, and the user entry runs this
        // binary and carries neither key a session reads as disabled.
        const auto expectOn = [&] {
            QVERIFY2(waitUntil([&] { return !m_accessibility.find(settings, enabledMessage, "label").isNull(); }, 20000),
                     qPrintable(m_accessibility.dump(settings)));
            QVERIFY(m_accessibility.isChecked(toggle));
            const QStringList lines = entryLines();
            QVERIFY2(lines.contains(QStringLiteral("Exec=\"%1\"").arg(binary)), qPrintable(lines.join('\n')));
            QVERIFY(lines.contains(QStringLiteral("Type=Application")));
            QVERIFY(!lines.contains(QStringLiteral("Hidden=true")));
            QVERIFY(!lines.contains(QStringLiteral("X-GNOME-Autostart-enabled=false")));
        };
        // Off differs by row: with a system entry the user file must stay and hide it; without one
        // the user file must be gone.
        const auto expectOff = [&] {
            QVERIFY2(waitUntil([&] { return !m_accessibility.find(settings, disabledMessage, "label").isNull(); }, 20000),
                     qPrintable(m_accessibility.dump(settings)));
            QVERIFY(!m_accessibility.isChecked(toggle));
            if (systemEntry)
                QVERIFY2(entryLines().contains(QStringLiteral("Hidden=true")), readFile(userEntry).constData());
            else
                QVERIFY(!QFileInfo::exists(userEntry));
        };

        // The first click flips the state read at start: off to on in the plain row, on to off
        // when the system entry exists.
        QVERIFY2(m_accessibility.click(m_server, toggle), qPrintable(m_accessibility.error()));
        if (systemEntry)
            expectOff();
        else
            expectOn();
        // QVERIFY inside a lambda returns only from the lambda, so failures there are checked here
        // to stop the test.
        if (QTest::currentTestFailed())
            return;
        // The second click reverses the first, so each row passes through both states.
        QVERIFY2(m_accessibility.click(m_server, toggle), qPrintable(m_accessibility.error()));
        if (systemEntry)
            expectOn();
        else
            expectOff();
        if (QTest::currentTestFailed())
            return;
        // Toggling must not end the process.
        QVERIFY(run.isRunning());
        run.terminate();
    }

    void failedLaunchAtLoginShowsTheError()
    {
        Home home;
        // A file where the autostart folder belongs: nothing can be written there.
        QVERIFY(writeFile(QDir(home.configHome()).filePath("autostart"), "not a folder"));
        AppRun run(m_server, home);
        // Nothing is written to this folder by the test, so no system entry is present and the
        // toggle starts off.
        run.setEnvironment("XDG_CONFIG_DIRS", QDir(home.root()).filePath("xdg"));
        AccessibleNode app;
        const AccessibleNode settings = openSettings(run, app, {"--ui-testing"});
        QVERIFY2(!settings.isNull(), qPrintable(m_accessibility.error() + run.standardError()));
        const AccessibleNode toggle = m_accessibility.waitFor(settings, QStringLiteral("登录时启动"), "check box");
        QVERIFY(!toggle.isNull());
        QVERIFY2(m_accessibility.click(m_server, toggle), qPrintable(m_accessibility.error()));
        // The error stays, not overwritten by a success message, and the toggle is off again.
        QVERIFY2(waitUntil([&] { return !m_accessibility.find(settings, enableFailedMessage, "label").isNull(); },
                           20000),
                 qPrintable(m_accessibility.dump(settings)));
        // Half a second lets any later status message arrive; the error label must remain and the
        // disabled label must not appear.
        QTest::qWait(500);
        QVERIFY(!m_accessibility.find(settings, enableFailedMessage, "label").isNull());
        QVERIFY(m_accessibility.find(settings, disabledMessage, "label").isNull());
        QVERIFY(!m_accessibility.isChecked(toggle));
        // The blocking file is still a file: the app did not replace it with a folder.
        QVERIFY(QFileInfo(QDir(home.configHome()).filePath("autostart")).isFile());
        run.terminate();
    }

    void exportTasksToAChosenPath()
    {
        Home home;
        // Seeds a temporary store named e2e-export with one task; the matching --ui-testing-store
        // argument makes the app load it.
        QVERIFY(writeFile(QDir(home.temporaryStore("e2e-export")).filePath("tasks.json"), storeWithOneTask));
        const QString folder = QDir(home.root()).filePath("exports");
        QVERIFY(QDir().mkpath(folder));
        // The target name contains a space, which the typed path and the status label must carry
        // through.
        const QString target = QDir(folder).filePath("my tasks.json");

        AppRun run(m_server, home);
        AccessibleNode app;
        const AccessibleNode settings = openSettings(run, app, {"--ui-testing", "--ui-testing-store=e2e-export"});
        QVERIFY2(!settings.isNull(), qPrintable(m_accessibility.error() + run.standardError()));
        // The lists are loaded once the count shows the task.
        QVERIFY(run.waitForDiagnostic("INFO store store_started outcome=loaded"));

        // Opens the save panel and either cancels it with Escape for an empty path or types the
        // path over the suggested name and confirms with Return; any failed or timed-out step
        // returns false.
        const auto chooseInSavePanel = [&](const QString &path) -> bool {
            const AccessibleNode exportButton =
                m_accessibility.waitFor(settings, QStringLiteral("导出任务 JSON"), "push button");
            if (exportButton.isNull() || !m_accessibility.click(m_server, exportButton))
                return false;
            // The save panel's file-name field offers the suggested name.
            AccessibleNode nameField;
            const bool shown = waitUntil(
                [&] {
                    // The panel is searched from the application node, not the settings window,
                    // and is recognised by a text field holding the suggested file name.
                    for (const AccessibleNode &field : m_accessibility.findAll(app, {}, "text"))
                        if (m_accessibility.text(field) == QStringLiteral("Quenmoss-tasks.json")) {
                            nameField = field;
                            return true;
                        }
                    return false;
                },
                20000);
            if (!shown) {
                qWarning("%s", qPrintable(m_accessibility.dump(app)));
                return false;
            }
            m_server.screenshot(path.isEmpty() ? "settings-save-panel-cancel" : "settings-save-panel");
            if (path.isEmpty()) {
                m_server.xdotool({"key", "Escape"});
                return true;
            }
            if (!m_accessibility.click(m_server, nameField))
                return false;
            // Select-all first, so the typed path replaces the suggested name rather than being
            // appended; the field is then polled until it holds exactly the path before Return.
            m_server.xdotool({"key", "ctrl+a"});
            m_server.xdotool({"type", "--delay", "15", path});
            if (!waitUntil([&] { return m_accessibility.text(nameField) == path; }, 20000)) {
                qWarning("file name field holds %s", qPrintable(m_accessibility.text(nameField)));
                return false;
            }
            m_server.xdotool({"key", "Return"});
            return true;
        };

        QVERIFY(chooseInSavePanel(target));
        // The label shows only the file name, not the folder.
        const QString exported = QStringLiteral("已导出：my tasks.json");
        QVERIFY2(waitUntil([&] { return !m_accessibility.find(settings, exported, "label").isNull(); }, 20000),
                 qPrintable(m_accessibility.dump(settings)));
        const QByteArray bytes = readFile(target);
        const QJsonObject envelope = QJsonDocument::fromJson(bytes).object();
        QVERIFY2(!envelope.isEmpty(), bytes.constData());
        // The export is an envelope with schemaVersion 1; tasksIn reads its task list, which must
        // be exactly the seeded task, field for field.
        QCOMPARE(envelope.value("schemaVersion").toInt(), 1);
        const std::optional<QList<QJsonObject>> tasks = tasksIn(target);
        QVERIFY(tasks);
        QCOMPARE(tasks->size(), 1);
        const QJsonObject expected = QJsonDocument::fromJson(storeWithOneTask).object().value("tasks").toArray().first().toObject();
        QCOMPARE(tasks->first(), expected);

        // Cancelling the next save panel keeps the last result and the file.
        QVERIFY(chooseInSavePanel({}));
        // The panel counts as closed once no text field holds the suggested name.
        QVERIFY(waitUntil(
            [&] {
                for (const AccessibleNode &field : m_accessibility.findAll(app, {}, "text"))
                    if (m_accessibility.text(field) == QStringLiteral("Quenmoss-tasks.json"))
                        return false;
                return true;
            },
            20000));
        // After half a second the earlier status label and the file's bytes must both be
        // unchanged.
        QTest::qWait(500);
        QVERIFY(!m_accessibility.find(settings, exported, "label").isNull());
        QCOMPARE(readFile(target), bytes);
        QVERIFY(run.isRunning());
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
