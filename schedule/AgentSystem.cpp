/*
 * Relays logind and UPower signals as Qt signals and answers questions about sessions and battery
 * power by asking the bus at that moment. Connect has to run first: it opens both connections,
 * subscribes, and reads the battery state that later power signals are compared with. Session
 * answers are not cached; each one lists the sessions anew and then reads the properties of those
 * that matter. The destructor takes the subscriptions back.
 */
#include "schedule/AgentSystem.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace vl {

namespace {

const QString kPowerService = QStringLiteral("org.freedesktop.UPower");
const QString kPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr int kCallMs = 3000;

} // namespace

TAgentSystem::TAgentSystem() = default;

TAgentSystem::~TAgentSystem()
{
    DisconnectLogindSignal(FLogind, QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    DisconnectLogindSignal(FLogind, QStringLiteral("SessionNew"), this, SLOT(OnSessionNew(QDBusMessage)));
    // QtDBus finds the subscription to remove by the same strings and slot that Connect gave, so
    // both calls must change together.
    if (FPower.isConnected())
        FPower.disconnect(kPowerService, kPowerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                          SLOT(OnPowerProperties(QString,QVariantMap,QStringList)));
}

void TAgentSystem::Connect()
{
    FLogind = SystemBusOr("VELKOR_LOGIND_BUS");
    FPower = SystemBusOr("VELKOR_UPOWER_BUS");
    ConnectLogindSignal(FLogind, QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    ConnectLogindSignal(FLogind, QStringLiteral("SessionNew"), this, SLOT(OnSessionNew(QDBusMessage)));
    // Slot signatures in normalised form: QtDBus looks them up as written.
    if (FPower.isConnected())
        FPower.connect(kPowerService, kPowerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(OnPowerProperties(QString,QVariantMap,QStringList)));
    // Read after subscribing: a change in between then still arrives as a signal, where the other
    // order could miss it.
    FLastOnBattery = OnBattery();
}

bool TAgentSystem::ListSessions(QList<TSession> &Sessions)
{
    Sessions.clear();
    QDBusMessage reply;
    if (CallLogind(FLogind, QStringLiteral("ListSessions"), {}, reply, nullptr, kCallMs) != 0 ||
        reply.arguments().isEmpty())
        return false;
    // a(susso): id, uid, user name, seat, object path
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    // A first argument of another type gives a QDBusArgument that is no array, and is refused
    // before anything is unpacked.
    if (list.currentType() != QDBusArgument::ArrayType)
        return false;
    list.beginArray();
    while (!list.atEnd()) {
        TSession s;
        QString user, seat;
        uint uid = 0;
        QDBusObjectPath path;
        list.beginStructure();
        // The fields must be taken in wire order; user and seat are read only to get past them.
        list >> s.Id >> uid >> user >> seat >> path;
        list.endStructure();
        s.Uid = uid_t(uid);
        s.Path = path.path();
        Sessions << s;
    }
    list.endArray();
    return true;
}

bool TAgentSystem::IsInteractive(const TSession &Session)
{
    const QVariant cls = GetProperty(FLogind, kLogindService, Session.Path, kLogindSession, QStringLiteral("Class"));
    const QVariant state = GetProperty(FLogind, kLogindService, Session.Path, kLogindSession, QStringLiteral("State"));
    return IsLogonSession(cls.toString(), state.toString());
}

bool TAgentSystem::UserSessions(uid_t Uid, QStringList &Ids)
{
    Ids.clear();
    QList<TSession> sessions;
    if (!ListSessions(sessions))
        return false;
    // The cheap uid test comes first, so only this user's sessions cost the property reads of
    // IsInteractive. True with an empty list means that logind answered and no session fits.
    for (const TSession &s : sessions)
        if (s.Uid == Uid && IsInteractive(s))
            Ids << s.Id;
    return true;
}

bool TAgentSystem::IsUserSession(const QString &Id, uid_t Uid)
{
    QList<TSession> sessions;
    if (!ListSessions(sessions))
        return false;
    for (const TSession &s : sessions)
        if (s.Id == Id)
            return s.Uid == Uid && IsInteractive(s);
    return false;
}

bool TAgentSystem::OnBattery()
{
    const QVariant value = GetProperty(FPower, kPowerService, kPowerPath, kPowerService, QStringLiteral("OnBattery"));
    return value.isValid() && value.toBool();
}

void TAgentSystem::OnPrepareForSleep(bool Start)
{
    Q_EMIT Sleeping(Start);
}

void TAgentSystem::OnSessionNew(const QDBusMessage &Message)
{
    // (so): the session id and its object path.
    const QList<QVariant> args = Message.arguments();
    if (!args.isEmpty())
        Q_EMIT SessionAdded(args.constFirst().toString());
}

void TAgentSystem::OnPowerProperties(const QString &Interface, const QVariantMap &Changed,
                                     const QStringList &Invalidated)
{
    // PropertiesChanged names the interface it is about; other interfaces on the same path are
    // skipped.
    if (Interface != kPowerService)
        return;
    bool onBattery = FLastOnBattery;
    const auto it = Changed.constFind(QStringLiteral("OnBattery"));
    // The signal may carry the new value or only declare the old one invalid; in the second case
    // UPower is asked again. With neither, some other property changed.
    if (it != Changed.cend())
        onBattery = it->toBool();
    else if (Invalidated.contains(QStringLiteral("OnBattery")))
        onBattery = OnBattery();
    else
        return;
    if (onBattery == FLastOnBattery)
        return;
    FLastOnBattery = onBattery;
    Q_EMIT BatteryChanged(onBattery);
}

} // namespace vl
