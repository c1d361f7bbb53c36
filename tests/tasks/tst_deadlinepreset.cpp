/*
 * Checks DeadlinePreset::resolve, which turns a preset kind, a custom instant, the current instant
 * and a time zone into a deadline. Rows give instants as UTC text; utc() turns them into Date
 * values and text() prints the result back for comparison. A row with empty expected text must
 * instead throw DeadlinePresetError of the given kind. Further tests cover the error for unusable
 * zones or dates, the fixed Chinese messages, how wallClockInstant treats skipped and repeated
 * local times, and preset equality.
 */
#include "tasks/deadlinepreset.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quenmoss;

namespace {

// "2025-01-15T18:59:59Z" or with milliseconds.
Date utc(const QString &text)
{
    // ISODateWithMs reads text with or without milliseconds; the trailing Z gives a UTC time spec,
    // which the assert requires so that no offset slips into a row.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    Q_ASSERT(parsed.isValid() && parsed.timeSpec() == Qt::UTC);
    // Date holds seconds as a double, so milliseconds become the fraction: 00:15:00.250Z ends in
    // .25 seconds.
    return Date{static_cast<double>(parsed.toMSecsSinceEpoch()) / 1000.0};
}

QString text(Date date)
{
    // Rounds to the nearest millisecond before formatting, so a double just below .250 still
    // prints as .250 instead of .249.
    return QDateTime::fromMSecsSinceEpoch(std::llround(date.secondsSince1970 * 1000.0), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

using Kind = DeadlinePreset::Kind;
using ErrorKind = DeadlinePresetError::Kind;

} // namespace

class TestDeadlinePreset : public QObject {
    Q_OBJECT
private slots:
    void resolve_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("customDate");
        QTest::addColumn<QString>("now");
        // Empty when the preset must fail with `error`.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("error");

        // -1 in the error column marks rows that must resolve; kinds travel through the table as
        // ints and are cast back in resolve().
        const int none = -1;
        const int tonight = int(Kind::tonightAt20);
        const int tomorrow = int(Kind::tomorrowAt9);
        const int custom = int(Kind::custom);
        const int unavailable = int(ErrorKind::tonightUnavailable);
        const QByteArray berlin = "Europe/Berlin";
        const QByteArray shanghai = "Asia/Shanghai";

        // Berlin: UTC+1 in winter, UTC+2 from 2025-03-30 01:00Z to 2025-10-26 01:00Z.
        QTest::newRow("tonight one second before 20:00")
            << berlin << tonight << "" << "2025-01-15T18:59:59Z" << "2025-01-15T19:00:00.000Z" << none;
        // 20:00 in Berlin in winter is 19:00Z; at exactly that instant tonight is already
        // unavailable, so the cut-off includes 20:00 itself.
        QTest::newRow("tonight at exactly 20:00") << berlin << tonight << "" << "2025-01-15T19:00:00Z" << "" << unavailable;
        QTest::newRow("tonight late in the evening") << berlin << tonight << "" << "2025-01-15T22:30:00Z" << "" << unavailable;
        // 23:30Z is 00:30 of the next local day, so tonight means 20:00 of that local day, 19:00Z.
        QTest::newRow("tonight uses the local day, not the UTC day")
            << berlin << tonight << "" << "2025-01-14T23:30:00Z" << "2025-01-15T19:00:00.000Z" << none;
        // After the switch Berlin is UTC+2, so 20:00 local is 18:00Z.
        QTest::newRow("tonight on the spring-forward day")
            << berlin << tonight << "" << "2025-03-30T08:00:00Z" << "2025-03-30T18:00:00.000Z" << none;
        // After falling back Berlin is UTC+1 again, so 20:00 local is 19:00Z.
        QTest::newRow("tonight on the fall-back day")
            << berlin << tonight << "" << "2025-10-26T08:00:00Z" << "2025-10-26T19:00:00.000Z" << none;
        QTest::newRow("tomorrow from 00:30 is the next calendar day")
            << berlin << tomorrow << "" << "2025-01-14T23:30:00Z" << "2025-01-16T08:00:00.000Z" << none;
        // 11:00Z is 12:00 local at UTC+1; the next day's 09:00 falls after the switch, at UTC+2,
        // so 07:00Z rather than 08:00Z.
        QTest::newRow("tomorrow across spring-forward")
            << berlin << tomorrow << "" << "2025-03-29T11:00:00Z" << "2025-03-30T07:00:00.000Z" << none;
        // 01:30Z is 02:30 local, a wall time the next day skips; the answer is still 09:00 local
        // the next day.
        QTest::newRow("tomorrow from a time that tomorrow skips")
            << berlin << tomorrow << "" << "2025-03-29T01:30:00Z" << "2025-03-30T07:00:00.000Z" << none;
        QTest::newRow("tomorrow across fall-back")
            << berlin << tomorrow << "" << "2025-10-25T10:00:00Z" << "2025-10-26T08:00:00.000Z" << none;
        // 21:00Z is 22:00 local; the next day's 09:00 lies in the new year, at 08:00Z.
        QTest::newRow("tomorrow on new year's eve")
            << berlin << tomorrow << "" << "2025-12-31T21:00:00Z" << "2026-01-01T08:00:00.000Z" << none;
        // Unlike tonight, tomorrow stays available at 23:30 local.
        QTest::newRow("tomorrow after 20:00 is still offered")
            << berlin << tomorrow << "" << "2025-01-15T22:30:00Z" << "2025-01-16T08:00:00.000Z" << none;
        QTest::newRow("30 minutes from 23:50 crosses midnight")
            << berlin << int(Kind::after30Minutes) << "" << "2025-01-15T22:50:00Z" << "2025-01-15T23:20:00.000Z" << none;
        // 00:30Z is 01:30 local and 01:30Z is 03:30 local: the wall clock moves two hours, yet the
        // result is exactly 3600 seconds later.
        QTest::newRow("1 hour is plain seconds across spring-forward")
            << berlin << int(Kind::after1Hour) << "" << "2025-03-30T00:30:00Z" << "2025-03-30T01:30:00.000Z" << none;
        // The .250 seconds carry over unchanged into a relative preset.
        QTest::newRow("2 hours keeps the fraction")
            << berlin << int(Kind::after2Hours) << "" << "2025-10-26T00:15:00.250Z" << "2025-10-26T02:15:00.250Z" << none;
        // 08:15:42.7Z becomes 08:15:00Z: the custom instant is cut to the start of its minute,
        // never rounded up.
        QTest::newRow("custom drops seconds and fraction")
            << berlin << custom << "2025-06-01T08:15:42.700Z" << "2025-06-01T06:00:00Z" << "2025-06-01T08:15:00.000Z" << none;
        QTest::newRow("custom on a whole minute is unchanged")
            << berlin << custom << "2025-06-01T08:15:00Z" << "2025-06-01T06:00:00Z" << "2025-06-01T08:15:00.000Z" << none;
        // A custom instant before now still resolves; no lower bound is applied here.
        QTest::newRow("custom in the past resolves")
            << berlin << custom << "2020-02-02T02:02:02Z" << "2025-06-01T06:00:00Z" << "2020-02-02T02:02:00.000Z" << none;
        // 01:30:42Z is 02:30:42 at UTC+1, the second pass through the repeated hour; the cut keeps
        // that offset and gives 01:30:00Z, not the first 02:30 at 00:30Z.
        QTest::newRow("custom in the repeated hour keeps its occurrence")
            << berlin << custom << "2025-10-26T01:30:42Z" << "2025-10-26T00:00:00Z" << "2025-10-26T01:30:00.000Z" << none;
        // Monrovia kept UTC-0:44:30 until 1972: the minute starts on the local clock.
        QTest::newRow("custom cuts to the zone's minute")
            << QByteArray("Africa/Monrovia") << custom << "1970-01-01T12:00:00Z" << "1970-01-01T00:00:00Z"
            << "1970-01-01T11:59:30.000Z" << none;

        // Shanghai: UTC+8 all year.
        QTest::newRow("Shanghai tonight one second before 20:00")
            << shanghai << tonight << "" << "2025-03-30T11:59:59Z" << "2025-03-30T12:00:00.000Z" << none;
        // 12:00Z is 20:00 in Shanghai, so this instant is already too late for tonight.
        QTest::newRow("Shanghai tonight at exactly 20:00") << shanghai << tonight << "" << "2025-03-30T12:00:00Z" << "" << unavailable;
        // 16:30Z is 00:30 local the next day; 09:00 the day after that is 01:00Z.
        QTest::newRow("Shanghai tomorrow from 00:30")
            << shanghai << tomorrow << "" << "2025-01-14T16:30:00Z" << "2025-01-16T01:00:00.000Z" << none;
        QTest::newRow("Shanghai 30 minutes from 23:50")
            << shanghai << int(Kind::after30Minutes) << "" << "2025-01-15T15:50:00Z" << "2025-01-15T16:20:00.000Z" << none;

        // Apia skipped 2011-12-30 entirely; 09:00 of that day resumes at midnight of the 31st.
        QTest::newRow("tomorrow on a skipped day")
            << QByteArray("Pacific/Apia") << tomorrow << "" << "2011-12-29T22:00:00Z" << "2011-12-30T10:00:00.000Z" << none;
    }

    void resolve()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, kind);
        QFETCH(QString, customDate);
        QFETCH(QString, now);
        QFETCH(QString, expected);
        QFETCH(int, error);

