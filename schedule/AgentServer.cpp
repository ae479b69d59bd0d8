#include "schedule/AgentServer.h"

#include "platform/LocalFrames.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace vl {

TAgentServer::TAgentServer() = default;

TAgentServer::~TAgentServer()
{
    Close();
}

bool TAgentServer::Listen(const QString &Path, QString &Error)
{
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(Path);
    if (!FServer->listen(Path)) {
        Error = QStringLiteral("Cannot listen on \"%1\": %2").arg(Path, FServer->errorString());
        FServer.reset();
        return false;
    }
    QObject::connect(FServer.get(), &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
    return true;
}

void TAgentServer::Close()
{
    if (FServer && FServer->isListening())
        FServer->close();
}

void TAgentServer::OnNewConnection()
{
    AcceptFrameConnections(*FServer, kMaxAgentMessage, ReadTimeoutMs,
                           [this](QLocalSocket *Sock, const QByteArray &Request) {
                               const QByteArray answer =
                                   Handler ? Handler(Request) : QByteArrayLiteral("error 50\nNot served");
                               Sock->write(EncodeFrame(answer));
                               Sock->disconnectFromServer();
                           });
}

} // namespace vl
