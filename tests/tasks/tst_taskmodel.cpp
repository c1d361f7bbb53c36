/*
 * Tests TaskRecord's JSON form, the tap counting of RecallTapSession, and the filtering and
 * ordering done by activeTasks. sampleRecord fills every field but completedAt with fixed ids and
 * with times measured from base, and sampleJson is its written object. Most JSON tests change that
 * object one key at a time and check that fromJson reads it, ignores the key, or throws
 * json::JsonFormatError. Data-driven slots build their rows in the matching _data slot.
 */
#include "base/checkedjson.h"
#include "tasks/activetasks.h"
#include "tasks/recalltapsession.h"
#include "tasks/taskrecord.h"

#include <QTest>

#include <vector>

using namespace quenmoss;
using json::Json;

// Lets QTest data columns carry a vector of ints.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// 2025-05-01T08:30:00Z
constexpr Date base{1746088200};

// Fixed ids so the written text can be checked exactly; idA is the record's own id and idB its
// recall source.
const QUuid idA = QUuid::fromString(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
const QUuid idB = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

TaskRecord sampleRecord()
{
    TaskRecord record;
    record.id = idA;
    record.title = "写周报";
    // base plus 3600 seconds, which the stored form writes as the 09:30:00Z text checked in
    // writesTheStoredForm.
    record.deadline = base.adding(3600);
    record.tag = TaskTag::life;
    record.urgency = Urgency::high;
    record.status = TaskStatus::recalled;
    record.createdAt = base;
    record.visualStartAt = base.adding(1);
    // Left empty so the written object has no completedAt key.
    record.completedAt = std::nullopt;
    record.ruinedAt = base.adding(7200);
    record.recalledAt = base.adding(7300);
    record.recalledFromID = idB;
    return record;
}

Json sampleJson() { return sampleRecord().toJson(); }

} // namespace

