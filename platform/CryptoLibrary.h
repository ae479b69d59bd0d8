// The crypto library (libcrypto): hashes, encryption, HMAC and
// certificates. It is linked like any other library, so a package names
// it as found by the system's tools; its calls go through one table.
//
// Included after the OpenSSL headers by the files that call libcrypto, it
// turns each call of the functions below, also those that OpenSSL's own
// macros expand to (OPENSSL_free, ...), into a call through that table.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <stdexcept>
#include <string.h>
#include <utility>

// SHA1_* are kept for the zip format's key derivation, which needs the
// raw compression function.
#define VL_CRYPTO_CALLS(F)                                                                                             \
    F(ASN1_INTEGER_to_BN) F(ASN1_TIME_to_tm) F(BN_bn2bin) F(BN_num_bits) F(CRYPTO_memcmp) F(ERR_error_string_n) F(ERR_get_error) F(ERR_peek_error)            \
    F(EVP_CIPHER_CTX_new) F(EVP_CIPHER_CTX_set_padding) F(EVP_DigestFinal_ex) F(EVP_DigestInit_ex)                   \
    F(EVP_DigestUpdate) F(EVP_EncryptInit_ex) F(EVP_EncryptUpdate) F(EVP_MAC_CTX_new) F(EVP_MAC_CTX_set_params)      \
    F(EVP_MAC_fetch) F(EVP_MAC_final) F(EVP_MAC_init) F(EVP_MAC_update) F(EVP_MD_CTX_new) F(EVP_aes_128_ecb)         \
    F(EVP_aes_192_ecb) F(EVP_aes_256_ecb) F(EVP_md5) F(EVP_sha1) F(EVP_sha256) F(HMAC)                                \
    F(OSSL_PARAM_construct_end) F(OSSL_PARAM_construct_utf8_string) F(RAND_bytes) F(SHA1) F(SHA1_Final)               \
    F(SHA1_Init) F(SHA1_Transform) F(SHA1_Update) F(X509_NAME_oneline) F(X509_VERIFY_PARAM_set1_ip_asc)              \
    F(X509_digest) F(X509_get0_notAfter) F(X509_get0_serialNumber) F(X509_get_issuer_name) F(X509_get_subject_name)  \
    F(X509_get_version) F(X509_verify_cert_error_string)

// Kept apart from VL_CRYPTO_CALLS because the macros at the end of the header send these names
// through CryptoRelease, which drops any result. A name belongs in one list only, since both
// expand into members of the same struct, and it also needs its own #define below; without one,
// its calls go straight to the linked function and bypass the table.
#define VL_CRYPTO_RELEASES(F)                                                                                          \
    F(BN_free) F(CRYPTO_free) F(ERR_clear_error) F(EVP_CIPHER_CTX_free) F(EVP_MAC_CTX_free) F(EVP_MAC_free)           \
    F(EVP_MD_CTX_free) F(X509_free)

namespace vl {

// SHA1_* and HMAC are deprecated in OpenSSL 3, not gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct TCryptoLibrary {
// F(RAND_bytes) becomes decltype(&::RAND_bytes) RAND_bytes = nullptr. The type is taken from
// OpenSSL's own declaration, so a signature that changes with the installed headers changes here
// too. The leading :: is needed because the member has the same name as the function it points to.
#define VL_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    // CryptoLibrary() expands the same two lists to assign the members, so a name added to a list
    // is both declared and set without touching the .cpp file.
    VL_CRYPTO_CALLS(VL_CRYPTO_MEMBER)
    VL_CRYPTO_RELEASES(VL_CRYPTO_MEMBER)
#undef VL_CRYPTO_MEMBER
};
#pragma GCC diagnostic pop

// The table of the linked library, every entry set.
const TCryptoLibrary &CryptoLibrary();
// The ordinary calls reach the table through this accessor, the releases through CryptoLibrary().
// It returns that same static table, so an object created by one route can be freed by the other.
const TCryptoLibrary &CryptoCalls();

