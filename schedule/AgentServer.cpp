#include "schedule/AgentServer.h"

#include "platform/LocalFrames.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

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
    while (QLocalSocket *sock = FServer->nextPendingConnection()) {
        QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        if (!PeerIsSelf(sock->socketDescriptor())) {
            sock->abort();
            sock->deleteLater();
            continue;
        }
        auto *timer = new QTimer(sock);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, sock, [sock] {
            sock->abort();
            sock->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        const auto onRead = [this, sock, timer, buffer] {
            buffer->append(sock->read(kFrameHeaderSize + qint64(kMaxAgentMessage) + 1 - buffer->size()));
            QByteArray request;
            const TFrameParse parse = ParseFrame(*buffer, kMaxAgentMessage, request);
            if (parse == TFrameParse::fpIncomplete)
                return;
            timer->stop();
            QObject::disconnect(sock, &QLocalSocket::readyRead, nullptr, nullptr);
            if (parse == TFrameParse::fpInvalid || sock->bytesAvailable() > 0) {
                sock->abort();
                sock->deleteLater();
                return;
            }
            const QByteArray answer = Handler ? Handler(request) : QByteArrayLiteral("error 50\nNot served");
            sock->write(EncodeFrame(answer));
            sock->disconnectFromServer();
        };
        QObject::connect(sock, &QLocalSocket::readyRead, sock, onRead);
        timer->start(ReadTimeoutMs);
        if (sock->bytesAvailable() > 0)
            onRead();
    }
}

} // namespace vl
