#include "schedule/TaskDefinition.h"

#include "core/Translate.h"
#include "engine/WinExecute.h"
#include "platform/SysErrors.h"
#include "schedule/IsoTime.h"
#include "schedule/TaskSchema.h"

#include <QStringList>

#include <iterator>
#include <stdexcept>

namespace vl {

namespace {

// Places new elements where the task schema has them (the order exported
// task files use), so files we write read like files others write. Where
// a parent's children are listed together with its grandchildren, the
// relative order of each level is what counts.
const QStringList &TaskOrder()
{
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
void WriteBool(TXmlElement &Parent, const QString &Path, bool Value, bool Default, const QStringList &Order)
{
    if (!Parent.Find(Path) && Value == Default)
        return;
    Parent.SetChildText(Path, Value ? QStringLiteral("true") : QStringLiteral("false"), Order);
}

// Zero is stored as "PT0S" where a missing value means something else (a
// default other than zero), and removed otherwise.
void WriteDuration(TXmlElement &Parent, const QString &Path, int64_t Seconds, int64_t Default,
                   const QStringList &Order)
{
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
void WriteText(TXmlElement &Parent, const QString &Path, const QString &Value, const QStringList &Order)
{
    if (Value.isEmpty())
        Parent.RemoveChild(Path);
    else
        Parent.SetChildText(Path, Value, Order);
}

void WriteNameMask(TXmlElement &List, uint32_t Mask, const char *const *Names, int Count)
{
    List.ClearChildren();
    List.Text.clear();
    for (int bit = 0; bit < Count; ++bit)
        if (Mask & (1u << bit))
            List.Append(QLatin1String(Names[bit]));
}

void WriteValueMask(TXmlElement &List, const QString &Item, uint32_t Mask, int Count, int LastBit)
{
    List.ClearChildren();
    List.Text.clear();
    for (int bit = 0; bit < Count; ++bit)
        if (Mask & (1u << bit))
            List.Append(Item).Text = QString::number(bit + 1);
    if (Mask & (1u << LastBit))
        List.Append(Item).Text = QStringLiteral("Last");
}

// Adds or removes the "Last" item of a value list.
void SetLastItem(TXmlElement &List, const QString &Item, bool Value)
{
    for (TXmlElement *e : List.Children(Item))
        if (e->Text.trimmed().compare(u"Last", Qt::CaseInsensitive) == 0) {
            if (!Value)
                List.Remove(e);
            return;
        }
    if (Value)
        List.Append(Item).Text = QStringLiteral("Last");
}

} // namespace

// ---- Enumerations ----------------------------------------------------------

TWinTaskStatus StatusFromNumber(int Number)
{
    switch (Number) {
    case 1:
        return TWinTaskStatus::tsDisabled;
    case 2:
        return TWinTaskStatus::tsQueued;
    case 3:
        return TWinTaskStatus::tsReady;
    case 4:
        return TWinTaskStatus::tsRunning;
    default:
        return TWinTaskStatus::tsUnknown;
    }
}

int StatusToNumber(TWinTaskStatus Status)
{
    switch (Status) {
    case TWinTaskStatus::tsDisabled:
        return 1;
    case TWinTaskStatus::tsQueued:
        return 2;
    case TWinTaskStatus::tsReady:
        return 3;
    case TWinTaskStatus::tsRunning:
        return 4;
    case TWinTaskStatus::tsUnknown:
        break;
    }
    return 0;
}

int CompatibilityToNumber(TWinTaskCompatibility Value)
{
    return int(Value);
}

TWinTaskCompatibility CompatibilityFromNumber(int Number)
{
    return Number >= 0 && Number <= 3 ? TWinTaskCompatibility(Number) : TWinTaskCompatibility::tcWin10;
}

int MultipleInstancesToNumber(TMultipleInstances Value)
{
    return int(Value);
}

TMultipleInstances MultipleInstancesFromNumber(int Number)
{
    return Number >= 1 && Number <= 3 ? TMultipleInstances(Number) : TMultipleInstances::miParallel;
}

int ActionTypeToNumber(TWinTaskActionType Value)
{
    return Value == TWinTaskActionType::taExec ? 0 : int(Value) + 4;
}

TWinTaskActionType ActionTypeFromNumber(int Number)
{
    return Number >= 5 && Number <= 7 ? TWinTaskActionType(Number - 4) : TWinTaskActionType::taExec;
}

int TriggerTypeToNumber(TWinTaskTriggerType Value)
{
    const int n = int(Value);
    return n <= int(TWinTaskTriggerType::ttLogon) ? n : n + 1;
}

TWinTaskTriggerType TriggerTypeFromNumber(int Number)
{
    if (Number >= 0 && Number <= 9)
        return TWinTaskTriggerType(Number);
    if (Number == 11)
        return TWinTaskTriggerType::ttSessionStateChange;
    return TWinTaskTriggerType::ttCustom;
}

int LogonTypeToNumber(TLogonType Value)
{
    return int(Value);
}

TLogonType LogonTypeFromNumber(int Number)
{
    return Number >= 1 && Number <= 6 ? TLogonType(Number) : TLogonType::ltNone;
}

int PriorityToNumber(TThreadPriority Value)
{
    switch (Value) {
    case TThreadPriority::tpIdle:
        return 10;
    case TThreadPriority::tpLowest:
        return 9;
    case TThreadPriority::tpLower:
        return 7;
    case TThreadPriority::tpNormal:
        return 5;
    case TThreadPriority::tpHigher:
        return 3;
    case TThreadPriority::tpHighest:
        return 1;
    case TThreadPriority::tpTimeCritical:
        return 0;
    }
    return 5;
}

TThreadPriority PriorityFromNumber(int Number)
{
    switch (Number) {
    case 0:
        return TThreadPriority::tpTimeCritical;
    case 1:
        return TThreadPriority::tpHighest;
    case 2:
    case 3:
        return TThreadPriority::tpHigher;
    case 7:
    case 8:
        return TThreadPriority::tpLower;
    case 9:
        return TThreadPriority::tpLowest;
    case 10:
        return TThreadPriority::tpIdle;
    default:
        return TThreadPriority::tpNormal;
    }
}

TWinTaskCompatibility OsTaskCompatibility()
{
    // The store and the agent implement the whole task schema, so the
    // newest level is always available.
    return TWinTaskCompatibility::tcWin10;
}

// ---- Errors ----------------------------------------------------------------

QString SchedulerErrorText(uint32_t HResult)
{
    if (HResult == kSchedulerNotRunning)
        return Tr("The scheduling agent could not be started");
    if ((HResult & 0xFFFF0000u) == 0x80070000u)
        return SystemErrorMessage(HResult & 0xFFFFu);
    return Tr("Scheduler error 0x%1").arg(QString::number(HResult, 16).toUpper().rightJustified(8, u'0'));
}

void RaiseSchedulerError(uint32_t HResult, const QString &Message)
{
    throw ETaskSchedulerError(HResult, Message.isEmpty() ? SchedulerErrorText(HResult) : Message);
}

// ---- Helpers ---------------------------------------------------------------

QString DequotePath(const QString &Path)
{
    const QString text = Path.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

TWinTaskTriggerType TriggerTypeOfElement(const TXmlElement &Trigger)
{
    const QStringView name = LocalName(Trigger.Name);
    if (name == u"EventTrigger")
        return TWinTaskTriggerType::ttEvent;
    if (name == u"TimeTrigger")
        return TWinTaskTriggerType::ttTime;
    if (name == u"CalendarTrigger") {
        if (Trigger.Child(QStringLiteral("ScheduleByDay")))
            return TWinTaskTriggerType::ttDaily;
        if (Trigger.Child(QStringLiteral("ScheduleByWeek")))
            return TWinTaskTriggerType::ttWeekly;
        if (Trigger.Child(QStringLiteral("ScheduleByMonth")))
            return TWinTaskTriggerType::ttMonthly;
        if (Trigger.Child(QStringLiteral("ScheduleByMonthDayOfWeek")))
            return TWinTaskTriggerType::ttMonthlyDow;
        return TWinTaskTriggerType::ttCustom;
    }
    if (name == u"IdleTrigger")
        return TWinTaskTriggerType::ttIdle;
    if (name == u"RegistrationTrigger")
        return TWinTaskTriggerType::ttRegistration;
    if (name == u"BootTrigger")
        return TWinTaskTriggerType::ttBoot;
    if (name == u"LogonTrigger")
        return TWinTaskTriggerType::ttLogon;
    if (name == u"SessionStateChangeTrigger")
        return TWinTaskTriggerType::ttSessionStateChange;
    return TWinTaskTriggerType::ttCustom;
}

TWinTaskActionType ActionTypeOfElement(const TXmlElement &Action)
{
    const QStringView name = LocalName(Action.Name);
    if (name == u"ComHandler")
        return TWinTaskActionType::taCom;
    if (name == u"SendEmail")
        return TWinTaskActionType::taMail;
    if (name == u"ShowMessage")
        return TWinTaskActionType::taMessage;
    return TWinTaskActionType::taExec;
}

// ---- Settings --------------------------------------------------------------

namespace {

// Settings are written with paths from the task root, so the Settings
// element lands in its place among the root's children too. Its order list
// is the task's followed by the settings' own.
const QStringList &SettingsPathOrder()
{
    static const QStringList order = TaskOrder() + SettingsOrder();
    return order;
}

QString S(const char *Name)
{
    return QStringLiteral("Settings/") + QLatin1String(Name);
}

} // namespace

// ---- Idle settings ---------------------------------------------------------

namespace {

QString I(const char *Name)
{
    return QStringLiteral("Settings/IdleSettings/") + QLatin1String(Name);
}

} // namespace

uint32_t TWinTaskIdleSettings::IdleDuration() const
{
    return uint32_t(ReadTaskDuration(&FTask.Root(), I("Duration"), 600));
}

void TWinTaskIdleSettings::SetIdleDuration(uint32_t Value)
{
    WriteDuration(FTask.Root(), I("Duration"), Value, 600, SettingsPathOrder());
}

uint32_t TWinTaskIdleSettings::WaitTimeout() const
{
    return uint32_t(ReadTaskDuration(&FTask.Root(), I("WaitTimeout"), 3600));
}

void TWinTaskIdleSettings::SetWaitTimeout(uint32_t Value)
{
    WriteDuration(FTask.Root(), I("WaitTimeout"), Value, 3600, SettingsPathOrder());
}

bool TWinTaskIdleSettings::RestartOnIdle() const
{
    return ReadTaskBool(&FTask.Root(), I("RestartOnIdle"), false);
}

void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
    WriteBool(FTask.Root(), I("RestartOnIdle"), Value, false, SettingsPathOrder());
}

bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
    return ReadTaskBool(&FTask.Root(), I("StopOnIdleEnd"), true);
}

void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
    WriteBool(FTask.Root(), I("StopOnIdleEnd"), Value, true, SettingsPathOrder());
}

TWinTaskSettings::TWinTaskSettings(TWinTask &ATask) : FTask(ATask), FIdleSettings(ATask) {}

#define VL_BOOL_SETTING(Prop, Element, Default)                                                                       \
    bool TWinTaskSettings::Prop() const { return ReadTaskBool(&FTask.Root(), S(Element), Default); }                      \
    void TWinTaskSettings::Set##Prop(bool Value)                                                                      \
    {                                                                                                                  \
        WriteBool(FTask.Root(), S(Element), Value, Default, SettingsPathOrder());                                    \
    }

VL_BOOL_SETTING(AllowDemandStart, "AllowStartOnDemand", true)
VL_BOOL_SETTING(AllowHardTerminate, "AllowHardTerminate", true)
VL_BOOL_SETTING(DisallowOnBatteries, "DisallowStartIfOnBatteries", true)
VL_BOOL_SETTING(Enabled, "Enabled", true)
VL_BOOL_SETTING(Hidden, "Hidden", false)
VL_BOOL_SETTING(RunIfMissed, "StartWhenAvailable", false)
VL_BOOL_SETTING(RunOnlyIfIdle, "RunOnlyIfIdle", false)
VL_BOOL_SETTING(RunOnlyIfNetwork, "RunOnlyIfNetworkAvailable", false)
VL_BOOL_SETTING(StopOnBatteries, "StopIfGoingOnBatteries", true)
VL_BOOL_SETTING(WakeToRun, "WakeToRun", false)

#undef VL_BOOL_SETTING

TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
    // "1.<n>": n is the compatibility number.
    const QString version = FTask.Root().Attribute(QStringLiteral("version")).trimmed();
    bool okMajor = false;
    bool okMinor = false;
    const int major = version.section(u'.', 0, 0).toInt(&okMajor);
    const int minor = version.section(u'.', 1, 1).toInt(&okMinor);
    return CompatibilityFromNumber(okMajor && okMinor && major == 1 ? minor : -1);
}

