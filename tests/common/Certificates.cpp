/*
 * Runs the openssl command line tool as a child process to make test certificates and read their
 * fingerprints. MakeCertificates writes one shared configuration, then passes each request through
 * RunOpenssl, whose returned text doubles as the success flag: empty means success. A failed step
 * is raised as a fatal googletest failure and also shows in the return value, since the failure
 * alone does not stop the caller.
 */
#include "common/Certificates.h"

#include "common/TestUtils.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace vl::test {

namespace {

// -subj replaces the name in [dn], but with prompt = no the section must still exist and hold a
// name.
const char kCertConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[wrong_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:elsewhere.test
[client_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
)";

// A fatal failure outside a test body: the peers stop at it.
void Fail(const std::string &AWhy)
{
    // FAIL() returns from this lambda only, so the functions calling Fail must return by
    // themselves afterwards.
    [&] { FAIL() << AWhy; }();
}

} // namespace

QString RunOpenssl(const QStringList &AArgs)
{
    QProcess p;
    // openssl explains its errors on stderr; merging the channels lets readAll() below pick them
    // up.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/openssl"), AArgs);
    const bool ok = p.waitForStarted(15000) && p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit
                    && p.exitCode() == 0;
    if (ok)
        return QString();
    return QStringLiteral("openssl %1 failed: %2%3")
        .arg(AArgs.join(u' '), QString::fromUtf8(p.readAll()), p.errorString());
}

bool MakeCertificates(const QString &ADir, const QList<TCertRequest> &ARequests)
{
    const QString cnf = ADir + QStringLiteral("/certs.cnf");
    PutFile(cnf, kCertConfig);
    for (const TCertRequest &r : ARequests) {
        QStringList args{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), cnf,
                         QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-keyout"), r.Key, QStringLiteral("-out"), r.Cert,
                         QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"), r.Subject,
                         QStringLiteral("-extensions"), r.Extensions, QStringLiteral("-set_serial"), r.Serial};
        // The signer's files are read during this run, so a CA must come earlier in ARequests than
        // the certificates it signs.
        if (!r.CaCert.isEmpty())
            args << QStringLiteral("-CA") << r.CaCert << QStringLiteral("-CAkey") << r.CaKey;
        if (const QString why = RunOpenssl(args); !why.isEmpty()) {
            Fail(why.toStdString());
            return false;
        }
    }
    return true;
}

QString CertFingerprint(const QString &APemFile, const QString &ADigest)
{
    // The channels stay separate here, so a warning on stderr cannot end up in the parsed
    // fingerprint.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), APemFile,
                                                 QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                                 u'-' + ADigest});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Fail("openssl x509 -fingerprint: " + p.readAllStandardError().toStdString() + p.errorString().toStdString());
        return QString();
    }
    // "sha256 Fingerprint=AB:CD:..."
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // First line, then all after its first "=": "sha256 Fingerprint=AB:CD" gives "ab:cd".
    return out.section(u'\n', 0, 0).section(u'=', 1).trimmed().toLower();
}

} // namespace vl::test
