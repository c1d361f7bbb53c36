#include "platform/quitsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace quenmoss;

namespace {

sighandler_t dispositionOf(int number)
{
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

} // namespace

// The signals that ask a desktop program to end reach the main loop instead of ending the
// process on the spot, and only while a watcher runs.
class TestQuitSignals : public QObject {
    Q_OBJECT

private slots:
    void eachSignalReachesTheLoopAndTheOldHandlingReturns()
    {
        // As a launch from a shell that ignores hang-ups finds it.
        const sighandler_t saved = std::signal(SIGHUP, SIG_IGN);
        const QList<sighandler_t> before{dispositionOf(SIGTERM), dispositionOf(SIGINT), dispositionOf(SIGHUP)};
        {
            QuitSignals watcher;
            QVERIFY(watcher.start());
            QuitSignals second;
            QVERIFY(!second.start());
            QSignalSpy received(&watcher, &QuitSignals::received);
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                QVERIFY(::raise(number) == 0);
            QTRY_COMPARE(received.size(), 3);
            QCOMPARE(received.at(0).at(0).toInt(), SIGTERM);
            QCOMPARE(received.at(1).at(0).toInt(), SIGINT);
            QCOMPARE(received.at(2).at(0).toInt(), SIGHUP);
        }
        QVERIFY((QList<sighandler_t>{dispositionOf(SIGTERM), dispositionOf(SIGINT), dispositionOf(SIGHUP)}) == before);
        QVERIFY(before.at(2) == SIG_IGN);
        std::signal(SIGHUP, saved);
        // Free again for the next watcher.
        QuitSignals again;
        QVERIFY(again.start());
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
