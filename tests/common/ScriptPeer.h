// A small Python server of the tests (one script, its arguments) on
// 127.0.0.1: the script prints its port on the first line of stdout and
// serves until the object goes (it is killed then, and with the test
// process when that dies first).
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

namespace vl::test {

struct TScriptPeer {
    ~TScriptPeer()
    {
        Process.kill();
        Process.waitForFinished(5000);
    }
    QProcess Process;
    uint16_t Port = 0;
};

// Null after a failure to start (recorded with the script's stderr).
inline std::unique_ptr<TScriptPeer> StartScriptPeer(const QString &AScript, const QStringList &AArgs)
{
    auto peer = std::make_unique<TScriptPeer>();
    peer->Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    peer->Process.setStandardInputFile(QProcess::nullDevice());
    peer->Process.start(QStringLiteral("/usr/bin/python3"), QStringList{AScript} + AArgs);
    QDeadlineTimer deadline(30000);
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired()
           && peer->Process.waitForReadyRead(int(deadline.remainingTime())))
        line += peer->Process.readAllStandardOutput();
    bool ok = false;
    peer->Port = uint16_t(line.trimmed().toUInt(&ok));
    if (!ok || peer->Port == 0) {
        ADD_FAILURE() << AScript.toStdString() << " did not start: " << line.constData()
                      << peer->Process.readAllStandardError().constData();
        return nullptr;
    }
    return peer;
}

} // namespace vl::test
