/*
 * Answers the display queries on X11. Screens come from Qt, converted to stage coordinates and
 * numbered by their RandR output id, or by position when no output matches. Mirroring is read from
 * RandR outputs that share a CRTC or its area. The active window, its process and the stacked
 * window list come from the window manager's EWMH properties. Each query reads the server afresh;
 * only interned atoms are cached. The simulated notch, when configured, is laid on the primary
 * screen and trims its visible frame.
 */
#include "platform/x11displayenvironment.h"

#include "platform/simulatednotch.h"
#include "platform/stagecoordinates.h"
#include "platform/windowlevel.h"
#include "platform/x11connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace quenmoss {

namespace {

using x11::Reply;

// Layers as the full-screen test understands them: 0 is an ordinary window.
constexpr int desktopLayer = -20;
// The values rise from desktop through below and normal to floating and menu.
constexpr int belowLayer = -1;
constexpr int normalLayer = 0;
constexpr int floatingLayer = 3;
constexpr int menuLayer = 101;

// Absent when the window has no such property of that type.
std::optional<QList<uint32_t>> readPropertyList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                                xcb_atom_t type)
{
    // atom() gives NONE without X11; no request is sent for it.
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    // Reads at most 4096 32-bit values from offset 0 without deleting the property; longer lists
    // come back cut short.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    // When the property exists with another type the server reports that type and sends no data,
    // so a type mismatch counts as absent, as does any format other than 32.
    if (!reply || reply->format != 32 || reply->type != type)
        return std::nullopt;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes, so dividing by 4 gives the number of 32-bit values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return QList<uint32_t>(data, data + count);
}

// Absent and empty properties both come out as an empty list.
QList<uint32_t> readCardinals(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                              xcb_atom_t type)
{
    return readPropertyList(c, window, property, type).value_or(QList<uint32_t>());
}

struct RandrOutput {
    xcb_randr_output_t id = 0;
    QByteArray name;
    xcb_randr_crtc_t crtc = 0;
    QRect crtcGeometry;
};

// Connected outputs that drive a CRTC; empty without RandR.
QList<RandrOutput> activeOutputs(xcb_connection_t *c)
{
    QList<RandrOutput> outputs;
    const xcb_window_t root = x11::rootWindow();
    if (!c || root == XCB_WINDOW_NONE)
        return outputs;
    // present is false when the server lacks RandR, and then the list stays empty.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return outputs;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources)
        return outputs;
    const xcb_randr_output_t *ids = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        // The resources' config timestamp ties each query to the same configuration.
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, ids[i], resources->config_timestamp), nullptr));
        // Disconnected outputs, and outputs without a CRTC, drive no picture and are skipped.
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE)
            continue;
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        // A CRTC of zero size shows nothing and is skipped.
        if (!crtc || crtc->width == 0 || crtc->height == 0)
            continue;
        RandrOutput output;
        output.id = ids[i];
        // The output name is not NUL-terminated, so its length is passed explicitly.
        output.name = QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                                 xcb_randr_get_output_info_name_length(info.get()));
        output.crtc = info->crtc;
        output.crtcGeometry = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
        outputs.append(output);
    }
    return outputs;
}

ScreenInfo describe(const QScreen *screen, const StageCoordinates &stage, std::optional<uint32_t> number)
{
    ScreenInfo info;
    info.frame = stage.fromQt(QRectF(screen->geometry()));
    info.visibleFrame = stage.fromQt(QRectF(screen->availableGeometry()));
    info.scale = screen->devicePixelRatio();
    info.displayNumber = number;
    return info;
}

std::optional<uint32_t> displayNumberOf(const QScreen *screen, const QList<RandrOutput> &outputs, int index)
{
    for (const RandrOutput &output : outputs) {
        // A Qt screen is matched to its RandR output by name, for example both called eDP-1; the
        // output id becomes the display number that mirroredDisplay() looks up.
        if (QString::fromUtf8(output.name) == screen->name())
            return output.id;
    }
    // Without RandR (or a virtual screen it does not list) the position still tells
    // screens apart; never 0, which means "no display".
    return static_cast<uint32_t>(index + 1);
}

