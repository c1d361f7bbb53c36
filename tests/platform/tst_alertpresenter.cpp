/*
 * Checks that warning alerts are sized and wrapped so a user can read them. Each alert must be at
 * least alertMinimumWidth wide and wide enough for the bold title plus a margin. Its informative
 * message may break only between the listed words. Each case gets a shown, exposed QMessageBox and
 * hands it to checkFits, which lays the informative label's text out again to learn where the
 * lines break. One box is filled by hand and passed through fitAlertToText; the other is shown by
 * MessageBoxAlertPresenter itself.
 */
#include "platform/alertpresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include <memory>

using namespace quenmoss;

namespace {

// U+2060 WORD JOINER is an invisible character that forbids a break beside it. It is stripped from
// each shown line so the lines compare with the plain message.
constexpr QChar wordJoiner(0x2060);

// The lines the label shows its text in, laid out at the label's width the way QLabel
// wraps plain text; word joiners removed.
QStringList shownLines(const QLabel *label)
{
    const QString text = label->text();
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        // Trimmed because a break can leave a space at a line's edge; checkFits drops spaces on
        // both sides before comparing.
        lines << text.mid(line.textStart(), line.textLength()).remove(wordJoiner).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The words of `words` that a line break cuts in two.
QStringList cutWords(const QStringList &lines, const QStringList &words)
{
    QStringList cut;
    // Each pair of neighbouring lines is joined, and the break sits at the first line's length.
    // Example: lines "永久删" and "除，无法" give breakAt 3, and "删除" is found at 2. Since 2 < 3 and 2 +
    // 2 > 3, it is reported as cut. A word wholly on one side of the break is not.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString joined = lines.at(i) + lines.at(i + 1);
        const qsizetype breakAt = lines.at(i).size();
        for (const QString &word : words) {
            // Every occurrence is tried, not only the first, so a word that appears twice near a
            // break is still caught.
            for (qsizetype at = joined.indexOf(word); at >= 0; at = joined.indexOf(word, at + 1))
                if (at < breakAt && at + word.size() > breakAt)
                    cut << word;
        }
    }
    return cut;
}

} // namespace

// Alerts as a user reads them: wide enough for a whole title in the window manager's bar,
// never narrower than the floor, their messages broken between phrases only.
class TestAlertPresenter : public QObject {
    Q_OBJECT

private slots:
    void alertsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("clear all") << QStringLiteral("清除全部任务数据？")
                                   << QStringLiteral("进行中、已完成、废墟、召回历史和百花图鉴都会被永久删除，且无法恢复。")
                                   << QStringList{"进行中", "已完成", "废墟", "召回历史", "百花图鉴", "永久", "删除", "无法", "恢复"};
        QTest::newRow("clear completed") << QStringLiteral("清除全部完成记录？")
                                         << QStringLiteral("将删除全部已完成记录，此操作不能撤销。")
                                         << QStringList{"删除", "全部", "已完成", "记录", "操作", "撤销"};
        QTest::newRow("burn") << QStringLiteral("彻底焚毁这项任务？")
                              << QStringLiteral("该废墟记录将被永久删除，无法恢复；由它召回的新任务不会被删除。")
                              << QStringList{"废墟", "记录", "永久", "删除", "无法", "恢复", "召回", "任务"};
    }
    void alertsFitTheirTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, words);
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(title);
        box.setText(title);
        box.setInformativeText(message);
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.addButton(QStringLiteral("确认"), QMessageBox::DestructiveRole);
        // Sized before show(), so the window is first exposed at its fitted width.
        fitAlertToText(&box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        checkFits(&box, title, message, words);
    }

    // The device gate's alert comes from the presenter itself.
    void presenterAlertFitsItsTexts()
    {
        const QString title = QStringLiteral("此设备不受支持");
        const QString message =
            QStringLiteral("Quenmoss 需要一块带刘海的屏幕。可以用环境变量 QUENMOSS_SIMULATED_NOTCH=宽x高 模拟一块。");
        MessageBoxAlertPresenter presenter;
        QCoro::Task<void> shown = presenter.showWarning(title, message, QStringLiteral("退出"));
        QMessageBox *box = nullptr;
        // Returns null until a visible QMessageBox is among the top-level widgets, so QTRY_VERIFY
        // keeps retrying the assignment until the presenter's box appears.
        QTRY_VERIFY((box = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<QMessageBox *>(widget); found && found->isVisible())
                    return found;
            return static_cast<QMessageBox *>(nullptr);
        }()));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        checkFits(box, title, message,
                  {"QUENMOSS_SIMULATED_NOTCH=宽x高", "Quenmoss", "刘海", "屏幕", "环境变量", "模拟", "一块"});
        // Clicking the button closes the box, which lets the warning task finish; the wait makes
        // sure it does.
        box->buttons().first()->click();
        QTRY_VERIFY(shown.isReady());
    }

private:
    void checkFits(QMessageBox *box, const QString &title, const QString &message, const QStringList &words)
    {
        QVERIFY2(box->width() >= alertMinimumWidth, qPrintable(QString::number(box->width())));
        // The window manager's bar shows the title whole: the text plus its buttons fit.
        QFont bold = QApplication::font();
        bold.setBold(true);
        QVERIFY(box->width() >= QFontMetrics(bold).horizontalAdvance(title) + 100);
        QCOMPARE(box->windowTitle(), title);

        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(label);
        const QStringList lines = shownLines(label);
        // With spaces removed on both sides, the joined lines must equal the message. Wrapping may
        // drop spaces at breaks, but no other character may be lost, added or moved.
        QCOMPARE(QString(lines.join(QString())).remove(QLatin1Char(' ')), QString(message).remove(QLatin1Char(' ')));
        QVERIFY2(cutWords(lines, words).isEmpty(), qPrintable(lines.join(QStringLiteral(" / "))));
        // Read out as written.
        QCOMPARE(label->accessibleName(), message);
    }
};

QTEST_MAIN(TestAlertPresenter)
#include "tst_alertpresenter.moc"
