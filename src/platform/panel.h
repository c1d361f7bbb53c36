#pragma once

#include "platform/windowlevel.h"

#include <QRectF>
#include <QWidget>

#include <memory>

namespace quenmoss {

class InputOnlyWindow;

struct PanelStyle {
    int level = WindowLevel::screenSaver;
    bool ignoresMouseEvents = true;
    // Only the hover card may take the keyboard; every other panel never takes focus.
    bool canBecomeKey = false;
    // Draws nothing and only takes the pointer (hit areas). Backed by an input-only X
    // window, so it cannot show up as a black square when no compositor runs.
    bool inputOnly = false;
};

// A floating, non-activating, frameless top-level panel on every desktop, placed by a
// rectangle in stage coordinates. Panels of a higher level stay above lower ones.
class Panel : public QWidget {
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

    // The X window that carries the panel (tests inspect stacking and drawing).
    quintptr nativeWindowId() const;

signals:
    void pointerEntered();
    void pointerExited();
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyWindowFlags();
    void applyGeometry();
    void markUnmappedWindowAboveAndSticky();
    void raiseNative();
    void restackAbove();

    PanelStyle m_style;
    QRectF m_stageFrame;
    bool m_orderedFront = false;
    bool m_pressed = false;
    std::unique_ptr<InputOnlyWindow> m_inputOnly;
};

} // namespace quenmoss
