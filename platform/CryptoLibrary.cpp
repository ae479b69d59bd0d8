// This file fills the table with the real functions: no call is redirected.
#define VL_CRYPTO_LIBRARY_ITSELF
#include "platform/CryptoLibrary.h"

namespace vl {

// SHA1_* and HMAC are deprecated in OpenSSL 3, not gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const TCryptoLibrary &CryptoLibrary()
{
    static const TCryptoLibrary lib = [] {
        TCryptoLibrary l;
#define VL_CRYPTO_LINK(name) l.name = &::name;
        VL_CRYPTO_CALLS(VL_CRYPTO_LINK)
        VL_CRYPTO_RELEASES(VL_CRYPTO_LINK)
#undef VL_CRYPTO_LINK
        return l;
    }();
    return lib;
}
#pragma GCC diagnostic pop

const TCryptoLibrary &CryptoCalls()
{
    return CryptoLibrary();
}

} // namespace vl
