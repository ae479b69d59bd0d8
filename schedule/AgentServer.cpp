/*
 * Answers requests on a local socket by passing each one the listener delivers to Handler and
 * sending the result back as a frame on the same connection.
 */
#include "schedule/AgentServer.h"

#include "platform/LocalFrames.h"
#include "platform/LocalSockets.h"

namespace vl {

TAgentServer::TAgentServer() = default;

TAgentServer::~TAgentServer()
{
    Close();
}

bool TAgentServer::Listen(const QString &Path, QString &Error)
{
    // Handler is looked up at each request, so it may be set or replaced after Listen.
    FServer = std::make_unique<TLocalListener>(kMaxAgentMessage, ReadTimeoutMs,
                                               [this](TLocalConnection *Sock, const QByteArray &Request) {
                                                   const QByteArray answer = Handler
                                                                                 ? Handler(Request)
                                                                                 : QByteArrayLiteral("error 50\nNot served");
                                                   Sock->Answer(EncodeFrame(answer));
                                               });
    if (!FServer->Listen(Path, Error)) {
        // Without a listener, a later Close has nothing to do.
        FServer.reset();
        return false;
    }
    return true;
}

void TAgentServer::Close()
{
    if (FServer)
        FServer->Close();
}

} // namespace vl
