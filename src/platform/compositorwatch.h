#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

namespace quenmoss {

// Whether a compositing manager runs on the X screen: one does while the
// "_NET_WM_CM_S<screen>" selection has an owner. Followed at run time through XFixes
// selection events, so a compositor starting or stopping while the application runs is
// noticed at once. Without X11 (or without XFixes, where it polls instead) it still
// answers; off X11 it reports a compositor, since there is no black to avoid.
class CompositorWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's watch, created on first use and owned by the application object.
    static CompositorWatch &shared();

    bool isCompositing() const { return m_compositing; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // Emitted after the value changed.
    void compositingChanged(bool compositing);

private:
    explicit CompositorWatch(QObject *parent);
    ~CompositorWatch() override;

    void setCompositing(bool compositing);
    void queryOwner();

    xcb_atom_t m_selection = XCB_ATOM_NONE;
    uint8_t m_selectionNotify = 0; // XFixes' event code for selection changes; 0 without XFixes
    bool m_compositing = true;
};

} // namespace quenmoss
