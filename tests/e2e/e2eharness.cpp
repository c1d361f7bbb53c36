/*
 * Provides the fixtures that end-to-end tests run the application under. XServer starts Xvfb on a
 * free display and, as its options ask, openbox, xcompmgr and trayer, polling each until it is
 * ready; Home makes a temporary tree of data, config and tmp folders and reads the diagnostics log
 * the application writes there; AppRun launches the binary with that tree and the display in its
 * environment and collects its output. The server, its helpers and the application are tied to the
 * test program with a parent-death signal, and waitUntil() is the shared polling loop that pumps
 * Qt events between tries.
 */
#include "e2eharness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quenmoss::e2e {

// Path of the binary under test, set at build time through the QUENMOSS_BINARY macro.
QString binaryPath() { return QStringLiteral(QUENMOSS_BINARY); }

void endWithTestProgram(QProcess &process)
{
    // The modifier runs in the child between fork and exec; from then on the kernel sends it
    // SIGTERM when its parent dies, so a test that crashes leaves no server behind. A later
    // setChildProcessModifier on the same process replaces this one.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Tries the condition, then again roughly every forty milliseconds (up to 20 ms of event
// processing plus a 20 ms sleep). On expiry it tries once more and returns that answer, so a
// condition met during the last sleep still counts. A timeout of 0 evaluates it twice; a negative
// timeout never expires.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        // Pumping events lets QProcess objects pick up new output and state changes while the
        // caller polls them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// A schema-version-1 store holding one active task whose deadline lies far in the future, for
// tests that start from existing data.
const QByteArray storeWithOneTask = R"({
    "savedAt": "2030-01-01T00:00:00Z",
    "schemaVersion": 1,
    "tasks": [
        {
            "createdAt": "2030-01-01T00:00:00Z",
            "deadline": "2099-01-01T00:00:00Z",
            "id": "0B7E1F52-3C4D-4E6F-8A9B-0C1D2E3F4A5B",
            "status": "active",
            "tag": "life",
            "title": "给阳台的蕨类浇水",
            "urgency": 2,
            "visualStartAt": "2030-01-01T00:00:00Z"
        }
    ]
})";

// Creates missing parent folders first; true only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- XServer ---

XServer::XServer() = default;

XServer::~XServer() { stop(); }

// Needs m_display, so it runs only after Xvfb has given its display; each call replaces any
// earlier window manager process.
bool XServer::startWindowManager()
{
    m_windowManager = std::make_unique<QProcess>();
    endWithTestProgram(*m_windowManager);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Tests running side by side would otherwise share one log, which each openbox truncates.
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_windowManagerHome.path());
    m_windowManager->setProcessEnvironment(environment);
    // --sm-disable keeps openbox from trying to reach a session manager.
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(10000)) {
        m_error = QStringLiteral("openbox did not start");
        return false;
    }
    // Managing once it has named its supporting window on the root.
    const bool managing = waitUntil(
        [&] {
            // A window manager that has died ends the wait at once; the state check after the wait
            // then turns it into a failure.
            if (m_windowManager->state() != QProcess::Running)
                return true;
            QProcess xprop;
            xprop.setProcessEnvironment(environment);
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            // xprop prints a "window id" line only once the root's _NET_SUPPORTING_WM_CHECK
            // property has been set.
            return xprop.readAllStandardOutput().contains("window id");
        },
        20000);
    if (managing && m_windowManager->state() == QProcess::Running)
        return true;
    // Say whether it died, how, and what it said, so a failure here can be told apart.
    const bool running = m_windowManager->state() == QProcess::Running;
    const QString how = running ? QStringLiteral("still running")
                        : m_windowManager->exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("killed by signal %1").arg(m_windowManager->exitCode())
                            : QStringLiteral("exited with %1").arg(m_windowManager->exitCode());
    // openbox writes its messages to its log rather than to its error output.
    m_error = QStringLiteral("openbox did not take over the display (%1; stderr: %2; log: %3)")
                  .arg(how, QString::fromUtf8(m_windowManager->readAllStandardError()),
                       QString::fromUtf8(readFile(m_windowManagerHome.filePath(QStringLiteral("openbox/openbox.log")))));
    return false;
}

