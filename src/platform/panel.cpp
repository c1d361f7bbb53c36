#include "platform/panel.h"

#include "platform/compositorwatch.h"
#include "platform/inputonlywindow.h"
#include "platform/stackingwatch.h"
#include "platform/stagecoordinates.h"
#include "platform/windowshape.h"
#include "platform/x11connection.h"

#include <QBackingStore>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenmoss {

namespace {

// Every live panel, in the order it was last brought to the front.
std::vector<Panel *> &panelRegistry()
{
    static std::vector<Panel *> panels;
    return panels;
}

void forget(Panel *panel)
{
    auto &panels = panelRegistry();
    panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
}

// Panels bypass the window manager, which raises the windows it manages over them; the
// stacking watch tells when that happened and every panel goes back on top, by level.
void watchStacking()
{
    static bool watching = false;
    if (watching || !x11::connection())
        return;
    watching = true;
    StackingWatch &watch = StackingWatch::shared();
    watch.setWatchedWindows([] {
        QList<xcb_window_t> windows;
        for (const Panel *panel : panelRegistry()) {
            if (panel->isShownOnScreen())
                windows.append(static_cast<xcb_window_t>(panel->nativeWindowId()));
        }
        return windows;
    });
    QObject::connect(&watch, &StackingWatch::covered, &watch, &Panel::restackAll);
}

// Qt closes every open popup when a window other than a tool, popup or tooltip is shown. A
// panel coming on screen is not the user turning to another window: an open menu stays.
class PopupCloseRefusal : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

void showKeepingPopupsOpen(QWidget *window)
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup) {
        window->show();
        return;
    }
    PopupCloseRefusal refusal;
    popup->installEventFilter(&refusal);
    window->show();
    popup->removeEventFilter(&refusal);
}

// Open menus stay above everything, the panels too, as long as they are open.
void raiseOpenPopups()
{
    QWidget *active = QApplication::activePopupWidget();
    if (!active)
        return;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != active && widget->windowType() == Qt::Popup && widget->isVisible())
            widget->raise();
    }
    active->raise();
}