xcb_window_t activeWindow(xcb_connection_t *c)
{
    const QList<uint32_t> active =
        readCardinals(c, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // NONE when no window manager publishes an active window or the property is empty.
    return active.isEmpty() ? static_cast<xcb_window_t>(XCB_WINDOW_NONE) : active.first();
}

// Checks run in a fixed order: the full-screen state, then the first window type, then the above
// and below states. A utility window that also asks to be below is floating, since its type is
// looked at first.
int layerOf(xcb_connection_t *c, xcb_window_t window, const QList<uint32_t> &states)
{
    // A full-screen window is an ordinary window on its own, whatever else it asks for.
    if (states.contains(x11::atom("_NET_WM_STATE_FULLSCREEN")))
        return normalLayer;
    const QList<uint32_t> types = readCardinals(c, window, x11::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    // Only the first listed type counts; a window with none is treated as normal.
    const xcb_atom_t type = types.isEmpty() ? x11::atom("_NET_WM_WINDOW_TYPE_NORMAL") : types.first();
    if (type == x11::atom("_NET_WM_WINDOW_TYPE_DESKTOP"))
        return desktopLayer;
    if (type == x11::atom("_NET_WM_WINDOW_TYPE_DOCK"))
        return WindowLevel::dock;
    for (const char *menu : {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                             "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                             "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
                             "_NET_WM_WINDOW_TYPE_DND"}) {
        if (type == x11::atom(menu))
            return menuLayer;
    }
    for (const char *floating : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                 "_NET_WM_WINDOW_TYPE_SPLASH"}) {
        if (type == x11::atom(floating))
            return floatingLayer;
    }
    // States count only for a type not listed above, e.g. a dialog asking to be above is floating.
    if (states.contains(x11::atom("_NET_WM_STATE_ABOVE")))
        return floatingLayer;
    if (states.contains(x11::atom("_NET_WM_STATE_BELOW")))
        return belowLayer;
    return normalLayer;
}

} // namespace

QRectF X11DisplayEnvironment::visibleFrameBelowNotch(const QRectF &frame, const QRectF &workArea, double notchHeight)
{
    // Stage coordinates grow upwards: a rectangle's top edge is y + height.
    const double workTop = workArea.y() + workArea.height();
    // The notch band hangs from the screen's top edge, and a negative height is taken as 0; the
    // lower of that line and the work area's top wins. Frame y 0 height 982, work area height 950,
    // notch 38: the line is 982−38 = 944 < 950, so the height becomes 944; a work area only 930
    // tall keeps 930.
    const double top = std::min(workTop, frame.y() + frame.height() - std::max(0.0, notchHeight));
    // Left, width and bottom of the work area stay; the height never drops below 0.
    return QRectF(workArea.x(), workArea.y(), workArea.width(), std::max(0.0, top - workArea.y()));
}

QList<ScreenInfo> X11DisplayEnvironment::screens() const
{
    QList<ScreenInfo> result;
    const QList<QScreen *> qtScreens = QGuiApplication::screens();
    if (qtScreens.isEmpty())
        return result;
    const StageCoordinates stage = StageCoordinates::current();
    const QList<RandrOutput> outputs = activeOutputs(x11::connection());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const std::optional<QSizeF> notch = SimulatedNotch::fromEnvironment();
    for (int i = 0; i < qtScreens.size(); ++i) {
        ScreenInfo info = describe(qtScreens[i], stage, displayNumberOf(qtScreens[i], outputs, i));
        if (notch && qtScreens[i] == primary) {
            SimulatedNotch::apply(info, *notch);
            // info.topInset, as it stands after apply(), is the band cut from the top of the
            // visible frame.
            info.visibleFrame = visibleFrameBelowNotch(info.frame, info.visibleFrame, info.topInset);
        }
        result.append(info);
    }
    return result;
}

