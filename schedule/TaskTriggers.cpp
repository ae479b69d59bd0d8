/*
 * Gives typed access to the triggers of a task, whose data stays in the XML tree of the
 * definition. A TWinTaskTrigger holds a pointer to its element plus the type and time zone flag
 * that SetTaskTrigger derives from it; getters read the element each time and setters write
 * straight into it. Accessors that belong to certain trigger types check the type first, returning
 * zero or an empty text, or doing nothing, when it does not fit. TWinTaskTriggers keeps its list
 * of these objects in step with the children of the Triggers element.
 */
#include "schedule/TaskDefinition.h"

#include "platform/SysErrors.h"
#include "schedule/IsoTime.h"
#include "schedule/TaskSchema.h"

namespace vl {

// ---- Triggers --------------------------------------------------------------

bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> Types) const
{
    // False without an element, whatever types are asked for. Callers rely on this and use
    // FTrigger without another null check once Is has returned true.
    if (!FTrigger)
        return false;
    for (TWinTaskTriggerType t : Types)
        if (t == FTriggerType)
            return true;
    return false;
}

// The child that holds the calendar details, chosen by the cached type. Null for types without a
// calendar schedule, and also when the element lacks the expected child.
TXmlElement *TWinTaskTrigger::Schedule() const
{
    if (!FTrigger)
        return nullptr;
    switch (FTriggerType) {
    case TWinTaskTriggerType::ttDaily:
        return FTrigger->Child(QStringLiteral("ScheduleByDay"));
    case TWinTaskTriggerType::ttWeekly:
        return FTrigger->Child(QStringLiteral("ScheduleByWeek"));
    case TWinTaskTriggerType::ttMonthly:
        return FTrigger->Child(QStringLiteral("ScheduleByMonth"));
    case TWinTaskTriggerType::ttMonthlyDow:
        return FTrigger->Child(QStringLiteral("ScheduleByMonthDayOfWeek"));
    default:
        return nullptr;
    }
}

void TWinTaskTrigger::SetTaskTrigger(TXmlElement *Value)
{
    FTrigger = Value;
    // Type and zone flag are taken once, at binding. If the element is later given another
    // schedule or start form, it must be bound again for the cached values to follow.
    FTriggerType = Value ? TriggerTypeOfElement(*Value) : TWinTaskTriggerType::ttCustom;
    bool zoned = false;
    // Only the zone flag is wanted here; the parsed time is dropped. SetStartTime and SetEndTime
    // pass the flag on to DateTimeToIso, so the form of StartBoundary governs both boundaries.
    if (Value)
        IsoToDateTime(Value->ChildText(QStringLiteral("StartBoundary")), &zoned);
    FTimeZone = zoned;
}

void TWinTaskTrigger::SetToDefault(const QString &AUserId)
{
    SetStartTime(Now());
    // Takes effect on logon triggers only, so this can be called for a trigger of any type.
    SetLogonUserId(AUserId);
}

TDateTime TWinTaskTrigger::StartTime() const
{
    // Returns 0 without an element; TriggerString treats values below 1.0 as no start.
    return FTrigger ? IsoToDateTime(FTrigger->ChildText(QStringLiteral("StartBoundary"))) : 0;
}

void TWinTaskTrigger::SetStartTime(TDateTime Value)
{
    if (FTrigger)
        WriteTaskText(*FTrigger, QStringLiteral("StartBoundary"), DateTimeToIso(Value, FTimeZone), TriggerOrder());
}

TDateTime TWinTaskTrigger::EndTime() const
{
    return FTrigger ? IsoToDateTime(FTrigger->ChildText(QStringLiteral("EndBoundary"))) : 0;
}

void TWinTaskTrigger::SetEndTime(TDateTime Value)
{
    if (FTrigger)
        WriteTaskText(*FTrigger, QStringLiteral("EndBoundary"), DateTimeToIso(Value, FTimeZone), TriggerOrder());
}

