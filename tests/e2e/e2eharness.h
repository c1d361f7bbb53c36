#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

// End-to-end support: each test program starts its own X server, gives every run of
// the real quenmoss binary its own data, config and temporary folders, and reads what
// a user or a script sees: files, standard output and error, the diagnostics log, and
// windows by title.
namespace quenmoss::e2e {

// The quenmoss binary this build made.
QString binaryPath();

// Makes `process` end with this test program, also when the program aborts (a timed-out
// test function), so that no server outlives it.
void endWithTestProgram(QProcess &process);

// Polls `condition` (letting Qt events run) until it holds or `timeoutMs` passed.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Writes `bytes` to `path`, making its folder first; false when that failed.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes, or empty when it cannot be read.
QByteArray readFile(const QString &path);

// A task file holding one task in progress, due in 2099.
extern const QByteArray storeWithOneTask;

// An Xvfb of its own (display number chosen by the server), optionally with openbox
// for tests where focus or activation matters, and a compositing manager.
class XServer {
public:
    struct Options {
        QSize screen = QSize(1512, 982);
        bool windowManager = false;
        // A compositing manager drawing window shadows (xcompmgr -c), started after the
        // window manager; start() returns once it owns the screen.
        bool compositor = false;
        // trayer as the system tray (XEmbed), docked at the bottom right; needs the manager.
        bool trayHost = false;
    };
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // False (with the reason in error()) when the server or the manager did not come up.
    bool start(const Options &options);
    bool start() { return start(Options{}); }
    void stop();
    // ":N"
    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // Window ids whose title matches the regular expression (xdotool search --name).
    QStringList windowsByTitle(const QString &pattern) const;
    // Saves the whole screen as a PNG into the folder named by QUENMOSS_E2E_SCREENSHOTS,
    // when that is set (ImageMagick's import takes it), to look at what a test saw; does
    // nothing otherwise.
    void screenshot(const QString &name) const;
    // Runs xdotool with these arguments on this display; its standard output.
    QByteArray xdotool(const QStringList &arguments, int *exitCode = nullptr) const;

private:
    bool startWindowManager();

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    // openbox's own cache (its log and sessions), apart from every other test's.
    QTemporaryDir m_windowManagerHome;
    std::unique_ptr<QProcess> m_compositor;
    std::unique_ptr<QProcess> m_trayHost;
    QString m_display;
    QString m_error;
};

// A fresh user: XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR in one temporary folder.
class Home {
public:
    Home();
    QString root() const { return m_root.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString tmpDir() const;
    // "$XDG_DATA_HOME/com.fennorth.Quenmoss"
    QString dataFolder() const;
    // A folder the test switches put in TMPDIR.
    QString temporaryStore(const QString &name) const;
    QString diagnosticsPath() const;

    // The messages of the diagnostics log, oldest first, as "LEVEL category message".
    QStringList diagnostics() const;
    bool hasDiagnostic(const QString &prefix) const;

private:
    QTemporaryDir m_root;
};

// One run of quenmoss on a display, as a given home.
class AppRun {
public:
    AppRun(const XServer &server, const Home &home);
    ~AppRun();

    // Extra environment for the run (QUENMOSS_SIMULATED_NOTCH=none, ...).
    void setEnvironment(const QString &name, const QString &value) { m_extra.insert(name, value); }
    // Runs it as this user and group, with no other groups; the test must be root.
    void setUser(uid_t user, gid_t group) { m_user = std::make_pair(user, group); }
    bool start(const QStringList &arguments = {});
    // Waits for the process to end; its exit status, or none on timeout or a crash.
    std::optional<int> waitForExit(int timeoutMs = 20000);
    bool isRunning() const;
    qint64 processId() const;
    // Ends it at once, as the machine would lose it.
    void kill();
    // Asks it to quit (SIGTERM) and waits.
    void terminate();

    QByteArray standardOutput();
    QByteArray standardError();
    // Waits until standard output holds `text`.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 20000);
    // Waits until the diagnostics log has a message starting with `prefix`.
    bool waitForDiagnostic(const QString &prefix, int timeoutMs = 20000);

private:
    const XServer &m_server;
    const Home &m_home;
    QProcessEnvironment m_extra;
    std::optional<std::pair<uid_t, gid_t>> m_user;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

// The tasks of a tasks file ("tasks" of the envelope); none when it cannot be read.
std::optional<QList<QJsonObject>> tasksIn(const QString &tasksFile);

} // namespace quenmoss::e2e
