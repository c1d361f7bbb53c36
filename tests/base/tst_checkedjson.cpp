/*
 * Checks the checked JSON layer. parse must take the whole text and stay within
 * maximumNestingDepth, and read<T> must return a value only when the stored JSON is exactly a
 * value of T; anything else raises JsonFormatError. In the data-driven tests, each row gives a
 * document and a target kind, and one test method picks the matching read<T> by name, so a new
 * case needs only a new row. Other tests round-trip values through dumpPretty and parse. They also
 * check that writeOptional leaves out empty values and that readOptional accepts null but not a
 * wrong type.
 */
#include "base/checkedjson.h"

#include <QTest>

using namespace quenmoss;
using namespace quenmoss::json;

class TestCheckedJson : public QObject {
    Q_OBJECT
private slots:
    // Each row holds a document whose "v" must be refused when read as the named kind.
    void refusesSilentConversions_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("kind");
        QTest::newRow("fraction as int") << R"({"v": 3.5})" << "int";
        QTest::newRow("fraction as uint64") << R"({"v": 1.5})" << "uint64";
        QTest::newRow("negative float as unsigned") << R"({"v": -1.0})" << "uint64";
        // 9.3e18 is a whole number but lies above the int64 maximum of about 9.22e18 (2^63 − 1),
        // so wholeness alone does not let it through.
        QTest::newRow("float beyond int64") << R"({"v": 9.3e18})" << "int64";
        // This double is 2^64, one past the uint64 maximum.
        QTest::newRow("float 2^64 as uint64") << R"({"v": 1.8446744073709552e19})" << "uint64";
        // 65536.0 has no fraction but is one above the uint16 maximum of 65535, so the range is
        // checked as well as wholeness.
        QTest::newRow("whole float beyond uint16") << R"({"v": 65536.0})" << "uint16";
        QTest::newRow("string as int") << R"({"v": "3"})" << "int";
        QTest::newRow("negative as unsigned") << R"({"v": -1})" << "uint64";
        QTest::newRow("bool as int") << R"({"v": true})" << "int";
        QTest::newRow("int as bool") << R"({"v": 1})" << "bool";
        // 4294967296 is 2^32, far above the int maximum of 2147483647; the uint32 row below uses
        // the same number at one past its own maximum.
        QTest::newRow("int overflow") << R"({"v": 4294967296})" << "int";
        // 2^63 is one above the int64 maximum, written as plain digits.
        QTest::newRow("int64 overflow") << R"({"v": 9223372036854775808})" << "int64";
        // One below the int minimum of -2147483648.
        QTest::newRow("int underflow") << R"({"v": -2147483649})" << "int";
        QTest::newRow("uint32 overflow") << R"({"v": 4294967296})" << "uint32";
        QTest::newRow("uint16 overflow") << R"({"v": 65536})" << "uint16";
        QTest::newRow("negative as uint16") << R"({"v": -1})" << "uint16";
        QTest::newRow("number as string") << R"({"v": 5})" << "string";
        QTest::newRow("null required") << R"({"v": null})" << "string";
        QTest::newRow("missing") << R"({})" << "string";
        QTest::newRow("not an object") << R"([1])" << "string";
        // The time is otherwise valid, but dates take only the whole-second form.
        QTest::newRow("date with fraction") << R"({"v": "2025-05-01T08:30:00.1Z"})" << "date";
        QTest::newRow("uuid braces") << R"({"v": "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"})" << "uuid";
        // Beyond 2^53 a double no longer holds every whole number: 2^53 + 1 reads as 2^53.
        QTest::newRow("whole float above 2^53") << R"({"v": 9007199254740994.0})" << "int64";
        // -(2^53 + 2) is refused for the same reason as its positive twin.
        QTest::newRow("whole float below -2^53") << R"({"v": -9007199254740994.0})" << "int64";
        // -2^63 fits int64 exactly, yet as a float it lies beyond ±2^53, and floats are only taken
        // within that band.
        QTest::newRow("lowest int64 as a float") << R"({"v": -9223372036854775808.0})" << "int64";
        // 1e16 is whole but beyond both 2^53 and the uint32 maximum.
        QTest::newRow("whole float above 2^53 as uint32") << R"({"v": 1e16})" << "uint32";
        // A seed is read from its digits alone, never through a double.
        QTest::newRow("seed as a float") << R"({"v": 12345678901234567891.0})" << "uint64";
        // 2^63 fits uint64, but it is written with a fraction part, so it is refused.
        QTest::newRow("2^63 as a float") << R"({"v": 9223372036854775808.0})" << "uint64";
        // Even 7.0 is refused as uint64, though 1.0 reads as int64: the uint64 kind takes only
        // plain digits.
        QTest::newRow("small seed as a float") << R"({"v": 7.0})" << "uint64";
        // 1e3 has no fraction, but the exponent form is not plain digits.
        QTest::newRow("seed with an exponent") << R"({"v": 1e3})" << "uint64";
    }
    // Each branch discards the value read. Only a JsonFormatError counts as a pass, and any other
    // exception escapes the catch and fails the row.
    void refusesSilentConversions()
    {
        QFETCH(QString, document);
        QFETCH(QString, kind);
        const Json value = parse(document.toStdString());
        try {
            if (kind == "int")
                read<int>(value, "v");
            else if (kind == "int64")
                read<int64_t>(value, "v");
            else if (kind == "uint64")
                read<uint64_t>(value, "v");
            else if (kind == "uint32")
                read<uint32_t>(value, "v");
            else if (kind == "uint16")
                read<uint16_t>(value, "v");
            else if (kind == "bool")
                read<bool>(value, "v");
            else if (kind == "date")
                read<Date>(value, "v");
            else if (kind == "uuid")
                read<QUuid>(value, "v");
            else
                read<std::string>(value, "v");
        } catch (const JsonFormatError &) {
            return;
        }
        // Reached only when the read returned normally.
        QFAIL("expected JsonFormatError");
    }

    // The stored rules ask for the number 1, which 1.0 is.
    void wholeFloatsReadAsIntegers_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("1.0 as int64") << R"({"v": 1.0})" << "int64" << "1";
        QTest::newRow("exponent as int") << R"({"v": 1e2})" << "int" << "100";
        QTest::newRow("negative whole float") << R"({"v": -7.0})" << "int64" << "-7";
        // 2^53 is the largest magnitude at which every whole number is still exact, so it is
        // taken, while 2^53 + 2 is refused.
        QTest::newRow("2^53") << R"({"v": 9007199254740992.0})" << "int64" << "9007199254740992";
        QTest::newRow("-2^53") << R"({"v": -9007199254740992.0})" << "int64" << "-9007199254740992";
        // -0.0 is whole and equal to zero, so it fits an unsigned type, unlike -1.0.
        QTest::newRow("negative zero as uint16") << R"({"v": -0.0})" << "uint16" << "0";
        QTest::newRow("65535.0 as uint16") << R"({"v": 65535.0})" << "uint16" << "65535";
        QTest::newRow("4294967295.0 as uint32") << R"({"v": 4294967295.0})" << "uint32" << "4294967295";
    }
    void wholeFloatsReadAsIntegers()
    {
        QFETCH(QString, document);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        const Json parsed = parse(document.toStdString());
        // Each result is turned into text, so that one string column serves every integer width.
        QString read;
        if (kind == "int")
            read = QString::number(json::read<int>(parsed, "v"));
        else if (kind == "int64")
            read = QString::number(json::read<int64_t>(parsed, "v"));
        else if (kind == "uint32")
            read = QString::number(json::read<uint32_t>(parsed, "v"));
        else
            read = QString::number(json::read<uint16_t>(parsed, "v"));
        QCOMPARE(read, value);
    }

    void nestingIsBounded()
    {
        const auto nested = [](int levels) {
            return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
        };
        // The compact dump of n nested arrays is exactly 2n brackets, so the size shows the whole
        // structure survived.
        QCOMPARE(parse(nested(maximumNestingDepth)).dump().size(), size_t(2 * maximumNestingDepth));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, parse(nested(maximumNestingDepth + 1)));
        // The enclosing object adds one level on top of the maximum, which makes one too many.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, parse(R"({"a":)" + nested(maximumNestingDepth) + "}"));
        // A megabyte of "[" is refused before it is built.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, parse(std::string(1 << 20, '[')));
    }

    // These are the exact bounds, paired with the one-past overflow rows among the refusals.
    void narrowTypesTakeTheirWholeRange()
    {
        const Json value = parse(R"({"intMin": -2147483648, "intMax": 2147483647, "u32": 4294967295, "u16": 65535})");
        QCOMPARE(read<int>(value, "intMin"), std::numeric_limits<int>::min());
        QCOMPARE(read<int>(value, "intMax"), std::numeric_limits<int>::max());
        QCOMPARE(read<uint32_t>(value, "u32"), std::numeric_limits<uint32_t>::max());
        QCOMPARE(read<uint16_t>(value, "u16"), std::numeric_limits<uint16_t>::max());
    }

    void unsignedSeedsStayExact()
    {
        // The constant is above 2^63, so it passes through neither int64 nor an exact double.
        const uint64_t seed = 0xE220A8397B1DCDAFull; // above 2^63
        Json object;
        object["seed"] = seed;
        const Json back = parse(dumpPretty(object));
        QCOMPARE(read<uint64_t>(back, "seed"), seed);
        // The same digits overflow int64 and must be refused, not wrapped to a negative number.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, read<int64_t>(back, "seed"));
    }

    void optionalsWriteNoKeyAndReadNull()
    {
        Json object = Json::object();
        // An empty optional adds no key at all, rather than a null.
        writeOptional(object, "tag", std::optional<std::string>{});
        // A Date is written as its ISO 8601 text, and Date{0} is the epoch.
        writeOptional(object, "at", std::optional<Date>{Date{0}});
        QVERIFY(!object.contains("tag"));
        QCOMPARE(QString::fromStdString(object["at"].get<std::string>()), QStringLiteral("1970-01-01T00:00:00Z"));
        const Json withNull = parse(R"({"tag": null})");
        QVERIFY(!readOptional<std::string>(withNull, "tag").has_value());
        // A present value of the wrong type is an error, not taken as absent.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, readOptional<std::string>(parse(R"({"tag": 1})"), "tag"));
    }

    void doublesReadBackIdentically()
    {
        // Values include the smallest subnormal, the largest finite double, negative zero and the
        // double just below 1; each must come back unchanged through text.
        const double values[] = {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -0.0, 0.9999999999999999};
        for (double value : values) {
            Json object;
            object["d"] = value;
            QCOMPARE(read<double>(parse(dumpPretty(object)), "d"), value);
        }
    }

    // Only whitespace may follow the document; a NUL byte is no end of it.
    void documentMustBeTheWholeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        const QByteArray nul(1, '\0');
        QTest::newRow("whole document") << QByteArray("{\"a\": 1}") << true;
        QTest::newRow("whitespace after") << QByteArray("{\"a\": 1}\n \t\r\n") << true;
        QTest::newRow("cut short") << QByteArray("{\"a\": ") << false;
        QTest::newRow("text after") << QByteArray("{\"a\": 1} x") << false;
        QTest::newRow("NUL after") << QByteArray("{\"a\": 1}" + nul) << false;
        QTest::newRow("NUL and a second document after") << QByteArray("{\"a\": 1}" + nul + "{\"b\": 2}") << false;
        QTest::newRow("NUL and bytes not UTF-8 after") << QByteArray("{\"a\": 1}\n" + nul + "\xff\xfe") << false;
        QTest::newRow("NUL before") << QByteArray(nul + "{\"a\": 1}") << false;
        QTest::newRow("NUL between tokens") << QByteArray("{\"a\":" + nul + " 1}") << false;
        QTest::newRow("NUL inside a text") << QByteArray("{\"a\": \"x" + nul + "y\"}") << false;
    }
    void documentMustBeTheWholeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // The size is passed explicitly, so bytes after an embedded NUL stay part of the text the
        // parser sees.
        const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
        if (valid)
            QVERIFY(parse(text) == Json({{"a", 1}}));
        else
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, parse(text));
    }
};

QTEST_GUILESS_MAIN(TestCheckedJson)
#include "tst_checkedjson.moc"
