/*
 * Asks a proxy for a CONNECT tunnel on the caller's connected socket and reads the reply just up
 * to its blank line, so whatever the caller reads next already comes from the server behind the
 * proxy.
 */
#include "engine/HttpTunnel.h"

#include <QList>

namespace vl {

QByteArray HttpTunnelTarget(const QString &AHost, uint16_t APort)
{
    // ::1 with port 443 gives [::1]:443; an address already in brackets keeps them as they are.
    const QString host = AHost.contains(QLatin1Char(':')) && !AHost.startsWith(QLatin1Char('['))
                             ? QLatin1Char('[') + AHost + QLatin1Char(']')
                             : AHost;
    return (host + QLatin1Char(':') + QString::number(APort)).toUtf8();
}

QByteArray HttpBasicCredentials(const QByteArray &AUser, const QByteArray &APassword)
{
    return "Basic " + (AUser + ':' + APassword).toBase64();
}

void OpenHttpTunnel(TSocket &ASocket, const QString &AHost, uint16_t APort, const QByteArray &AAuthorization)
{
    const QByteArray target = HttpTunnelTarget(AHost, APort);
    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!AAuthorization.isEmpty())
        request += "Proxy-Authorization: " + AAuthorization + "\r\n";
    ASocket.Write(request + "\r\n");
    const QByteArray status = ASocket.ReadLine();
    const QList<QByteArray> parts = status.split(' ');
    bool numeric = false;
    if (parts.size() >= 2 && parts[1].size() == 3)
        parts[1].toInt(&numeric);
    // The first digit is looked at only after a three-character second word has parsed as a
    // number, so a short or empty status line cannot be indexed past its end.
    if (!numeric || !parts[0].startsWith("HTTP/") || parts[1][0] != '2') {
        ASocket.Close();
        throw ENetError(ENetError::TKind::Protocol, QStringLiteral("The HTTP proxy refused the connection: %1")
                                                        .arg(QString::fromLatin1(status.left(200))));
    }
    // 256 header lines pass; the 257th that is not blank raises the error.
    for (int i = 0; !ASocket.ReadLine().isEmpty(); ++i) {
        if (i >= kMaxHttpHeaderLines) {
            ASocket.Close();
            throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Too many header lines in the HTTP reply"));
        }
    }
}

} // namespace vl