void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
    FTask.Root().SetAttribute(QStringLiteral("version"), QStringLiteral("1.%1").arg(CompatibilityToNumber(Value)));
}

int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
    const TXmlElement *e = FTask.Root().Find(S("DeleteExpiredTaskAfter"));
    if (!e || e->Text.trimmed().isEmpty())
        return -1;
    return int(IsoDurationToSeconds(e->Text.trimmed()) / 3600);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(int Hours)
{
    if (Hours < 0)
        FTask.Root().RemoveChild(S("DeleteExpiredTaskAfter"));
    else
        FTask.Root().SetChildText(S("DeleteExpiredTaskAfter"),
                                  Hours == 0 ? QStringLiteral("PT0S") : SecondsToIsoDuration(int64_t(Hours) * 3600),
                                  SettingsPathOrder());
}

uint32_t TWinTaskSettings::ExecutionTimeLimit() const
{
    return uint32_t(ReadTaskDuration(&FTask.Root(), S("ExecutionTimeLimit"), 72 * 3600) / 3600);
}

void TWinTaskSettings::SetExecutionTimeLimit(uint32_t Hours)
{
    // No limit must not read back as the 72-hour default: "PT0S".
    WriteDuration(FTask.Root(), S("ExecutionTimeLimit"), int64_t(Hours) * 3600, 72 * 3600, SettingsPathOrder());
}

TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
    const TXmlElement *e = FTask.Root().Find(S("MultipleInstancesPolicy"));
    if (!e)
        return TMultipleInstances::miIgnoreNew;
    return MultipleInstancesFromNumber(
        TaskNumberOfName(kTaskInstancesNames, std::size(kTaskInstancesNames), e->Text.trimmed()));
}

void TWinTaskSettings::SetMultipleInstances(TMultipleInstances Value)
{
    if (!FTask.Root().Find(S("MultipleInstancesPolicy")) && Value == TMultipleInstances::miIgnoreNew)
        return;
    FTask.Root().SetChildText(S("MultipleInstancesPolicy"),
                              TaskNameOfNumber(kTaskInstancesNames, std::size(kTaskInstancesNames), MultipleInstancesToNumber(Value)),
                              SettingsPathOrder());
}

TThreadPriority TWinTaskSettings::Priority() const
{
    return PriorityFromNumber(ReadTaskInt(&FTask.Root(), S("Priority"), 7, -1));
}

void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
    if (!FTask.Root().Find(S("Priority")) && PriorityToNumber(Value) == 7)
        return;
    FTask.Root().SetChildText(S("Priority"), QString::number(PriorityToNumber(Value)), SettingsPathOrder());
}

int TWinTaskSettings::RestartCount() const
{
    return ReadTaskInt(&FTask.Root(), S("RestartOnFailure/Count"), 0, 0);
}

