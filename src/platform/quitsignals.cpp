/*
 * Moves termination signals onto the Qt event loop through a pipe. start() makes the pipe and
 * publishes its write end in an atomic the handler reads. It then watches the read end with a
 * socket notifier and installs the handler, keeping the earlier dispositions. readPipe() drains
 * the bytes into received(). The destructor restores the old handlers before clearing the atomic
 * and closing the ends.
 */
#include "platform/quitsignals.h"

#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quenmoss {

namespace {

constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes; -1 while no watcher runs.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

// Async-signal-safe: one write(2), errno left as it was.
void onSignal(int number)
{
    const int savedErrno = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // One byte holds each watched number; SIGTERM, 15 on Linux, is written as byte 15.
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a request to end; one more adds nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent) {}

QuitSignals::~QuitSignals()
{
    for (const auto &[number, previous] : m_previous)
        ::sigaction(number, &previous, nullptr);
    if (m_writeEnd >= 0) {
        writeEnd.store(-1);
        ::close(m_writeEnd);
    }
    m_notifier.reset();
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

bool QuitSignals::start()
{
    // The global write end also catches a watcher started by another object in the process.
    if (isWatching() || writeEnd.load() >= 0)
        return false;
    int ends[2];
    // O_NONBLOCK keeps a full pipe from blocking the handler and lets readPipe() stop at an empty
    // pipe instead of waiting.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    writeEnd.store(m_writeEnd);
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    // The program's own blocking calls (file writes on the stores' threads) carry on.
    action.sa_flags = SA_RESTART;
    for (const int number : watchedSignals) {
        struct sigaction previous {};
        // A signal whose handler cannot be set is skipped and is not restored later.
        if (::sigaction(number, &action, &previous) == 0)
            m_previous.emplace_back(number, previous);
    }
    return true;
}

void QuitSignals::readPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, numbers, sizeof numbers);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}

QString QuitSignals::signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("TERM");
    case SIGINT:
        return QStringLiteral("INT");
    case SIGHUP:
        return QStringLiteral("HUP");
    default:
        return QString::number(number);
    }
}

} // namespace quenmoss