bool XServer::start(const Options &options)
{
    m_server = std::make_unique<QProcess>();
    // Keeps standard output free of error text, since it must carry only the display number.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    endWithTestProgram(*m_server);
    // -displayfd 1: the server picks a free display and writes its number to stdout.
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(options.screen.width()).arg(options.screen.height()),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("+extension"),
                     QStringLiteral("RANDR")});
    if (!m_server->waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server->errorString();
        return false;
    }
    QByteArray number;
    const bool ready = waitUntil(
        [&] {
            number += m_server->readAllStandardOutput();
            return number.contains('\n') || m_server->state() == QProcess::NotRunning;
        },
        20000);
    // The wait can also end because Xvfb exited without printing, so the newline is checked again.
    if (!ready || !number.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(m_server->readAllStandardError());
        return false;
    }
    // Example: output "99\n" gives the display ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    // When the first attempt fails its message is printed as a warning, and the second attempt's
    // error, if any, replaces m_error.
    if (options.windowManager && !startWindowManager()) {
        // openbox has been seen, rarely and only on a loaded machine, to leave at once with
        // nothing on its error output; one fresh start is given, and the first failure is
        // still reported in the test's output.
        qWarning("%s; starting it once more", qPrintable(m_error));
        if (!startWindowManager())
            return false;
    }

    if (options.compositor) {
        m_compositor = std::make_unique<QProcess>();
        endWithTestProgram(*m_compositor);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_compositor->setProcessEnvironment(environment);
        m_compositor->start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
        if (!m_compositor->waitForStarted(10000)) {
            m_error = QStringLiteral("xcompmgr did not start");
            return false;
        }
        // Compositing once it owns the screen's compositing selection.
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
            xcb_connect(m_display.toLocal8Bit().constData(), nullptr), &xcb_disconnect);
        if (xcb_connection_has_error(connection.get())) {
            m_error = QStringLiteral("no connection to ") + m_display;
            return false;
        }
        // EWMH names the compositing-manager selection per screen; the S0 suffix is screen 0, the
        // only screen Xvfb is given.
        const QByteArray selection = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection.get(), xcb_intern_atom(connection.get(), 0, uint16_t(selection.size()), selection.constData()),
            nullptr);
        // A failed intern falls back to XCB_ATOM_NONE; XCB reply structures are malloc'd by the
        // library and released with free.
        const xcb_atom_t selectionAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const bool compositing = waitUntil(
            [&] {
                xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                    connection.get(), xcb_get_selection_owner(connection.get(), selectionAtom), nullptr);
                // The screen counts as composited only once some window owns the selection.
                const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
                std::free(owner);
                return owned;
            },
            20000);
        if (!compositing) {
            m_error = QStringLiteral("xcompmgr did not take over the screen");
            return false;
        }
    }

    if (options.trayHost) {
        m_trayHost = std::make_unique<QProcess>();
        endWithTestProgram(*m_trayHost);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_trayHost->setProcessEnvironment(environment);
        // Docks a 24-pixel-high panel at the bottom right whose width follows its icons.
        m_trayHost->start(QStringLiteral("trayer"),
                          {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                           QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                           QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false")});
        if (!m_trayHost->waitForStarted(10000)) {
            m_error = QStringLiteral("trayer did not start");
            return false;
        }
        // Ready once its windows exist (its panel maps only when an icon docks; Qt docks an
        // icon also in a tray that comes later).
        const bool docked = waitUntil(
            [&] {
                // xdotool prints one window id per line, so any non-blank output means some trayer
                // window exists.
                return !xdotool({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                            .trimmed()
                            .isEmpty();
            },
            20000);
        if (!docked) {
            m_error = QStringLiteral("trayer showed no panel");
            return false;
        }
    }
    return true;
}

void XServer::stop()
{
    // The helpers stop before the server, so their clients leave before the display does; each
    // gets SIGTERM, five seconds, then SIGKILL.
    for (auto *process : {m_trayHost.get(), m_compositor.get(), m_windowManager.get(), m_server.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    m_compositor.reset();
    m_trayHost.reset();
    m_windowManager.reset();
    m_server.reset();
}

// Runs xdotool against this display, waits up to ten seconds and returns its standard output; a
// crash reports exit code -1.
QByteArray XServer::xdotool(const QStringList &arguments, int *exitCode) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

void XServer::screenshot(const QString &name) const
{
    // Screenshots are taken only when QUENMOSS_E2E_SCREENSHOTS names a folder; otherwise this does
    // nothing.
    const QString folder = qEnvironmentVariable("QUENMOSS_E2E_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    // ImageMagick's import grabs the whole root window into name.png inside that folder.
    process.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                             QDir(folder).filePath(name + QStringLiteral(".png"))});
    process.waitForFinished(20000);
}

QStringList XServer::windowsByTitle(const QString &pattern) const
{
    // xdotool treats the pattern as a regular expression over window titles and prints matching
    // window ids one per line; blank lines are dropped.
    const QByteArray out = xdotool({QStringLiteral("search"), QStringLiteral("--name"), pattern});
    QStringList ids;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

// --- Home ---

Home::Home()
{
    // The three folders the application is given as data home, config home and temporary folder.
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("config"));
    root.mkpath(QStringLiteral("tmp"));
}

QString Home::dataHome() const { return QDir(root()).filePath(QStringLiteral("data")); }
QString Home::configHome() const { return QDir(root()).filePath(QStringLiteral("config")); }
QString Home::tmpDir() const { return QDir(root()).filePath(QStringLiteral("tmp")); }
// The application's own folder inside the data home, where its diagnostics log lives.
QString Home::dataFolder() const { return QDir(dataHome()).filePath(QStringLiteral("com.fennorth.Quenmoss")); }
QString Home::temporaryStore(const QString &name) const { return QDir(tmpDir()).filePath(name); }
QString Home::diagnosticsPath() const { return QDir(dataFolder()).filePath(QStringLiteral("Logs/diagnostics.jsonl")); }

// Reads the log as JSON lines and turns each object into "level category message"; lines that are
// not JSON objects, or are empty objects, are skipped. Example:
// {"level":"warning","category":"store","message":"x"} gives "warning store x". A missing log
// gives an empty list.
QStringList Home::diagnostics() const
{
    QFile file(diagnosticsPath());
    QStringList messages;
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.isEmpty())
            continue;
        messages << QStringLiteral("%1 %2 %3")
                        .arg(entry.value(QStringLiteral("level")).toString(),
                             entry.value(QStringLiteral("category")).toString(),
                             entry.value(QStringLiteral("message")).toString());
    }
    return messages;
}

// The prefix is matched against the formatted line, so it has to begin with the level.
bool Home::hasDiagnostic(const QString &prefix) const
{
    for (const QString &message : diagnostics())
        if (message.startsWith(prefix))
            return true;
    return false;
}

// --- AppRun ---

AppRun::AppRun(const XServer &server, const Home &home) : m_server(server), m_home(home) {}

AppRun::~AppRun()
{
    // A run still going when the object goes is killed outright rather than asked to quit.
    if (isRunning())
        kill();
}

bool AppRun::start(const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_server.display());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.configHome());
    environment.insert(QStringLiteral("TMPDIR"), m_home.tmpDir());
    // Dropping these keeps inherited values from changing how the application under test starts.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("QUENMOSS_SIMULATED_NOTCH"));
    // Extra variables are applied last, so they override any of the values above.
    for (const QString &name : m_extra.keys())
        environment.insert(name, m_extra.value(name));
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(m_home.root());
    endWithTestProgram(*m_process);
    // The group list, then the group ids, then the user ids are dropped, in that order, since a
    // process that has already given up root can no longer change its groups; any failure ends the
    // child with status 127 before the binary runs. This modifier replaces the one
    // endWithTestProgram set, so it sets the parent-death signal itself.
    if (m_user) {
        const auto [user, group] = *m_user;
        m_process->setChildProcessModifier([user, group] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0
                || ::setresuid(user, user, user) != 0)
                ::_exit(127);
            // Changing the ids cleared the parent-death signal.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
    }
    // Output buffered from an earlier run is discarded before the new one starts.
    m_stdout.clear();
    m_stderr.clear();
    m_process->start(binaryPath(), arguments);
    return m_process->waitForStarted(10000);
}

