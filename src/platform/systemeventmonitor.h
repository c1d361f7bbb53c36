#pragma once

#include "platform/eventmonitor.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

namespace quenmoss {

// Local events through an application event filter; global ones through XInput2 raw
// button and key presses selected on the root window (the only place raw events are
// delivered), for the master devices, and only while global monitoring is on.
class SystemEventMonitor final : public QObject, public EventMonitor, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    SystemEventMonitor();
    ~SystemEventMonitor() override;

    void install(Handler handler) override;
    bool isInstalled() const override { return m_installed; }
    void setGlobalMonitoring(bool enabled) override;
    bool isGlobalMonitoring() const override { return m_global; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool selectRawEvents(bool enabled);

    Handler m_handler;
    bool m_installed = false;
    bool m_global = false;
    uint8_t m_xinputOpcode = 0;
    std::vector<uint8_t> m_escapeKeycodes;
};

} // namespace quenmoss
