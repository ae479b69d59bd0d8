/*
 * Converts between the task XML's text and plain values: booleans, durations, whole numbers, and
 * lists of days, months or numbers held as bit masks. The readers accept a null element and then
 * give a default or an empty mask, while the writers change the element tree in place. Writers
 * that create an element by path pass one of the order lists to SetChildText, so the caller must
 * choose the list that belongs to the parent. The name tables serve both directions, so a name
 * read as a bit or number is written back as the same name.
 */
#include "schedule/TaskSchema.h"

#include "schedule/IsoTime.h"

#include <QStringList>

namespace vl {

// The index is the bit number in the masks below, so reordering names changes the meaning of every
// mask: Wednesday at index 3 is 0x08.
const char *const kTaskDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kTaskMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

const TTaskNamedNumber kTaskInstancesNames[4] = {{"Parallel", 0}, {"Queue", 1}, {"IgnoreNew", 2}, {"StopExisting", 3}};
const TTaskNamedNumber kTaskLogonNames[6] = {{"Password", 1},         {"S4U", 2},
                                             {"InteractiveToken", 3}, {"Group", 4},
                                             {"ServiceAccount", 5},   {"InteractiveTokenOrPassword", 6}};

// The comparison is exact, so "queue" does not match "Queue" and gives -1. The tables here hold no
// negative number, which keeps -1 free as the sign for "not found".
int TaskNumberOfName(const TTaskNamedNumber *Table, size_t Count, const QString &Name)
{
    for (size_t i = 0; i < Count; ++i)
        if (Name == QLatin1String(Table[i].Name))
            return Table[i].Number;
    return -1;
}

QString TaskNameOfNumber(const TTaskNamedNumber *Table, size_t Count, int Number)
{
    for (size_t i = 0; i < Count; ++i)
        if (Table[i].Number == Number)
            return QLatin1String(Table[i].Name);
    return QString();
}

bool ReadTaskBool(const TXmlElement *Parent, const QString &Path, bool Default)
{
    // A null Parent counts as a missing element, so callers can pass the result of a failed lookup
    // straight on.
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    if (!e)
        return Default;
    const QString text = e->Text.trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1")
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0")
        return false;
    // Unreadable text is treated like a missing element: "yes" with Default true reads as true.
    return Default;
}

int64_t ReadTaskDuration(const TXmlElement *Parent, const QString &Path, int64_t Default)
{
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    // Default stands in for a missing element only. One that is present but empty still goes
    // through IsoDurationToSeconds, and its result is returned as it is.
    return e ? IsoDurationToSeconds(e->Text.trimmed()) : Default;
}

int ReadTaskInt(const TXmlElement *Parent, const QString &Path, int Default, int Invalid)
{
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    if (!e)
        return Default;
    // Empty text, "7.5" and numbers too large for int all fail to convert and give Invalid, so a
    // caller can tell a bad value from a missing one.
    bool ok = false;
    const int value = e->Text.trimmed().toInt(&ok);
    return ok ? value : Invalid;
}

uint32_t ReadTaskNameMask(const TXmlElement *List, const char *const *Names, int Count)
{
    uint32_t mask = 0;
    if (!List)
        return 0;
    for (int i = 0; i < List->ChildCount(); ++i) {
        // The prefix is dropped before comparing, because the tables hold bare names.
        const QStringView name = LocalName(List->ChildAt(i)->Name);
        // Unknown names set no bit and repeated ones set the same bit again. Monday and Friday
        // give bits 1 and 5, which is 0x22. Count must not exceed 32, the width of the mask.
        for (int bit = 0; bit < Count; ++bit)
            if (name == QLatin1String(Names[bit]))
                mask |= 1u << bit;
    }
    return mask;
}

uint32_t ReadTaskValueMask(const TXmlElement *List, const QString &Item, int Count, int LastBit)
{
    uint32_t mask = 0;
    if (!List)
        return 0;
    for (const TXmlElement *e : List->Children(Item)) {
        const QString text = e->Text.trimmed();
        // "Last" is tested before the number conversion, which would reject it. With Count 31 and
        // LastBit 31, the items 1, 15 and Last give bits 0, 14 and 31, or 0x80004001.
        if (text.compare(u"Last", Qt::CaseInsensitive) == 0) {
            mask |= 1u << LastBit;
            continue;
        }
        bool ok = false;
        const int n = text.toInt(&ok);
        // The range check also protects the shift: 0 would shift by -1, and a large number would
        // shift past the width of the mask.
        if (ok && n >= 1 && n <= Count)
            mask |= 1u << (n - 1);
    }
    return mask;
}

// ---- Writing

// Places new elements where the task schema has them (the order exported
// task files use), so files we write read like files others write. Where
// a parent's children are listed together with its grandchildren, the
// relative order of each level is what counts.
const QStringList &TaskOrder()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers.
    static const QStringList order{QStringLiteral("RegistrationInfo"), QStringLiteral("Triggers"),
                                   QStringLiteral("Principals"),       QStringLiteral("Settings"),
                                   QStringLiteral("Actions"),          QStringLiteral("Data")};
    return order;
}

