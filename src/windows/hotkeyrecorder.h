#pragma once

#include "platform/hotkeyservice.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace quenmoss {

// Records one key combination for a named global hot key: click, press the chord, done.
// A chord needs Ctrl, Alt or Super (function keys may stand alone); one our own windows
// use as a shortcut is refused, and so is one another program has grabbed. Esc or
// leaving the field stops recording; Space or Return starts it from the keyboard; the
// clear button stores "no combination". While it records, the service lets go of every
// grab so the current chord reaches the field.
class HotKeyRecorder : public QWidget {
    Q_OBJECT
public:
    HotKeyRecorder(HotKeyService *service, QString name, QWidget *parent = nullptr);
    ~HotKeyRecorder() override;

    struct Verdict {
        enum Kind { keepWaiting, cancel, refuse, accept } kind = keepWaiting;
        std::optional<HotKeyCombination> combination;
        QString message;
    };
    // What a key press means while recording.
    Verdict judge(int key, Qt::KeyboardModifiers modifiers) const;

    // Shortcuts of our own windows, refused on top of the platform's standard ones.
    void setReservedShortcuts(QList<QKeySequence> shortcuts);
    bool isReserved(const QKeySequence &sequence) const;

    void startRecording();
    void stopRecording();
    void clearCombination();
    bool isRecording() const { return m_recording; }

    // The last refusal or failed grab, empty after a success.
    QString message() const;
    QString fieldText() const;

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static int recordedKey(const QKeyEvent &event);
    void takeKey(int key, Qt::KeyboardModifiers modifiers);
    void save(const HotKeyCombination &combination);
    void showMessage(const QString &message);
    void refresh();

    QPointer<HotKeyService> m_service;
    QString m_name;
    QList<QKeySequence> m_reserved;
    bool m_recording = false;
    QPushButton *m_field = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace quenmoss