// Takes a pointer to the table's member instead of the function, so the table is looked up here,
// at the time of the call. The arguments are forwarded with deduced types: nullptr still converts
// to a pointer parameter, but a literal 0 or NULL arrives as an integer and does not compile. An
// empty pack is allowed, as ERR_clear_error needs.
template <class F, class... A>
void CryptoRelease(F TCryptoLibrary::*AMember, A &&...AArgs)
{
    (CryptoLibrary().*AMember)(std::forward<A>(AArgs)...);
}

} // namespace vl

#ifndef VL_CRYPTO_LIBRARY_ITSELF
// These macros must come after the OpenSSL headers included above, or they would rewrite the
// declarations themselves. A macro is not expanded again inside its own expansion, so the member
// name after the dot stays as it is. Calls must be written without a leading ::, because the
// expansion already starts with one. CryptoLibrary.cpp defines VL_CRYPTO_LIBRARY_ITSELF to do
// without them.
#define ASN1_INTEGER_to_BN(...) ::vl::CryptoCalls().ASN1_INTEGER_to_BN(__VA_ARGS__)
#define ASN1_TIME_to_tm(...) ::vl::CryptoCalls().ASN1_TIME_to_tm(__VA_ARGS__)
#define BN_bn2bin(...) ::vl::CryptoCalls().BN_bn2bin(__VA_ARGS__)
#define BN_num_bits(...) ::vl::CryptoCalls().BN_num_bits(__VA_ARGS__)
#define CRYPTO_memcmp(...) ::vl::CryptoCalls().CRYPTO_memcmp(__VA_ARGS__)
#define ERR_error_string_n(...) ::vl::CryptoCalls().ERR_error_string_n(__VA_ARGS__)
#define ERR_get_error(...) ::vl::CryptoCalls().ERR_get_error(__VA_ARGS__)
#define ERR_peek_error(...) ::vl::CryptoCalls().ERR_peek_error(__VA_ARGS__)
#define EVP_CIPHER_CTX_new(...) ::vl::CryptoCalls().EVP_CIPHER_CTX_new(__VA_ARGS__)
#define EVP_CIPHER_CTX_set_padding(...) ::vl::CryptoCalls().EVP_CIPHER_CTX_set_padding(__VA_ARGS__)
#define EVP_DigestFinal_ex(...) ::vl::CryptoCalls().EVP_DigestFinal_ex(__VA_ARGS__)
#define EVP_DigestInit_ex(...) ::vl::CryptoCalls().EVP_DigestInit_ex(__VA_ARGS__)
#define EVP_DigestUpdate(...) ::vl::CryptoCalls().EVP_DigestUpdate(__VA_ARGS__)
#define EVP_EncryptInit_ex(...) ::vl::CryptoCalls().EVP_EncryptInit_ex(__VA_ARGS__)
#define EVP_EncryptUpdate(...) ::vl::CryptoCalls().EVP_EncryptUpdate(__VA_ARGS__)
#define EVP_MAC_CTX_new(...) ::vl::CryptoCalls().EVP_MAC_CTX_new(__VA_ARGS__)
#define EVP_MAC_CTX_set_params(...) ::vl::CryptoCalls().EVP_MAC_CTX_set_params(__VA_ARGS__)
#define EVP_MAC_fetch(...) ::vl::CryptoCalls().EVP_MAC_fetch(__VA_ARGS__)
#define EVP_MAC_final(...) ::vl::CryptoCalls().EVP_MAC_final(__VA_ARGS__)
#define EVP_MAC_init(...) ::vl::CryptoCalls().EVP_MAC_init(__VA_ARGS__)
#define EVP_MAC_update(...) ::vl::CryptoCalls().EVP_MAC_update(__VA_ARGS__)
#define EVP_MD_CTX_new(...) ::vl::CryptoCalls().EVP_MD_CTX_new(__VA_ARGS__)
// Functions without parameters fit the same pattern: empty arguments leave EVP_aes_128_ecb() as a
// plain call through the member.
#define EVP_aes_128_ecb(...) ::vl::CryptoCalls().EVP_aes_128_ecb(__VA_ARGS__)
#define EVP_aes_192_ecb(...) ::vl::CryptoCalls().EVP_aes_192_ecb(__VA_ARGS__)
#define EVP_aes_256_ecb(...) ::vl::CryptoCalls().EVP_aes_256_ecb(__VA_ARGS__)
#define EVP_md5(...) ::vl::CryptoCalls().EVP_md5(__VA_ARGS__)
#define EVP_sha1(...) ::vl::CryptoCalls().EVP_sha1(__VA_ARGS__)
#define EVP_sha256(...) ::vl::CryptoCalls().EVP_sha256(__VA_ARGS__)
// Being function-like, the macro acts only where a parenthesis follows the name, so HMAC as a bare
// word, as in F(HMAC), is left alone.
#define HMAC(...) ::vl::CryptoCalls().HMAC(__VA_ARGS__)
#define OSSL_PARAM_construct_end(...) ::vl::CryptoCalls().OSSL_PARAM_construct_end(__VA_ARGS__)
#define OSSL_PARAM_construct_utf8_string(...) ::vl::CryptoCalls().OSSL_PARAM_construct_utf8_string(__VA_ARGS__)
#define RAND_bytes(...) ::vl::CryptoCalls().RAND_bytes(__VA_ARGS__)
#define SHA1(...) ::vl::CryptoCalls().SHA1(__VA_ARGS__)
#define SHA1_Final(...) ::vl::CryptoCalls().SHA1_Final(__VA_ARGS__)
#define SHA1_Init(...) ::vl::CryptoCalls().SHA1_Init(__VA_ARGS__)
#define SHA1_Transform(...) ::vl::CryptoCalls().SHA1_Transform(__VA_ARGS__)
#define SHA1_Update(...) ::vl::CryptoCalls().SHA1_Update(__VA_ARGS__)
#define X509_NAME_oneline(...) ::vl::CryptoCalls().X509_NAME_oneline(__VA_ARGS__)
#define X509_VERIFY_PARAM_set1_ip_asc(...) ::vl::CryptoCalls().X509_VERIFY_PARAM_set1_ip_asc(__VA_ARGS__)
#define X509_digest(...) ::vl::CryptoCalls().X509_digest(__VA_ARGS__)
#define X509_get0_notAfter(...) ::vl::CryptoCalls().X509_get0_notAfter(__VA_ARGS__)
#define X509_get0_serialNumber(...) ::vl::CryptoCalls().X509_get0_serialNumber(__VA_ARGS__)
#define X509_get_issuer_name(...) ::vl::CryptoCalls().X509_get_issuer_name(__VA_ARGS__)
#define X509_get_subject_name(...) ::vl::CryptoCalls().X509_get_subject_name(__VA_ARGS__)
#define X509_get_version(...) ::vl::CryptoCalls().X509_get_version(__VA_ARGS__)
#define X509_verify_cert_error_string(...) ::vl::CryptoCalls().X509_verify_cert_error_string(__VA_ARGS__)
#define BN_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::BN_free, __VA_ARGS__)
// OPENSSL_free(p) expands to CRYPTO_free with the pointer, a file name and a line number, so all
// three pass through CryptoRelease.
#define CRYPTO_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::CRYPTO_free, __VA_ARGS__)
// Written without a parameter list because there is nothing to pass: an empty __VA_ARGS__ after
// the comma would leave a trailing comma in the call, which does not compile.
#define ERR_clear_error() ::vl::CryptoRelease(&::vl::TCryptoLibrary::ERR_clear_error)
#define EVP_CIPHER_CTX_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::EVP_CIPHER_CTX_free, __VA_ARGS__)
#define EVP_MAC_CTX_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::EVP_MAC_CTX_free, __VA_ARGS__)
#define EVP_MAC_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::EVP_MAC_free, __VA_ARGS__)
#define EVP_MD_CTX_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::EVP_MD_CTX_free, __VA_ARGS__)
#define X509_free(...) ::vl::CryptoRelease(&::vl::TCryptoLibrary::X509_free, __VA_ARGS__)
// Wiping needs no library: explicit_bzero is not optimised away either.
#define OPENSSL_cleanse(p, n) ::explicit_bzero((p), (n))
#endif