void TWinTaskSettings::SetRestartCount(int Value)
{
    TXmlElement &root = FTask.Root();
    if (Value > 0)
        root.SetChildText(S("RestartOnFailure/Count"), QString::number(Value), SettingsPathOrder());
    else
        root.RemoveChild(S("RestartOnFailure/Count"));
    // A restart rule without count and interval is none.
    if (TXmlElement *rule = root.Find(S("RestartOnFailure")); rule && rule->ChildCount() == 0)
        root.RemoveChild(S("RestartOnFailure"));
}

uint32_t TWinTaskSettings::RestartInterval() const
{
    return uint32_t(ReadTaskDuration(&FTask.Root(), S("RestartOnFailure/Interval"), 0) / 60);
}

void TWinTaskSettings::SetRestartInterval(uint32_t Minutes)
{
    TXmlElement &root = FTask.Root();
    WriteDuration(root, S("RestartOnFailure/Interval"), int64_t(Minutes) * 60, 0, SettingsPathOrder());
    if (TXmlElement *rule = root.Find(S("RestartOnFailure")); rule && rule->ChildCount() == 0)
        root.RemoveChild(S("RestartOnFailure"));
}

// ---- Triggers --------------------------------------------------------------

bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> Types) const
{
    if (!FTrigger)
        return false;
    for (TWinTaskTriggerType t : Types)
        if (t == FTriggerType)
            return true;
    return false;
}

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
    FTriggerType = Value ? TriggerTypeOfElement(*Value) : TWinTaskTriggerType::ttCustom;
    bool zoned = false;
    if (Value)
        IsoToDateTime(Value->ChildText(QStringLiteral("StartBoundary")), &zoned);
    FTimeZone = zoned;
}

void TWinTaskTrigger::SetToDefault(const QString &AUserId)
{
    SetStartTime(Now());
    SetLogonUserId(AUserId);
}

TDateTime TWinTaskTrigger::StartTime() const
{
    return FTrigger ? IsoToDateTime(FTrigger->ChildText(QStringLiteral("StartBoundary"))) : 0;
}

void TWinTaskTrigger::SetStartTime(TDateTime Value)
{
    if (FTrigger)
        WriteText(*FTrigger, QStringLiteral("StartBoundary"), DateTimeToIso(Value, FTimeZone), TriggerOrder());
}

TDateTime TWinTaskTrigger::EndTime() const
{
    return FTrigger ? IsoToDateTime(FTrigger->ChildText(QStringLiteral("EndBoundary"))) : 0;
}

void TWinTaskTrigger::SetEndTime(TDateTime Value)
{
    if (FTrigger)
        WriteText(*FTrigger, QStringLiteral("EndBoundary"), DateTimeToIso(Value, FTimeZone), TriggerOrder());
}

bool TWinTaskTrigger::Enabled() const
{
    return FTrigger ? ReadTaskBool(FTrigger, QStringLiteral("Enabled"), true) : false;
}

void TWinTaskTrigger::SetEnabled(bool Value)
{
    if (FTrigger)
        WriteBool(*FTrigger, QStringLiteral("Enabled"), Value, true, TriggerOrder());
}

QString TWinTaskTrigger::Id() const
{
    return FTrigger ? FTrigger->Attribute(QStringLiteral("id")) : QString();
}

void TWinTaskTrigger::SetId(const QString &Value)
{
    if (!FTrigger)
        return;
    if (Value.isEmpty())
        FTrigger->RemoveAttribute(QStringLiteral("id"));
    else
        FTrigger->SetAttribute(QStringLiteral("id"), Value);
}

int64_t TWinTaskTrigger::ExecutionTimeLimit() const
{
    return ReadTaskDuration(FTrigger, QStringLiteral("ExecutionTimeLimit"), 0);
}

void TWinTaskTrigger::SetExecutionTimeLimit(int64_t Seconds)
{
    if (FTrigger)
        WriteDuration(*FTrigger, QStringLiteral("ExecutionTimeLimit"), Seconds, 0, TriggerOrder());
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
        WriteDuration(*FTrigger, QStringLiteral("Repetition/Interval"), Seconds, 0, TriggerOrder());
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
    if (!HasRepetition())
        return;
    WriteDuration(*FTrigger, QStringLiteral("Repetition/Duration"), Seconds, 0, TriggerOrder());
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
        WriteBool(*FTrigger, QStringLiteral("Repetition/StopAtDurationEnd"), Value, false, TriggerOrder());
}

int64_t TWinTaskTrigger::Delay() const
{
    using enum TWinTaskTriggerType;
    return Is({ttEvent, ttBoot, ttLogon}) ? ReadTaskDuration(FTrigger, QStringLiteral("Delay"), 0) : 0;
}