qreal pixelRatioAt(const QRect &qtGeometry)
{
    QScreen *screen = QGuiApplication::screenAt(qtGeometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

// A transparent child kept above every other child of the panel. Qt paints a window's
// widgets parent first and children in stacking order, and sends the pixels to X right
// after the last one: this one's paint event is the moment the new picture is complete and
// not yet on the server.
class Panel::PaintTail : public QWidget {
public:
    explicit PaintTail(Panel *panel) : QWidget(panel), m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override { m_panel->shapeBeforeFlush(event->rect()); }

private:
    Panel *m_panel;
};

Panel::Panel(const PanelStyle &style) : QWidget(nullptr), m_style(style)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A panel is hidden, never closed; it has no say in when the application quits.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    applyWindowFlags();
    if (m_style.inputOnly && x11::connection()) {
        m_inputOnly = std::make_unique<InputOnlyWindow>();
        connect(m_inputOnly.get(), &InputOnlyWindow::pointerEntered, this, &Panel::pointerEntered);
        connect(m_inputOnly.get(), &InputOnlyWindow::pointerExited, this, &Panel::pointerExited);
        connect(m_inputOnly.get(), &InputOnlyWindow::clicked, this, &Panel::clicked);
    } else if (!m_style.inputOnly && WindowShape::isAvailable()) {
        m_shape = std::make_unique<WindowShape>();
        m_paintTail = new PaintTail(this);
        connect(&CompositorWatch::shared(), &CompositorWatch::compositingChanged, this, [this](bool compositing) {
            if (compositing)
                dropHiddenWindow();
            // Painted again in full: the picture itself goes through the shaping path.
            update();
        });
    }
    panelRegistry().push_back(this);
    watchStacking();
    if (m_shape)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

Panel::~Panel()
{
    if (m_shape)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    forget(this);
}

void Panel::applyWindowFlags()
{
    // Override-redirect, the way menus and tooltips are: no frame, no taskbar or pager
    // entry, never activated by a window manager; the panels keep their stacking themselves.
    // Not a Qt::Tool: Qt raises a tool window just before mapping it, and xcompmgr keeps a
    // shadow for a window restacked before its first map, even a translucent one.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;
    if (!m_style.canBecomeKey)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (m_style.ignoresMouseEvents)
        flags |= Qt::WindowTransparentForInput;
    setAttribute(Qt::WA_TransparentForMouseEvents, m_style.ignoresMouseEvents);
    if (QWindow *window = windowHandle()) {
        // The native window exists: change its input region in place instead of letting
        // QWidget recreate (and hide) it.
        overrideWindowFlags(flags);
        window->setFlags(flags);
        markWindowType();
        return;
    }
    setWindowFlags(flags);
}

void Panel::setLevel(int level)
{
    if (m_style.level == level)
        return;
    m_style.level = level;
    if (m_orderedFront)
        orderFront();
}

void Panel::setIgnoresMouseEvents(bool ignores)
{
    if (m_style.ignoresMouseEvents == ignores)
        return;
    m_style.ignoresMouseEvents = ignores;
    applyWindowFlags();
}

void Panel::setStageFrame(const QRectF &stageFrame)
{
    m_stageFrame = stageFrame;
    applyGeometry();
    if (!m_inputOnly)
        update();
}

void Panel::applyGeometry()
{
    const QRect qtGeometry = StageCoordinates::current().toQtWindowGeometry(m_stageFrame);
    if (m_inputOnly) {
        const qreal ratio = pixelRatioAt(qtGeometry);
        const QRect native(QPoint(qRound(qtGeometry.x() * ratio), qRound(qtGeometry.y() * ratio)),
                           QSize(qRound(qtGeometry.width() * ratio), qRound(qtGeometry.height() * ratio)));
        m_inputOnly->setGeometry(native);
        return;
    }
    setGeometry(qtGeometry);
    // A window cannot be empty: an empty frame keeps the panel out of sight until it has one.
    if (m_orderedFront && qtGeometry.isEmpty())
        hide();
    else if (m_orderedFront && !isVisible()) {
        prepareForMapping();
        showKeepingPopupsOpen(this);
        raiseNative();
        restackAbove();
        raiseOpenPopups();
    }
}

void Panel::markWindowType()
{
    xcb_connection_t *c = x11::connection();
    if (!c || m_inputOnly)
        return;
    // Qt writes its own type whenever the flags change, so this follows every change.
    // Compositors leave docks without a shadow (xcompmgr -C, picom's usual settings), and
    // those that read _COMPTON_SHADOW are told so directly.
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t dock = x11::atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    const uint32_t noShadow = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11::atom("_COMPTON_SHADOW"), XCB_ATOM_CARDINAL,
                        32, 1, &noShadow);
}

void Panel::prepareForMapping()
{
    prepareShapeBeforeMapping();
    markWindowType();
}

void Panel::orderFront()
{
    auto &panels = panelRegistry();
    forget(this);
    panels.push_back(this);
    m_orderedFront = true;
    if (m_inputOnly) {
        m_inputOnly->map();
    } else if (!StageCoordinates::current().toQtWindowGeometry(m_stageFrame).isEmpty()) {
        if (!isVisible()) {
            prepareForMapping();
            showKeepingPopupsOpen(this);
        }
    }
    raiseNative();
    restackAbove();
    raiseOpenPopups();
}

void Panel::orderOut()
{
    m_orderedFront = false;
    m_pressed = false;
    if (m_inputOnly)
        m_inputOnly->unmap();
    else
        hide();
}

void Panel::raiseNative()
{
    if (!m_orderedFront)
        return;
    if (m_inputOnly)
        m_inputOnly->raise();
    else if (isVisible())
        raise();
}

bool Panel::isShownOnScreen() const
{
    if (!m_orderedFront)
        return false;
    if (m_inputOnly)
        return m_inputOnly->isMapped() && !m_inputOnly->geometry().isEmpty();
    return isVisible();
}

void Panel::restackAll()
{
    // Lowest level first, each level in the order its panels were brought to the front:
    // each raise puts a window on top, so the last raised ends up highest.
    std::vector<Panel *> shown;
    for (Panel *panel : panelRegistry()) {
        if (panel->isShownOnScreen())
            shown.push_back(panel);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Panel *a, const Panel *b) { return a->level() < b->level(); });
    for (Panel *panel : shown)
        panel->raiseNative();
    raiseOpenPopups();
}

