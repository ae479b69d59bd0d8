/*
 * Frames are built, checked and moved over local sockets here, and lock files are handled through
 * flock. WriteFrame sends what EncodeFrame builds, and ReadFrame takes it apart again on a
 * blocking client. ParseFrame applies the same length rule to bytes its caller has gathered, as
 * TLocalConnection does. A lock goes through OpenLockFile, LockWithin and CloseLock in that order,
 * its descriptor being the only state.
 */
#include "platform/LocalFrames.h"

#include "platform/FileNames.h"
#include "platform/LocalSockets.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
    // For a length of 5 the total is 9: 8 bytes received are incomplete, 10 are invalid.
    const qsizetype total = kFrameHeaderSize + qsizetype(length);
    if (Received.size() < total)
        return TFrameParse::fpIncomplete;
    if (Received.size() > total)
        return TFrameParse::fpInvalid;
    Payload = Received.mid(kFrameHeaderSize);
    return TFrameParse::fpComplete;
}

bool WriteFrame(TLocalClient &Socket, const QByteArray &Payload, int TimeoutMs)
{
    if (Payload.size() > qsizetype(UINT32_MAX))
        return false;
    return Socket.Write(EncodeFrame(Payload), TimeoutMs);
}

bool ReadFrame(TLocalClient &Socket, uint32_t MaxLength, int TimeoutMs, QByteArray &Payload)
{
    // Header and body share this deadline: of 1000 ms, a header that took 300 leaves the body 700.
    const QDeadlineTimer deadline(TimeoutMs);
    const auto left = [&] { return deadline.isForever() ? -1 : int(std::max<qint64>(deadline.remainingTime(), 0)); };
    QByteArray header;
    if (!Socket.Read(kFrameHeaderSize, left(), header))
        return false;
    const uint32_t length = qFromBigEndian<uint32_t>(header.constData());
    // Checked before Read sizes its buffer, so a peer's header cannot ask for more than MaxLength.
    if (length == 0 || length > MaxLength)
        return false;
    return Socket.Read(qsizetype(length), left(), Payload);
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
        // Checked after a failed try: a WaitMs of 50 gives tries at about 0, 20, 40 and 60 ms.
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
