// The TLS library (libssl), linked like any other library so that a
// package names it as found by the system's tools. The crypto library's
// calls go through a table the same way (platform/CryptoLibrary.h).
//
// Included after <openssl/ssl.h> by the files that call libssl, it turns
// each call of the functions below, also those that OpenSSL's own macros
// expand to (SSL_CTX_set_mode, SSL_set_tlsext_host_name, ...), into a call
// through that table.
#pragma once

#include <QString>

#include <openssl/ssl.h>

namespace vl {

#define VL_SSL_FUNCTIONS(F)                                                                                            \
    F(SSL_CTX_check_private_key) F(SSL_CTX_clear_options) F(SSL_CTX_ctrl) F(SSL_CTX_free)                              \
    F(SSL_CTX_load_verify_locations) F(SSL_CTX_new) F(SSL_CTX_set_default_passwd_cb)                                   \
    F(SSL_CTX_set_default_passwd_cb_userdata) F(SSL_CTX_set_default_verify_paths) F(SSL_CTX_set_options)              \
    F(SSL_CTX_set_verify) F(SSL_CTX_use_PrivateKey_file) F(SSL_CTX_use_certificate_chain_file) F(SSL_SESSION_dup)     \
    F(SSL_SESSION_free) F(SSL_connect) F(SSL_ctrl) F(SSL_free) F(SSL_get0_param) F(SSL_get0_peer_certificate)          \
    F(SSL_get1_peer_certificate) F(SSL_get1_session) F(SSL_get_error) F(SSL_get_shutdown) F(SSL_get_verify_result)    \
    F(SSL_new) F(SSL_read_ex) F(SSL_set1_host) F(SSL_set_fd) F(SSL_set_session) F(SSL_shutdown) F(SSL_write_ex)       \
    F(TLS_client_method)

struct TSslLibrary {
#define VL_SSL_MEMBER(name) decltype(&::name) name = nullptr;
    VL_SSL_FUNCTIONS(VL_SSL_MEMBER)
#undef VL_SSL_MEMBER
};

// The table of the linked library, every entry set.
const TSslLibrary &SslLibrary();

} // namespace vl

// Every call below goes through the table (not in the file that fills it).
#ifndef VL_SSL_LIBRARY_ITSELF
#define SSL_CTX_check_private_key(...) ::vl::SslLibrary().SSL_CTX_check_private_key(__VA_ARGS__)
#define SSL_CTX_clear_options(...) ::vl::SslLibrary().SSL_CTX_clear_options(__VA_ARGS__)
#define SSL_CTX_ctrl(...) ::vl::SslLibrary().SSL_CTX_ctrl(__VA_ARGS__)
#define SSL_CTX_free(...) ::vl::SslLibrary().SSL_CTX_free(__VA_ARGS__)
#define SSL_CTX_load_verify_locations(...) ::vl::SslLibrary().SSL_CTX_load_verify_locations(__VA_ARGS__)
#define SSL_CTX_new(...) ::vl::SslLibrary().SSL_CTX_new(__VA_ARGS__)
#define SSL_CTX_set_default_passwd_cb(...) ::vl::SslLibrary().SSL_CTX_set_default_passwd_cb(__VA_ARGS__)
#define SSL_CTX_set_default_passwd_cb_userdata(...)                                                                    \
    ::vl::SslLibrary().SSL_CTX_set_default_passwd_cb_userdata(__VA_ARGS__)
#define SSL_CTX_set_default_verify_paths(...) ::vl::SslLibrary().SSL_CTX_set_default_verify_paths(__VA_ARGS__)
#define SSL_CTX_set_options(...) ::vl::SslLibrary().SSL_CTX_set_options(__VA_ARGS__)
#define SSL_CTX_set_verify(...) ::vl::SslLibrary().SSL_CTX_set_verify(__VA_ARGS__)
#define SSL_CTX_use_PrivateKey_file(...) ::vl::SslLibrary().SSL_CTX_use_PrivateKey_file(__VA_ARGS__)
#define SSL_CTX_use_certificate_chain_file(...) ::vl::SslLibrary().SSL_CTX_use_certificate_chain_file(__VA_ARGS__)
#define SSL_SESSION_dup(...) ::vl::SslLibrary().SSL_SESSION_dup(__VA_ARGS__)
#define SSL_SESSION_free(...) ::vl::SslLibrary().SSL_SESSION_free(__VA_ARGS__)
#define SSL_connect(...) ::vl::SslLibrary().SSL_connect(__VA_ARGS__)
#define SSL_ctrl(...) ::vl::SslLibrary().SSL_ctrl(__VA_ARGS__)
#define SSL_free(...) ::vl::SslLibrary().SSL_free(__VA_ARGS__)
#define SSL_get0_param(...) ::vl::SslLibrary().SSL_get0_param(__VA_ARGS__)
#define SSL_get0_peer_certificate(...) ::vl::SslLibrary().SSL_get0_peer_certificate(__VA_ARGS__)
#define SSL_get1_peer_certificate(...) ::vl::SslLibrary().SSL_get1_peer_certificate(__VA_ARGS__)
#define SSL_get1_session(...) ::vl::SslLibrary().SSL_get1_session(__VA_ARGS__)
#define SSL_get_error(...) ::vl::SslLibrary().SSL_get_error(__VA_ARGS__)
#define SSL_get_shutdown(...) ::vl::SslLibrary().SSL_get_shutdown(__VA_ARGS__)
#define SSL_get_verify_result(...) ::vl::SslLibrary().SSL_get_verify_result(__VA_ARGS__)
#define SSL_new(...) ::vl::SslLibrary().SSL_new(__VA_ARGS__)
#define SSL_read_ex(...) ::vl::SslLibrary().SSL_read_ex(__VA_ARGS__)
#define SSL_set1_host(...) ::vl::SslLibrary().SSL_set1_host(__VA_ARGS__)
#define SSL_set_fd(...) ::vl::SslLibrary().SSL_set_fd(__VA_ARGS__)
#define SSL_set_session(...) ::vl::SslLibrary().SSL_set_session(__VA_ARGS__)
#define SSL_shutdown(...) ::vl::SslLibrary().SSL_shutdown(__VA_ARGS__)
#define SSL_write_ex(...) ::vl::SslLibrary().SSL_write_ex(__VA_ARGS__)
#define TLS_client_method(...) ::vl::SslLibrary().TLS_client_method(__VA_ARGS__)
#endif