void Panel::restackAbove()
{
    // This panel was just raised to the top; panels of a higher level go back above it,
    // lowest first, each keeping its order within its level.
    std::vector<Panel *> higher;
    for (Panel *panel : panelRegistry()) {
        if (panel != this && panel->m_orderedFront && panel->level() > level())
            higher.push_back(panel);
    }
    std::stable_sort(higher.begin(), higher.end(),
                     [](const Panel *a, const Panel *b) { return a->level() < b->level(); });
    for (Panel *panel : higher)
        panel->raiseNative();
}

void Panel::prepareShapeBeforeMapping()
{
    if (!m_shape)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    if (QWindow *handle = windowHandle(); handle && !m_filteredWindow) {
        // An exposure may put the backing store's picture on the server without painting.
        handle->installEventFilter(this);
        m_filteredWindow = handle;
    }
    m_shape->setWindow(window);
    // Nothing is filled into a part of the window that the shape newly shows: it keeps what
    // the screen showed there until the panel's pixels arrive.
    const uint32_t noBackground = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(x11::connection(), window, XCB_CW_BACK_PIXMAP, &noBackground);
    // Nothing shows from the moment the window is mapped until its first picture is on the
    // server, with a compositor too: a fresh window's pixels are undefined until then.
    m_shape->shapeToNothing();
    m_growthAhead.active = false;
    m_clearShapeAfterFlush = false;
}

void Panel::dropHiddenWindow()
{
    // xcompmgr tells a translucent window from an opaque one only when it sees it mapped: a
    // window that was already there, unmapped, when it started counts as opaque, and moved or
    // resized before its next map it gets a shadow that the map does not take back, drawn
    // under the whole panel and left on screen where it reached past the window once it goes.
    // A hidden panel's window is made anew when it is next shown, at its place: one the
    // compositor sees created and mapped.
    if (isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    destroy();
    m_shape->setWindow(XCB_WINDOW_NONE);
    m_growthAhead.active = false;
    m_clearShapeAfterFlush = false;
}

void Panel::setShapeAlphaThreshold(int alpha)
{
    if (!m_shape || m_shapeThreshold == alpha)
        return;
    m_shapeThreshold = alpha;
    update();
}

bool Panel::followPictureOpacity()
{
    // Faded to a share of its opacity, a pixel keeps its place in the shape if it would
    // at full opacity; one that is fully clear never does.
    const double opacity = std::clamp(pictureOpacity(), 0.0, 1.0);
    const int threshold = std::max(1, int(std::floor(m_shapeThreshold * opacity)));
    if (threshold == m_shape->alphaThreshold())
        return false;
    m_shape->setAlphaThreshold(threshold);
    return true;
}

void Panel::shapeBeforeFlush(const QRect &dirty)
{
    if (!m_shape || m_shape->window() == XCB_WINDOW_NONE)
        return;
    if (CompositorWatch::shared().isCompositing()) {
        // The compositor blends every pixel; the window becomes a plain rectangle once this
        // picture is on the server.
        if (m_shape->state() != WindowShape::State::unshaped) {
            m_clearShapeAfterFlush = true;
            scheduleShapeCommit();
        }
        return;
    }
    m_clearShapeAfterFlush = false;
    // A report X has not sent by the next frame is no longer told apart from others.
    m_growthAhead.active = false;
    QBackingStore *store = backingStore();
    // A store that was never sized has no picture yet, and asking it for one under high-DPI
    // scaling would follow a null pointer inside Qt.
    QPaintDevice *device = store && !store->size().isEmpty() ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize windowPixels = (QSizeF(size()) * ratio).toSize();
    // Every row is read again under a new threshold.
    const bool reread = followPictureOpacity();
    const int first = int(std::floor(dirty.top() * ratio));
    const int last = int(std::ceil((dirty.bottom() + 1) * ratio)) - 1;
    m_shape->prepare(*static_cast<QImage *>(device), windowPixels, reread ? 0 : first,
                     reread ? windowPixels.height() - 1 : last);
    if (!m_shape->hasPendingCommit())
        return;
    // Grown now, right ahead of the pixels (see the class comment).
    const unsigned int before = m_shape->lastGrowth().sequence;
    m_shape->commit();
    const WindowShape::Growth &growth = m_shape->lastGrowth();
    if (growth.sequence == before || growth.bounds.isEmpty())
        return;
    const QRect repainted(QPoint(int(std::floor(dirty.left() * ratio)), first),
                          QPoint(int(std::ceil((dirty.right() + 1) * ratio)) - 1, last));
    m_growthAhead = GrowthAhead{growth.sequence, growth.bounds & repainted, true};
}

bool Panel::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_growthAhead.active || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_EXPOSE)
        return false;
    const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
    if (!m_shape || expose->window != m_shape->window())
        return false;
    // Only the report of the growth itself, over pixels that were repainted with it, while
    // Qt already counts the window as exposed; any other exposure goes to Qt as usual.
    const bool ours = expose->sequence == uint16_t(m_growthAhead.sequence)
        && m_growthAhead.covered.contains(QRect(expose->x, expose->y, expose->width, expose->height))
        && windowHandle() && windowHandle()->isExposed();
    if (expose->count == 0 || !ours)
        m_growthAhead.active = false;
    return ours;
}

