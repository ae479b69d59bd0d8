// A tiny web server on 127.0.0.1 inside the test process that answers
// every GET only after a delay: for tests of waits, stops and timeouts.
// Paths it knows get "200" with their body, others "404"; the delay is cut
// short when the server goes.
#pragma once

#include "common/TcpListener.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vl::test {

// Answers loopback GETs late from one background thread that takes one connection at a time: read
// the head up to the blank line, count it, wait out the delay, reply from FBodies, close. Clients
// are therefore served in turn, and a second one also waits through the first one's delay. FBodies
// is not changed once the thread runs and needs no lock, while FStop is shared with the destructor
// under FLock.
class TSlowHttpServer {
public:
    // ABodies: request path (e.g. "/dl/a.ver") to body; ADelayMs before
    // each answer.
    TSlowHttpServer(QMap<QByteArray, QByteArray> ABodies, int ADelayMs) : FBodies(std::move(ABodies)), FDelayMs(ADelayMs)
    {
        uint16_t port = 0;
        FFd = ListenLoopback(port, 8);
        // ListenLoopback has already recorded the test failure; BaseUrl stays empty and no thread
        // starts.
        if (FFd < 0)
            return;
        BaseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TSlowHttpServer()
    {
        {
            // Setting FStop under the lock keeps the wake-up from falling between the waiting
            // thread's check of FStop and its sleep, where it would be lost.
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        // Join before closing FFd, because Serve still polls and accepts on it until it returns.
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            close(FFd);
    }
    TSlowHttpServer(const TSlowHttpServer &) = delete;
    TSlowHttpServer &operator=(const TSlowHttpServer &) = delete;

    // The requests received so far.
    int Requests() const { return FRequests.load(); }

    QString BaseUrl;

private:
    void Serve()
    {
        while (!Stopping()) {
            pollfd p{FFd, POLLIN, 0};
            // The 50 ms limit lets the loop look at FStop again even when nobody connects.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int c = accept(FFd, nullptr, nullptr);
            if (c < 0)
                continue;
            QByteArray head;
            char buf[1024];
            while (!head.contains("\r\n\r\n") && !Stopping()) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0)
                    continue;
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                head.append(buf, n);
            }
            // Counted before the delay, so a test can see that a request arrived while its answer
            // is still pending.
            ++FRequests;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FWake.wait_for(lock, std::chrono::milliseconds(FDelayMs), [this] { return FStop; });
            }
            // "GET /dl/a.ver HTTP/1.1" split at spaces has "/dl/a.ver" at index 1; value() gives
            // an empty path when the client sent less than that.
            const QByteArray path = head.split(' ').value(1);
            const bool known = FBodies.contains(path);
            const QByteArray body = FBodies.value(path);
            const QByteArray reply = (known ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n"))
                                     + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                                     + "\r\nConnection: close\r\n\r\n" + body;
            if (!Stopping())
                (void)!write(c, reply.constData(), size_t(reply.size()));
            close(c);
        }
    }
    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FStop;
    }

    QMap<QByteArray, QByteArray> FBodies;
    int FDelayMs;
    int FFd = -1;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<int> FRequests{0};
};

} // namespace vl::test
