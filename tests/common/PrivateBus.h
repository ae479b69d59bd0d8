#pragma once
// A private session bus of a test's own: a dbus-daemon that listens in the
// test's temporary folder, ended with the object.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace vl::test {

class TPrivateBus {
public:
    TPrivateBus() = default;
    ~TPrivateBus();
    TPrivateBus(const TPrivateBus &) = delete;
    TPrivateBus &operator=(const TPrivateBus &) = delete;

    // Starts dbus-daemon in AEnv and waits for the address it prints: an
    // empty text when the bus is up, else why it is not. It listens below
    // the TMPDIR of AEnv (else the test's temporary folder), not where the
    // system's bus configuration says, so it starts for any user on any
    // machine and leaves nothing behind outside the test's folder.
    QString Start(const QProcessEnvironment &AEnv = QProcessEnvironment::systemEnvironment());
    // Ends the daemon (also done by the destructor).
    void Stop();
    const QString &Address() const { return FAddress; }

private:
    std::unique_ptr<QProcess> FDaemon;
    QString FAddress;
};

} // namespace vl::test
