// logind and the other services of the system bus: the one client every
// program uses (power requests and inhibitors, session-end and sleep
// signals, the agent's session watch, lingering).
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>

class QObject;

namespace vl {

inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
inline const QString kLogindUser = QStringLiteral("org.freedesktop.login1.User");

// The system bus, or the bus the environment variable names (tests put
// stand-ins for logind and UPower there); one connection per address.
QDBusConnection SystemBusOr(const char *Variable);
// A property's value (org.freedesktop.DBus.Properties.Get), or an invalid
// variant when it cannot be read.
QVariant GetProperty(QDBusConnection &Bus, const QString &Service, const QString &Path, const QString &Interface,
                     const QString &Name);

// Calls a method of logind's manager. ERROR_SUCCESS with Reply; else an
// error number (ERROR_SERVICE_NOT_ACTIVE when the bus or logind is not
// there) and, when Detail is given, the bus's text. TimeoutMs -1 is the
// bus's default.
uint32_t CallLogind(QDBusConnection &Bus, const QString &Method, const QVariantList &Args, QDBusMessage &Reply,
                    QString *Detail = nullptr, int TimeoutMs = -1);
// Connects or disconnects Slot to a signal of logind's manager.
bool ConnectLogindSignal(QDBusConnection &Bus, const QString &Signal, QObject *Receiver, const char *Slot);
void DisconnectLogindSignal(QDBusConnection &Bus, const QString &Signal, QObject *Receiver, const char *Slot);

// Whether a session of that class and state is a logon: class "user" and
// not closing (greeters, cron and the user manager are none). A value that
// could not be read (empty) does not count against it.
bool IsLogonSession(const QString &Class, const QString &State);

} // namespace vl