class TestTaskModel : public QObject {
    Q_OBJECT
private slots:
    void writesTheStoredForm()
    {
        const Json object = sampleJson();
        // Ids are written in upper case without braces.
        QCOMPARE(object.at("id").get<std::string>(), std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        QCOMPARE(object.at("tag").get<std::string>(), std::string("life"));
        QVERIFY(object.at("urgency").is_number_integer());
        // Urgency is written as an integer, high being 2, while tag and status are written as
        // their lower-case names.
        QCOMPARE(object.at("urgency").get<int>(), 2);
        QCOMPARE(object.at("status").get<std::string>(), std::string("recalled"));
        // Dates are written as whole-second UTC text ending in Z.
        QCOMPARE(object.at("deadline").get<std::string>(), std::string("2025-05-01T09:30:00Z"));
        QCOMPARE(object.at("recalledFromID").get<std::string>(), std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QVERIFY(!object.contains("completedAt"));
    }

    void absentOptionalsWriteNoKey()
    {
        TaskRecord record = sampleRecord();
        record.tag.reset();
        record.ruinedAt.reset();
        record.recalledAt.reset();
        record.recalledFromID.reset();
        const Json object = record.toJson();
        for (const char *key : {"tag", "completedAt", "ruinedAt", "recalledAt", "recalledFromID"})
            QVERIFY2(!object.contains(key), key);
        // Seven keys remain: id, title, deadline, urgency, status, createdAt and visualStartAt.
        QCOMPARE(object.size(), std::size_t(7));
    }

    void readsBackWhatItWrote()
    {
        const TaskRecord record = sampleRecord();
        // The round trip goes through pretty-printed text and parse, not only through the
        // in-memory Json.
        QCOMPARE(TaskRecord::fromJson(json::parse(json::dumpPretty(record.toJson()))), record);
    }

    void fractionOfASecondIsNotKept()
    {
        TaskRecord record = sampleRecord();
        // A deadline 0.75 s after base; the written text keeps whole seconds, so it reads back as
        // base and the record no longer compares equal.
        record.deadline = base.adding(0.75);
        const TaskRecord back = TaskRecord::fromJson(record.toJson());
        QVERIFY(!(back == record));
        QCOMPARE(back.deadline, base);
    }

    void nullOrAbsentOptionalsReadAsNone_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("asNull");
        for (const char *key : {"tag", "ruinedAt", "recalledAt", "recalledFromID"}) {
            // Each optional key gets two rows: set to JSON null, and removed.
            QTest::newRow((std::string(key) + " null").c_str()) << QString(key) << true;
            QTest::newRow((std::string(key) + " absent").c_str()) << QString(key) << false;
        }
    }
    void nullOrAbsentOptionalsReadAsNone()
    {
        QFETCH(QString, key);
        QFETCH(bool, asNull);
        Json object = sampleJson();
        if (asNull)
            object[key.toStdString()] = nullptr;
        else
            object.erase(key.toStdString());
        const TaskRecord record = TaskRecord::fromJson(object);
        if (key == "tag")
            QVERIFY(!record.tag);
        else if (key == "ruinedAt")
            QVERIFY(!record.ruinedAt);
        else if (key == "recalledAt")
            QVERIFY(!record.recalledAt);
        else
            QVERIFY(!record.recalledFromID);
        // The title still reads, so the rest of the record was read normally.
        QCOMPARE(record.title, sampleRecord().title);
    }

    void unknownKeysAreIgnoredAndDropped()
    {
        Json object = sampleJson();
        // An unknown key is accepted on reading and is not written back.
        object["colour"] = "blue";
        const TaskRecord record = TaskRecord::fromJson(object);
        QCOMPARE(record, sampleRecord());
        QVERIFY(!record.toJson().contains("colour"));
    }

    // 1.0 is the number 1 that the stored rules ask for.
    void wholeFloatUrgencyReads()
    {
        Json object = sampleJson();
        object["urgency"] = 1.0;
        // The Json value keeps 1.0 as a float, so this checks that fromJson accepts a whole float
        // as well as an integer.
        QVERIFY(object["urgency"].is_number_float());
        // Urgency 1 is medium.
        QCOMPARE(TaskRecord::fromJson(object).urgency, Urgency::medium);
    }

    void refusesMalformedRecords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text; empty removes the key

        // Every required key is refused both when it is missing and when it is null.
        for (const char *key : {"id", "title", "deadline", "urgency", "status", "createdAt", "visualStartAt"}) {
            QTest::newRow((std::string("missing ") + key).c_str()) << QString(key) << QString();
            QTest::newRow((std::string("null ") + key).c_str()) << QString(key) << QString("null");
        }
        QTest::newRow("urgency as text") << "urgency" << R"("high")";
        // Urgency must be 0, 1 or 2; 3.0 is refused as well although it is whole.
        QTest::newRow("urgency 3") << "urgency" << "3";
        QTest::newRow("urgency -1") << "urgency" << "-1";
        QTest::newRow("urgency fraction") << "urgency" << "1.5";
        QTest::newRow("urgency whole float out of range") << "urgency" << "3.0";
        // Status and tag names are matched case-sensitively.
        QTest::newRow("status other case") << "status" << R"("Active")";
        QTest::newRow("status unknown") << "status" << R"("archived")";
        QTest::newRow("tag other case") << "tag" << R"("Work")";
        QTest::newRow("tag number") << "tag" << "0";
        QTest::newRow("title number") << "title" << "5";
        QTest::newRow("id not a uuid") << "id" << R"("not-a-uuid")";
        QTest::newRow("recall link not a uuid") << "recalledFromID" << R"("1234")";
        // Dates must be UTC text ending in Z; an offset or a plain number is refused, also for an
        // optional key such as ruinedAt.
        QTest::newRow("date with offset") << "deadline" << R"("2025-05-01T10:30:00+02:00")";
        QTest::newRow("date as number") << "ruinedAt" << "1746088200";
    }
    void refusesMalformedRecords()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Json object = sampleJson();
        // An empty value removes the key; any other value is parsed as JSON text and replaces it.
        if (value.isEmpty())
            object.erase(key.toStdString());
        else
            object[key.toStdString()] = json::parse(value.toStdString());
        QVERIFY_THROWS_EXCEPTION(json::JsonFormatError, TaskRecord::fromJson(object));
    }

    void rawValuesMatchExactly()
    {
        // Raw lookups match exactly: another case, an empty name or urgency 3 give nullopt.
        QCOMPARE(taskStatusFromRaw("recalled"), std::optional(TaskStatus::recalled));
        QVERIFY(!taskStatusFromRaw("RECALLED"));
        QCOMPARE(taskTagFromRaw("inspiration"), std::optional(TaskTag::inspiration));
        QVERIFY(!taskTagFromRaw(""));
        QCOMPARE(urgencyFromRaw(0), std::optional(Urgency::low));
        QVERIFY(!urgencyFromRaw(3));
    }

    // Each tap: which ruin (0 or 1) and seconds after the start; the counts expected.
    void tapCounting_data()
    {
        QTest::addColumn<std::vector<int>>("ruins");
        QTest::addColumn<std::vector<double>>("times");
        QTest::addColumn<std::vector<int>>("counts");
        // Taps exactly 1.0 s apart keep counting, so a gap of one second still continues.
        QTest::newRow("exactly one second continues")
            << std::vector<int>{0, 0, 0} << std::vector<double>{0, 1.0, 2.0} << std::vector<int>{1, 2, 3};
        // 1.501 is 1.001 s after the tap at 0.5, so the count restarts at 1.
        QTest::newRow("just over a second restarts")
            << std::vector<int>{0, 0, 0} << std::vector<double>{0, 0.5, 1.501} << std::vector<int>{1, 2, 1};
        // The session follows one ruin at a time: switching to ruin 1 restarts at 1, and switching
        // back to ruin 0 restarts again.
        QTest::newRow("other ruin restarts, and back again")
            << std::vector<int>{0, 0, 1, 0} << std::vector<double>{0, 0.2, 0.4, 0.6} << std::vector<int>{1, 2, 1, 1};
        // A tap at 3 after one at 5 continues the count; a negative gap does not restart it.
        QTest::newRow("earlier instant continues")
            << std::vector<int>{0, 0} << std::vector<double>{5, 3} << std::vector<int>{1, 2};
        // Twelve taps on ruin 0, 0.9 s apart: the counts run 1 to 10 and then stay at 10.
        std::vector<int> ruins(12, 0);
        std::vector<double> times;
        std::vector<int> counts;
        for (int i = 0; i < 12; ++i) {
            times.push_back(i * 0.9);
            counts.push_back(std::min(i + 1, 10));
        }
        QTest::newRow("stays at ten") << ruins << times << counts;
    }
    void tapCounting()
    {
        QFETCH(std::vector<int>, ruins);
        QFETCH(std::vector<double>, times);
        QFETCH(std::vector<int>, counts);
        RecallTapSession session;
        for (std::size_t i = 0; i < ruins.size(); ++i) {
            const QUuid ruin = ruins[i] == 0 ? idA : idB;
            // After each tap the returned count and the session's count, task id and last instant
            // must all match that tap.
            QCOMPARE(session.registerTap(ruin, base.adding(times[i])), int64_t(counts[i]));
            QCOMPARE(session.clickCount, int64_t(counts[i]));
            QCOMPARE(session.taskID, std::optional(ruin));
            QCOMPARE(session.lastClickInstant, std::optional(base.adding(times[i])));
        }
    }

    void activeTasksFiltersAndOrders()
    {
        // make takes a title number, a status, a tag, and deadline and creation times as seconds
        // after base.
        auto make = [](int n, TaskStatus status, std::optional<TaskTag> tag, double deadline, double created) {
            TaskRecord record;
            record.id = QUuid::createUuid();
            record.title = std::to_string(n);
            record.status = status;
            record.tag = tag;
            record.deadline = base.adding(deadline);
            record.createdAt = base.adding(created);
            record.visualStartAt = record.createdAt;
            return record;
        };
        const std::vector<TaskRecord> records{
            make(0, TaskStatus::active, TaskTag::work, 300, 5),
            make(1, TaskStatus::active, std::nullopt, 100, 0),
            make(2, TaskStatus::ruined, TaskTag::work, 50, 0),
            make(3, TaskStatus::active, TaskTag::work, 300, 2),
            make(4, TaskStatus::completed, TaskTag::work, 10, 0),
            make(5, TaskStatus::active, TaskTag::life, 200, 0),
            make(6, TaskStatus::active, TaskTag::work, 300, 2), // same keys as 3: keeps input order
            make(7, TaskStatus::recalled, std::nullopt, 20, 0),
        };
        auto titles = [](const std::vector<TaskRecord> &list) {
            QStringList result;
            for (const auto &record : list)
                result << QString::fromStdString(record.title);
            return result.join(',');
        };
        // Only active records pass, so 2, 4 and 7 drop out; the rest sort by deadline, then
        // creation time, then input order: 1 (100), 5 (200), then at 300 records 3 and 6 (created
        // at 2, in input order) before 0 (created at 5).
        QCOMPARE(titles(activeTasks(records, std::nullopt)), QString("1,5,3,6,0"));
        // With a tag, records with another tag or none drop out and the order is unchanged.
        QCOMPARE(titles(activeTasks(records, TaskTag::work)), QString("3,6,0"));
        // No active record has this tag, so the joined titles are empty.
        QCOMPARE(titles(activeTasks(records, TaskTag::inspiration)), QString());
        QVERIFY(activeTasks({}, std::nullopt).empty());
    }
};

QTEST_GUILESS_MAIN(TestTaskModel)
#include "tst_taskmodel.moc"