const QStringList &RegistrationOrder()
{
    static const QStringList order{QStringLiteral("Date"),          QStringLiteral("Author"),
                                   QStringLiteral("Version"),       QStringLiteral("Description"),
                                   QStringLiteral("Documentation"), QStringLiteral("URI"),
                                   QStringLiteral("Source"),        QStringLiteral("SecurityDescriptor")};
    return order;
}

const QStringList &PrincipalOrder()
{
    static const QStringList order{QStringLiteral("UserId"), QStringLiteral("GroupId"), QStringLiteral("DisplayName"),
                                   QStringLiteral("LogonType"), QStringLiteral("RunLevel")};
    return order;
}

const QStringList &SettingsOrder()
{
    // One list can serve three parents because no name under IdleSettings or RestartOnFailure is
    // also a direct child of Settings here.
    static const QStringList order{
        QStringLiteral("MultipleInstancesPolicy"),
        QStringLiteral("DisallowStartIfOnBatteries"),
        QStringLiteral("StopIfGoingOnBatteries"),
        QStringLiteral("AllowHardTerminate"),
        QStringLiteral("StartWhenAvailable"),
        QStringLiteral("RunOnlyIfNetworkAvailable"),
        QStringLiteral("IdleSettings"),
        QStringLiteral("AllowStartOnDemand"),
        QStringLiteral("Enabled"),
        QStringLiteral("Hidden"),
        QStringLiteral("RunOnlyIfIdle"),
        QStringLiteral("WakeToRun"),
        QStringLiteral("ExecutionTimeLimit"),
        QStringLiteral("DeleteExpiredTaskAfter"),
        QStringLiteral("Priority"),
        QStringLiteral("RestartOnFailure"),
        // IdleSettings
        QStringLiteral("Duration"),
        QStringLiteral("WaitTimeout"),
        QStringLiteral("StopOnIdleEnd"),
        QStringLiteral("RestartOnIdle"),
        // RestartOnFailure
        QStringLiteral("Interval"),
        QStringLiteral("Count"),
    };
    return order;
}

const QStringList &TriggerOrder()
{
    // Interval stands before Duration for Repetition, the reverse of SettingsOrder, where the two
    // belong to different parents. The two lists are therefore not interchangeable.
    static const QStringList order{
        QStringLiteral("Repetition"),
        QStringLiteral("StartBoundary"),
        QStringLiteral("EndBoundary"),
        QStringLiteral("ExecutionTimeLimit"),
        QStringLiteral("Enabled"),
        QStringLiteral("Subscription"),
        QStringLiteral("ValueQueries"),
        QStringLiteral("UserId"),
        QStringLiteral("StateChange"),
        QStringLiteral("Delay"),
        QStringLiteral("RandomDelay"),
        QStringLiteral("ScheduleByDay"),
        QStringLiteral("ScheduleByWeek"),
        QStringLiteral("ScheduleByMonth"),
        QStringLiteral("ScheduleByMonthDayOfWeek"),
        // Repetition
        QStringLiteral("Interval"),
        QStringLiteral("Duration"),
        QStringLiteral("StopAtDurationEnd"),
        // ScheduleBy...
        QStringLiteral("DaysInterval"),
        QStringLiteral("WeeksInterval"),
        QStringLiteral("Weeks"),
        QStringLiteral("DaysOfMonth"),
        QStringLiteral("DaysOfWeek"),
        QStringLiteral("Months"),
    };
    return order;
}

