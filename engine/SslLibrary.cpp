// This file resolves the real functions by name: no call is redirected.
#define VL_SSL_LIBRARY_ITSELF
#include "engine/SslLibrary.h"

#include <dlfcn.h>

namespace vl {

const TSslLibrary &SslLibrary()
{
    static const TSslLibrary lib = [] {
        TSslLibrary l;
        // The soname this program was built against; kept loaded.
        void *const handle = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *const why = ::dlerror();
            l.Error = QString::fromLocal8Bit(why ? why : "libssl.so.3 could not be loaded");
            return l;
        }
#define VL_SSL_LOOKUP(name)                                                                                            \
    l.name = reinterpret_cast<decltype(l.name)>(::dlsym(handle, #name));                                               \
    if (!l.name && l.Error.isEmpty())                                                                                  \
        l.Error = QStringLiteral("libssl.so.3 has no " #name);
        VL_SSL_FUNCTIONS(VL_SSL_LOOKUP)
#undef VL_SSL_LOOKUP
        return l;
    }();
    return lib;
}

} // namespace vl
