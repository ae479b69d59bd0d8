// This file resolves the real functions by name: no call is redirected.
#define VL_CRYPTO_LIBRARY_ITSELF
#include "platform/CryptoLibrary.h"

#include "platform/LoadedLibrary.h"

namespace vl {

TCryptoLibrary LoadCryptoLibrary(const QByteArray &ASoname)
{
    TCryptoLibrary l;
    TLoadedLibrary crypto(ASoname);
#define VL_CRYPTO_LOOKUP(name) crypto.Resolve(l.name, #name);
    VL_CRYPTO_CALLS(VL_CRYPTO_LOOKUP)
    VL_CRYPTO_RELEASES(VL_CRYPTO_LOOKUP)
#undef VL_CRYPTO_LOOKUP
    l.Error = crypto.Error();
    // Half a table is no table: nothing is called through it.
    if (!l.Error.isEmpty())
        l = TCryptoLibrary{.Error = l.Error};
    return l;
}

const TCryptoLibrary &CryptoLibrary()
{
    // The soname this program was built against. Never destroyed: a copy
    // given up as hung may still call it at exit.
    static const TCryptoLibrary &lib =
        *new TCryptoLibrary(LoadCryptoLibrary("libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR)));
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
