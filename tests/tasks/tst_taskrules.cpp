/*
 * Tests validateTaskRecords, the title helpers it uses, and the text and equality of the task
 * error types. record(n, status) builds a record with id uuid(n) and exactly the lifecycle times
 * its status needs, and with() applies one change to a copy, so each row breaks one rule. Titles
 * are checked after trimming Unicode blanks and are counted in user-perceived characters, with at
 * most 100 allowed. Validation walks the list in order and throws a TaskDataValidationError for
 * the first broken rule; recall links are checked after every record has passed the other checks.
 */
#include "tasks/taskdatarules.h"
#include "tasks/taskdatavalidationerror.h"
#include "tasks/taskserviceerror.h"
#include "tasks/taskstoreerror.h"

#include <QTest>

#include <vector>

using namespace quenmoss;

// Lets a QTest column carry a list of records.
Q_DECLARE_METATYPE(std::vector<quenmoss::TaskRecord>)

namespace {

constexpr Date base{1746088200};

// The last group is n padded to twelve digits, so uuid(7) ends in 000000000007; idText gives the
// same id as text for expected messages, and with digits only its case cannot differ.
QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }
std::string idText(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString(); }

TaskRecord record(int n, TaskStatus status = TaskStatus::active)
{
    TaskRecord r;
    r.id = uuid(n);
    r.title = "任务";
    r.deadline = base.adding(3600);
    r.status = status;
    r.createdAt = base;
    r.visualStartAt = base;
    // ruined gets ruinedAt, completed gets completedAt, recalled gets both ruinedAt and
    // recalledAt, and active gets none, which makes every status valid as built.
    switch (status) {
    case TaskStatus::active: break;
    case TaskStatus::ruined: r.ruinedAt = base.adding(3600); break;
    case TaskStatus::completed: r.completedAt = base.adding(60); break;
    case TaskStatus::recalled:
        r.ruinedAt = base.adding(3600);
        r.recalledAt = base.adding(4000);
        break;
    }
    return r;
}

// The record is taken by value, so the change applies to a copy.
template <typename F> TaskRecord with(TaskRecord r, F change)
{
    change(r);
    return r;
}

std::string repeat(const std::string &piece, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

TaskRecord titled(const std::string &title) { return with(record(1), [&](TaskRecord &r) { r.title = title; }); }

} // namespace

