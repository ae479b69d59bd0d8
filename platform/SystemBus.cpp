/*
 * Talks to logind and other system-bus services through blocking D-Bus calls. Callers get a
 * connection from SystemBusOr and pass it by reference to the other functions, which check that it
 * is connected before using it. CallLogind passes a failed reply through DBusErrorNumber to get an
 * ERROR_ number, while GetProperty drops the cause and returns an invalid variant.
 */
#include "platform/SystemBus.h"

#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDBusError>
#include <QDBusVariant>

namespace vl {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Milliseconds the calling thread can block on one property read.
constexpr int kPropertyMs = 3000;

uint32_t DBusErrorNumber(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::NoError: return ERROR_SUCCESS;
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod: return ERROR_SERVICE_NOT_ACTIVE;
    case QDBusError::AccessDenied: return ERROR_ACCESS_DENIED;
    case QDBusError::NotSupported: return ERROR_NOT_SUPPORTED;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut: return ERROR_TIMEOUT;
    default: break;
    }
    // Errors without a QDBusError type of their own are told apart by the end of their name:
    // "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" reaches this point and becomes
    // ERROR_ACCESS_DENIED.
    const QString name = error.name();
    if (name.endsWith(QLatin1String("InteractiveAuthorizationRequired")) || name.endsWith(QLatin1String("NotAuthorized")))
        return ERROR_ACCESS_DENIED;
    if (name.endsWith(QLatin1String("NotSupported")))
        return ERROR_NOT_SUPPORTED;
    return ERROR_INVALID_FUNCTION;
}

} // namespace

QDBusConnection SystemBusOr(const char *Variable)
{
    const QString address = qEnvironmentVariable(Variable);
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    // Shared by logind and UPower when they name the same address.
    const QString name = QStringLiteral("vl-bus-") +
                         QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex());
    // Equal addresses hash to equal names, and connectToBus returns the connection already open
    // under a name instead of making a second one.
    return QDBusConnection::connectToBus(address, name);
}

QVariant GetProperty(QDBusConnection &Bus, const QString &Service, const QString &Path, const QString &Interface,
                     const QString &Name)
{
    if (!Bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, kProperties, QStringLiteral("Get"));
    call.setArguments({Interface, Name});
    const QDBusMessage reply = Bus.call(call, QDBus::Block, kPropertyMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    // Properties.Get wraps its result in a D-Bus variant, so one layer is taken off to give
    // callers the plain value.
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

uint32_t CallLogind(QDBusConnection &Bus, const QString &Method, const QVariantList &Args, QDBusMessage &Reply,
                    QString *Detail, int TimeoutMs)
{
    if (!Bus.isConnected()) {
        // Reply is left untouched on this path, so it holds nothing to read.
        if (Detail) {
            *Detail = Bus.lastError().message();
            if (Detail->isEmpty())
                *Detail = QStringLiteral("The system bus is not available");
        }
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, Method);
    call.setArguments(Args);
    Reply = Bus.call(call, QDBus::Block, TimeoutMs);
    if (Reply.type() == QDBusMessage::ReplyMessage)
        return ERROR_SUCCESS;
    const QDBusError error(Reply);
    if (Detail)
        *Detail = error.message().isEmpty() ? error.name() : error.message();
    const uint32_t code = DBusErrorNumber(error);
    // A message that is neither a reply nor an error gives a QDBusError of type NoError, which
    // maps to ERROR_SUCCESS; without this check the failed call would be reported as done.
    return code == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : code;
}

bool ConnectLogindSignal(QDBusConnection &Bus, const QString &Signal, QObject *Receiver, const char *Slot)
{
    return Bus.isConnected() && Bus.connect(kLogindService, kLogindPath, kLogindManager, Signal, Receiver, Slot);
}

void DisconnectLogindSignal(QDBusConnection &Bus, const QString &Signal, QObject *Receiver, const char *Slot)
{
    // The arguments must match those given to ConnectLogindSignal, or Qt finds no connection to
    // remove.
    if (Bus.isConnected())
        Bus.disconnect(kLogindService, kLogindPath, kLogindManager, Signal, Receiver, Slot);
}

bool IsLogonSession(const QString &Class, const QString &State)
{
    // ("user", "closing") and ("greeter", "active") give false; ("", "") gives true, as does any
    // state other than "closing" for class "user".
    return (Class.isEmpty() || Class == QLatin1String("user")) && State != QLatin1String("closing");
}

} // namespace vl
