// The scheduling agent's end of scheduler.sock: one request per
// connection in a length frame, answered with one frame, from peers of the
// same user only (schedule/SchedulerAgent.h has the requests).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TLocalListener;

inline constexpr uint32_t kMaxAgentMessage = 64 * 1024;

class TAgentServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<QByteArray(const QByteArray &Request)>;

    TAgentServer();
    ~TAgentServer() override;
    TAgentServer(const TAgentServer &) = delete;
    TAgentServer &operator=(const TAgentServer &) = delete;

    // Listens on Path, replacing a socket file left there (the caller holds
    // the lock that makes it the only server). False with Error.
    bool Listen(const QString &Path, QString &Error);
    void Close();

    // Gives the answer to a request (called in the server's thread).
    THandler Handler;
    // Time a client has to deliver its request.
    int ReadTimeoutMs = 2000;

private:
    std::unique_ptr<TLocalListener> FServer;
};

} // namespace vl
