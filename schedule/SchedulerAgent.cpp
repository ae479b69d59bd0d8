/*
 * Sends one request to the agent over a fresh local socket and turns the outcome into an error
 * number, 0 for success, with the answer or message in Reply. The ping check uses this exchange,
 * while the wake-up check reads the stored state and sends nothing.
 */
#include "schedule/SchedulerAgent.h"

#include "platform/LocalFrames.h"
#include "platform/LocalSockets.h"
#include "platform/PrivateFolder.h"
#include "platform/SysErrors.h"
#include "schedule/AgentServer.h"
#include "schedule/TaskStore.h"

#include <QDeadlineTimer>

namespace vl {

uint32_t AgentRequest(const QString &Request, QString &Reply, int TimeoutMs)
{
    Reply.clear();
    QString error;
    const QString folder = InstanceFolder(error);
    if (folder.isEmpty()) {
        Reply = error;
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    // Connecting, writing and reading share this one budget, so a slow step leaves less for the
    // next; the floor of 1 keeps each timeout positive.
    const QDeadlineTimer deadline(std::max(TimeoutMs, 1));
    TLocalClient sock;
    // Only an agent of this user is believed.
    if (!sock.Connect(folder + QStringLiteral("/scheduler.sock"), int(std::max<qint64>(deadline.remainingTime(), 1))) ||
        !PeerIsSelf(sock.Handle())) {
        Reply = QStringLiteral("The scheduling agent does not answer");
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    QByteArray answer;
    if (!WriteFrame(sock, Request.toUtf8(), int(std::max<qint64>(deadline.remainingTime(), 1))) ||
        !ReadFrame(sock, kMaxAgentMessage, int(std::max<qint64>(deadline.remainingTime(), 1)), answer)) {
        Reply = QStringLiteral("The scheduling agent does not answer");
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    const QString text = QString::fromUtf8(answer);
    if (!text.startsWith(QStringLiteral("error "))) {
        Reply = text;
        return 0;
    }
    // "error <code>\n<message>"
    const qsizetype lineBreak = text.indexOf(u'\n');
    bool ok = false;
    // With "error 5\nbusy" the break is at 7, so one character from 6 gives 5; without a break, -1
    // takes the rest.
    const uint32_t code = text.mid(6, lineBreak < 0 ? -1 : lineBreak - 6).trimmed().toUInt(&ok);
    Reply = lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
    // An unreadable or zero code must still count as failure, since callers take 0 as success.
    return ok && code != 0 ? code : ERROR_INVALID_FUNCTION;
}

bool AgentAnswers()
{
    QString reply;
    return AgentRequest(QStringLiteral("ping"), reply, 2000) == 0 && reply == u"ok";
}

QString AgentLockFile()
{
    return SchedulerStateFolder() + QStringLiteral("/agent.lock");
}

bool AgentCanWake()
{
    return ReadSchedulerState().CanWake;
}

} // namespace vl
