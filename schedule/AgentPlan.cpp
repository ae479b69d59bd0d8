/*
 * Works out from a trigger's calendar which starts are due or missed, when the next one comes and
 * when a run must end, and tells whether a default route or a logon user fits. No state is kept
 * between calls: the caller passes in the second up to which starts are dealt with and gets the
 * new one back in Last. A time of 0 in a result means that there is none.
 */
#include "schedule/AgentPlan.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <limits>

namespace vl {

namespace {

// Starts are listed in chunks; a trigger that repeats every minute and was
// missed for years ends the count here rather than keep the agent busy.
constexpr int kChunk = 1000;
// Together 200 * 1000 = 200000 starts in one check, about 138 days of a start every minute.
constexpr int kMaxChunks = 200;

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

// Runs of blanks and tabs collapse first, so column numbers hold however the table is padded. An
// empty line gives an empty list, which the callers' size checks reject.
QList<QByteArray> Fields(const QByteArray &Line)
{
    QList<QByteArray> fields;
    for (const QByteArray &f : Line.simplified().split(' '))
        if (!f.isEmpty())
            fields << f;
    return fields;
}

// Flags is hexadecimal text: 0003 has the up bit and passes, 0201 also has the reject bit and
// fails.
bool UsableRoute(const QByteArray &Flags, const QByteArray &Iface)
{
    bool ok = false;
    const unsigned flags = Flags.toUInt(&ok, 16);
    return ok && (flags & kRouteUp) && !(flags & kRouteReject) && Iface != "lo";
}

} // namespace

QDateTime AgentTime(int64_t Seconds)
{
    return QDateTime::fromSecsSinceEpoch(Seconds);
}

int64_t AgentSeconds(const QDateTime &Time)
{
    return Time.toSecsSinceEpoch();
}

TTriggerCheck CheckTriggerStarts(const TStoredTrigger &Trigger, int64_t From, int64_t Now, int MaxListed)
{
    TTriggerCheck check;
    if (!Trigger.Enabled || Now <= From)
        return check;
    const QDateTime until = AgentTime(Now);
    QDateTime after = AgentTime(From);
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        const QList<QDateTime> starts = TriggerStarts(Trigger, after, until, kChunk);
        for (const QDateTime &start : starts) {
            const int64_t at = AgentSeconds(start);
            // Guards against a calendar that gives a start twice.
            if (at <= From || at > Now || at <= check.Last)
                continue;
            check.Last = at;
            // With Now = 1000 a start at 940 is still due, one at 939 is missed.
            if (Now - at <= kMissedAfterSeconds) {
                check.Due << at;
            } else {
                ++check.MissedCount;
                if (check.Missed.size() < MaxListed)
                    check.Missed << at;
            }
        }
        // A chunk that is not full was the last: 2500 starts come as 1000, 1000 and 500.
        if (starts.size() < kChunk || starts.isEmpty())
            break;
        after = starts.last();
    }
    return check;
}

int64_t NextStartAfter(const TStoredTrigger &Trigger, int64_t After)
{
    if (!Trigger.Enabled)
        return 0;
    const QDateTime next = NextTriggerStart(Trigger, AgentTime(After));
    if (!next.isValid())
        return 0;
    const int64_t at = AgentSeconds(next);
    // A result not later than After would let a caller that steps from start to start stand still.
    return at > After ? at : 0;
}

int64_t RepetitionEnd(const TStoredTrigger &Trigger, int64_t Start)
{
    if (Trigger.RepInterval <= 0 || Trigger.RepDuration <= 0)
        return 0;
    // The occurrence the start belongs to: the latest start of the trigger
    // without its repetition that lies within one duration before it.
    TStoredTrigger plain = Trigger;
    plain.RepInterval = 0;
    plain.RepDuration = 0;
    plain.StopAtDurationEnd = false;
    // A daily 08:00 start repeated for two hours: for the start at 09:30 the window 07:30 to 09:30
    // holds 08:00, so the end is 10:00.
    const QList<QDateTime> bases =
        TriggerStarts(plain, AgentTime(Start - Trigger.RepDuration), AgentTime(Start), kChunk);
    if (bases.isEmpty())
        return 0;
    return AgentSeconds(bases.last()) + Trigger.RepDuration;
}

int64_t RunDeadline(const TStoredTask &Task, const TStoredTrigger *Trigger, int64_t Start, int64_t RepetitionEnd)
{
    int64_t deadline = 0;
    // Keeps the earliest time and passes over 0. Start 1000 with a task limit of 3600, a trigger
    // limit of 600 and a repetition end of 1300 gives 4600, 1600, 1300, so 1300.
    const auto take = [&deadline](int64_t At) {
        if (At > 0 && (deadline == 0 || At < deadline))
            deadline = At;
    };
    // A limit beyond the range of times is no limit that can come.
    const auto after = [Start](int64_t Seconds) {
        return Seconds > std::numeric_limits<int64_t>::max() - Start ? std::numeric_limits<int64_t>::max()
                                                                     : Start + Seconds;
    };
    if (Task.ExecutionTimeLimit > 0)
        take(after(Task.ExecutionTimeLimit));
    if (Trigger) {
        if (Trigger->ExecutionTimeLimit > 0)
            take(after(Trigger->ExecutionTimeLimit));
        if (Trigger->StopAtDurationEnd)
            take(RepetitionEnd);
    }
    return deadline;
}

int64_t SecondsToMs(int64_t Seconds)
{
    // The clamp comes before the multiplication, which could otherwise overflow.
    return std::clamp<int64_t>(Seconds, 0, std::numeric_limits<int64_t>::max() / 1000) * 1000;
}

int TimerStepMs(int64_t RemainingMs)
{
    // A wait of 30 hours gives 24 hours first; the caller arms the remaining 6 afterwards.
    return int(std::clamp<int64_t>(RemainingMs, 0, kMaxTimerStepMs));
}

bool HasDefaultRoute(const QString &Ipv4Routes, const QString &Ipv6Routes)
{
    QByteArray text;
    if (ReadFileBytes(Ipv4Routes, text) == 0) {
        const QList<QByteArray> lines = text.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
            const QList<QByteArray> f = Fields(lines[i]);
            // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
            if (f.size() >= 8 && f[1].toUInt(nullptr, 16) == 0 && f[7].toUInt(nullptr, 16) == 0 &&
                UsableRoute(f[3], f[0]))
                return true;
        }
    }
    // Reached also when the IPv4 table cannot be read. This table has no heading, so its first
    // line counts.
    if (ReadFileBytes(Ipv6Routes, text) == 0) {
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> f = Fields(line);
            // Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use Flags Iface
            if (f.size() >= 10 && f[0] == QByteArray(32, '0') && f[1].toUInt(nullptr, 16) == 0 &&
                UsableRoute(f[8], f[9]))
                return true;
        }
    }
    return false;
}

bool LogonUserMatches(const QString &LogonUserId, const QString &UserName, const QString &UserSid)
{
    const QString wanted = LogonUserId.trimmed();
    if (wanted.isEmpty())
        return true;
    if (!UserSid.isEmpty() && wanted.compare(UserSid, Qt::CaseInsensitive) == 0)
        return true;
    const qsizetype slash = wanted.lastIndexOf(u'\\');
    const QString name = slash >= 0 ? wanted.mid(slash + 1) : wanted;
    return name.compare(UserName, Qt::CaseInsensitive) == 0;
}

} // namespace vl
