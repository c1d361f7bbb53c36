/*
 * Makes warning alerts that keep Chinese phrases on one line and open wide enough to show their
 * title. showWarning builds a one-button QMessageBox and passes it to fitAlertToText. That
 * function rewrites the text and informative text through keepChinesePhrasesTogether, keeps the
 * labels' accessible names plain and adds a spacer that sets the width. The box is then opened
 * without blocking, and its finished signal is awaited before deletion is scheduled.
 * fitAlertToText reads the title and texts, so it must run after they are set.
 */
#include "platform/alertpresenter.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace quenmoss {

namespace {

constexpr QChar wordJoiner(0x2060);

bool isChinese(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        break;
    }
    const char16_t u = c.unicode();
    // CJK symbols and punctuation, full-width forms.
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF) || u == 0x201C || u == 0x201D;
}

bool breaksAfter(QChar c)
{
    return QStringView(u"，、；。：？！）」』】》”…").contains(c);
}

bool breaksBefore(QChar c)
{
    return QStringView(u"（「『【《“").contains(c);
}

// Room the window manager takes beside the title (window menu, buttons, padding).
constexpr int titleBarAllowance = 140;

} // namespace

QString keepChinesePhrasesTogether(const QString &text)
{
    QString result;
    // Each character is followed by at most one joiner, so twice the input size always suffices.
    result.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        result += c;
        if (i + 1 == text.size())
            break;
        const QChar next = text.at(i + 1);
        // A joiner never lands inside a surrogate pair. It is also skipped next to a space, where
        // a break is already allowed, and next to an existing joiner.
        if (c.isSpace() || next.isSpace() || c.isSurrogate() || next.isLowSurrogate() || c == wordJoiner
            || next == wordJoiner)
            continue;
        // For "宽x高" a joiner follows 宽 and follows x, since each pair has a Chinese side. After
        // "，" none is added, so a line may break there.
        if ((isChinese(c) || isChinese(next)) && !breaksAfter(c) && !breaksBefore(next))
            result += wordJoiner;
    }
    return result;
}

void fitAlertToText(QMessageBox *box)
{
    if (!box)
        return;
    const QString title = box->windowTitle();
    const QString text = box->text();
    const QString informative = box->informativeText();
    // The labels show the joined text, while their accessible names below get the original text
    // without joiners.
    box->setText(keepChinesePhrasesTogether(text));
    if (!informative.isEmpty())
        box->setInformativeText(keepChinesePhrasesTogether(informative));
    // If no child label has that object name, no accessible name is set for it.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(text);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setAccessibleName(informative);

    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    // With a 200-pixel bold title, titleWidth is 340. The floor becomes max(360, 340) = 360, minus
    // the grid's left and right margins.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + titleBarAllowance;
    // The box takes the width its layout needs; a spacer across the whole grid sets the floor.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        const QMargins margins = grid->contentsMargins();
        const int width = std::max(alertMinimumWidth, titleWidth) - margins.left() - margins.right();
        // A zero-height spacer on a new row spanning every column widens the grid without adding
        // vertical space.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

QCoro::Task<void> MessageBoxAlertPresenter::showWarning(QString message, QString informativeText, QString button)
{
    QPointer<QMessageBox> box = new QMessageBox();
    box->setIcon(QMessageBox::Warning);
    // The title names the alert too, so scripts and window lists can find it.
    box->setWindowTitle(message);
    box->setText(message);
    box->setInformativeText(informativeText);
    QPushButton *only = box->addButton(button, QMessageBox::AcceptRole);
    // Default and escape both map to the single button, so Enter and Escape each close the alert.
    box->setDefaultButton(only);
    box->setEscapeButton(only);
    fitAlertToText(box);
    box->open();
    // A timeout of -1 waits without limit. If the box is destroyed meanwhile, the QPointer turns
    // null and deleteLater is skipped.
    co_await qCoro(box.data(), &QDialog::finished, std::chrono::milliseconds(-1));
    if (box)
        box->deleteLater();
}

} // namespace quenmoss