void TWinTaskTrigger::SetDelay(int64_t Seconds)
{
    using enum TWinTaskTriggerType;
    if (Is({ttEvent, ttBoot, ttLogon}))
        WriteDuration(*FTrigger, QStringLiteral("Delay"), Seconds, 0, TriggerOrder());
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
        WriteDuration(*FTrigger, QStringLiteral("RandomDelay"), Seconds, 0, TriggerOrder());
}

int16_t TWinTaskTrigger::DaysInterval() const
{
    if (!Is({TWinTaskTriggerType::ttDaily}))
        return 0;
    return int16_t(ReadTaskInt(Schedule(), QStringLiteral("DaysInterval"), 1, 0));
}

void TWinTaskTrigger::SetDaysInterval(int16_t Value)
{
    if (Is({TWinTaskTriggerType::ttDaily}) && Value > 0)
        Schedule()->SetChildText(QStringLiteral("DaysInterval"), QString::number(Value), TriggerOrder());
}

int TWinTaskTrigger::DaysOfWeek() const
{
    using enum TWinTaskTriggerType;
    if (!Is({ttWeekly, ttMonthlyDow}))
        return 0;
    const TXmlElement *schedule = Schedule();
    return int(ReadTaskNameMask(schedule ? schedule->Child(QStringLiteral("DaysOfWeek")) : nullptr, kTaskDayNames, 7));
}

void TWinTaskTrigger::SetDaysOfWeek(int Value)
{
    using enum TWinTaskTriggerType;
    if (!Is({ttWeekly, ttMonthlyDow}) || Value < 1 || Value > 127)
        return;
    WriteNameMask(Schedule()->Ensure(QStringLiteral("DaysOfWeek"), TriggerOrder()), uint32_t(Value), kTaskDayNames, 7);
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
    return ReadTaskValueMask(Schedule()->Child(QStringLiteral("DaysOfMonth")), QStringLiteral("Day"), 31, 31);
}

void TWinTaskTrigger::SetDaysOfMonth(uint32_t Value)
{
    if (!Is({TWinTaskTriggerType::ttMonthly}) || Value == 0)
        return;
    WriteValueMask(Schedule()->Ensure(QStringLiteral("DaysOfMonth"), TriggerOrder()), QStringLiteral("Day"), Value,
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
    if (!Is({ttMonthly, ttMonthlyDow}) || Value < 1 || Value > 4095)
        return;
    WriteNameMask(Schedule()->Ensure(QStringLiteral("Months"), TriggerOrder()), uint32_t(Value), kTaskMonthNames, 12);
}

int TWinTaskTrigger::WeeksOfMonth() const
{
    if (!Is({TWinTaskTriggerType::ttMonthlyDow}))
        return 0;
    return int(ReadTaskValueMask(Schedule()->Child(QStringLiteral("Weeks")), QStringLiteral("Week"), 4, 4));
}

void TWinTaskTrigger::SetWeeksOfMonth(int Value)
{
    if (!Is({TWinTaskTriggerType::ttMonthlyDow}) || Value < 1 || Value > 31)
        return;
    WriteValueMask(Schedule()->Ensure(QStringLiteral("Weeks"), TriggerOrder()), QStringLiteral("Week"),
                   uint32_t(Value), 4, 4);
}

bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
    return (DaysOfMonth() & 0x80000000u) != 0;
}

void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
    if (Is({TWinTaskTriggerType::ttMonthly}))
        SetLastItem(Schedule()->Ensure(QStringLiteral("DaysOfMonth"), TriggerOrder()), QStringLiteral("Day"), Value);
}

bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
    return (WeeksOfMonth() & 0x10) != 0;
}

void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
    if (Is({TWinTaskTriggerType::ttMonthlyDow}))
        SetLastItem(Schedule()->Ensure(QStringLiteral("Weeks"), TriggerOrder()), QStringLiteral("Week"), Value);
}

QString TWinTaskTrigger::LogonUserId() const
{
    return Is({TWinTaskTriggerType::ttLogon}) ? FTrigger->ChildText(QStringLiteral("UserId")) : QString();
}

void TWinTaskTrigger::SetLogonUserId(const QString &Value)
{
    if (Is({TWinTaskTriggerType::ttLogon}))
        WriteText(*FTrigger, QStringLiteral("UserId"), Value, TriggerOrder());
}

QString TWinTaskTrigger::Subscription() const
{
    return Is({TWinTaskTriggerType::ttEvent}) ? FTrigger->ChildText(QStringLiteral("Subscription")) : QString();
}

void TWinTaskTrigger::SetSubscription(const QString &Value)
{
    if (Is({TWinTaskTriggerType::ttEvent}))
        WriteText(*FTrigger, QStringLiteral("Subscription"), Value, TriggerOrder());
}

// ---- Trigger list ----------------------------------------------------------

