/*
 * Records the global hot key for one named combination of a HotKeyService and shows the current
 * one. Clicking the field, or pressing Space or Enter while it has focus, starts recording and
 * pauses the service. While recording, event() swallows keys and sends each press through
 * recordedKey and judge. judge accepts, refuses with a message, cancels on a bare Escape, or keeps
 * waiting on a lone modifier. An accepted combination is saved and rolled back if the grab fails.
 * Focus loss, hiding, clearing and destruction all end recording and unpause the service.
 */
#include "windows/hotkeyrecorder.h"

#include "windows/textstyle.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

const char *const needsModifier = "组合键需要包含 Ctrl、Alt 或 Super（功能键可以单独使用）。";
const char *const unsupportedKey = "不支持这个按键，请换一个组合键。";
const char *const usedByUs = "这个组合键已被 Quenmoss 的菜单或窗口使用，请换一个。";

// These keys cannot end a combination, so a press of one means the chord is still being built. Key
// code 0 and Qt::Key_unknown are included so that presses without a usable key also keep waiting.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
    case 0:
        return true;
    default:
        return false;
    }
}

bool isFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }

// Every binding of every standard shortcut on this platform: copy, paste, undo, quit...
QList<QKeySequence> standardShortcuts()
{
    QList<QKeySequence> shortcuts;
    // Walks the StandardKey values from the first one after UnknownKey and keeps each single-chord
    // binding once; multi-chord bindings never become reserved.
    for (int value = QKeySequence::UnknownKey + 1; value <= QKeySequence::Cancel + 16; ++value) {
        for (const QKeySequence &sequence : QKeySequence::keyBindings(QKeySequence::StandardKey(value))) {
            if (sequence.count() == 1 && !shortcuts.contains(sequence))
                shortcuts.append(sequence);
        }
    }
    return shortcuts;
}

// Shortcuts compare without the keypad flag: Ctrl+Enter on the keypad is still Ctrl+Enter.
QKeyCombination plain(QKeyCombination combination)
{
    return QKeyCombination(combination.keyboardModifiers() & ~Qt::KeypadModifier, combination.key());
}

} // namespace

HotKeyRecorder::HotKeyRecorder(HotKeyService *service, QString name, QWidget *parent)
    : QWidget(parent), m_service(service), m_name(std::move(name)), m_reserved(standardShortcuts())
{
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("settings.hotKey"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_field = new QPushButton(this);
    m_field->setObjectName(QStringLiteral("settings.hotKey.record"));
    m_field->setCheckable(true);
    m_field->setMinimumWidth(150);
    m_field->setFocusPolicy(Qt::NoFocus);
    m_clear = new QPushButton(QStringLiteral("清除"), this);
    m_clear->setObjectName(QStringLiteral("settings.hotKey.clear"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_field);
    row->addWidget(m_clear);
    row->addStretch(1);
    column->addLayout(row);
    m_message = TextStyle::captionLabel(QString(), this);
    m_message->setObjectName(QStringLiteral("settings.hotKey.message"));
    m_message->hide();
    column->addWidget(m_message);

    connect(m_field, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stopRecording();
        else
            startRecording();
    });
    connect(m_clear, &QPushButton::clicked, this, &HotKeyRecorder::clearCombination);
    if (m_service) {
        // The signal names the combination that changed, so changes to other names are ignored.
        connect(m_service, &HotKeyService::combinationChanged, this, [this](const QString &changed) {
            if (changed == m_name)
                refresh();
        });
    }
    refresh();
}

HotKeyRecorder::~HotKeyRecorder()
{
    // Never leave the hot keys ungrabbed behind a closed window.
    if (m_recording && m_service)
        m_service->setPaused(false);
}

void HotKeyRecorder::setReservedShortcuts(QList<QKeySequence> shortcuts)
{
    // The list is rebuilt from the standard shortcuts on each call, so a call replaces earlier
    // extra shortcuts rather than adding to them.
    m_reserved = standardShortcuts();
    for (const QKeySequence &sequence : shortcuts) {
        if (!m_reserved.contains(sequence))
            m_reserved.append(sequence);
    }
}

bool HotKeyRecorder::isReserved(const QKeySequence &sequence) const
{
    if (sequence.count() != 1)
        return false;
    const QKeyCombination wanted = plain(sequence[0]);
    for (const QKeySequence &reserved : m_reserved) {
        if (reserved.count() == 1 && plain(reserved[0]) == wanted)
            return true;
    }
    return false;
}

HotKeyRecorder::Verdict HotKeyRecorder::judge(int key, Qt::KeyboardModifiers modifiers) const
{
    if (isModifierKey(key))
        return {};
    // Only Ctrl, Alt, Shift and Meta count toward the chord; the keypad flag is added back only
    // when the combination is built.
    const Qt::KeyboardModifiers chord =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape && chord == Qt::NoModifier)
        return {Verdict::cancel, std::nullopt, {}};
    // Shift alone is not enough: Shift+A is refused, while F5 and Shift+F5 pass because function
    // keys may stand alone.
    const bool strongModifier = chord & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!strongModifier && !isFunctionKey(key))
        return {Verdict::refuse, std::nullopt, QString::fromUtf8(needsModifier)};
    const auto combination =
        HotKeyCombination::fromQtKey(key, chord | (modifiers & Qt::KeypadModifier));
    if (!combination || !combination->isValid())
        return {Verdict::refuse, std::nullopt, QString::fromUtf8(unsupportedKey)};
    // This check runs last, on the combination's own key sequence. For example, on a platform
    // where copy is Ctrl+C, Ctrl+C is refused here.
    if (isReserved(combination->keySequence()))
        return {Verdict::refuse, std::nullopt, QString::fromUtf8(usedByUs)};
    return {Verdict::accept, combination, {}};
}

