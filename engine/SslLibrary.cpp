// This file resolves the real functions by name: no call is redirected.
#define VL_SSL_LIBRARY_ITSELF
#include "engine/SslLibrary.h"

#include "platform/LoadedLibrary.h"

namespace vl {

const TSslLibrary &SslLibrary()
{
    // Never destroyed: a copy given up as hung may still call it at exit.
    static const TSslLibrary &lib = *new TSslLibrary([] {
        TSslLibrary l;
        // The soname this program was built against.
        TLoadedLibrary ssl("libssl.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR));
#define VL_SSL_LOOKUP(name) ssl.Resolve(l.name, #name);
        VL_SSL_FUNCTIONS(VL_SSL_LOOKUP)
#undef VL_SSL_LOOKUP
        l.Error = ssl.Error();
        return l;
    }());
    return lib;
}

} // namespace vl
