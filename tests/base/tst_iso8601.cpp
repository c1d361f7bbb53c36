/*
 * Checks the date and UUID text forms. formatIso8601 writes whole UTC seconds ending in Z and
 * drops any fraction by rounding down, and parseIso8601 reads back only that exact form.
 * isStorableDate marks the dates from year 1 to 9999 that the form can hold, and formatIso8601
 * throws DateFormatError outside them. uuidText writes upper case with hyphens, while
 * parseUuidText takes either case but no other layout.
 */
#include "base/iso8601.h"
#include "base/uuidtext.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quenmoss;

class TestIso8601 : public QObject {
    Q_OBJECT
private slots:
    void formatDropsFraction_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00Z";
        QTest::newRow("fraction dropped") << 1746088200.75 << "2025-05-01T08:30:00Z";
        // -0.5 rounds down to -1, one second before the epoch.
        QTest::newRow("before epoch rounds down") << -0.5 << "1969-12-31T23:59:59Z";
        QTest::newRow("leap day") << 1709164800.0 << "2024-02-29T00:00:00Z";
        QTest::newRow("distant past") << Date::distantPast().secondsSince1970 << "0001-01-01T00:00:00Z";
        QTest::newRow("end of year") << 1767225599.0 << "2025-12-31T23:59:59Z";
    }
    void formatDropsFraction()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formatIso8601(Date{seconds})), text);
        const auto back = parseIso8601(text.toStdString());
        QVERIFY(back.has_value());
        // The fraction is lost on writing, so the parsed seconds equal the floor of the input.
        QCOMPARE(back->secondsSince1970, std::floor(seconds));
    }

    void formatRefusesWhatTheFormCannotHold_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("storable");
        QTest::newRow("last second of 9999") << 253402300799.0 << true;
        // 253402300799.9 rounds down to 253402300799, still inside year 9999.
        QTest::newRow("within the last second of 9999") << 253402300799.9 << true;
        QTest::newRow("year 10000") << 253402300800.0 << false;
        // Half a second before year 1 rounds down into year 0, which the form cannot hold.
        QTest::newRow("before year 1") << Date::distantPast().secondsSince1970 - 0.5 << false;
        QTest::newRow("positive infinity") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << false;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void formatRefusesWhatTheFormCannotHold()
    {
        QFETCH(double, seconds);
        QFETCH(bool, storable);
        QCOMPARE(isStorableDate(Date{seconds}), storable);
        if (storable) {
            QCOMPARE(QString::fromStdString(formatIso8601(Date{seconds})), QStringLiteral("9999-12-31T23:59:59Z"));
        } else {
            // Writing another date in its place would turn it into year 1 on the next load.
            QVERIFY_THROWS_EXCEPTION(DateFormatError, formatIso8601(Date{seconds}));
        }
    }

    void parseRefusesOtherForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << "2025-05-01T08:30:00.5Z";
        QTest::newRow("offset") << "2025-05-01T08:30:00+02:00";
        QTest::newRow("no zone") << "2025-05-01T08:30:00";
        QTest::newRow("lower z") << "2025-05-01T08:30:00z";
        QTest::newRow("space separator") << "2025-05-01 08:30:00Z";
        QTest::newRow("month 13") << "2025-13-01T08:30:00Z";
        QTest::newRow("feb 29 non-leap") << "2025-02-29T00:00:00Z";
        QTest::newRow("hour 24") << "2025-05-01T24:00:00Z";
        QTest::newRow("leap second") << "2025-06-30T23:59:60Z";
        // Four digits, but year 0 lies outside the storable range.
        QTest::newRow("year zero") << "0000-01-01T00:00:00Z";
        QTest::newRow("sign") << "+025-05-01T08:30:00Z";
        QTest::newRow("empty") << "";
    }
    void parseRefusesOtherForms()
    {
        QFETCH(QString, text);
        QVERIFY(!parseIso8601(text.toStdString()).has_value());
    }

    void uuidTextIsUpperCaseAndStrict()
    {
        const QUuid uuid = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        QCOMPARE(QString::fromStdString(uuidText(uuid)), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        // Lower case is accepted when parsing, even though uuidText writes upper case.
        QCOMPARE(parseUuidText("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), std::optional<QUuid>(uuid));
        QVERIFY(!parseUuidText("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}").has_value());
        QVERIFY(!parseUuidText("6BA7B8109DAD11D180B400C04FD430C8").has_value());
        QVERIFY(!parseUuidText("6BA7B810-9DAD-11D1-80B4-00C04FD430CG").has_value());
        // The all-zero text parses to a null QUuid rather than being refused.
        QCOMPARE(parseUuidText("00000000-0000-0000-0000-000000000000"), std::optional<QUuid>(QUuid()));
    }
};

QTEST_GUILESS_MAIN(TestIso8601)
#include "tst_iso8601.moc"