// No value when nothing was started, when the timeout passed, or when the process crashed. The
// remaining output is drained into the buffers either way, so it can still be read afterwards.
std::optional<int> AppRun::waitForExit(int timeoutMs)
{
    if (!m_process)
        return std::nullopt;
    const bool ended = waitUntil([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    standardOutput();
    standardError();
    if (!ended || m_process->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process->exitCode();
}

bool AppRun::isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

// 0 when no process was ever started.
qint64 AppRun::processId() const { return m_process ? m_process->processId() : 0; }

void AppRun::kill()
{
    if (!isRunning())
        return;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(10000);
}

void AppRun::terminate()
{
    if (!isRunning())
        return;
    // SIGTERM first, with fifteen seconds to exit before falling back to kill().
    m_process->terminate();
    if (!m_process->waitForFinished(15000))
        kill();
}

QByteArray AppRun::standardOutput()
{
    // QProcess drains its buffer on each read, so output is appended here and earlier output stays
    // available.
    if (m_process)
        m_stdout += m_process->readAllStandardOutput();
    return m_stdout;
}

QByteArray AppRun::standardError()
{
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    return m_stderr;
}

bool AppRun::waitForOutput(const QByteArray &text, int timeoutMs)
{
    // Matches anywhere in everything printed since start(), including output from before this
    // call.
    return waitUntil([&] { return standardOutput().contains(text); }, timeoutMs);
}

bool AppRun::waitForDiagnostic(const QString &prefix, int timeoutMs)
{
    // Rereads and parses the whole log on every poll.
    return waitUntil([&] { return m_home.hasDiagnostic(prefix); }, timeoutMs);
}

// No value when the file cannot be read or is not a JSON object; a missing "tasks" array gives an
// empty list, and entries that are not objects become empty objects.
std::optional<QList<QJsonObject>> tasksIn(const QString &tasksFile)
{
    QFile file(tasksFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    QList<QJsonObject> tasks;
    for (const QJsonValue &task : document.object().value(QStringLiteral("tasks")).toArray())
        tasks << task.toObject();
    return tasks;
}

} // namespace quenmoss::e2e
