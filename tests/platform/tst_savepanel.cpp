/*
 * Drives FileDialogSavePanel against Qt's own widget file dialog: each test starts chooseLocation
 * as a coroutine task, waits for the dialog to appear among the top-level widgets, inspects or
 * operates it, then collects the task's result with QCoro::waitFor.
 */
#include "platform/filedialogsavepanel.h"
#include "platform/qttranslations.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quenmoss;

namespace {

// Returns the first visible QFileDialog among the top-level windows, or null while none is shown
// yet, which is what QTRY_VERIFY polls for.
QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestSavePanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt's widget dialog, as on a desktop without a portal.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void startsInDocumentsOrHome_data()
    {
        QTest::addColumn<bool>("hasDocuments");
        QTest::newRow("documents folder") << true;
        QTest::newRow("home only") << false;
    }

    void startsInDocumentsOrHome()
    {
        QFETCH(bool, hasDocuments);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (hasDocuments)
            QVERIFY(QDir(home.path()).mkdir("Documents"));
        // HOME and XDG_CONFIG_HOME point into the temporary folder so the starting folder depends
        // only on whether Documents exists; the scope guard puts them back even when a check fails
        // and returns early.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });

        FileDialogSavePanel panel;
        QCoro::Task<std::optional<QString>> choice = panel.chooseLocation("Quenmoss-tasks.json");
        QTRY_VERIFY(shownDialog());
        QFileDialog *dialog = shownDialog();
        const QString expected = hasDocuments ? home.filePath("Documents") : home.path();
        // Compared as canonical paths, since the dialog may report the temporary folder through a
        // different but equivalent path.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(expected).canonicalPath());
        // fileNameEdit is the object name of the name field in Qt's widget dialog, which
        // initTestCase forces.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(name);
        QCOMPARE(name->text(), QString("Quenmoss-tasks.json"));

        // Accepting keeps the folder the panel opened in.
        QTest::keyClick(name, Qt::Key_Return);
        const std::optional<QString> chosen = QCoro::waitFor(choice);
        QCOMPARE(chosen, std::optional(QDir(expected).filePath("Quenmoss-tasks.json")));
    }

    void qtDialogsSpeakChinese()
    {
        QVERIFY2(loadChineseQtTexts(), "Qt's Chinese translation files are missing (qt6-translations-l10n)");
        FileDialogSavePanel panel;
        QCoro::Task<std::optional<QString>> choice = panel.chooseLocation("x.json");
        QTRY_VERIFY(shownDialog());
        QFileDialog *dialog = shownDialog();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        // The ampersand that marks the mnemonic is removed before comparing with the Chinese
        // Cancel label.
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), QString("取消"));
        dialog->reject();
        // Rejecting the dialog ends the task with no location.
        QCOMPARE(QCoro::waitFor(choice), std::nullopt);
    }
};

QTEST_MAIN(TestSavePanel)
#include "tst_savepanel.moc"
