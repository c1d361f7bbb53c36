/*
 * Unit tests, driven by QtTest, for the task window's text helpers: overdue durations, recall
 * button labels, raw-value round trips of list sections and tag filters, the empty-list hint, and
 * locale- and zone-aware date formatting. Each data-driven check pairs a _data table of rows with
 * a slot that fetches and compares them, and QTEST_MAIN runs every private slot.
 */
#include "windows/tasklistsection.h"
#include "windows/tasktagfilter.h"
#include "windows/taskwindowtexts.h"

#include <QTest>

#include <limits>

using namespace quenmoss;

class TaskWindowTextsTest : public QObject {
    Q_OBJECT

private slots:
    void overdueText_data();
    void overdueText();
    void recallLabels_data();
    void recallLabels();
    void rawValuesRoundTrip();
    void emptyHintNamesTheHotKey();
    void datesUseTheLocaleAndZone();
};

// The table pins three tiers: whole minutes below an hour, never under 1; hours and minutes below
// a day; days and hours from a day on, where minutes are dropped. For example, 90061 s is 1 d 1 h
// 1 min 1 s but prints as 1 天 1 小时.
void TaskWindowTextsTest::overdueText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("deadline after the tick") << -30.0 << "1 分钟";
    QTest::newRow("zero") << 0.0 << "1 分钟";
    QTest::newRow("59 s") << 59.0 << "1 分钟";
    QTest::newRow("119 s") << 119.0 << "1 分钟";
    QTest::newRow("120 s") << 120.0 << "2 分钟";
    // 179.99 s truncates to 2 whole minutes rather than rounding up to 3.
    QTest::newRow("fraction truncated") << 179.99 << "2 分钟";
    QTest::newRow("3599 s") << 3599.0 << "59 分钟";
    QTest::newRow("an hour") << 3600.0 << "1 小时 0 分钟";
    QTest::newRow("2 h 5 min") << 7500.0 << "2 小时 5 分钟";
    QTest::newRow("a second short of a day") << 86399.0 << "23 小时 59 分钟";
    QTest::newRow("a day") << 86400.0 << "1 天 0 小时";
    QTest::newRow("1 d 1 h 1 min 1 s") << 90061.0 << "1 天 1 小时";
    // NaN, negative values and minus infinity all fall to the 1-minute floor, while infinity and
    // 1e30 give the same largest text.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "1 分钟";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "106751991167300 天 15 小时";
    QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << "1 分钟";
    QTest::newRow("beyond 64 bits") << 1e30 << "106751991167300 天 15 小时";
}

void TaskWindowTextsTest::overdueText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(quenmoss::overdueText(seconds), text);
}

// A count of 0 gets its own prompt, and other counts show count/10. In each row the accessible
// name spells out the target's name and the count.
void TaskWindowTextsTest::recallLabels_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("accessible");
    QTest::newRow("none") << 0 << "点击召回" << "召回 稳定性测试废墟，当前 0 次";
    QTest::newRow("two") << 2 << "继续召回 2/10" << "召回 稳定性测试废墟，当前 2 次";
    QTest::newRow("armed") << 10 << "继续召回 10/10" << "召回 稳定性测试废墟，当前 10 次";
}

void TaskWindowTextsTest::recallLabels()
{
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(QString, accessible);
    QCOMPARE(recallButtonTitle(count), title);
    QCOMPARE(recallAccessibleName(QStringLiteral("稳定性测试废墟"), count), accessible);
}

void TaskWindowTextsTest::rawValuesRoundTrip()
{
    for (TaskListSection section : allTaskListSections)
        QCOMPARE(taskListSectionFromRaw(rawValue(section)), std::optional(section));
    for (TaskTagFilter filter : allTaskTagFilters)
        QCOMPARE(taskTagFilterFromRaw(rawValue(filter)), std::optional(filter));
    // Unknown raw strings, here a capitalised word and an empty string, yield an empty optional
    // rather than a default value.
    QVERIFY(!taskListSectionFromRaw("Active"));
    QVERIFY(!taskTagFilterFromRaw(""));
    QCOMPARE(title(TaskListSection::ruined), QStringLiteral("时间废墟"));
    // The all filter has no tag to filter by, so it returns nullopt, while a specific filter
    // returns its matching TaskTag.
    QCOMPARE(filteredTag(TaskTagFilter::all), std::nullopt);
    QCOMPARE(filteredTag(TaskTagFilter::inspiration), std::optional(TaskTag::inspiration));
}

void TaskWindowTextsTest::emptyHintNamesTheHotKey()
{
    QCOMPARE(emptyActiveMessage(QStringLiteral("Ctrl+Shift+K")), QStringLiteral("点击右上角“新建任务”或按 Ctrl+Shift+K 开始。"));
    // A null shortcut drops the key clause entirely instead of leaving an empty gap in the
    // sentence.
    QCOMPARE(emptyActiveMessage(QString()), QStringLiteral("点击右上角“新建任务”开始。"));
}

void TaskWindowTextsTest::datesUseTheLocaleAndZone()
{
    // 2025-06-15T15:06:40Z
    const Date date{1'750'000'000.4};
    // The fractional .4 s never shows because the output stops at minutes. Asia/Shanghai, at UTC+8
    // in June, moves 15:06 to 23:06.
    QCOMPARE(formatTaskDate(date, QLocale(QLocale::English, QLocale::UnitedKingdom), QTimeZone::utc()),
             QStringLiteral("15 Jun 2025 15:06"));
    QCOMPARE(formatTaskDate(date, QLocale(QLocale::Chinese, QLocale::China), QTimeZone::utc()),
             QStringLiteral("2025年6月15日 15:06"));
    QCOMPARE(formatTaskDate(date, QLocale(QLocale::Chinese, QLocale::China), QTimeZone("Asia/Shanghai")),
             QStringLiteral("2025年6月15日 23:06"));
    const QString english = formatTaskDate(date, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    // US English uses a 12-hour clock, so 15:06 reads 3:06 PM. Only the prefix and suffix are
    // checked, leaving the separator before PM unpinned, and the actual text is printed on
    // failure.
    QVERIFY2(english.startsWith(QStringLiteral("Jun 15, 2025 3:06")) && english.endsWith(QStringLiteral("PM")),
             qPrintable(english));
}

QTEST_MAIN(TaskWindowTextsTest)
#include "tst_taskwindowtexts.moc"
