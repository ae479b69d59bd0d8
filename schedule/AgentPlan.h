// What the scheduling agent decides from times and system facts alone: the
// starts of a trigger that are due or missed, the next start, the end of a
// repetition, and the conditions a start needs (a default route, the user
// of a logon trigger). Times are Unix seconds of the agent's clock.
#pragma once

#include "schedule/StoredTask.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vl {

// A start not fired within this many seconds of its time is missed.
inline constexpr int64_t kMissedAfterSeconds = 60;

// QDateTime and Unix seconds of the agent's clock.
QDateTime AgentTime(int64_t Seconds);
int64_t AgentSeconds(const QDateTime &Time);

struct TTriggerCheck {
    QList<int64_t> Due;    // starts to fire now, in order
    QList<int64_t> Missed; // missed starts, in order; at most the first MaxListed
    int64_t MissedCount = 0; // all missed starts, also those not listed
    int64_t Last = 0;      // the latest start dealt with, 0 when none
};

// The calendar starts of Trigger after From up to and including Now: those
// within kMissedAfterSeconds of Now are due, older ones missed. Starts at or
// before From are never given, so a clock set back repeats nothing.
TTriggerCheck CheckTriggerStarts(const TStoredTrigger &Trigger, int64_t From, int64_t Now, int MaxListed = 100);

// The first calendar start after After, 0 when there is none.
int64_t NextStartAfter(const TStoredTrigger &Trigger, int64_t After);

// The end of the repetition that the calendar start Start belongs to: its
// occurrence plus the repetition duration; 0 when the trigger does not
// repeat or repeats without end.
int64_t RepetitionEnd(const TStoredTrigger &Trigger, int64_t Start);

// The earliest of the limits of a run started at Start by Trigger (nullptr:
// a start on request): the task's execution time limit, the trigger's, and
// with StopAtDurationEnd the end of the repetition, RepetitionEnd (0: none).
// 0 when no limit applies.
int64_t RunDeadline(const TStoredTask &Task, const TStoredTrigger *Trigger, int64_t Start, int64_t RepetitionEnd);

// The longest wait one timer is armed for; a longer wait is armed again
// when it passes (a timer counts in int milliseconds).
inline constexpr int64_t kMaxTimerStepMs = 24 * 3600 * 1000;

// Seconds as milliseconds, without overflow (negative: 0).
int64_t SecondsToMs(int64_t Seconds);
// The part of a wait of RemainingMs that one timer is armed for: 0 to
// kMaxTimerStepMs.
int TimerStepMs(int64_t RemainingMs);

// A default route exists: a route that is up and no reject route, to
// 0.0.0.0/0 in /proc/net/route or to ::/0 in /proc/net/ipv6_route, on an
// interface other than lo.
bool HasDefaultRoute(const QString &Ipv4Routes = QStringLiteral("/proc/net/route"),
                     const QString &Ipv6Routes = QStringLiteral("/proc/net/ipv6_route"));

// A logon trigger's user (empty: any) is UserName: compared without case,
// with an optional "DOMAIN\" or "HOST\" in front; or UserSid.
bool LogonUserMatches(const QString &LogonUserId, const QString &UserName, const QString &UserSid);

} // namespace vl
