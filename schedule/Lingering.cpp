#include "schedule/Lingering.h"

#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/SystemBus.h"
#include "schedule/AgentSystem.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskXml.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <unistd.h>

namespace vl {

namespace {

const QString kNoSuchUser = QStringLiteral("org.freedesktop.login1.NoSuchUser");

constexpr int kQueryMs = 5000;
// Turning lingering on may wait for the user to authorise it.
constexpr int kSetMs = 120000;

QString ReplyError(const QDBusMessage &Reply)
{
    if (Reply.type() == QDBusMessage::ErrorMessage)
        return Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage();
    return Tr("no answer");
}

enum class TLinger { lOff, lOn, lUnknown };

TLinger CurrentLinger(QDBusConnection &Bus)
{
    QDBusMessage user;
    const uint32_t error = CallLogind(Bus, QStringLiteral("GetUser"), {uint(getuid())}, user, nullptr, kQueryMs);
    // logind knows every user that lingers or has a session.
    if (user.type() == QDBusMessage::ErrorMessage && user.errorName() == kNoSuchUser)
        return TLinger::lOff;
    if (error != 0 || user.arguments().isEmpty())
        return TLinger::lUnknown;
    const QString path = user.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return TLinger::lUnknown;
    const QVariant value = GetProperty(Bus, kLogindService, path, kLogindUser, QStringLiteral("Linger"));
    if (value.metaType().id() != QMetaType::Bool)
        return TLinger::lUnknown;
    return value.toBool() ? TLinger::lOn : TLinger::lOff;
}

bool SetLinger(QDBusConnection &Bus, bool Enable, QString &Why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("SetUserLinger"));
    call.setArguments({uint(getuid()), Enable, true});
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = Bus.call(call, QDBus::Block, kSetMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    Why = ReplyError(reply);
    return false;
}

QString Notice(const QString &Why)
{
    return Tr("The task is saved, but tasks that run whether you are logged on or not will run only while you are "
              "logged on: the scheduler could not be kept running after you log off (%1).\r\n"
              "An administrator can allow it with: loginctl enable-linger %2")
        .arg(Why, LogonUserName());
}

} // namespace

QString LingerRecordPath()
{
    return SchedulerConfigFolder() + QStringLiteral("/lingering");
}

bool StoreNeedsLingering()
{
    QStringList folders{QString()};
    folders << ListStoredFolders(QStringLiteral("\\"));
    for (const QString &folder : folders) {
        for (const QString &name : ListStoredTasks(u'\\' + folder)) {
            QByteArray bytes;
            // Unreadable now, perhaps readable at night.
            if (ReadFileBytes(TaskFilePath(folder, name), bytes) != 0)
                return true;
            // A definition that does not parse is never run by the agent.
            QString error;
            TStoredTask stored;
            const std::unique_ptr<TXmlElement> root = ParseTaskXml(bytes, error);
            if (root && ReadStoredTask(*root, JoinTaskPath(folder, name), stored, error)
                && stored.Logon == TStoredLogon::slPassword)
                return true;
        }
    }
    return false;
}

QString UpdateLingering(bool MayEnable)
{
    const bool need = StoreNeedsLingering();
    const QString record = LingerRecordPath();
    const bool ours = PathExists(record, false);
    if (!need && !ours)
        return {};
    QDBusConnection bus = SystemBusOr("VELKOR_LOGIND_BUS");
    if (!bus.isConnected())
        return need ? Notice(Tr("no login manager answers")) : QString();
    const TLinger state = CurrentLinger(bus);
    QString why;
    if (need) {
        if (state == TLinger::lOn || !MayEnable)
            return {};
        if (!SetLinger(bus, true, why))
            return Notice(why);
        // Only what was surely off before is noted as Velkor's doing: the
        // note lets Velkor turn it off again.
        if (state != TLinger::lOff)
            return {};
        if (const uint32_t e = WriteFileAtomically(record, "enabled by Velkor for its scheduled tasks\n", 0600); e != 0)
            return Tr("Lingering was turned on, but Velkor could not note that it did so (%1: %2); it will not turn it "
                      "off again by itself.")
                .arg(record, SystemErrorText(e));
        return {};
    }
    // No task needs it and Velkor turned it on. Someone else may have
    // turned it off since; the record then goes too. A failed call keeps
    // the record, so the next change of the store tries again.
    if (state == TLinger::lOff || SetLinger(bus, false, why))
        RemoveFile(record);
    return {};
}

} // namespace vl