bool TWinTaskTrigger::Enabled() const
{
    // A missing Enabled element counts as enabled, but a missing trigger counts as disabled.
    return FTrigger ? ReadTaskBool(FTrigger, QStringLiteral("Enabled"), true) : false;
}

void TWinTaskTrigger::SetEnabled(bool Value)
{
    if (FTrigger)
        WriteTaskBool(*FTrigger, QStringLiteral("Enabled"), Value, true, TriggerOrder());
}

QString TWinTaskTrigger::Id() const
{
    return FTrigger ? FTrigger->Attribute(QStringLiteral("id")) : QString();
}

void TWinTaskTrigger::SetId(const QString &Value)
{
    if (!FTrigger)
        return;
    // An empty id takes the attribute away instead of leaving it there with an empty value.
    if (Value.isEmpty())
        FTrigger->RemoveAttribute(QStringLiteral("id"));
    else
        FTrigger->SetAttribute(QStringLiteral("id"), Value);
}

int64_t TWinTaskTrigger::ExecutionTimeLimit() const
{
    // FTrigger goes in without a check, as in Interval and Duration, so ReadTaskDuration has to
    // accept a null element. The last argument is the value for a missing entry.
    return ReadTaskDuration(FTrigger, QStringLiteral("ExecutionTimeLimit"), 0);
}

void TWinTaskTrigger::SetExecutionTimeLimit(int64_t Seconds)
{
    if (FTrigger)
        WriteTaskDuration(*FTrigger, QStringLiteral("ExecutionTimeLimit"), Seconds, 0, TriggerOrder());
}

int64_t TWinTaskTrigger::Interval() const
{
    return ReadTaskDuration(FTrigger, QStringLiteral("Repetition/Interval"), 0);
}

void TWinTaskTrigger::SetInterval(int64_t Seconds)
{
    if (!FTrigger)
        return;
    // Without an interval there is no repetition at all.
    if (Seconds <= 0)
        FTrigger->RemoveChild(QStringLiteral("Repetition"));
    else
        WriteTaskDuration(*FTrigger, QStringLiteral("Repetition/Interval"), Seconds, 0, TriggerOrder());
}

int64_t TWinTaskTrigger::Duration() const
{
    return ReadTaskDuration(FTrigger, QStringLiteral("Repetition/Duration"), 0);
}

// Repetition needs its Interval (the schema requires it): Duration and
// StopAtDurationEnd are written only into a repetition that has one.
bool TWinTaskTrigger::HasRepetition() const
{
    return FTrigger && Interval() > 0;
}

void TWinTaskTrigger::SetDuration(int64_t Seconds)
{
    // The interval has to be set first: SetInterval(3600) and then SetDuration(86400) repeats
    // hourly for a day, while in the reverse order the duration is dropped without notice on a
    // trigger that had no repetition.
    if (!HasRepetition())
        return;
    WriteTaskDuration(*FTrigger, QStringLiteral("Repetition/Duration"), Seconds, 0, TriggerOrder());
    if (TXmlElement *rep = FTrigger->Child(QStringLiteral("Repetition")); rep && rep->ChildCount() == 0)
        FTrigger->Remove(rep);
}

bool TWinTaskTrigger::StopAtDurationEnd() const
{
    return FTrigger ? ReadTaskBool(FTrigger, QStringLiteral("Repetition/StopAtDurationEnd"), false) : false;
}

void TWinTaskTrigger::SetStopAtDurationEnd(bool Value)
{
    if (HasRepetition())
        WriteTaskBool(*FTrigger, QStringLiteral("Repetition/StopAtDurationEnd"), Value, false, TriggerOrder());
}

int64_t TWinTaskTrigger::Delay() const
{
    using enum TWinTaskTriggerType;
    // Delay is kept for event, boot and logon triggers, RandomDelay for time and calendar
    // triggers. No type has both here, so at least one of the two getters returns 0.
    return Is({ttEvent, ttBoot, ttLogon}) ? ReadTaskDuration(FTrigger, QStringLiteral("Delay"), 0) : 0;
}

