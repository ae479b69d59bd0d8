// Certificates for the TLS peers of the tests, made with `openssl req`
// (EC P-256 keys, ten years): the extensions come from a configuration of
// our own, so the system's openssl.cnf does not matter.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vl::test {

// One certificate and its new key (no pass phrase). Extensions names a
// section of the configuration: root_ext (a CA), server_ext (server
// authentication for IP 127.0.0.1 and DNS localhost), wrong_ext (the same
// for DNS elsewhere.test only), client_ext (client authentication).
struct TCertRequest {
    QString Subject; // "/CN=..."
    QString Extensions;
    QString Serial;
    QString Key, Cert;       // the files written
    QString CaKey, CaCert;   // the signer; empty: self-signed
};

// Writes the configuration into ADir and makes each certificate in turn;
// false (with a fatal test failure naming the step) when one fails.
bool MakeCertificates(const QString &ADir, const QList<TCertRequest> &ARequests);

// Runs openssl with AArgs to its end: an empty text when it succeeded, else
// the command and what it wrote.
QString RunOpenssl(const QStringList &AArgs);

// The fingerprint of a PEM certificate in ADigest ("md5", "sha256") as
// `openssl x509` gives it, in lower case: "ab:cd:..."; empty (with a fatal
// test failure) when openssl fails.
QString CertFingerprint(const QString &APemFile, const QString &ADigest);

} // namespace vl::test