const QStringList &ExecOrder()
{
    static const QStringList order{QStringLiteral("Command"), QStringLiteral("Arguments"),
                                   QStringLiteral("WorkingDirectory")};
    return order;
}

// A missing value that keeps its default stays missing.
void WriteTaskBool(TXmlElement &Parent, const QString &Path, bool Value, bool Default, const QStringList &Order)
{
    // An element already in the file is rewritten even when the value equals the default, so a
    // setting once spelled out stays spelled out.
    if (!Parent.Find(Path) && Value == Default)
        return;
    Parent.SetChildText(Path, Value ? QStringLiteral("true") : QStringLiteral("false"), Order);
}

// Zero is stored as "PT0S" where a missing value means something else (a
// default other than zero), and removed otherwise.
void WriteTaskDuration(TXmlElement &Parent, const QString &Path, int64_t Seconds, int64_t Default,
                   const QStringList &Order)
{
    // With Default 259200 (72 hours) and Seconds 0, a missing element does not return here. It
    // gets "PT0S" below, as it would otherwise read back as 72 hours.
    if (!Parent.Find(Path) && Seconds == Default)
        return;
    if (Seconds > 0)
        Parent.SetChildText(Path, SecondsToIsoDuration(Seconds), Order);
    else if (Default != 0)
        Parent.SetChildText(Path, QStringLiteral("PT0S"), Order);
    else
        Parent.RemoveChild(Path);
}

// Empty text removes the element.
void WriteTaskText(TXmlElement &Parent, const QString &Path, const QString &Value, const QStringList &Order)
{
    // Blanks are not trimmed, so text made up only of spaces is stored.
    if (Value.isEmpty())
        Parent.RemoveChild(Path);
    else
        Parent.SetChildText(Path, Value, Order);
}

void WriteTaskNameMask(TXmlElement &List, uint32_t Mask, const char *const *Names, int Count)
{
    // The list is rebuilt, not merged: children with names outside the table go too, and the new
    // ones follow bit order. A mask of 0 leaves the list element itself in place, but empty.
    List.ClearChildren();
    List.Text.clear();
    for (int bit = 0; bit < Count; ++bit)
        if (Mask & (1u << bit))
            List.Append(QLatin1String(Names[bit]));
}

void WriteTaskValueMask(TXmlElement &List, const QString &Item, uint32_t Mask, int Count, int LastBit)
{
    List.ClearChildren();
    List.Text.clear();
    // The reverse of ReadTaskValueMask, with bit 0 written as 1. Mask 0x80004001 with Count 31 and
    // LastBit 31 gives the items 1, 15 and Last.
    for (int bit = 0; bit < Count; ++bit)
        if (Mask & (1u << bit))
            List.Append(Item).Text = QString::number(bit + 1);
    if (Mask & (1u << LastBit))
        List.Append(Item).Text = QStringLiteral("Last");
}

// Adds or removes the "Last" item of a value list.
void SetTaskLastItem(TXmlElement &List, const QString &Item, bool Value)
{
    for (TXmlElement *e : List.Children(Item))
        if (e->Text.trimmed().compare(u"Last", Qt::CaseInsensitive) == 0) {
            // The first match settles the call. Returning right after Remove also keeps the loop
            // from going on over a list that has just changed.
            if (!Value)
                List.Remove(e);
            return;
        }
    // Reached only when the list has no "Last" yet. The numbered items stay as they are, unlike in
    // WriteTaskValueMask.
    if (Value)
        List.Append(Item).Text = QStringLiteral("Last");
}

} // namespace vl
