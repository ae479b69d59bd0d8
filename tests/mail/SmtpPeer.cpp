/*
 * Runs the Python SMTP server as a child process and gives tests a handle to it. StartSmtpPeer
 * checks the interpreter, passes account, folder and TLS choice as arguments, then waits for a
 * first output line that names the port. After that the two sides share only the peer's folder:
 * the query methods read its files afresh on each call and keep no state. Certificates are made on
 * the first request and reused by later tests in the process.
 */
#include "mail/SmtpPeer.h"

#include "common/Certificates.h"
#include "common/TestUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

namespace vl::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// The return value alone tells the outcome: errorString is appended to AOut in either case, so the
// text is not empty proof of success. A failed start, a timeout, a crash and a non-zero exit code
// all give false.
bool Run(const QString &AProgram, const QStringList &AArgs, QString *AOut)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    const bool ok = p.waitForStarted(15000) && p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
                    p.exitCode() == 0;
    *AOut = QString::fromUtf8(p.readAll()) + p.errorString();
    return ok;
}

TSmtpCerts MakeCerts()
{
    TSmtpCerts c;
    c.Dir = TestRoot() + QStringLiteral("/mail-certs");
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the root that vouches for it.
    c.ServerCert = c.Dir + QStringLiteral("/root.pem");
    c.ServerKey = c.Dir + QStringLiteral("/server.key");
    c.OtherCert = c.Dir + QStringLiteral("/other.pem");
    c.OtherKey = c.Dir + QStringLiteral("/other.key");
    c.UntrustedCert = c.Dir + QStringLiteral("/untrusted.pem");
    c.UntrustedKey = c.Dir + QStringLiteral("/untrusted.key");
    QDir().mkpath(c.Dir);
    const QStringList common{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-days"),
                             QStringLiteral("3650")};
    // The first three sets use -nodes, which leaves their keys unencrypted for the server to load.
    // The client step omits it and gives -passout, so its key is encrypted with KeyPassword.
    const QList<QStringList> steps{
        common + QStringList{QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                             QStringLiteral("-keyout"), c.ServerKey, QStringLiteral("-out"), c.ServerCert},
        common + QStringList{QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=other.test"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:other.test"),
                             QStringLiteral("-keyout"), c.OtherKey, QStringLiteral("-out"), c.OtherCert},
        common + QStringList{QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                             QStringLiteral("-keyout"), c.UntrustedKey, QStringLiteral("-out"), c.UntrustedCert},
        common + QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=Velkor Mail Client"),
                             QStringLiteral("-passout"), QStringLiteral("pass:") + c.KeyPassword,
                             QStringLiteral("-keyout"), c.Dir + QStringLiteral("/client.key"),
                             QStringLiteral("-out"), c.Dir + QStringLiteral("/client.crt")},
    };
    // An empty result means success. A failed step is recorded and the loop goes on, so the paths
    // are returned even if some files were not made.
    for (const QStringList &args : steps)
        if (const QString why = RunOpenssl(args); !why.isEmpty())
            ADD_FAILURE() << why.toStdString();
    return c;
}

} // namespace

const TSmtpCerts &SmtpCerts()
{
    // Initialised on the first call only, so a failure in making the files is reported in the test
    // that happens to call first.
    static const TSmtpCerts certs = MakeCerts();
    return certs;
}

QString Sha256Fingerprint(const QString &APemFile)
{
    return CertFingerprint(APemFile, QStringLiteral("sha256"));
}

TSmtpPeer::~TSmtpPeer()
{
    // Asks with SIGTERM first and kills only after five seconds without an exit.
    if (Process.state() != QProcess::NotRunning) {
        Process.terminate();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "smtp peer output:\n%s\n", Process.readAllStandardError().constData());
}

int TSmtpPeer::MessageCount() const
{
    // Counts from 1.json up to the first gap: with 1, 2 and 4 present the result is 2.
    int n = 0;
    while (QFile::exists(Dir + QStringLiteral("/%1.json").arg(n + 1)))
        ++n;
    return n;
}

QByteArray TSmtpPeer::Raw(int AIndex) const
{
    return ReadBytes(Dir + QStringLiteral("/%1.eml").arg(AIndex));
}

QJsonObject TSmtpPeer::Message(int AIndex) const
{
    // Content that is not a JSON object gives an empty object, for which Header returns an empty
    // string and Rcpts an empty list.
    return QJsonDocument::fromJson(ReadBytes(Dir + QStringLiteral("/%1.json").arg(AIndex))).object();
}

QStringList TSmtpPeer::Events() const
{
    QFile f(Dir + QStringLiteral("/events")); // none yet: nothing recorded
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int TSmtpPeer::Connections() const
{
    QFile f(Dir + QStringLiteral("/connections"));
    // One newline counts as one connection; a file that cannot be opened counts as none.
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

std::unique_ptr<TSmtpPeer> StartSmtpPeer(const TSmtpPeerOptions &AOptions)
{
    QString out;
    if (!QFile::exists(kPython) || !Run(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}, &out)) {
        // GTEST_SKIP returns from a void function, which this one is not, so a lambda takes that
        // return. The null pointer then makes VL_START_SMTP leave the test body.
        [] { GTEST_SKIP() << "/usr/bin/python3 with aiosmtpd is not available"; }();
        return nullptr;
    }
    auto peer = std::make_unique<TSmtpPeer>();
    peer->Dir = MakeTempDir(QStringLiteral("smtp-peer"));
    QStringList args{QStringLiteral(VL_SMTP_PEER_SCRIPT), QStringLiteral("--dir"), peer->Dir,
                     QStringLiteral("--mechs"), AOptions.Mechanisms.join(u','), QStringLiteral("--user"),
                     peer->User, QStringLiteral("--password"), peer->Password, QStringLiteral("--reject"),
                     peer->Rejected};
    // Cert and Key fall back separately, so a caller who sets one must set the matching other.
    if (AOptions.Tls != TSmtpTls::None) {
        const TSmtpCerts &certs = SmtpCerts();
        args << QStringLiteral("--tls")
             << (AOptions.Tls == TSmtpTls::StartTls ? QStringLiteral("starttls") : QStringLiteral("implicit"))
             << QStringLiteral("--cert") << (AOptions.Cert.isEmpty() ? certs.ServerCert : AOptions.Cert)
             << QStringLiteral("--key") << (AOptions.Key.isEmpty() ? certs.ServerKey : AOptions.Key);
    }
    // Runs in the child before the interpreter is loaded, so it must be set before start(). The
    // kernel then sends SIGTERM to the server if its parent dies without reaching the destructor.
    peer->Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    peer->Process.setStandardInputFile(QProcess::nullDevice());
    peer->Process.start(kPython, args);
    QDeadlineTimer deadline(15000);
    QByteArray line;
    // The line may arrive in pieces, so they are joined until a newline comes; all waits share the
    // one 15-second deadline.
    while (!deadline.hasExpired() && peer->Process.waitForReadyRead(int(deadline.remainingTime()))) {
        line += peer->Process.readAllStandardOutput();
        if (line.contains('\n'))
            break;
    }
    if (!line.startsWith("PORT ")) {
        ADD_FAILURE() << "the SMTP peer did not start: " << line.constData()
                      << peer->Process.readAllStandardError().constData();
        return nullptr;
    }
    // "PORT 40213\n" loses its first five characters and the newline, leaving 40213.
    peer->Port = uint16_t(line.mid(5).trimmed().toUInt());
    return peer;
}

} // namespace vl::test