namespace {

TXmlElement &TriggersElement(TWinTask &Task)
{
    return Task.Root().Ensure(QStringLiteral("Triggers"), TaskOrder());
}

TXmlElement &ActionsElement(TWinTask &Task)
{
    TXmlElement &root = Task.Root();
    if (TXmlElement *found = root.Child(QStringLiteral("Actions")))
        return *found;
    TXmlElement &actions = root.Ensure(QStringLiteral("Actions"), TaskOrder());
    // The actions run as the definition's principal.
    if (const TXmlElement *principal = Task.Principal())
        if (const QString id = principal->Attribute(QStringLiteral("id")); !id.isEmpty())
            actions.SetAttribute(QStringLiteral("Context"), id);
    return actions;
}

} // namespace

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
        if (ATriggerType == ttDaily)
            s.Append(QStringLiteral("DaysInterval")).Text = QStringLiteral("1");
        else if (ATriggerType == ttWeekly)
            s.Append(QStringLiteral("WeeksInterval")).Text = QStringLiteral("1");
    }
    return Add(&element);
}

TWinTaskTrigger *TWinTaskTriggers::Add(TXmlElement *ATrigger)
{
    auto item = std::make_unique<TWinTaskTrigger>(*this);
    item->SetTaskTrigger(ATrigger);
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TWinTaskTriggers::ClearAll()
{
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Triggers")))
        list->ClearChildren();
    FItems.clear();
}

void TWinTaskTriggers::Remove(int AIndex)
{
    TWinTaskTrigger *item = Items(AIndex);
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Triggers")))
        list->Remove(item->TaskTrigger());
    FItems.erase(FItems.begin() + AIndex);
}

// ---- Actions ---------------------------------------------------------------

void TWinTaskAction::SetTaskAction(TXmlElement *Value)
{
    FAction = Value;
    FActionType = Value ? ActionTypeOfElement(*Value) : TWinTaskActionType::taExec;
}

QString TWinTaskAction::Id() const
{
    return FAction ? FAction->Attribute(QStringLiteral("id")) : QString();
}

void TWinTaskAction::SetId(const QString &Value)
{
    if (!FAction)
        return;
    if (Value.isEmpty())
        FAction->RemoveAttribute(QStringLiteral("id"));
    else
        FAction->SetAttribute(QStringLiteral("id"), Value);
}

QString TWinTaskAction::ProgramPath() const
{
    if (!FAction || FActionType != TWinTaskActionType::taExec)
        return QString();
    return DequotePath(FAction->ChildText(QStringLiteral("Command")));
}

void TWinTaskAction::SetProgramPath(const QString &Value)
{
    if (FAction && FActionType == TWinTaskActionType::taExec)
        FAction->SetChildText(QStringLiteral("Command"), Value, ExecOrder());
}

QString TWinTaskAction::Arguments() const
{
    if (!FAction || FActionType != TWinTaskActionType::taExec)
        return QString();
    return FAction->ChildText(QStringLiteral("Arguments"));
}

void TWinTaskAction::SetArguments(const QString &Value)
{
    if (FAction && FActionType == TWinTaskActionType::taExec)
        WriteText(*FAction, QStringLiteral("Arguments"), Value, ExecOrder());
}

QString TWinTaskAction::WorkingDirectory() const
{
    if (!FAction || FActionType != TWinTaskActionType::taExec)
        return QString();
    return FAction->ChildText(QStringLiteral("WorkingDirectory"));
}

void TWinTaskAction::SetWorkingDirectory(const QString &Value)
{
    if (FAction && FActionType == TWinTaskActionType::taExec)
        WriteText(*FAction, QStringLiteral("WorkingDirectory"), Value, ExecOrder());
}

TWinTaskAction *TWinTaskActions::New(TWinTaskActionType AActionType)
{
    QString name;
    switch (AActionType) {
    case TWinTaskActionType::taExec:
        name = QStringLiteral("Exec");
        break;
    case TWinTaskActionType::taCom:
        name = QStringLiteral("ComHandler");
        break;
    case TWinTaskActionType::taMail:
        name = QStringLiteral("SendEmail");
        break;
    case TWinTaskActionType::taMessage:
        name = QStringLiteral("ShowMessage");
        break;
    }
    return Add(&ActionsElement(FTask).Append(name));
}

TWinTaskAction *TWinTaskActions::Add(TXmlElement *AAction)
{
    auto item = std::make_unique<TWinTaskAction>(*this);
    item->SetTaskAction(AAction);
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TWinTaskActions::ClearAll()
{
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Actions")))
        list->ClearChildren();
    FItems.clear();
}

void TWinTaskActions::Remove(int AIndex)
{
    TWinTaskAction *item = Items(AIndex);
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Actions")))
        list->Remove(item->TaskAction());
    FItems.erase(FItems.begin() + AIndex);
}

// ---- Definition ------------------------------------------------------------

TWinTask::TWinTask(std::unique_ptr<TXmlElement> ARoot)
    : FRoot(std::move(ARoot)), FActions(std::make_unique<TWinTaskActions>(*this)),
      FTriggers(std::make_unique<TWinTaskTriggers>(*this)), FSettings(std::make_unique<TWinTaskSettings>(*this))
{
    if (!FRoot)
        FRoot = std::make_unique<TXmlElement>(QStringLiteral("Task"));
    Refresh();
}

TWinTask::~TWinTask() = default;

namespace {

QString R(const char *Name)
{
    return QStringLiteral("RegistrationInfo/") + QLatin1String(Name);
}

const QStringList &RegistrationPathOrder()
{
    static const QStringList order = TaskOrder() + RegistrationOrder();
    return order;
}

} // namespace

QString TWinTask::Author() const
{
    return FRoot->ChildText(R("Author"));
}

void TWinTask::SetAuthor(const QString &Value)
{
    WriteText(*FRoot, R("Author"), Value, RegistrationPathOrder());
}

QString TWinTask::Description() const
{
    return FRoot->ChildText(R("Description"));
}

void TWinTask::SetDescription(const QString &Value)
{
    WriteText(*FRoot, R("Description"), Value, RegistrationPathOrder());
}

QString TWinTask::Documentation() const
{
    return FRoot->ChildText(R("Documentation"));
}

void TWinTask::SetDocumentation(const QString &Value)
{
    WriteText(*FRoot, R("Documentation"), Value, RegistrationPathOrder());
}

TDateTime TWinTask::Date() const
{
    return IsoToDateTime(FRoot->ChildText(R("Date")));
}

void TWinTask::SetDate(TDateTime Value)
{
    WriteText(*FRoot, R("Date"), DateTimeToIso(Value, false), RegistrationPathOrder());
}

QString TWinTask::DateAsString() const
{
    return DateTimeToText(Date());
}

TXmlElement *TWinTask::Principal() const
{
    const TXmlElement *principals = FRoot->Child(QStringLiteral("Principals"));
    if (!principals)
        return nullptr;
    const QList<TXmlElement *> all = principals->Children(QStringLiteral("Principal"));
    if (all.isEmpty())
        return nullptr;
    const TXmlElement *actions = FRoot->Child(QStringLiteral("Actions"));
    const QString context = actions ? actions->Attribute(QStringLiteral("Context")) : QString();
    for (TXmlElement *p : all)
        if (!context.isEmpty() && p->Attribute(QStringLiteral("id")) == context)
            return p;
    return all.first();
}

TXmlElement &TWinTask::EnsurePrincipal()
{
    if (TXmlElement *p = Principal())
        return *p;
    TXmlElement &p = FRoot->Ensure(QStringLiteral("Principals"), TaskOrder()).Append(QStringLiteral("Principal"));
    p.SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    return p;
}

namespace {

QString PrincipalText(const TXmlElement *Principal, const QString &Name)
{
    return Principal ? Principal->ChildText(Name) : QString();
}

} // namespace

QString TWinTask::Id() const
{
    const TXmlElement *p = Principal();
    return p ? p->Attribute(QStringLiteral("id")) : QString();
}

void TWinTask::SetId(const QString &Value)
{
    TXmlElement &p = EnsurePrincipal();
    const QString old = p.Attribute(QStringLiteral("id"));
    p.SetAttribute(QStringLiteral("id"), Value);
    // Keep the actions running as this principal.
    if (TXmlElement *actions = FRoot->Child(QStringLiteral("Actions")))
        if (actions->Attribute(QStringLiteral("Context")) == old)
            actions->SetAttribute(QStringLiteral("Context"), Value);
}

QString TWinTask::DisplayName() const
{
    return PrincipalText(Principal(), QStringLiteral("DisplayName"));
}

void TWinTask::SetDisplayName(const QString &Value)
{
    WriteText(EnsurePrincipal(), QStringLiteral("DisplayName"), Value, PrincipalOrder());
}

QString TWinTask::UserId() const
{
    return PrincipalText(Principal(), QStringLiteral("UserId"));
}

void TWinTask::SetUserId(const QString &Value)
{
    WriteText(EnsurePrincipal(), QStringLiteral("UserId"), Value, PrincipalOrder());
}

QString TWinTask::GroupId() const
{
    return PrincipalText(Principal(), QStringLiteral("GroupId"));
}

void TWinTask::SetGroupId(const QString &Value)
{
    WriteText(EnsurePrincipal(), QStringLiteral("GroupId"), Value, PrincipalOrder());
}

TLogonType TWinTask::LogonType() const
{
    const TXmlElement *p = Principal();
    const TXmlElement *e = p ? p->Child(QStringLiteral("LogonType")) : nullptr;
    if (!e)
        return p && !p->ChildText(QStringLiteral("GroupId")).isEmpty() ? TLogonType::ltGroup : TLogonType::ltNone;
    return LogonTypeFromNumber(TaskNumberOfName(kTaskLogonNames, std::size(kTaskLogonNames), e->Text.trimmed()));
}

void TWinTask::SetLogonType(TLogonType Value)
{
    WriteText(EnsurePrincipal(), QStringLiteral("LogonType"),
              TaskNameOfNumber(kTaskLogonNames, std::size(kTaskLogonNames), LogonTypeToNumber(Value)), PrincipalOrder());
}

bool TWinTask::HighestRunLevel() const
{
    return PrincipalText(Principal(), QStringLiteral("RunLevel")).trimmed() == u"HighestAvailable";
}

void TWinTask::SetHighestRunLevel(bool Value)
{
    TXmlElement &p = EnsurePrincipal();
    if (!p.Child(QStringLiteral("RunLevel")) && !Value)
        return;
    p.SetChildText(QStringLiteral("RunLevel"),
                   Value ? QStringLiteral("HighestAvailable") : QStringLiteral("LeastPrivilege"), PrincipalOrder());
}

QString TWinTask::UserData() const
{
    return FRoot->ChildText(QStringLiteral("Data"));
}

void TWinTask::SetUserData(const QString &Value)
{
    WriteText(*FRoot, QStringLiteral("Data"), Value, TaskOrder());
}

QString TWinTask::XmlText() const
{
    return TaskXmlToText(*FRoot);
}

void TWinTask::SetXmlText(const QString &Value)
{
    QString error;
    std::unique_ptr<TXmlElement> root = ParseTaskXmlText(Value, error);
    if (root && LocalName(root->Name) != u"Task")
        error = Tr("The root element is not \"Task\"");
    if (!root || !error.isEmpty())
        RaiseSchedulerError(HResultFromError(ERROR_INVALID_PARAMETER),
                            Tr("The task XML is not valid: %1").arg(error));
    // The wrappers point into the old tree: drop them before it goes.
    FTriggers->Clear();
    FActions->Clear();
    FRoot = std::move(root);
    Refresh();
}

TWinTaskAction *TWinTask::NewAction(TWinTaskActionType AActionType)
{
    TWinTaskAction *action = FActions->New(AActionType);
    FSelectedAction = FActions->Count() - 1;
    return action;
}

bool TWinTask::DeleteAction(int AIndex)
{
    if (AIndex < 0 || AIndex >= FActions->Count())
        return true;
    try {
        FActions->Remove(AIndex);
        return true;
    } catch (...) {
        return false;
    }
}

TWinTaskTrigger *TWinTask::NewTrigger(TWinTaskTriggerType ATriggerType)
{
    TWinTaskTrigger *trigger = FTriggers->New(ATriggerType);
    trigger->SetToDefault(UserId());
    return trigger;
}

bool TWinTask::DeleteTrigger(int AIndex)
{
    if (AIndex < 0 || AIndex >= FTriggers->Count())
        return true;
    try {
        FTriggers->Remove(AIndex);
        return true;
    } catch (...) {
        return false;
    }
}

void TWinTask::Refresh()
{
    FTriggers->Clear();
    FActions->Clear();
    if (TXmlElement *list = FRoot->Child(QStringLiteral("Triggers")))
        for (int i = 0; i < list->ChildCount(); ++i)
            FTriggers->Add(list->ChildAt(i));
    if (TXmlElement *list = FRoot->Child(QStringLiteral("Actions")))
        for (int i = 0; i < list->ChildCount(); ++i)
            FActions->Add(list->ChildAt(i));
}

int TWinTask::IndexOfApp(const QString &AppFilter)
{
    FSelectedAction = -1;
    for (int i = 0; i < FActions->Count(); ++i) {
        const TWinTaskAction *action = FActions->Items(i);
        if (action->ActionType() == TWinTaskActionType::taExec &&
            action->ProgramPath().endsWith(AppFilter, Qt::CaseInsensitive)) {
            FSelectedAction = i;
            break;
        }
    }
    return FSelectedAction;
}

int TWinTask::IndexOfNextExecAction(int FromIndex)
{
    FSelectedAction = -1;
    for (int i = std::max(FromIndex, 0); i < FActions->Count(); ++i)
        if (FActions->Items(i)->ActionType() == TWinTaskActionType::taExec) {
            FSelectedAction = i;
            break;
        }
    return FSelectedAction;
}

std::unique_ptr<TWinTask> NewTaskDefinition()
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("Task"));
    root->NamespaceDecls.append({QString(), QString::fromLatin1(kTaskNamespace)});
    root->Append(QStringLiteral("RegistrationInfo"));
    TXmlElement &principal = root->Append(QStringLiteral("Principals")).Append(QStringLiteral("Principal"));
    principal.SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    principal.Append(QStringLiteral("LogonType")).Text = QStringLiteral("InteractiveToken");
    TXmlElement &settings = root->Append(QStringLiteral("Settings"));
    auto put = [](TXmlElement &Parent, const char *Name, const char *Value) {
        Parent.Append(QLatin1String(Name)).Text = QLatin1String(Value);
    };
    put(settings, "MultipleInstancesPolicy", "IgnoreNew");
    put(settings, "DisallowStartIfOnBatteries", "true");
    put(settings, "StopIfGoingOnBatteries", "true");
    put(settings, "AllowHardTerminate", "true");
    TXmlElement &idle = settings.Append(QStringLiteral("IdleSettings"));
    put(idle, "Duration", "PT10M");
    put(idle, "WaitTimeout", "PT1H");
    put(idle, "StopOnIdleEnd", "true");
    put(settings, "AllowStartOnDemand", "true");
    put(settings, "Enabled", "true");
    put(settings, "ExecutionTimeLimit", "PT72H");
    put(settings, "Priority", "7");
    root->Append(QStringLiteral("Actions")).SetAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
    auto task = std::make_unique<TWinTask>(std::move(root));
    task->Settings()->SetCompatibility(OsTaskCompatibility());
    return task;
}

} // namespace vl
