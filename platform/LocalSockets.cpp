/*
 * Moves bytes over Unix stream sockets in two ways: a client that blocks up to a deadline, and a
 * listener driven by the event loop. The client tries each system call first and polls only when
 * it would block. On the server side OnIncoming accepts peers of this user and makes a
 * TLocalConnection for each, which gathers one frame in OnReadable, hands it to the callback, and
 * sends the reply through Answer and OnWritable. In all three classes FFd is the state that
 * counts: -1 means closed, and the methods test it before they act.
 */
#include "platform/LocalSockets.h"

#include "platform/FileNames.h"
#include "platform/LocalFrames.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vl {

namespace {

// Fills AAddress for APath, or returns false for a path that is empty or does not fit. One byte is
// kept for the terminating zero, which the cleared structure supplies: with the 108 bytes of Linux
// the longest path is 107. Listen relies on that zero when it passes sun_path to lstat and unlink.
bool Address(const QString &APath, sockaddr_un &AAddress)
{
    const QByteArray path = EncodeFileName(APath);
    AAddress = {};
    AAddress.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof AAddress.sun_path)
        return false;
    std::memcpy(AAddress.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits until Fd is ready for AEvents or the deadline (which may be
// forever) has passed.
bool WaitFor(int AFd, short AEvents, const QDeadlineTimer &ADeadline)
{
    for (;;) {
        pollfd p{AFd, AEvents, 0};
        // The time left is worked out anew each round, so a signal does not start the wait over.
        const int r = poll(&p, 1, ADeadline.isForever() ? -1 : int(std::max<qint64>(ADeadline.remainingTime(), 0)));
        // A hangup or an error also counts as ready; the caller's next send or recv then reports
        // it.
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

} // namespace

// ---- TLocalClient -------------------------------------------------------------------

TLocalClient::TLocalClient(int AFd) : FFd(AFd)
{
    // The deadlines hold only on a descriptor that never blocks.
    if (FFd >= 0)
        ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
}

TLocalClient::~TLocalClient()
{
    Close();
}

void TLocalClient::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TLocalClient::Connect(const QString &APath, int ATimeoutMs)
{
    // An earlier connection is dropped first, even when the new one then fails.
    Close();
    sockaddr_un address;
    if (!Address(APath, address))
        return false;
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FFd < 0)
        return false;
    const QDeadlineTimer deadline(ATimeoutMs);
    for (;;) {
        if (::connect(FFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // A server whose queue is full is tried again until the deadline.
        if (errno == EAGAIN && !deadline.hasExpired()) {
            // With EAGAIN no connection is under way that poll could wait for, so the call is
            // simply repeated after a pause.
            QThread::msleep(5);
            continue;
        }
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        if (errno == EINPROGRESS && WaitFor(FFd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return true;
        }
        Close();
        return false;
    }
}

bool TLocalClient::Write(const QByteArray &AData, int ATimeoutMs)
{
    const QDeadlineTimer deadline(ATimeoutMs);
    qsizetype done = 0;
    while (FFd >= 0 && done < AData.size()) {
        // MSG_NOSIGNAL makes a peer that has gone an EPIPE error here instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(FFd, AData.constData() + done, size_t(AData.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The wait comes only after a send that found the buffer full, so data that fits at once
        // is written even with a timeout of 0.
        if (n < 0 && errno == EAGAIN && WaitFor(FFd, POLLOUT, deadline))
            continue;
        return false;
    }
    // Empty data skips the loop, and then the result tells only whether the socket is open.
    return FFd >= 0;
}

bool TLocalClient::Read(qsizetype ACount, int ATimeoutMs, QByteArray &AOut)
{
    const QDeadlineTimer deadline(ATimeoutMs);
    AOut.resize(ACount);
    qsizetype done = 0;
    while (FFd >= 0 && done < ACount) {
        const ssize_t n = ::recv(FFd, AOut.data() + done, size_t(ACount - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0, the peer's end, matches neither retry and falls through to the failure
        // below.
        if (n < 0 && errno == EAGAIN && WaitFor(FFd, POLLIN, deadline))
            continue;
        // The caller is left with the bytes that did arrive, not with the unfilled rest of the
        // buffer.
        AOut.truncate(done);
        return false;
    }
    return FFd >= 0;
}

// ---- TLocalConnection ---------------------------------------------------------------

TLocalConnection::TLocalConnection(int AFd, TLocalListener &AOwner)
    : QObject(&AOwner), FFd(AFd), FMaxLength(AOwner.FMaxLength), FOnFrame(AOwner.FOnFrame)
{
    FReadNotifier = new QSocketNotifier(qintptr(FFd), QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] { Abort(); });
    // Started once, at acceptance, so it limits the whole request: a peer that sends a byte now
    // and then gains no time.
    FTimer->start(AOwner.FTimeoutMs);
}

// Closes a connection that is destroyed along with its listener, its parent; after Abort there is
// nothing left to close.
TLocalConnection::~TLocalConnection()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TLocalConnection::OnReadable()
{
    // Never more than one frame and one byte beyond it.
    const qsizetype limit = kFrameHeaderSize + qsizetype(FMaxLength) + 1;
    // Set when no more bytes can come, by the peer's end or an error. With a FMaxLength of 10 the
    // loop stops at 15 bytes at the latest, and the fifteenth is enough for ParseFrame to find the
    // frame invalid.
    bool ended = false;
    while (FReceived.size() < limit) {
        char chunk[4096];
        const ssize_t n =
            ::recv(FFd, chunk, size_t(std::min<qsizetype>(qsizetype(sizeof chunk), limit - FReceived.size())), 0);
        if (n > 0) {
            FReceived.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || errno != EAGAIN;
        break;
    }
    QByteArray payload;
    const TFrameParse parse = ParseFrame(FReceived, FMaxLength, payload);
    // A complete frame is served even if the peer has already shut its sending side; only an
    // unfinished one fails for that.
    if (parse == TFrameParse::fpIncomplete && !ended)
        return;
    FReadNotifier->setEnabled(false);
    // The handler is not timed: it may keep the connection and call Answer later, which starts the
    // timer again.
    FTimer->stop();
    if (parse != TFrameParse::fpComplete) {
        Abort();
        return;
    }
    FReceived.clear();
    FOnFrame(this, payload);
}

void TLocalConnection::Answer(const QByteArray &AData)
{
    // An answer that comes after Abort is dropped.
    if (FFd < 0)
        return;
    FReadNotifier->setEnabled(false);
    FToSend = AData;
    if (!FWriteNotifier) {
        FWriteNotifier = new QSocketNotifier(qintptr(FFd), QSocketNotifier::Write, this);
        FWriteNotifier->setEnabled(false);
        connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
    }
    // The peer has as long to take the answer as it had to ask.
    FTimer->start();
    // Tried at once: an answer that fits the socket's buffer is sent and the connection closed
    // before Answer returns.
    OnWritable();
}

void TLocalConnection::OnWritable()
{
    while (FFd >= 0 && !FToSend.isEmpty()) {
        const ssize_t n = ::send(FFd, FToSend.constData(), size_t(FToSend.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // What is left stays in FToSend, and the next call goes on from there.
            FToSend.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Enabled only once the buffer is full; a socket with room would otherwise wake the
            // event loop with nothing to wait for.
            FWriteNotifier->setEnabled(true);
            return;
        }
        break;
    }
    // Reached when all is sent and when sending failed: both end the connection.
    Abort();
}

void TLocalConnection::Abort()
{
    if (FFd < 0)
        return;
    FTimer->stop();
    // The notifiers go before their descriptor does.
    delete FReadNotifier;
    FReadNotifier = nullptr;
    delete FWriteNotifier;
    FWriteNotifier = nullptr;
    ::close(FFd);
    FFd = -1;
    // Deferred because the caller can be a slot of this object or the frame handler, with its
    // frames still on the stack.
    deleteLater();
}

// ---- TLocalListener -----------------------------------------------------------------

TLocalListener::TLocalListener(uint32_t AMaxLength, int ATimeoutMs, TOnFrame AOnFrame)
    : FMaxLength(AMaxLength), FTimeoutMs(ATimeoutMs), FOnFrame(std::move(AOnFrame))
{
}

TLocalListener::~TLocalListener()
{
    Close();
}

bool TLocalListener::Listen(const QString &APath, QString &AError)
{
    Close();
    // Closes the socket but leaves the file alone, so the steps after the bind that must remove it
    // do so themselves before calling this.
    const auto fail = [&](const QString &AWhy) {
        AError = QStringLiteral("Cannot listen on \"%1\": %2").arg(APath, AWhy);
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        return false;
    };
    sockaddr_un address;
    if (!Address(APath, address))
        return fail(QStringLiteral("the path is too long"));
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FFd < 0)
        return fail(ErrnoText(errno));
    // The socket file takes the socket's own bits when it is bound: open to
    // this user only from its first moment.
    if (::fchmod(FFd, 0600) != 0)
        return fail(ErrnoText(errno));
    // Only a socket is replaced: a dead server's. Anything else there stays
    // and the bind below names the conflict.
    if (struct stat st {}; ::lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(address.sun_path);
    if (::bind(FFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail(ErrnoText(errno));
    struct stat st {};
    if (::lstat(address.sun_path, &st) != 0)
        return fail(ErrnoText(errno));
    // Device and inode identify the file made by this bind; Close compares them before it unlinks
    // anything.
    FDev = st.st_dev;
    FIno = st.st_ino;
    FPath = APath;
    // Any bit for group or others refuses the socket: 0600 passes, 0644 leaves 044 and fails.
    if ((st.st_mode & 077) != 0) {
        ::unlink(address.sun_path);
        return fail(QStringLiteral("the socket would be open to other users"));
    }
    if (::listen(FFd, 64) != 0) {
        // Saved first, as unlink may change errno.
        const int err = errno;
        ::unlink(address.sun_path);
        return fail(ErrnoText(err));
    }
    FNotifier = new QSocketNotifier(qintptr(FFd), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { OnIncoming(); });
    return true;
}

void TLocalListener::Close()
{
    if (FFd < 0)
        return;
    delete FNotifier;
    FNotifier = nullptr;
    // The socket file is removed only while it is the one bound here, and
    // before the socket goes: its inode cannot have been given to another.
    const QByteArray path = EncodeFileName(FPath);
    if (struct stat st {}; ::lstat(path.constData(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno)
        ::unlink(path.constData());
    FPath.clear();
    ::close(FFd);
    FFd = -1;
}

void TLocalListener::OnIncoming()
{
    while (FFd >= 0) {
        const int fd = ::accept4(FFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory, the waiting peer stays queued
            // and the socket readable: look again a little later rather
            // than at once, again and again.
            if (errno != EAGAIN && FNotifier) {
                FNotifier->setEnabled(false);
                // The listener as context cancels the call if it is destroyed, and the test covers
                // a Close within the 200 ms.
                QTimer::singleShot(200, this, [this] {
                    if (FNotifier)
                        FNotifier->setEnabled(true);
                });
            }
            return;
        }
        if (!PeerIsSelf(fd)) {
            ::close(fd);
            continue;
        }
        // Not kept in a variable: the listener owns it as its parent, and Abort deletes it
        // earlier.
        new TLocalConnection(fd, *this);
    }
}

} // namespace vl
