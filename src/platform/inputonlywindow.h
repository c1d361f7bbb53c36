#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>

#include <xcb/xcb.h>

namespace quenmoss {

// An X window of class InputOnly: it has no pixels at all, so it stays invisible with or
// without a compositing manager, yet it receives the pointer. Override-redirect, so no
// window manager frames or moves it (and it is on every desktop).
class InputOnlyWindow : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Creates the X window on the application's connection (nothing without X11).
    explicit InputOnlyWindow(QObject *parent = nullptr);
    ~InputOnlyWindow() override;

    bool isValid() const { return m_window != XCB_WINDOW_NONE; }
    xcb_window_t windowId() const { return m_window; }

    // In X pixels (Qt geometry times the device pixel ratio).
    void setGeometry(const QRect &nativeGeometry);
    QRect geometry() const { return m_geometry; }
    void map();
    void unmap();
    bool isMapped() const { return m_mapped; }
    void raise();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void pointerEntered();
    void pointerExited();
    void clicked();

private:
    void setHovering(bool hovering);
    // Maps or unmaps the X window to match what its owner asked for; sends nothing when
    // the server already has it that way.
    void syncMapState(xcb_connection_t *c);

    xcb_window_t m_window = XCB_WINDOW_NONE;
    QRect m_geometry;
    bool m_mapped = false;
    // What the server was last told: the drops re-place their windows every second, and
    // requests that change nothing still wake the server and any compositing manager.
    bool m_configured = false;
    bool m_serverMapped = false;
    bool m_hovering = false;
    bool m_pressed = false;
};

} // namespace quenmoss
