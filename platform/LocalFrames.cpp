#include "platform/LocalFrames.h"

#include "platform/FileNames.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vl {

QByteArray EncodeFrame(const QByteArray &Payload)
{
    QByteArray frame(kFrameHeaderSize, Qt::Uninitialized);
    qToBigEndian<uint32_t>(uint32_t(Payload.size()), frame.data());
    return frame + Payload;
}

TFrameParse ParseFrame(const QByteArray &Received, uint32_t MaxLength, QByteArray &Payload)
{
    if (Received.size() < kFrameHeaderSize)
        return TFrameParse::fpIncomplete;
    const uint32_t length = qFromBigEndian<uint32_t>(Received.constData());
    if (length == 0 || length > MaxLength)
        return TFrameParse::fpInvalid;
    const qsizetype total = kFrameHeaderSize + qsizetype(length);
    if (Received.size() < total)
        return TFrameParse::fpIncomplete;
    if (Received.size() > total)
        return TFrameParse::fpInvalid;
    Payload = Received.mid(kFrameHeaderSize);
    return TFrameParse::fpComplete;
}

bool WriteFrame(QLocalSocket &Socket, const QByteArray &Payload, int TimeoutMs)
{
    if (Payload.size() > qsizetype(UINT32_MAX))
        return false;
    const QDeadlineTimer deadline(TimeoutMs);
    const QByteArray frame = EncodeFrame(Payload);
    if (Socket.write(frame) != frame.size())
        return false;
    while (Socket.bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !Socket.waitForBytesWritten(int(left)))
            return false;
    }
    return true;
}

bool ReadFrame(QLocalSocket &Socket, uint32_t MaxLength, int TimeoutMs, QByteArray &Payload)
{
    const QDeadlineTimer deadline(TimeoutMs);
    // Reads exactly Count bytes, waiting as needed.
    const auto readExactly = [&](qsizetype Count, QByteArray &Out) {
        Out.clear();
        while (Out.size() < Count) {
            if (Socket.bytesAvailable() <= 0) {
                const qint64 left = deadline.remainingTime();
                if (left == 0 || !Socket.waitForReadyRead(int(left)))
                    return false;
            }
            Out.append(Socket.read(Count - Out.size()));
        }
        return true;
    };
    QByteArray header;
    if (!readExactly(kFrameHeaderSize, header))
        return false;
    const uint32_t length = qFromBigEndian<uint32_t>(header.constData());
    if (length == 0 || length > MaxLength)
        return false;
    return readExactly(qsizetype(length), Payload);
}

void AcceptFrameConnections(QLocalServer &Server, uint32_t MaxLength, int TimeoutMs,
                            const std::function<void(QLocalSocket *Socket, const QByteArray &Payload)> &OnFrame)
{
    while (QLocalSocket *sock = Server.nextPendingConnection()) {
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
        const auto onRead = [sock, timer, buffer, MaxLength, OnFrame] {
            // Never more than one frame and one byte beyond it.
            buffer->append(sock->read(kFrameHeaderSize + qint64(MaxLength) + 1 - buffer->size()));
            QByteArray payload;
            const TFrameParse parse = ParseFrame(*buffer, MaxLength, payload);
            if (parse == TFrameParse::fpIncomplete)
                return;
            timer->stop();
            QObject::disconnect(sock, &QLocalSocket::readyRead, nullptr, nullptr);
            if (parse == TFrameParse::fpInvalid || sock->bytesAvailable() > 0) {
                sock->abort();
                sock->deleteLater();
                return;
            }
            OnFrame(sock, payload);
        };
        QObject::connect(sock, &QLocalSocket::readyRead, sock, onRead);
        timer->start(TimeoutMs);
        if (sock->bytesAvailable() > 0)
            onRead();
    }
}

bool PeerIsSelf(qintptr Fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (Fd < 0 || getsockopt(int(Fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    return cred.uid == geteuid();
}

int OpenLockFile(const QString &Path)
{
    return ::open(EncodeFileName(Path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool LockWithin(int Fd, int WaitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (flock(Fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (clock.elapsed() >= WaitMs)
            return false;
        QThread::msleep(20);
    }
}

void CloseLock(int &Fd)
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

} // namespace vl
