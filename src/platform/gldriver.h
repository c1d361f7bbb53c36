#pragma once

#include <QByteArray>

#include <optional>

namespace quenmoss {

// Which OpenGL driver this process would get on its display, told without loading
// OpenGL: loading a driver (and, for a software one, LLVM) costs a start-up most of its
// time and memory, so whoever only wants to know whether drawing on the GPU pays asks
// here first.
class GlDriver {
public:
    enum class Kind { software, hardware };

    // What the decision reads.
    struct Evidence {
        QByteArray overrideValue;     // QUENMOSS_GL_DRIVER: "software" or "hardware" decide alone
        QByteArray alwaysSoftware;    // LIBGL_ALWAYS_SOFTWARE
        QByteArray alwaysIndirect;    // LIBGL_ALWAYS_INDIRECT
        bool onX11 = false;           // the application runs on an X server
        bool serverHasDri3 = false;   // X extensions through which a client reaches a GPU directly
        bool serverHasDri2 = false;
        bool serverHasNvidiaGlx = false; // "NV-GLX": the vendor's own direct rendering
    };

    // The drivers' own choice, replayed: forced software, indirect rendering (which the
    // liquid's OpenGL 3.3 core never gets), or an X server that offers a client no direct
    // way to a GPU all end in the software rasteriser; otherwise the GPU's driver.
    static Kind decide(const Evidence &evidence);

    // The decision for this process's environment and X server, taken once and kept
    // (one round trip to the server); software without a GUI application on X11.
    static Kind current();
    // Replaces current() until called again with nothing; for tests.
    static void pin(std::optional<Kind> kind);
    // Whether current() was told (pinned, or QUENMOSS_GL_DRIVER) rather than found out: a
    // driver that turns out otherwise once loaded is then still taken at its word.
    static bool isTold();

    static const char *name(Kind kind) { return kind == Kind::software ? "software" : "hardware"; }
};

} // namespace quenmoss
