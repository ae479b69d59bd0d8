// An HTTP CONNECT tunnel through a proxy, shared by every client that
// reaches its server through one (FTP control and data connections, the
// update check's https requests).
#pragma once

#include "engine/Socket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vl {

// Header lines taken in one HTTP reply head; more are a protocol error, so
// a peer that never ends its head cannot hold a connection.
inline constexpr int kMaxHttpHeaderLines = 256;

// "host:port" as CONNECT and its Host header name a target; an IPv6
// address goes into brackets.
QByteArray HttpTunnelTarget(const QString &AHost, uint16_t APort);

// The value of a basic Authorization or Proxy-Authorization header.
QByteArray HttpBasicCredentials(const QByteArray &AUser, const QByteArray &APassword);

// Asks the proxy ASocket is connected to for a tunnel to AHost:APort, with
// AAuthorization as Proxy-Authorization when not empty. On return the
// socket carries the tunnel. The status line is judged before the header
// lines (a refusal may end without them, and a peer that is no HTTP proxy
// would leave us waiting for a blank line): anything but a 2xx reply
// closes the socket and raises ENetError (Protocol) "The HTTP proxy
// refused the connection: <status line>". Its ReplyCode stays 0: the
// proxy's status is no reply of the server behind it.
void OpenHttpTunnel(TSocket &ASocket, const QString &AHost, uint16_t APort, const QByteArray &AAuthorization);

} // namespace vl
