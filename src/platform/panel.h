#pragma once

#include "platform/windowlevel.h"

#include <QAbstractNativeEventFilter>
#include <QRect>
#include <QRectF>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace quenmoss {

class InputOnlyWindow;
class WindowShape;

struct PanelStyle {
    int level = WindowLevel::screenSaver;
    bool ignoresMouseEvents = true;
    // Only the hover card may take the keyboard; every other panel never takes focus.
    bool canBecomeKey = false;
    // Draws nothing and only takes the pointer (hit areas). Backed by an input-only X
    // window, so it cannot show up as a black square when no compositor runs.
    bool inputOnly = false;
};

// A floating, non-activating, frameless top-level panel placed by a rectangle in stage
// coordinates. It bypasses the window manager (override-redirect): no frame, no taskbar
// entry, on every desktop. Panels of a higher level stay above lower ones, and all of them
// go back on top whenever another window comes over them (StackingWatch).
//
// Drawn panels are translucent. Where no compositing manager runs, X would show their clear
// pixels as black, so the panel shapes its X window (bounding region) to what it paints:
// every pixel with alpha of at least one half (or the panel's own threshold) is shown, in
// its own colour, the rest is cut away. The shape is taken from the window's backing store
// at each repaint, whatever the panel or its child widgets paint, so a subclass needs to do
// nothing beyond painting as usual; what the new picture no longer draws is cut away before
// its pixels go to X and what it newly draws is added right after, so a frame's pixels and
// its shape reach the screen together. While a compositing manager runs the shape is
// cleared; the panel follows one starting or stopping (CompositorWatch). One that starts
// while the panel is hidden is shown a new window when the panel next shows (some draw a
// shadow under a window they found unmapped). A panel shows nothing from the moment it is
// mapped until its first picture is on the server, with or without a compositor. The
// input region is left as it is: a click-through panel stays click-through. Input-only
// panels (hit areas) are never shaped.
//
// The shape grows just before the pixels go out, not after: the window has no background,
// so X fills nothing into a newly shown part and the screen keeps showing what was there
// until the pixels, sent right behind, arrive. X still reports that part as exposed; that
// report is dropped, since the pixels that would answer it are already on their way, which
// spares a second copy of them each frame.
class Panel : public QWidget, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit Panel(const PanelStyle &style = {});
    ~Panel() override;

    int level() const { return m_style.level; }
    void setLevel(int level);
    bool ignoresMouseEvents() const { return m_style.ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores);
    bool canBecomeKey() const { return m_style.canBecomeKey; }
    bool isInputOnly() const { return m_style.inputOnly; }

    QRectF stageFrame() const { return m_stageFrame; }
    // Converts through StageCoordinates and moves the window; repaints a drawn panel.
    void setStageFrame(const QRectF &stageFrame);

    // Shows the panel without activating anything and restacks it by level.
    void orderFront();
    // Virtual so a panel that runs an animation stops it however it is ordered out.
    virtual void orderOut();
    bool isOrderedFront() const { return m_orderedFront; }
    // Ordered front and mapped (a panel without area is kept unmapped).
    bool isShownOnScreen() const;

    // Raises every shown panel again, in level order; called when another window came
    // over them.
    static void restackAll();

    // The X window that carries the panel (tests inspect stacking and drawing).
    quintptr nativeWindowId() const;

    // Shapes the window to what it shows now (or clears the shape under a compositor).
    // Repaints do this by themselves; a panel that changes its pixels some other way
    // calls it afterwards.
    void refreshWindowShape();
    // The least alpha (0 to 255) a pixel needs to be shown without a compositor; 128 unless
    // set. A panel that strokes faint lines lowers it so they still show.
    void setShapeAlphaThreshold(int alpha);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void pointerEntered();
    void pointerExited();
    void clicked();

protected:
    // The share of its own opacity the picture was last painted with (a fade in progress).
    // Without a compositor no partial opacity can show: the shape keeps the pixels the
    // picture covers at full opacity, in their own colour. A panel whose opacity changes
    // repaints its whole picture.
    virtual double pictureOpacity() const { return 1.0; }

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyWindowFlags();
    void applyGeometry();
    void markWindowType();
    void prepareForMapping();
    void raiseNative();
    void restackAbove();
    void prepareShapeBeforeMapping();
    void dropHiddenWindow();
    void scheduleShapeCommit();
    void shapeBeforeFlush(const QRect &dirty);
    void commitShape();
    bool followPictureOpacity();

    class PaintTail;
    friend class PaintTail;

    PanelStyle m_style;
    QRectF m_stageFrame;
    bool m_orderedFront = false;
    bool m_pressed = false;
    std::unique_ptr<InputOnlyWindow> m_inputOnly;
    std::unique_ptr<WindowShape> m_shape; // drawn panels on X11
    PaintTail *m_paintTail = nullptr;      // the child painted last, with m_shape
    int m_shapeThreshold = 128;            // at full opacity
    bool m_shapeCommitPosted = false;
    bool m_clearShapeAfterFlush = false;
    // The shape's growth sent ahead of the pixels now on their way, in window pixels; X's
    // exposure report for it carries the growth request's sequence number.
    struct GrowthAhead {
        unsigned int sequence = 0;
        QRect covered; // grown and repainted both
        bool active = false;
    };
    GrowthAhead m_growthAhead;
    QPointer<QWindow> m_filteredWindow;
};

} // namespace quenmoss