class TestTaskRules : public QObject {
    Q_OBJECT
private slots:
    void titleLength_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<bool>("valid");
        // The limit is 100 characters after trimming.
        QTest::newRow("100 letters") << QByteArray::fromStdString(repeat("a", 100)) << true;
        QTest::newRow("101 letters") << QByteArray::fromStdString(repeat("a", 101)) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blanks and line breaks only") << QByteArray(" \t\r\n \n") << false;
        // Ideographic space, no-break space, line separator and next line all count as blanks, so
        // nothing is left.
        QTest::newRow("wide blanks only") << QByteArray("\u3000\u00A0\u2028\u0085") << false;
        QTest::newRow("one letter inside blanks") << QByteArray("  x  ") << true;
        QTest::newRow("100 letters inside blanks")
            << QByteArray::fromStdString("\n  " + repeat("a", 100) + " \t") << true;
        QTest::newRow("100 han inside wide blanks")
            << QByteArray::fromStdString("\u3000" + repeat("字", 100) + "\u00A0\u2029") << true;
        QTest::newRow("101 han") << QByteArray::fromStdString(repeat("字", 101)) << false;
        // Seven code points each, one character each.
        QTest::newRow("100 family emoji") << QByteArray::fromStdString(repeat("👨‍👩‍👧‍👦", 100)) << true;
        // One cluster over the limit fails, while the 100 emoji above pass although they are 700
        // code points.
        QTest::newRow("101 family emoji") << QByteArray::fromStdString(repeat("👨‍👩‍👧‍👦", 101)) << false;
        // A flag is two regional indicators but one character.
        QTest::newRow("100 flags") << QByteArray::fromStdString(repeat("🇨🇳", 100)) << true;
        // e followed by a combining acute accent is one character.
        QTest::newRow("100 letters with combining marks") << QByteArray::fromStdString(repeat("e\u0301", 100)) << true;
        QTest::newRow("101 letters with combining marks") << QByteArray::fromStdString(repeat("e\u0301", 101)) << false;
        // CR LF is one character, also in plain ASCII.
        QTest::newRow("98 CR LF between two letters")
            << QByteArray::fromStdString("x" + repeat("\r\n", 98) + "x") << true;
        // x, 99 CR LF pairs and x make 101 characters; with 98 pairs they make 100.
        QTest::newRow("99 CR LF between two letters")
            << QByteArray::fromStdString("x" + repeat("\r\n", 99) + "x") << false;
        // Each lone LF counts as one character: 101 in all.
        QTest::newRow("99 LF between two letters")
            << QByteArray::fromStdString("x" + repeat("\n", 99) + "x") << false;
        // The text is x, LF, 49 CR LF pairs and a lone CR, which is 52 characters, plus 47 y for
        // 99, although it has 148 code points.
        QTest::newRow("LF CR pairs hide 49 CR LF clusters")
            << QByteArray::fromStdString("x" + repeat("\n\r", 50) + repeat("y", 47)) << true;
        // U+200B is not trimmed as a blank, so the title is not empty.
        QTest::newRow("zero-width space is not blank") << QByteArray("\u200B") << true;
    }
    void titleLength()
    {
        QFETCH(QByteArray, title);
        QFETCH(bool, valid);
        // Each row validates a one-record list whose record has id uuid(1).
        const std::vector<TaskRecord> records{titled(title.toStdString())};
        if (valid) {
            validateTaskRecords(records);
        } else {
            try {
                validateTaskRecords(records);
                QFAIL("expected invalidTitle");
            } catch (const TaskDataValidationError &error) {
                // The error compares by kind and the offending id.
                QCOMPARE(error, TaskDataValidationError::invalidTitle(uuid(1)));
            }
        }
    }

    void trimming_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("nothing to trim") << QByteArray("a b") << QByteArray("a b");
        // Vertical tab and form feed are trimmed too, while the inner space stays.
        QTest::newRow("ascii blanks") << QByteArray("\t\v\f a b \r\n") << QByteArray("a b");
        // Unicode separators go at both ends, and the ideographic space between the letters stays.
        QTest::newRow("unicode separators")
            << QByteArray("\u2003\u0085x\u3000y\u2028\u202F") << QByteArray("x\u3000y");
        QTest::newRow("only blanks") << QByteArray(" \u3000 ") << QByteArray();
        QTest::newRow("multibyte text kept whole") << QByteArray(" 写周报 ") << QByteArray("写周报");
        // The zero-width joiner is not a blank, so it stays at both ends.
        QTest::newRow("zero-width joiner kept") << QByteArray("\u200Dx\u200D") << QByteArray("\u200Dx\u200D");
    }
    void trimming()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        const std::string input = text.toStdString();
        QCOMPARE(QByteArray::fromStdString(std::string(trimmedTitle(input))), trimmed);
    }

    void characterCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("ascii") << QByteArray("abc") << 3;
        // CR LF is one cluster: a, CR LF, b.
        QTest::newRow("ascii CR LF") << QByteArray("a\r\nb") << 3;
        QTest::newRow("han") << QByteArray("写周报") << 3;
        QTest::newRow("emoji sequence") << QByteArray("a👨‍👩‍👧‍👦b") << 3;
        // Both combining marks join the e: one cluster for e with its marks and one for x.
        QTest::newRow("combining mark") << QByteArray("e\u0301\u0302x") << 2;
        // Leading, vowel and trailing jamo form one syllable cluster.
        QTest::newRow("hangul jamo") << QByteArray("\u1100\u1161\u11A8") << 1;
        // A lone skin-tone modifier is its own cluster and does not join the Myanmar letter after
        // it.
        QTest::newRow("skin tone then Myanmar") << QByteArray("\U0001F3FD\u100D") << 2;
        QTest::newRow("thumbs up with skin tone") << QByteArray("👍🏽") << 1;
        // Forty toned thumbs, one character each, and 25 Thai letters make 65.
        QTest::newRow("toned emoji beside Thai")
            << (QByteArray("👍🏽").repeated(40) + QByteArray("ก").repeated(25)) << 65;
        // The joined family is one character and the three Lao letters are three.
        QTest::newRow("family beside Lao") << QByteArray("👨‍👩‍👧ລາວ") << 4;
        QTest::newRow("Khmer beside a toned emoji") << QByteArray("ក👋🏿ខ") << 3;
        // The Tibetan letter with its subjoined letter is one cluster, and the toned thumb is
        // another.
        QTest::newRow("Tibetan subjoined letter") << QByteArray("\u0F40\u0FB5👍🏽") << 2;
        // The Thai consonant and the vowel mark above it are one cluster.
        QTest::newRow("Thai vowel mark") << QByteArray("กิ👍🏽") << 2;
        QTest::newRow("two flags") << QByteArray("🇨🇳🇯🇵") << 2;
        // The digit, variation selector and combining keycap are one cluster.
        QTest::newRow("keycap") << QByteArray("1\uFE0F\u20E3") << 1;
        // White flag, variation selector, zero-width joiner and rainbow join into one.
        QTest::newRow("rainbow flag") << QByteArray("🏳️‍🌈") << 1;
    }
    void characterCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QCOMPARE(titleCharacterCount(text.toStdString()), std::size_t(count));
    }

    void storedTitleIsNotChanged()
    {
        const std::vector<TaskRecord> records{titled("  x  ")};
        validateTaskRecords(records);
        // Trimming is only used for checking; the stored title keeps its blanks.
        QCOMPARE(records.front().title, std::string("  x  "));
    }

    // The first broken rule wins; the message names the ids and status as stored.
    void firstBrokenRule_data()
    {
        QTest::addColumn<std::vector<TaskRecord>>("records");
        QTest::addColumn<QString>("message"); // empty: valid

        const std::string id1 = idText(1), id2 = idText(2), id9 = idText(9);
        // Each row gives the records and the exact expected message, which is empty when the list
        // is valid.
        auto row = [](const char *name, std::vector<TaskRecord> records, const std::string &message) {
            QTest::newRow(name) << records << QString::fromStdString(message);
        };
        row("empty list", {}, "");
        row("one of each status",
            {record(1), record(2, TaskStatus::ruined), record(3, TaskStatus::completed), record(4, TaskStatus::recalled)},
            "");
        // The third record repeats id 1, so the error names that id; its other status does not
        // matter.
        row("duplicate id reported at the second", {record(1), record(2), record(1, TaskStatus::completed)},
            "任务数据包含重复 ID：" + id1 + "。");
        // The first record's blank title is found before its id is seen again, so every check runs
        // on one record before the next.
        row("bad title of an earlier record beats a later duplicate",
            {with(record(1), [](TaskRecord &r) { r.title = " "; }), record(1)}, "任务名称数据无效：" + id1 + "。");
        // A missing ruinedAt is reported before the stray completedAt: a missing time wins over a
        // conflicting one.
        row("ruin without ruin time but with completion time",
            {with(record(1, TaskStatus::ruined), [](TaskRecord &r) {
                 r.ruinedAt.reset();
                 r.completedAt = base;
             })},
            "任务 " + id1 + " 缺少 ruined 状态时间。");
        row("completed without completion time",
            {with(record(1, TaskStatus::completed), [](TaskRecord &r) { r.completedAt.reset(); })},
            "任务 " + id1 + " 缺少 completed 状态时间。");
        row("recalled without recall time",
            {with(record(1, TaskStatus::recalled), [](TaskRecord &r) { r.recalledAt.reset(); })},
            "任务 " + id1 + " 缺少 recalled 状态时间。");
        // A completed record may hold neither a recall time nor a ruin time.
        row("completed with recall time",
            {with(record(1, TaskStatus::completed), [](TaskRecord &r) { r.recalledAt = base; })},
            "任务 " + id1 + " 的 completed 状态时间互相冲突。");
        row("completed with ruin time",
            {with(record(1, TaskStatus::completed), [](TaskRecord &r) { r.ruinedAt = base; })},
            "任务 " + id1 + " 的 completed 状态时间互相冲突。");
        // A ruined record may not hold a recall time.
        row("ruin with recall time",
            {with(record(1, TaskStatus::ruined), [](TaskRecord &r) { r.recalledAt = base; })},
            "任务 " + id1 + " 的 ruined 状态时间互相冲突。");
        // A recalled record needs recalledAt but not ruinedAt.
        row("recalled without ruin time passes",
            {with(record(1, TaskStatus::recalled), [](TaskRecord &r) { r.ruinedAt.reset(); })}, "");
        row("recalled with completion time",
            {with(record(1, TaskStatus::recalled), [](TaskRecord &r) { r.completedAt = base; })},
            "任务 " + id1 + " 的 recalled 状态时间互相冲突。");
        // An active record may hold none of the three lifecycle times.
        row("active with completion time", {with(record(1), [](TaskRecord &r) { r.completedAt = base; })},
            "任务 " + id1 + " 的 active 状态时间互相冲突。");
        row("active with ruin time", {with(record(1), [](TaskRecord &r) { r.ruinedAt = base; })},
            "任务 " + id1 + " 的 active 状态时间互相冲突。");
        row("active with recall time", {with(record(1), [](TaskRecord &r) { r.recalledAt = base; })},
            "任务 " + id1 + " 的 active 状态时间互相冲突。");
        // A record may not name its own id as its recall source.
        row("self recall", {with(record(1), [](TaskRecord &r) { r.recalledFromID = r.id; })},
            "任务不能召回自自身：" + id1 + "。");
        // The title check runs before the self-recall check on the same record.
        row("self recall with an empty title reports the title",
            {with(record(1), [](TaskRecord &r) {
                 r.recalledFromID = r.id;
                 r.title = "";
             })},
            "任务名称数据无效：" + id1 + "。");
        // Record 1's link to id 9 is checked only after all records pass the first checks, so
        // record 2's blank title is reported first.
        row("dangling link loses to a later first-pass error",
            {with(record(1), [](TaskRecord &r) { r.recalledFromID = uuid(9); }),
             with(record(2), [](TaskRecord &r) { r.title = "\n"; })},
            "任务名称数据无效：" + id2 + "。");
        // The message names both the linking record and the missing source id.
        row("dangling link", {record(2), with(record(1), [](TaskRecord &r) { r.recalledFromID = uuid(9); })},
            "任务 " + id1 + " 的召回来源 " + id9 + " 不存在。");
        // A link may point forward in the list and to a record of any status.
        row("link to a later record of any status passes",
            {with(record(1), [](TaskRecord &r) { r.recalledFromID = uuid(2); }), record(2, TaskStatus::completed)}, "");
    }
    void firstBrokenRule()
    {
        QFETCH(std::vector<TaskRecord>, records);
        QFETCH(QString, message);
        try {
            validateTaskRecords(records);
            // Reaching this line with a non-empty message means an expected error was not thrown.
            QVERIFY2(message.isEmpty(), "expected a validation error");
        } catch (const TaskDataValidationError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void validationErrorsCarryTheirPayloads()
    {
        try {
            validateTaskRecords({record(2), with(record(1), [](TaskRecord &r) { r.recalledFromID = uuid(9); })});
            QFAIL("expected danglingRecall");
        } catch (const TaskDataValidationError &error) {
            // The error exposes its kind, and its equality includes both ids: another source id
            // makes it unequal.
            QCOMPARE(error.kind(), TaskDataValidationError::Kind::danglingRecall);
            QCOMPARE(error, TaskDataValidationError::danglingRecall(uuid(1), uuid(9)));
            QVERIFY(!(error == TaskDataValidationError::danglingRecall(uuid(1), uuid(8))));
        }
        // Equality also compares the status payload and the kind.
        QVERIFY(!(TaskDataValidationError::missingLifecycleDate(uuid(1), TaskStatus::ruined)
                  == TaskDataValidationError::missingLifecycleDate(uuid(1), TaskStatus::completed)));
        QVERIFY(!(TaskDataValidationError::missingLifecycleDate(uuid(1), TaskStatus::ruined)
                  == TaskDataValidationError::invalidLifecycleDates(uuid(1), TaskStatus::ruined)));
    }

    void serviceErrorDescriptions_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // Every error is taken as std::exception, so only its what() text is compared.
        auto row = [](const char *name, const std::exception &error, const char *text) {
            QTest::newRow(name) << QString::fromUtf8(error.what()) << QString::fromUtf8(text);
        };
        // The id appears without braces.
        row("task not found", TaskDomainError::taskNotFound(uuid(7)),
            "未找到任务 00000000-0000-4000-8000-000000000007。");
        row("title too long", TaskDomainError::titleTooLong(100), "任务名称不能超过 100 个字符。");
        // The message does not contain the deadline that was passed in.
        row("deadline too soon", TaskDomainError::deadlineTooSoon(base), "截止时间至少需要晚于当前时间 1 分钟。");
        // invalidStatus takes the expected status first and the current one second, in that order
        // in the message.
        row("invalid status", TaskDomainError::invalidStatus(TaskStatus::active, TaskStatus::ruined),
            "任务状态无效：需要 active，当前为 ruined。");
        row("service not started", TaskDomainError::serviceNotStarted(), "任务服务尚未完成启动。");
        row("title empty", TaskDomainError::titleEmpty(), "任务名称不能为空。");
        // The schema version appears in the message.
        row("unsupported schema", TaskStoreError::unsupportedSchema(2), "不支持任务数据版本 2。");
        row("not loaded", TaskStoreError::notLoaded(), "任务存储尚未加载。");
        row("no valid backup", TaskStoreError::corruptStoreAndNoValidBackup(), "主任务文件已损坏，且没有可用备份。");
    }
    void serviceErrorDescriptions()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void serviceErrorsCompareByKindAndPayload()
    {
        QCOMPARE(TaskDomainError::deadlineTooSoon(base), TaskDomainError::deadlineTooSoon(base));
        // Service errors compare by kind and payload: deadlines half a second apart differ, as do
        // swapped statuses.
        QVERIFY(!(TaskDomainError::deadlineTooSoon(base) == TaskDomainError::deadlineTooSoon(base.adding(0.5))));
        QVERIFY(!(TaskDomainError::taskNotFound(uuid(1)) == TaskDomainError::taskNotFound(uuid(2))));
        QVERIFY(!(TaskDomainError::invalidStatus(TaskStatus::active, TaskStatus::ruined)
                  == TaskDomainError::invalidStatus(TaskStatus::ruined, TaskStatus::active)));
        QVERIFY(!(TaskDomainError::titleEmpty() == TaskDomainError::serviceNotStarted()));
        // expected() returns the first argument given to invalidStatus.
        QCOMPARE(TaskDomainError::invalidStatus(TaskStatus::ruined, TaskStatus::active).expected(), TaskStatus::ruined);
        // Store errors also compare their payload, here the schema version.
        QVERIFY(!(TaskStoreError::unsupportedSchema(2) == TaskStoreError::unsupportedSchema(0)));
        QCOMPARE(TaskStoreError::notLoaded(), TaskStoreError::notLoaded());
    }
};

QTEST_GUILESS_MAIN(TestTaskRules)
#include "tst_taskrules.moc"
