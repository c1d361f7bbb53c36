/*
 * Decides whether this process would get a software or a hardware OpenGL driver, using environment
 * variables and the X server's extension list, without loading OpenGL. gatherEvidence reads the
 * variables and queries the server, and decide turns that evidence into a kind. current does this
 * once and caches the result, unless a test has pinned a kind through pin; both current and isTold
 * check that pin first.
 */
#include "platform/gldriver.h"

#include "platform/x11connection.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <array>
#include <cstdlib>
#include <cstring>

namespace quenmoss {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "com.fennorth.Quenmoss.window")

// The spellings Mesa takes for true.
bool truthy(const QByteArray &value)
{
    // Case and surrounding whitespace are ignored, so " YES" counts as true, while empty or any
    // other text is false.
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "t" || v == "y" || v == "yes";
}

// A function-local static, created on first use; empty means nothing is pinned.
std::optional<GlDriver::Kind> &pinned()
{
    static std::optional<GlDriver::Kind> kind;
    return kind;
}

GlDriver::Evidence gatherEvidence()
{
    GlDriver::Evidence evidence;
    evidence.overrideValue = qgetenv("QUENMOSS_GL_DRIVER");
    evidence.alwaysSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    evidence.alwaysIndirect = qgetenv("LIBGL_ALWAYS_INDIRECT");
    // Without a QGuiApplication no connection is asked for, so onX11 stays false and decide
    // returns software.
    xcb_connection_t *c = qGuiApp ? x11::connection() : nullptr;
    evidence.onX11 = c != nullptr;
    if (!c)
        return evidence;
    // Sent together, answered together: one round trip.
    constexpr std::array<const char *, 3> names{"DRI3", "DRI2", "NV-GLX"};
    std::array<xcb_query_extension_cookie_t, 3> cookies{};
    for (size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_query_extension(c, uint16_t(std::strlen(names[i])), names[i]);
    std::array<bool, 3> present{};
    for (size_t i = 0; i < names.size(); ++i) {
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, cookies[i], nullptr);
        present[i] = reply && reply->present;
        // xcb allocates each reply with malloc, and it is freed here; free(nullptr) does nothing
        // when a query got no reply.
        std::free(reply);
    }
    evidence.serverHasDri3 = present[0];
    evidence.serverHasDri2 = present[1];
    evidence.serverHasNvidiaGlx = present[2];
    return evidence;
}

} // namespace

GlDriver::Kind GlDriver::decide(const Evidence &evidence)
{
    const QByteArray forced = evidence.overrideValue.trimmed().toLower();
    if (forced == "software")
        return Kind::software;
    if (forced == "hardware")
        return Kind::hardware;
    // The override is checked first, so QUENMOSS_GL_DRIVER=hardware wins even with
    // LIBGL_ALWAYS_SOFTWARE=1.
    if (truthy(evidence.alwaysSoftware) || truthy(evidence.alwaysIndirect) || !evidence.onX11)
        return Kind::software;
    return evidence.serverHasDri3 || evidence.serverHasDri2 || evidence.serverHasNvidiaGlx ? Kind::hardware
                                                                                          : Kind::software;
}

GlDriver::Kind GlDriver::current()
{
    if (pinned())
        return *pinned();
    // The static is initialised only once per process, so the server is queried and the decision
    // logged on the first unpinned call alone, and later changes to the environment are never
    // seen.
    static const Kind kind = [] {
        const Evidence evidence = gatherEvidence();
        const Kind decided = decide(evidence);
        qCInfo(lcWindow).nospace() << "gl_driver kind=" << name(decided) << " dri3=" << evidence.serverHasDri3
                                   << " dri2=" << evidence.serverHasDri2 << " nv_glx=" << evidence.serverHasNvidiaGlx;
        return decided;
    }();
    return kind;
}

void GlDriver::pin(std::optional<Kind> kind) { pinned() = kind; }

bool GlDriver::isTold()
{
    if (pinned())
        return true;
    const QByteArray forced = qgetenv("QUENMOSS_GL_DRIVER").trimmed().toLower();
    return forced == "software" || forced == "hardware";
}

} // namespace quenmoss