void TWinTaskTrigger::SetDelay(int64_t Seconds)
{
    using enum TWinTaskTriggerType;
    if (Is({ttEvent, ttBoot, ttLogon}))
        WriteTaskDuration(*FTrigger, QStringLiteral("Delay"), Seconds, 0, TriggerOrder());
}

int64_t TWinTaskTrigger::RandomDelay() const
{
    using enum TWinTaskTriggerType;
    return Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow})
               ? ReadTaskDuration(FTrigger, QStringLiteral("RandomDelay"), 0)
               : 0;
}

void TWinTaskTrigger::SetRandomDelay(int64_t Seconds)
{
    using enum TWinTaskTriggerType;
    if (Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow}))
        WriteTaskDuration(*FTrigger, QStringLiteral("RandomDelay"), Seconds, 0, TriggerOrder());
}

int16_t TWinTaskTrigger::DaysInterval() const
{
    // 0 means that this is not a daily trigger; a daily one whose entry is missing reads as 1,
    // every day.
    if (!Is({TWinTaskTriggerType::ttDaily}))
        return 0;
    return int16_t(ReadTaskInt(Schedule(), QStringLiteral("DaysInterval"), 1, 0));
}

void TWinTaskTrigger::SetDaysInterval(int16_t Value)
{
    // Values of 0 or less are ignored and the old interval stays.
    if (Is({TWinTaskTriggerType::ttDaily}) && Value > 0)
        Schedule()->SetChildText(QStringLiteral("DaysInterval"), QString::number(Value), TriggerOrder());
}

int TWinTaskTrigger::DaysOfWeek() const
{
    using enum TWinTaskTriggerType;
    if (!Is({ttWeekly, ttMonthlyDow}))
        return 0;
    const TXmlElement *schedule = Schedule();
    // Weekly and monthly-by-weekday triggers keep their DaysOfWeek under different schedule
    // elements; Schedule picks the right one.
    return int(ReadTaskNameMask(schedule ? schedule->Child(QStringLiteral("DaysOfWeek")) : nullptr, kTaskDayNames, 7));
}

void TWinTaskTrigger::SetDaysOfWeek(int Value)
{
    using enum TWinTaskTriggerType;
    // 127 is all seven day bits. An empty mask is refused, so this setter cannot leave a schedule
    // without days. With Sunday as bit 0, Monday to Friday is 2 + 4 + 8 + 16 + 32 = 62.
    if (!Is({ttWeekly, ttMonthlyDow}) || Value < 1 || Value > 127)
        return;
    WriteTaskNameMask(Schedule()->Ensure(QStringLiteral("DaysOfWeek"), TriggerOrder()), uint32_t(Value), kTaskDayNames, 7);
}

int16_t TWinTaskTrigger::WeeksInterval() const
{
    if (!Is({TWinTaskTriggerType::ttWeekly}))
        return 0;
    return int16_t(ReadTaskInt(Schedule(), QStringLiteral("WeeksInterval"), 1, 0));
}

void TWinTaskTrigger::SetWeeksInterval(int16_t Value)
{
    if (Is({TWinTaskTriggerType::ttWeekly}) && Value > 0)
        Schedule()->SetChildText(QStringLiteral("WeeksInterval"), QString::number(Value), TriggerOrder());
}

uint32_t TWinTaskTrigger::DaysOfMonth() const
{
    if (!Is({TWinTaskTriggerType::ttMonthly}))
        return 0;
    // Bits 0 to 30 stand for days 1 to 31, and bit 31 for the last day of the month, the bit that
    // RunOnLastDayOfMonth tests.
    return ReadTaskValueMask(Schedule()->Child(QStringLiteral("DaysOfMonth")), QStringLiteral("Day"), 31, 31);
}

