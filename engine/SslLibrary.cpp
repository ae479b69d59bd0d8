// This file fills the table with the real functions: no call is redirected.
#define VL_SSL_LIBRARY_ITSELF
#include "engine/SslLibrary.h"

namespace vl {

const TSslLibrary &SslLibrary()
{
    static const TSslLibrary lib = [] {
        TSslLibrary l;
#define VL_SSL_LINK(name) l.name = &::name;
        VL_SSL_FUNCTIONS(VL_SSL_LINK)
#undef VL_SSL_LINK
        return l;
    }();
    return lib;
}

} // namespace vl
