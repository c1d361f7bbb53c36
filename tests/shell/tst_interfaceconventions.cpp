/*
 * Tests the interface conventions installed at start by running a copy of the test binary itself
 * with a chosen locale environment. main turns that copy into a probe that prints lines to
 * standard output, and the test compares those lines with its rows. One probe prints a formatted
 * date, a short time and the font families drawing a Chinese sentence. The other opens the export
 * save dialog over a temporary home and prints its type header, the folder's type, and the file's
 * size and date. The button style check runs in-process.
 */
#include "shell/interfaceconventions.h"

#include "platform/filedialogsavepanel.h"
#include "windows/taskwindowtexts.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimeZone>
#include <QTreeView>

#include <cstdio>

using namespace quenmoss;

namespace {

// Set in a copy of this program started with a given LANG: it applies the conventions the
// way the application does at start and prints what the interface would show; set to
// `saveDialog`, what the export save dialog shows of its starting folder.
const char *const probeVariable = "QUENMOSS_CONVENTIONS_PROBE";
// The value of probeVariable that selects the save dialog probe. Any other value selects runProbe.
const QString saveDialogProbe = QStringLiteral("saveDialog");
// What the save dialog's starting folder holds.
const QString sampleFolder = QStringLiteral("archive");
const QString sampleFile = QStringLiteral("notes.json");

// The sentence includes full-width quotation marks, so a font fallback for the punctuation alone
// would show up as a second family.
const QString quoted = QStringLiteral("点击右上角“新建任务”开始。");

// A fixed UTC instant. The data rows hold its expected renderings.
Date sampleDate()
{
    return Date::fromSeconds(double(QDateTime(QDate(2026, 12, 15), QTime(0, 28), QTimeZone::utc()).toSecsSinceEpoch()));
}

// The families the text is drawn in with the application font.
QStringList familiesDrawing(const QString &text)
{
    // Lays the text out in a single line, then collects the family of each glyph run's raw font.
    // The set removes repeats and the sort makes the printed list stable.
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QSet<QString> families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families.insert(run.rawFont().familyName());
    QStringList sorted(families.begin(), families.end());
    sorted.sort();
    return sorted;
}

// Returns the first visible QFileDialog among the top-level widgets, or nullptr while none is
// shown.
QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The type column's header, the folder's type, and the file's size and date, as the
// dialog lists them.
int runSaveDialogProbe(int argc, char **argv)
{
    QApplication application(argc, argv);
    installInterfaceConventions();
    // Forces Qt's widget dialog, whose list view is named "treeView" and can be read here.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    FileDialogSavePanel panel;
    QCoro::Task<std::optional<QString>> choice = panel.chooseLocation(QStringLiteral("x.json"));
    // Exit code 2 means no dialog appeared within 10 s. Code 3 below means the list was missing or
    // never showed both entries.
    if (!QTest::qWaitFor([] { return shownDialog() != nullptr; }, 10000))
        return 2;
    QFileDialog *dialog = shownDialog();
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    // Finds the row whose column 0 exactly matches the name under the dialog's current folder, or
    // returns -1.
    const auto row = [list](const QString &name) {
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                           Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.first().row();
    };
    // The folder is read on a thread of the model's own.
    if (!list || !QTest::qWaitFor([&] { return row(sampleFolder) >= 0 && row(sampleFile) >= 0; }, 10000))
        return 3;
    const auto cell = [list](int row, int column) {
        return list->model()->index(row, column, list->rootIndex()).data().toString();
    };
    // In order: header of column 2 (type), the folder's type, then the file's size (column 1) and
    // date (column 3).
    const QStringList lines{list->model()->headerData(2, Qt::Horizontal).toString(), cell(row(sampleFolder), 2),
                            cell(row(sampleFile), 1), cell(row(sampleFile), 3)};
    std::fputs(lines.join(QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Rejecting the dialog lets chooseLocation's task finish, and waitFor keeps the application
    // alive until it has.
    dialog->reject();
    QCoro::waitFor(choice);
    return 0;
}

int runProbe(int argc, char **argv)
{
    QApplication application(argc, argv);
    installInterfaceConventions();
    const QStringList lines{formatTaskDate(sampleDate(), QLocale(), QTimeZone::utc()),
                            formatShortTime(sampleDate(), QLocale(), QTimeZone::utc()),
                            familiesDrawing(quoted).join(QLatin1Char(','))};
    // No trailing newline is printed, so the parent's split yields exactly three lines.
    std::fputs(lines.join(QLatin1Char('\n')).toUtf8().constData(), stdout);
    return 0;
}

} // namespace

// What the interface shows depends on the session's locale only where it should: dates
// follow the system locale, except that none (C, POSIX, no LANG) gives Chinese like the
// rest of the interface, and Chinese text with its punctuation comes from one CJK face.
class TestInterfaceConventions : public QObject {
    Q_OBJECT

private slots:
    void datesAndFontFollowTheSession_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        const QString chineseDate = QStringLiteral("2026年12月15日 00:28");
        QTest::newRow("LANG unset") << QString() << chineseDate << QStringLiteral("00:28");
        QTest::newRow("C") << QStringLiteral("C") << chineseDate << QStringLiteral("00:28");
        QTest::newRow("POSIX") << QStringLiteral("POSIX") << chineseDate << QStringLiteral("00:28");
        QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << chineseDate << QStringLiteral("00:28");
        QTest::newRow("en_US") << QStringLiteral("en_US.UTF-8") << QStringLiteral("Dec 15, 2026 12:28 AM")
                               << QStringLiteral("12:28 AM");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN.UTF-8") << chineseDate << QStringLiteral("00:28");
    }
    void datesAndFontFollowTheSession()
    {
        QFETCH(QString, lang);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Every locale variable is removed so that only the row's LANG decides. The offscreen
        // platform lets the copy run without a display.
        for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
            environment.remove(QString::fromLatin1(name));
        if (!lang.isNull())
            environment.insert(QStringLiteral("LANG"), lang);
        environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList shown = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), date);
        QCOMPARE(shown.at(1), time);
        // The quotes too, not only the ideographs.
        QCOMPARE(shown.at(2), QStringLiteral("Noto Sans CJK SC"));
    }

    void saveDialogFollowsTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("shown");
        const QStringList chinese{QStringLiteral("类型"), QStringLiteral("文件夹"), QStringLiteral("10 字节"),
                                  QStringLiteral("2026/12/15 00:28")};
        QTest::newRow("LANG unset") << QStringLiteral("LANG") << QString() << chinese;
        QTest::newRow("LANG=C") << QStringLiteral("LANG") << QStringLiteral("C") << chinese;
        QTest::newRow("LC_ALL=C") << QStringLiteral("LC_ALL") << QStringLiteral("C") << chinese;
        QTest::newRow("LANG=POSIX") << QStringLiteral("LANG") << QStringLiteral("POSIX") << chinese;
        // A session language of its own writes the dates; Qt's texts stay Chinese.
        QTest::newRow("LANG=en_US") << QStringLiteral("LANG") << QStringLiteral("en_US.UTF-8")
                                    << QStringList{chinese.at(0), chinese.at(1), QStringLiteral("10 bytes"),
                                                   QStringLiteral("12/15/26 12:28 AM")};
    }
    void saveDialogFollowsTheChosenLanguage()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QStringList, shown);
        // The temporary home holds the folder and a file of 10 bytes, which the dialog lists as
        // "10 字节" or "10 bytes".
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkdir(sampleFolder));
        QFile file(home.filePath(sampleFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("0123456789"), 10);
        // Written out first, or closing would stamp the time of the write.
        QVERIFY(file.flush());
        // Setting the modification time to the sample instant makes the date column predictable.
        QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(0, 28), QTimeZone::utc()),
                                 QFileDevice::FileModificationTime));
        file.close();

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
            environment.remove(QString::fromLatin1(name));
        if (!value.isNull())
            environment.insert(variable, value);
        environment.insert(QString::fromLatin1(probeVariable), saveDialogProbe);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // With TZ=UTC, the copy shows the UTC time written above without an offset.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        // The dialog opens in the home folder when it has no documents folder.
        environment.insert(QStringLiteral("HOME"), home.path());
        // Points configuration lookups into the temporary home as well.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        // Each row is compared as a whole list, so an extra or missing line fails too.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n')), shown);
    }

    void buttonsKeepRoomAroundTheirText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("clear completed") << QStringLiteral("清除完成记录");
        QTest::newRow("redetect") << QStringLiteral("重新检测显示器");
        QTest::newRow("export") << QStringLiteral("导出近 7 天日志");
    }
    void buttonsKeepRoomAroundTheirText()
    {
        QFETCH(QString, text);
        // Wraps the current style by name and applies it to both buttons below.
        RoomyButtonStyle style(QApplication::style()->name());
        QPushButton button(text);
        button.setStyle(&style);
        const int textWidth = QFontMetrics(button.font()).horizontalAdvance(text);
        // The width hint must leave textInset on each side of the measured text. If the text
        // measured 84 and textInset were 12, for example, the hint would have to be at least 108.
        QVERIFY2(button.sizeHint().width() >= textWidth + 2 * RoomyButtonStyle::textInset,
                 qPrintable(QStringLiteral("%1 for %2").arg(button.sizeHint().width()).arg(textWidth)));
        // A short title keeps the style's usual width.
        QPushButton shortButton(QStringLiteral("取消"));
        const int plain = shortButton.sizeHint().width();
        shortButton.setStyle(&style);
        // The short title measures the same with and without the style.
        QCOMPARE(shortButton.sizeHint().width(), plain);
    }
};

int main(int argc, char **argv)
{
    // The saveDialog value is checked first, because any other set value runs the plain probe.
    // Without the variable, this is the test run itself.
    if (qEnvironmentVariable(probeVariable) == saveDialogProbe)
        return runSaveDialogProbe(argc, argv);
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QApplication application(argc, argv);
    TestInterfaceConventions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interfaceconventions.moc"
