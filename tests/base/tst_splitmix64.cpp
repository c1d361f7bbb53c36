/*
 * Checks SplitMix64. Each next adds increment to the 64-bit state, wrapping modulo 2^64, and
 * returns mix of the new state, so the first output for a seed is mix(seed + increment). nextIndex
 * and nextUnit each consume one such output, as a remainder or as its top 53 bits scaled by 2^-53.
 * So every draw moves the state by one increment, and copies replay the same sequence.
 */
#include "base/splitmix64.h"

#include <QTest>

#include <limits>

using namespace quenmoss;

class TestSplitMix64 : public QObject {
    Q_OBJECT
private slots:
    void seedZeroGivesReferenceSequence()
    {
        SplitMix64 g(0);
        QCOMPARE(g.next(), 0xE220A8397B1DCDAFULL);
        QCOMPARE(g.next(), 0x6E789E6AA1B965F4ULL);
        QCOMPARE(g.next(), 0x06C45D188009454FULL);
    }

    void mixOfSeedPlusIncrementIsFirstOutput_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::newRow("zero") << quint64(0);
        QTest::newRow("one") << quint64(1);
        QTest::newRow("top bit") << quint64(0x8000000000000000ULL);
        // The maximum seed plus increment wraps past 2^64.
        QTest::newRow("all ones wraps") << quint64(std::numeric_limits<uint64_t>::max());
    }
    void mixOfSeedPlusIncrementIsFirstOutput()
    {
        QFETCH(quint64, seed);
        SplitMix64 g(seed);
        QCOMPARE(SplitMix64::firstOutput(seed), SplitMix64(seed).next());
        QCOMPARE(SplitMix64::mix(seed + SplitMix64::increment), g.next());
    }

    void mixOfZeroIsZero() { QCOMPARE(SplitMix64::mix(0), uint64_t(0)); }

    void stateWrapsModulo64Bits()
    {
        SplitMix64 g(std::numeric_limits<uint64_t>::max());
        g.next();
        // The maximum plus increment wraps to increment − 1.
        QCOMPARE(g.state, SplitMix64::increment - 1);
    }

    // Every kind of draw advances the state by exactly one increment.
    void everyDrawIsOneStep()
    {
        SplitMix64 raw(42), unit(42), pick(42);
        raw.next();
        unit.nextUnit();
        // Any output modulo 1 is 0, so only the state advance is observable here.
        QCOMPARE(pick.nextIndex(1), uint64_t(0));
        QCOMPARE(raw.state, uint64_t(42) + SplitMix64::increment);
        QCOMPARE(unit.state, raw.state);
        QCOMPARE(pick.state, raw.state);
    }

    void pickIsRemainderOfWholeOutput()
    {
        SplitMix64 a(0), b(0);
        QCOMPARE(a.nextIndex(7), 0xE220A8397B1DCDAFULL % 7);
        QCOMPARE(a.nextIndex(1000), 0x6E789E6AA1B965F4ULL % 1000);
        b.next();
        b.next();
        // Two picks leave the same state as two plain draws.
        QCOMPARE(a, b);
    }

    void unitIsTopFiftyThreeBits()
    {
        SplitMix64 g(0);
        QCOMPARE(g.nextUnit(), double(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
        QCOMPARE(SplitMix64::unitFromOutput(0), 0.0);
        // Top 53 bits all ones: the largest value below 1, never 1 itself.
        const double top = SplitMix64::unitFromOutput(std::numeric_limits<uint64_t>::max());
        QCOMPARE(top, 1.0 - 0x1.0p-53);
        QVERIFY(top < 1.0);
        // The low 11 bits are dropped, so clearing them leaves the result unchanged.
        QCOMPARE(SplitMix64::unitFromOutput(0xFFFFFFFFFFFFF800ULL), top);
    }

    void copiesYieldTheSameSequence()
    {
        SplitMix64 a(0xDEADBEEF);
        a.next();
        SplitMix64 b = a;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(a.next(), b.next());
    }
};

QTEST_GUILESS_MAIN(TestSplitMix64)
#include "tst_splitmix64.moc"
