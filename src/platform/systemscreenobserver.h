#pragma once

#include "platform/screenchangeobserver.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMetaObject>

#include <cstdint>

class QScreen;

namespace quenmoss {

// Screen changes from Qt's screen signals; sleep and wake from logind's PrepareForSleep
// on the system bus and the session's screen saver (org.freedesktop.ScreenSaver's
// ActiveChanged); on X11 the current desktop, the active window and that window's
// states from root and client window properties. A missing bus or service costs one
// log line and nothing else.
class SystemScreenObserver final : public ScreenChangeObserver, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit SystemScreenObserver(QObject *parent = nullptr);
    ~SystemScreenObserver() override;

    void start() override;
    bool isStarted() const override { return m_started; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private slots:
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);

private:
    void watchScreen(QScreen *screen);
    void scheduleDisplayChanged();
    void watchSleep();
    void watchWindowProperties();
    void followActiveWindow();

    bool m_started = false;
    bool m_displayChangePending = false;
    uint32_t m_activeWindow = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quenmoss
