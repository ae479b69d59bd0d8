// The crypto library's table: whole, and calls go through it.
#include "platform/CryptoLibrary.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Whether every entry of ALib is set (AWant) or every one is empty.
bool AllEntries(const TCryptoLibrary &ALib, bool AWant)
{
    bool all = true;
#define VL_CHECK_ENTRY(name) all = all && ((ALib.name != nullptr) == AWant);
    VL_CRYPTO_CALLS(VL_CHECK_ENTRY)
    VL_CRYPTO_RELEASES(VL_CHECK_ENTRY)
#undef VL_CHECK_ENTRY
    return all;
}

TEST(CryptoLibraryTest, TableIsWholeAndCallsGoThroughIt)
{
    EXPECT_TRUE(AllEntries(CryptoLibrary(), true));
    // A call through the table: SHA-1 of "abc".
    unsigned char md[20];
    SHA1(reinterpret_cast<const unsigned char *>("abc"), 3, md);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(md), 20).toHex(),
              QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // A release of nothing is harmless.
    EVP_MD_CTX_free(nullptr);
}

} // namespace
} // namespace vl
