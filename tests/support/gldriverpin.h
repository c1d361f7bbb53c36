#pragma once

// Pinning the OpenGL driver kind the stage's renderer sees, and keeping GL drivers loaded.
//
// Mesa unloads its DRI driver when the X display closes at exit, before the leak check
// runs; what the driver still held then shows up as leaks from an "unknown module" that no
// suppression can name. Keeping the loaded driver resident leaves that memory reachable.

#include "platform/gldriver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace quenmoss::testing {

inline void keepGlDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// The OpenGL driver kind GlDriver::current() reports while the pin lives.
class GlDriverPin {
public:
    explicit GlDriverPin(GlDriver::Kind kind) { GlDriver::pin(kind); }
    ~GlDriverPin() { GlDriver::pin(std::nullopt); }
    GlDriverPin(const GlDriverPin &) = delete;
    GlDriverPin &operator=(const GlDriverPin &) = delete;
};

} // namespace quenmoss::testing
