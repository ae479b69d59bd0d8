// Unix stream sockets between the processes of one user: a client whose
// every call keeps a deadline, and a listener on the event loop whose
// connections each carry one request frame (platform/LocalFrames.h) and
// one answer. Plain sockets rather than a network library: a run that
// never serves or asks another process loads nothing for it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace vl {

// The client's end of a connection (or either end of a socket pair).
class TLocalClient {
public:
    TLocalClient() = default;
    // Takes over AFd, a connected stream socket.
    explicit TLocalClient(int AFd);
    ~TLocalClient();
    TLocalClient(const TLocalClient &) = delete;
    TLocalClient &operator=(const TLocalClient &) = delete;

    // Every ATimeoutMs below may be -1: no limit.
    // Connects to the socket at APath, waiting at most ATimeoutMs while its
    // server's queue is full.
    bool Connect(const QString &APath, int ATimeoutMs);
    bool IsOpen() const { return FFd >= 0; }
    int Handle() const { return FFd; }
    // Writes every byte of AData within ATimeoutMs.
    bool Write(const QByteArray &AData, int ATimeoutMs);
    // Reads exactly ACount bytes within ATimeoutMs (a total deadline);
    // false at the deadline, at the peer's end or on an error. Nothing
    // beyond ACount is taken from the socket.
    bool Read(qsizetype ACount, int ATimeoutMs, QByteArray &AOut);
    void Close();

private:
    int FFd = -1;
};

class TLocalListener;

// The server's end of one accepted connection, from a peer of this user.
// It belongs to its listener and deletes itself once closed.
class TLocalConnection : public QObject {
    Q_OBJECT
public:
    ~TLocalConnection() override;
    int Handle() const { return FFd; }
    // Sends AData, then closes: once it is written, when the peer has gone,
    // or when the peer has not taken it within the listener's time.
    void Answer(const QByteArray &AData);
    // Closes at once.
    void Abort();

private:
    friend class TLocalListener;
    TLocalConnection(int AFd, TLocalListener &AOwner);
    void OnReadable();
    void OnWritable();

    int FFd;
    uint32_t FMaxLength;
    std::function<void(TLocalConnection *, const QByteArray &)> FOnFrame;
    QByteArray FReceived;
    QByteArray FToSend;
    QSocketNotifier *FReadNotifier = nullptr;
    QSocketNotifier *FWriteNotifier = nullptr;
    QTimer *FTimer = nullptr;
};

class TLocalListener : public QObject {
    Q_OBJECT
public:
    using TOnFrame = std::function<void(TLocalConnection *AConnection, const QByteArray &APayload)>;

    // Each connection from a peer of this user has ATimeoutMs to send one
    // frame of 1..AMaxLength bytes and nothing after it, and then as long
    // to take its answer; anything else closes it. AOnFrame gets the frame,
    // to answer or abort.
    TLocalListener(uint32_t AMaxLength, int ATimeoutMs, TOnFrame AOnFrame);
    ~TLocalListener() override;
    TLocalListener(const TLocalListener &) = delete;
    TLocalListener &operator=(const TLocalListener &) = delete;

    // Listens on APath, open to this user only, replacing a socket there
    // (the caller holds the lock that makes it the only server). False
    // with AError.
    bool Listen(const QString &APath, QString &AError);
    bool IsListening() const { return FFd >= 0; }
    // Stops listening and removes the socket file, if it is still the one
    // made here; accepted connections finish.
    void Close();

private:
    friend class TLocalConnection;
    void OnIncoming();

    uint32_t FMaxLength;
    int FTimeoutMs;
    TOnFrame FOnFrame;
    int FFd = -1;
    QString FPath;
    dev_t FDev = 0;
    ino_t FIno = 0;
    QSocketNotifier *FNotifier = nullptr;
};

} // namespace vl
