// This file resolves the real functions by name: no call is redirected.
#define VL_CRYPTO_LIBRARY_ITSELF
#include "platform/CryptoLibrary.h"

#include "platform/LoadedLibrary.h"

namespace vl {

const TCryptoLibrary &CryptoLibrary()
{
    static const TCryptoLibrary lib = [] {
        TCryptoLibrary l;
        // The soname this program was built against.
        TLoadedLibrary crypto("libcrypto.so.3");
#define VL_CRYPTO_LOOKUP(name) crypto.Resolve(l.name, #name);
        VL_CRYPTO_CALLS(VL_CRYPTO_LOOKUP)
        VL_CRYPTO_RELEASES(VL_CRYPTO_LOOKUP)
#undef VL_CRYPTO_LOOKUP
        l.Error = crypto.Error();
        // Half a table is no table: nothing is called through it.
        if (!l.Error.isEmpty())
            l = TCryptoLibrary{.Error = l.Error};
        return l;
    }();
    return lib;
}

const TCryptoLibrary &CryptoCalls()
{
    const TCryptoLibrary &lib = CryptoLibrary();
    if (!lib.Error.isEmpty())
        throw ECryptoLibraryMissing("Error loading the crypto library: " + lib.Error.toStdString());
    return lib;
}

} // namespace vl