std::optional<ScreenInfo> X11DisplayEnvironment::mainScreen() const
{
    const QList<QScreen *> qtScreens = QGuiApplication::screens();
    if (qtScreens.isEmpty())
        return std::nullopt;
    QScreen *main = QGuiApplication::primaryScreen();
    if (xcb_connection_t *c = x11::connection()) {
        const xcb_window_t active = activeWindow(c);
        if (active != XCB_WINDOW_NONE) {
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, active), nullptr));
            Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, active, x11::rootWindow(), 0, 0), nullptr));
            if (geometry && origin) {
                // X geometry is in device pixels; dividing by the device pixel ratio gives Qt's
                // logical coordinates for screenAt(). A 1600×1000 window at 200,100 with ratio 2
                // has its centre at (500, 300).
                const qreal ratio = qGuiApp->devicePixelRatio();
                const QPointF centre((origin->dst_x + geometry->width / 2.0) / ratio,
                                     (origin->dst_y + geometry->height / 2.0) / ratio);
                if (QScreen *holding = QGuiApplication::screenAt(centre.toPoint()))
                    main = holding;
            }
        }
    }
    // Described through screens() so the numbers and the simulated notch agree.
    const int index = qtScreens.indexOf(main);
    const QList<ScreenInfo> all = screens();
    // The screen list may change between the two reads; a stale index falls back to the first
    // screen, and an empty list to none.
    if (index < 0 || index >= all.size())
        return all.isEmpty() ? std::nullopt : std::optional<ScreenInfo>(all.first());
    return all[index];
}

uint32_t X11DisplayEnvironment::mirroredDisplay(uint32_t displayNumber) const
{
    const QList<RandrOutput> outputs = activeOutputs(x11::connection());
    const RandrOutput *self = nullptr;
    for (const RandrOutput &output : outputs) {
        if (output.id == displayNumber)
            self = &output;
    }
    // 0 when the number is not an active RandR output, as with a position-based number.
    if (!self)
        return 0;
    // Outputs that share a CRTC, or whose CRTCs show the same area, show the same picture.
    for (const RandrOutput &output : outputs) {
        // The first other output found is returned; 0 means not mirrored.
        if (output.id != self->id && (output.crtc == self->crtc || output.crtcGeometry == self->crtcGeometry))
            return output.id;
    }
    return 0;
}

std::optional<int32_t> X11DisplayEnvironment::frontmostProcess() const
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t active = activeWindow(c);
    if (active == XCB_WINDOW_NONE)
        return std::nullopt;
    // Absent when the window does not publish _NET_WM_PID; the value is reinterpreted as signed.
    const QList<uint32_t> pid = readCardinals(c, active, x11::atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.isEmpty())
        return std::nullopt;
    return static_cast<int32_t>(pid.first());
}

std::optional<QList<WindowInfo>> X11DisplayEnvironment::onScreenWindows() const
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return std::nullopt;
    const std::optional<QList<uint32_t>> stacking =
        readPropertyList(c, x11::rootWindow(), x11::atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // No window manager publishes a list: there is nothing to report.
    if (!stacking)
        return std::nullopt;
    const qreal ratio = qGuiApp->devicePixelRatio();
    QList<WindowInfo> windows;
    // The property runs bottom to top; the list goes front to back.
    for (auto it = stacking->crbegin(); it != stacking->crend(); ++it) {
        const xcb_window_t window = *it;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Unmapped windows, and mapped ones under an unmapped parent, are not viewable and are
        // left out.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const QList<uint32_t> states = readCardinals(c, window, x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        // Hidden windows are left out even when the server reports them viewable.
        if (states.contains(x11::atom("_NET_WM_STATE_HIDDEN")))
            continue;
        WindowInfo info;
        const QList<uint32_t> pid = readCardinals(c, window, x11::atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (!pid.isEmpty())
            info.ownerProcess = static_cast<int32_t>(pid.first());
        info.layer = layerOf(c, window, states);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        // Logical size without the border; a failed query leaves the default size.
        if (geometry)
            info.size = QSizeF(geometry->width / ratio, geometry->height / ratio);
        windows.append(info);
    }
    return windows;
}

} // namespace quenmoss