void HotKeyRecorder::startRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    // The pause lasts until stopRecording or the destructor lifts it.
    if (m_service)
        m_service->setPaused(true);
    // Focus is needed so that key events reach event(); losing focus ends recording through
    // focusOutEvent.
    setFocus(Qt::OtherFocusReason);
    refresh();
}

void HotKeyRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (m_service)
        m_service->setPaused(false);
    refresh();
}

void HotKeyRecorder::clearCombination()
{
    // Recording stops first, so the service is unpaused before the combination is removed.
    stopRecording();
    if (m_service)
        m_service->clearCombination(m_name);
    showMessage({});
    refresh();
}

void HotKeyRecorder::save(const HotKeyCombination &combination)
{
    if (!m_service)
        return;
    // The previous value may be none, and it is what a failed grab restores.
    const std::optional<HotKeyCombination> previous = m_service->combination(m_name);
    m_service->setCombination(m_name, combination);
    const QString refused = m_service->grabError(m_name);
    if (refused.isEmpty()) {
        showMessage({});
        return;
    }
    // Another program holds it: keep the combination that worked before.
    m_service->setCombination(m_name, previous);
    showMessage(refused);
}

int HotKeyRecorder::recordedKey(const QKeyEvent &event)
{
    const int key = event.key();
    // The reported key is kept unless Shift is held and fromQtKey cannot map it. Only then is the
    // key looked up from the scan code, and if that lookup gives 0 the reported key is still used.
    if (!event.modifiers().testFlag(Qt::ShiftModifier) || HotKeyCombination::fromQtKey(key, event.modifiers()))
        return key;
    // Ctrl+Shift+1 arrives as "!": record the key itself, as the grab will see it.
    const int unshifted = HotKeyCombination::unshiftedQtKey(event.nativeScanCode());
    return unshifted != 0 ? unshifted : key;
}

void HotKeyRecorder::takeKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Verdict verdict = judge(key, modifiers);
    switch (verdict.kind) {
    case Verdict::keepWaiting:
        return;
    case Verdict::cancel:
        stopRecording();
        return;
    case Verdict::refuse:
        showMessage(verdict.message);
        return;
    case Verdict::accept:
        // Let go of the pause first so the new grab is really tried.
        stopRecording();
        save(*verdict.combination);
        refresh();
        return;
    }
}

bool HotKeyRecorder::event(QEvent *event)
{
    // Returning true keeps the base class from handling the key. Auto-repeated presses are
    // swallowed without being judged, so holding a chord records it once.
    if (m_recording && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Nothing else may act on the chord being recorded, Tab and menu shortcuts included.
        key->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            takeKey(recordedKey(*key), key->modifiers());
        return true;
    }
    if (!m_recording && event->type() == QEvent::KeyPress) {
        // Keyboard users start recording as they would press a button.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Only unmodified presses start recording; the keypad flag is ignored so keypad Enter
        // counts. Other keys go on to the base class.
        if (press && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            startRecording();
            return true;
        }
    }
    // Repainting on focus changes makes the ring from paintEvent appear and disappear.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

void HotKeyRecorder::paintEvent(QPaintEvent *)
{
    // The ring is 2 px wide and 1 px outside the field's geometry, and it is drawn only while this
    // widget has focus.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(m_field->geometry()).adjusted(-1, -1, 1, 1), 5, 5);
}

void HotKeyRecorder::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Leaving the widget ends recording, so clicking elsewhere cancels and unpauses the service.
    stopRecording();
}

void HotKeyRecorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding also ends recording, so a recorder that is not shown never leaves the service paused.
    stopRecording();
}

QString HotKeyRecorder::message() const { return m_message->text(); }

QString HotKeyRecorder::fieldText() const { return m_field->text(); }

void HotKeyRecorder::showMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void HotKeyRecorder::refresh()
{
    const QString current = m_service ? m_service->displayText(m_name) : QString();
    if (m_recording)
        m_field->setText(QStringLiteral("请按下组合键…"));
    else
        m_field->setText(current.isEmpty() ? QStringLiteral("未设置") : current);
    m_field->setChecked(m_recording);
    m_field->setAccessibleName(QStringLiteral("全局快捷键：%1").arg(m_field->text()));
    // Clear is enabled only when the service reports display text; without a service it stays
    // disabled.
    m_clear->setEnabled(!current.isEmpty());
}

} // namespace quenmoss