        // An unknown zone name fails here rather than inside resolve, so a mistyped row is
        // reported as such.
        const QTimeZone timeZone(zone);
        QVERIFY(timeZone.isValid());
        const DeadlinePreset preset{Kind(kind), customDate.isEmpty() ? Date{} : utc(customDate)};
        try {
            const Date resolved = DeadlinePreset::resolve(preset, utc(now), timeZone);
            // Reaching this line with empty expected text means resolve should have thrown; the
            // message shows what it returned instead.
            QVERIFY2(!expected.isEmpty(), qPrintable("resolved to " + text(resolved)));
            QCOMPARE(text(resolved), expected);
        } catch (const DeadlinePresetError &failure) {
            // A throw on a row that expects a date fails with the error's own text.
            QVERIFY2(expected.isEmpty(), failure.what());
            QCOMPARE(int(failure.kind()), error);
        }
    }

    void calendarFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("customDate");
        QTest::addColumn<bool>("validZone");

        // NaN and 1e300 seconds are custom dates that no calendar date can represent.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("tonight without a usable zone") << int(Kind::tonightAt20) << 0.0 << false;
        QTest::newRow("tomorrow without a usable zone") << int(Kind::tomorrowAt9) << 0.0 << false;
        QTest::newRow("custom without a usable zone") << int(Kind::custom) << 1.75e9 << false;
        QTest::newRow("custom date that is not a number") << int(Kind::custom) << nan << true;
        QTest::newRow("custom date beyond any calendar") << int(Kind::custom) << 1.0e300 << true;
    }

    void calendarFailures()
    {
        QFETCH(int, kind);
        QFETCH(double, customDate);
        QFETCH(bool, validZone);

        // A zone ID the system does not know gives an invalid QTimeZone.
        const QTimeZone zone = validZone ? QTimeZone("Europe/Berlin") : QTimeZone("Nowhere/Atlantis");
        try {
            DeadlinePreset::resolve(DeadlinePreset{Kind(kind), Date{customDate}}, utc("2025-01-15T12:00:00Z"), zone);
            QFAIL("resolved");
        } catch (const DeadlinePresetError &failure) {
            // Every row, whether the zone or the date is at fault, reports the same
            // calendarCalculationFailed kind and the same fixed message.
            QCOMPARE(failure.kind(), ErrorKind::calendarCalculationFailed);
            QCOMPARE(QString::fromUtf8(failure.what()), QStringLiteral("无法根据当前日历计算截止时间。"));
        }
    }

    void relativePresetsNeedNoCalendar()
    {
        const Date now = utc("2025-01-15T12:00:00Z");
        // A default, invalid QTimeZone is accepted here: after30Minutes adds 1800 seconds to now.
        QCOMPARE(DeadlinePreset::resolve(DeadlinePreset::after30Minutes(), now, QTimeZone()), now.adding(1800));
    }

    void tonightUnavailableText()
    {
        QCOMPARE(QString::fromUtf8(DeadlinePresetError::tonightUnavailable().what()),
                 QStringLiteral("今天 20:00 已经过期，请选择其他时间。"));
    }

    void wallClockInstant_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");

        // Shanghai is UTC+8: 09:00 local is 01:00Z.
        QTest::newRow("ordinary day") << QByteArray("Asia/Shanghai") << QDate(2025, 1, 1) << QTime(9, 0)
                                      << "2025-01-01T01:00:00.000Z";
        // In Berlin that day the clock jumps from 02:00 to 03:00, so 02:30 does not exist; the
        // result is 03:00 local, the end of the gap, which is 01:00Z.
        QTest::newRow("skipped time moves to the end of the gap")
            << QByteArray("Europe/Berlin") << QDate(2025, 3, 30) << QTime(2, 30) << "2025-03-30T01:00:00.000Z";
        // 02:30 occurs twice that day; the first time, at UTC+2, is 00:30Z, and the second, at
        // UTC+1, would be 01:30Z.
        QTest::newRow("repeated time takes its first occurrence")
            << QByteArray("Europe/Berlin") << QDate(2025, 10, 26) << QTime(2, 30) << "2025-10-26T00:30:00.000Z";
        // 03:00 occurs once, after falling back to UTC+1, so 02:00Z.
        QTest::newRow("hour after the repeated hour")
            << QByteArray("Europe/Berlin") << QDate(2025, 10, 26) << QTime(3, 0) << "2025-10-26T02:00:00.000Z";
    }

    void wallClockInstant()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, expected);

        const auto instant = quenmoss::wallClockInstant(date, time, QTimeZone(zone));
        // wallClockInstant returns an optional; every row here must yield an instant.
        QVERIFY(instant);
        QCOMPARE(text(*instant), expected);
    }

    void presetEquality()
    {
        // Custom presets compare their instants exactly: half a second apart is unequal.
        const Date a{1'750'000'000};
        QCOMPARE(DeadlinePreset::custom(a), DeadlinePreset::custom(a));
        QVERIFY(!(DeadlinePreset::custom(a) == DeadlinePreset::custom(a.adding(0.5))));
        // The tonightAt20 factory equals a preset of that kind built with an arbitrary date, so
        // for this kind equality does not depend on the date.
        QCOMPARE(DeadlinePreset::tonightAt20(), (DeadlinePreset{Kind::tonightAt20, a}));
        QVERIFY(!(DeadlinePreset::after1Hour() == DeadlinePreset::after2Hours()));
    }
};

QTEST_GUILESS_MAIN(TestDeadlinePreset)
#include "tst_deadlinepreset.moc"