void TWinTaskTrigger::SetDaysOfMonth(uint32_t Value)
{
    // Only 0 is out of range, since all 32 bits have a meaning.
    if (!Is({TWinTaskTriggerType::ttMonthly}) || Value == 0)
        return;
    WriteTaskValueMask(Schedule()->Ensure(QStringLiteral("DaysOfMonth"), TriggerOrder()), QStringLiteral("Day"), Value,
                   31, 31);
}

int TWinTaskTrigger::MonthsOfYear() const
{
    using enum TWinTaskTriggerType;
    if (!Is({ttMonthly, ttMonthlyDow}))
        return 0;
    return int(ReadTaskNameMask(Schedule()->Child(QStringLiteral("Months")), kTaskMonthNames, 12));
}

void TWinTaskTrigger::SetMonthsOfYear(int Value)
{
    using enum TWinTaskTriggerType;
    // 4095 is twelve set bits, one per month from January at bit 0; the first quarter is 1 + 2 + 4
    // = 7.
    if (!Is({ttMonthly, ttMonthlyDow}) || Value < 1 || Value > 4095)
        return;
    WriteTaskNameMask(Schedule()->Ensure(QStringLiteral("Months"), TriggerOrder()), uint32_t(Value), kTaskMonthNames, 12);
}

int TWinTaskTrigger::WeeksOfMonth() const
{
    if (!Is({TWinTaskTriggerType::ttMonthlyDow}))
        return 0;
    return int(ReadTaskValueMask(Schedule()->Child(QStringLiteral("Weeks")), QStringLiteral("Week"), 4, 4));
}

void TWinTaskTrigger::SetWeeksOfMonth(int Value)
{
    // Four numbered weeks and the last week make five bits, so 31 is the highest mask. The first
    // and the last week together are 1 + 16 = 17.
    if (!Is({TWinTaskTriggerType::ttMonthlyDow}) || Value < 1 || Value > 31)
        return;
    WriteTaskValueMask(Schedule()->Ensure(QStringLiteral("Weeks"), TriggerOrder()), QStringLiteral("Week"),
                   uint32_t(Value), 4, 4);
}

bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
    return (DaysOfMonth() & 0x80000000u) != 0;
}

void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
    // Changes the entry for the last day alone, so the numbered days need not be read and written
    // back.
    if (Is({TWinTaskTriggerType::ttMonthly}))
        SetTaskLastItem(Schedule()->Ensure(QStringLiteral("DaysOfMonth"), TriggerOrder()), QStringLiteral("Day"), Value);
}

bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
    // 0x10 is bit 4, the one after the four numbered weeks.
    return (WeeksOfMonth() & 0x10) != 0;
}

void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
    if (Is({TWinTaskTriggerType::ttMonthlyDow}))
        SetTaskLastItem(Schedule()->Ensure(QStringLiteral("Weeks"), TriggerOrder()), QStringLiteral("Week"), Value);
}

QString TWinTaskTrigger::LogonUserId() const
{
    // Empty both for other trigger types and for a logon trigger that names no user, which
    // TriggerString words as any user.
    return Is({TWinTaskTriggerType::ttLogon}) ? FTrigger->ChildText(QStringLiteral("UserId")) : QString();
}

void TWinTaskTrigger::SetLogonUserId(const QString &Value)
{
    if (Is({TWinTaskTriggerType::ttLogon}))
        WriteTaskText(*FTrigger, QStringLiteral("UserId"), Value, TriggerOrder());
}

QString TWinTaskTrigger::Subscription() const
{
    return Is({TWinTaskTriggerType::ttEvent}) ? FTrigger->ChildText(QStringLiteral("Subscription")) : QString();
}

void TWinTaskTrigger::SetSubscription(const QString &Value)
{
    if (Is({TWinTaskTriggerType::ttEvent}))
        WriteTaskText(*FTrigger, QStringLiteral("Subscription"), Value, TriggerOrder());
}

