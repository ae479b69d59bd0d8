// What the scheduling agent hears from the system: logind (sleep and
// resume, new sessions, the user's sessions) and UPower (on batteries).
//
// logind is asked on the system bus; the environment variable
// VELKOR_LOGIND_BUS names another bus to use in its place. UPower likewise,
// with VELKOR_UPOWER_BUS. Without UPower the computer counts as on mains;
// without logind there are no session and sleep events, and the question
// whether the user has a session cannot be answered.
#pragma once

#include "platform/SystemBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <sys/types.h>

namespace vl {

class TAgentSystem : public QObject {
    Q_OBJECT
public:
    TAgentSystem();
    ~TAgentSystem() override;
    TAgentSystem(const TAgentSystem &) = delete;
    TAgentSystem &operator=(const TAgentSystem &) = delete;

    // Subscribes to the signals (logind: PrepareForSleep, SessionNew;
    // UPower: PropertiesChanged). Buses that cannot be reached are left
    // out quietly.
    void Connect();

    // The interactive sessions (class "user") of the user Uid. False when
    // logind does not answer.
    bool UserSessions(uid_t Uid, QStringList &Ids);
    // Whether the session Id belongs to Uid and is interactive; false also
    // when logind does not answer.
    bool IsUserSession(const QString &Id, uid_t Uid);
    // UPower's OnBattery; false without UPower.
    bool OnBattery();

Q_SIGNALS:
    // logind's PrepareForSleep: true before the sleep, false after the
    // wake-up.
    void Sleeping(bool Start);
    void SessionAdded(const QString &Id);
    void BatteryChanged(bool OnBattery);

private Q_SLOTS:
    void OnPrepareForSleep(bool Start);
    void OnSessionNew(const QDBusMessage &Message);
    void OnPowerProperties(const QString &Interface, const QVariantMap &Changed, const QStringList &Invalidated);

private:
    struct TSession {
        QString Id;
        uid_t Uid = 0;
        QString Path;
    };
    bool ListSessions(QList<TSession> &Sessions);
    bool IsInteractive(const TSession &Session);

    QDBusConnection FLogind{QString()};
    QDBusConnection FPower{QString()};
    bool FLastOnBattery = false;
};

} // namespace vl