void Panel::commitShape()
{
    m_shapeCommitPosted = false;
    if (!m_shape || m_shape->window() == XCB_WINDOW_NONE)
        return;
    if (m_clearShapeAfterFlush) {
        m_clearShapeAfterFlush = false;
        if (CompositorWatch::shared().isCompositing())
            m_shape->clear();
        return;
    }
    if (m_shape->hasPendingCommit()) {
            m_shape->commit();
        return;
    }
    // Exposed again without a repaint (mapped anew with the same picture): the picture is
    // on the server, shape the window to it.
    if (isVisible() && m_shape->state() == WindowShape::State::nothing)
        refreshWindowShape();
}

void Panel::refreshWindowShape()
{
    if (!m_shape || m_shape->window() == XCB_WINDOW_NONE)
        return;
    if (CompositorWatch::shared().isCompositing()) {
        m_shape->clear();
        return;
    }
    QBackingStore *store = backingStore();
    QPaintDevice *device = store && !store->size().isEmpty() ? store->paintDevice() : nullptr;
    const QSize windowPixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (!device || device->devType() != QInternal::Image) {
        // Nothing painted yet: keep what the window shows (nothing, before its first picture).
        if (m_shape->state() == WindowShape::State::unshaped)
            m_shape->shapeToNothing();
        return;
    }
    followPictureOpacity();
    // A copy shares the pixels: they are on the server as they are and stay untouched.
    m_shape->shapeTo(*static_cast<const QImage *>(device), windowPixels);
}

void Panel::scheduleShapeCommit()
{
    if (!m_shape || m_shapeCommitPosted)
        return;
    m_shapeCommitPosted = true;
    QMetaObject::invokeMethod(this, &Panel::commitShape, Qt::QueuedConnection);
}

bool Panel::event(QEvent *event)
{
    if (m_paintTail) {
        if (event->type() == QEvent::Resize)
            m_paintTail->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent *>(event)->size()));
        else if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child() != m_paintTail)
            m_paintTail->raise();
    }
    const bool handled = QWidget::event(event);
    // Painting and sending the pixels to X are done once the update request is.
    if (event->type() == QEvent::UpdateRequest && m_shape && m_shape->hasPendingCommit())
        commitShape();
    return handled;
}

bool Panel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_filteredWindow && event->type() == QEvent::Expose)
        scheduleShapeCommit();
    return QWidget::eventFilter(watched, event);
}

quintptr Panel::nativeWindowId() const
{
    if (m_inputOnly)
        return m_inputOnly->windowId();
    return static_cast<quintptr>(const_cast<Panel *>(this)->winId());
}

void Panel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!m_style.ignoresMouseEvents)
        emit pointerEntered();
}

void Panel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_pressed = false;
    if (!m_style.ignoresMouseEvents)
        emit pointerExited();
}

void Panel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void Panel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())
        && !m_style.ignoresMouseEvents)
        emit clicked();
}

} // namespace quenmoss
