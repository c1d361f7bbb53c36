#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include <signal.h>

class QSocketNotifier;

namespace quenmoss {

// Turns the signals that ask a desktop program to end (SIGTERM at logout or from
// `systemctl --user stop` and `kill`, SIGINT, SIGHUP) into a request on the main loop,
// so the program ends as its own quit does: saves finish, the lock and the socket go.
// The handler only writes the signal's number to a pipe; the rest runs on the loop.
// One watcher at a time in a process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts back what the signals did before start().
    ~QuitSignals() override;

    // Handles SIGTERM, SIGINT and SIGHUP from now on; false (nothing changed) when the
    // pipe cannot be made or another watcher runs.
    bool start();
    bool isWatching() const { return m_notifier != nullptr; }

    // "TERM", "INT", "HUP"; the number for any other.
    static QString signalName(int number);

signals:
    // Once for each signal received, on the thread the watcher lives in.
    void received(int number);

private:
    void readPipe();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_previous;
};

} // namespace quenmoss