// ---- Trigger list ----------------------------------------------------------

namespace {

// Creates the Triggers element when the task has none, at the place TaskOrder gives it. ClearAll
// and Remove look it up with Child instead, as they have no use for a new one.
TXmlElement &TriggersElement(TWinTask &Task)
{
    return Task.Root().Ensure(QStringLiteral("Triggers"), TaskOrder());
}

} // namespace

// Builds the element for a type, adds it to the definition and returns the object bound to it. The
// four calendar types share the element name CalendarTrigger and differ only in the schedule
// child. No start time is set; SetToDefault does that.
TWinTaskTrigger *TWinTaskTriggers::New(TWinTaskTriggerType ATriggerType)
{
    using enum TWinTaskTriggerType;
    QString name;
    QString schedule;
    switch (ATriggerType) {
    case ttEvent:
        name = QStringLiteral("EventTrigger");
        break;
    case ttTime:
        name = QStringLiteral("TimeTrigger");
        break;
    case ttDaily:
        name = QStringLiteral("CalendarTrigger");
        schedule = QStringLiteral("ScheduleByDay");
        break;
    case ttWeekly:
        name = QStringLiteral("CalendarTrigger");
        schedule = QStringLiteral("ScheduleByWeek");
        break;
    case ttMonthly:
        name = QStringLiteral("CalendarTrigger");
        schedule = QStringLiteral("ScheduleByMonth");
        break;
    case ttMonthlyDow:
        name = QStringLiteral("CalendarTrigger");
        schedule = QStringLiteral("ScheduleByMonthDayOfWeek");
        break;
    case ttIdle:
        name = QStringLiteral("IdleTrigger");
        break;
    case ttRegistration:
        name = QStringLiteral("RegistrationTrigger");
        break;
    case ttBoot:
        name = QStringLiteral("BootTrigger");
        break;
    case ttLogon:
        name = QStringLiteral("LogonTrigger");
        break;
    case ttSessionStateChange:
        name = QStringLiteral("SessionStateChangeTrigger");
        break;
    case ttCustom:
        // A custom trigger has no form of its own that could be made.
        RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER));
    }
    TXmlElement &element = TriggersElement(FTask).Append(name);
    if (!schedule.isEmpty()) {
        TXmlElement &s = element.Append(schedule);
        // An interval of 1 makes a new trigger run every day or every week until the caller sets
        // another.
        if (ATriggerType == ttDaily)
            s.Append(QStringLiteral("DaysInterval")).Text = QStringLiteral("1");
        else if (ATriggerType == ttWeekly)
            s.Append(QStringLiteral("WeeksInterval")).Text = QStringLiteral("1");
    }
    // Comes after the schedule child is in place, because Add binds the object and the type of a
    // calendar trigger is read from that child.
    return Add(&element);
}

// Only wraps an element and does not insert it into the tree, so it also suits elements that are
// already there. The list owns the returned object, which stays valid while the list grows and
// ends with Remove or ClearAll.
TWinTaskTrigger *TWinTaskTriggers::Add(TXmlElement *ATrigger)
{
    auto item = std::make_unique<TWinTaskTrigger>(*this);
    item->SetTaskTrigger(ATrigger);
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TWinTaskTriggers::ClearAll()
{
    // The objects hold plain pointers to these elements, so both sides are emptied together.
    // Pointers handed out by New or Add are invalid afterwards.
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Triggers")))
        list->ClearChildren();
    FItems.clear();
}

void TWinTaskTriggers::Remove(int AIndex)
{
    TWinTaskTrigger *item = Items(AIndex);
    // The element goes first, while the object that knows its address still exists.
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Triggers")))
        list->Remove(item->TaskTrigger());
    // AIndex must be a valid position. Later triggers move down by one, so a loop that removes
    // several should run from the end.
    FItems.erase(FItems.begin() + AIndex);
}

} // namespace vl
