/*
 * Presents a scheduled task, held as a tree of XML elements, through typed properties. Getters
 * read the tree at each call and setters edit it in place, so text, settings and principal have no
 * second copy to keep in step. Setters pass an order list along with the name or path, to place an
 * element that has to be created. Action and trigger wrappers point into the tree instead, so a
 * change of root has to drop them and run Refresh to build new ones. The number functions at the
 * top translate between enumerators and the numbers behind the stored names.
 */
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

// ---- Enumerations ----------------------------------------------------------

TWinTaskStatus StatusFromNumber(int Number)
{
    // Numbers outside 1 to 4 become tsUnknown, which StatusToNumber gives back as 0.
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
    // The enumerator values are the numbers themselves, and SetCompatibility writes them into the
    // version attribute, so renumbering the enumeration would change what stored tasks mean.
    return int(Value);
}

TWinTaskCompatibility CompatibilityFromNumber(int Number)
{
    // Numbers outside 0 to 3 give tcWin10. That covers the -1 that Compatibility passes for an
    // unreadable version as well as newer levels: 7 gives tcWin10 too.
    return Number >= 0 && Number <= 3 ? TWinTaskCompatibility(Number) : TWinTaskCompatibility::tcWin10;
}

int MultipleInstancesToNumber(TMultipleInstances Value)
{
    return int(Value);
}

TMultipleInstances MultipleInstancesFromNumber(int Number)
{
    // The range test keeps the cast within the known policies; 0 and other numbers outside 1 to 3
    // become miParallel.
    return Number >= 1 && Number <= 3 ? TMultipleInstances(Number) : TMultipleInstances::miParallel;
}

int ActionTypeToNumber(TWinTaskActionType Value)
{
    // The numbers leave a gap after 0 for Exec: the enumerators with values 1 to 3 become 5 to 7.
    // ActionTypeFromNumber takes the same 4 off again, so both must change together.
    return Value == TWinTaskActionType::taExec ? 0 : int(Value) + 4;
}

TWinTaskActionType ActionTypeFromNumber(int Number)
{
    // Only 5 to 7 belong to the other action types; 0, the unused 1 to 4 and anything else count
    // as taExec.
    return Number >= 5 && Number <= 7 ? TWinTaskActionType(Number - 4) : TWinTaskActionType::taExec;
}

int TriggerTypeToNumber(TWinTaskTriggerType Value)
{
    const int n = int(Value);
    // Number 10 is left out of the sequence, so the types after ttLogon move up by one.
    // TriggerTypeFromNumber undoes this by treating 11 as a case of its own.
    return n <= int(TWinTaskTriggerType::ttLogon) ? n : n + 1;
}

TWinTaskTriggerType TriggerTypeFromNumber(int Number)
{
    if (Number >= 0 && Number <= 9)
        return TWinTaskTriggerType(Number);
    if (Number == 11)
        return TWinTaskTriggerType::ttSessionStateChange;
    // Reached for 10, for negative numbers and for those above 11.
    return TWinTaskTriggerType::ttCustom;
}

int LogonTypeToNumber(TLogonType Value)
{
    return int(Value);
}

TLogonType LogonTypeFromNumber(int Number)
{
    // 0 and numbers outside 1 to 6 both mean that no logon type is known.
    return Number >= 1 && Number <= 6 ? TLogonType(Number) : TLogonType::ltNone;
}

// The scale runs backwards: 0 is the most urgent and 10 the least. Each level is written as one
// number, although PriorityFromNumber accepts neighbouring numbers for some of them.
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

// Eleven numbers fold into seven levels, so a round trip can change the number: 8 reads as
// tpLower, which is written as 7, and 2 comes back as 3. The numbers 4 to 6, and those outside 0
// to 10, take the default and are written as 5.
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
    // Tested first, so that this code gets its own text whatever its upper half is.
    if (HResult == kSchedulerNotRunning)
        return Tr("The scheduling agent could not be started");
    // An upper half of 0x8007 marks a system error packed into an HRESULT, with the error number
    // in the low 16 bits: 0x80070005 looks up the text of error 5.
    if ((HResult & 0xFFFF0000u) == 0x80070000u)
        return SystemErrorMessage(HResult & 0xFFFFu);
    // Padded to eight digits so that short codes keep the usual form: 0x41301 is shown as
    // 0x00041301.
    return Tr("Scheduler error 0x%1").arg(QString::number(HResult, 16).toUpper().rightJustified(8, u'0'));
}

// Does not return. A message from the caller replaces the standard text, while the code travels in
// the exception either way.
void RaiseSchedulerError(uint32_t HResult, const QString &Message)
{
    throw ETaskSchedulerError(HResult, Message.isEmpty() ? SchedulerErrorText(HResult) : Message);
}

// ---- Helpers ---------------------------------------------------------------

QString DequotePath(const QString &Path)
{
    const QString text = Path.trimmed();
    // The length test matters because a lone quote both starts and ends the text, and mid would
    // then get a negative length. One pair is removed and blanks inside it stay. A text such as
    // "a.exe" -x does not end in a quote and is returned with its quotes.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

TWinTaskTriggerType TriggerTypeOfElement(const TXmlElement &Trigger)
{
    // Compares the name without its namespace prefix, so prefixed and plain task files give the
    // same type.
    const QStringView name = LocalName(Trigger.Name);
    if (name == u"EventTrigger")
        return TWinTaskTriggerType::ttEvent;
    if (name == u"TimeTrigger")
        return TWinTaskTriggerType::ttTime;
    // The element name alone does not tell the kind of a calendar trigger; its schedule child
    // does. The first match in this order decides, and a trigger without a known schedule is
    // ttCustom.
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

// Three names have a type of their own. Every other name, not just Exec, gives taExec, and the
// program properties of the action then read its Command, Arguments and WorkingDirectory children.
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
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // later setters.
    static const QStringList order = TaskOrder() + SettingsOrder();
    return order;
}

// Makes a path from the task root. Name may itself be a path: "RestartOnFailure/Count" becomes
// "Settings/RestartOnFailure/Count".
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
    // The default of 600 seconds equals the PT10M that NewTaskDefinition writes. Getter and setter
    // each pass it, so a change has to be made in both.
    return uint32_t(ReadTaskDuration(&FTask.Root(), I("Duration"), 600));
}

void TWinTaskIdleSettings::SetIdleDuration(uint32_t Value)
{
    WriteTaskDuration(FTask.Root(), I("Duration"), Value, 600, SettingsPathOrder());
}

uint32_t TWinTaskIdleSettings::WaitTimeout() const
{
    // 3600 seconds is the PT1H of NewTaskDefinition; as with the duration, the setter has to pass
    // the same default.
    return uint32_t(ReadTaskDuration(&FTask.Root(), I("WaitTimeout"), 3600));
}

void TWinTaskIdleSettings::SetWaitTimeout(uint32_t Value)
{
    WriteTaskDuration(FTask.Root(), I("WaitTimeout"), Value, 3600, SettingsPathOrder());
}

bool TWinTaskIdleSettings::RestartOnIdle() const
{
    return ReadTaskBool(&FTask.Root(), I("RestartOnIdle"), false);
}

void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
    WriteTaskBool(FTask.Root(), I("RestartOnIdle"), Value, false, SettingsPathOrder());
}

bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
    return ReadTaskBool(&FTask.Root(), I("StopOnIdleEnd"), true);
}

void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
    WriteTaskBool(FTask.Root(), I("StopOnIdleEnd"), Value, true, SettingsPathOrder());
}

// Both settings objects keep the task and no element pointer. They ask for its root at each call,
// so they go on working after SetXmlText has replaced the tree.
TWinTaskSettings::TWinTaskSettings(TWinTask &ATask) : FTask(ATask), FIdleSettings(ATask) {}

// Defines a getter and its setter from one line, so that both use the same element and the same
// default. For example, RunIfMissed yields RunIfMissed() and SetRunIfMissed(), which both work on
// Settings/StartWhenAvailable.
#define VL_BOOL_SETTING(Prop, Element, Default)                                                                       \
    bool TWinTaskSettings::Prop() const { return ReadTaskBool(&FTask.Root(), S(Element), Default); }                      \
    void TWinTaskSettings::Set##Prop(bool Value)                                                                      \
    {                                                                                                                  \
        WriteTaskBool(FTask.Root(), S(Element), Value, Default, SettingsPathOrder());                                    \
    }

// The property names differ from the element names in several rows; the element name is what goes
// into the task XML. The defaults agree with the values that NewTaskDefinition writes out for the
// same elements.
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
    // Both parts must be whole numbers and the first must be 1: "1.2" gives level 2. An absent
    // attribute, "1" or "2.0" ends as -1, which CompatibilityFromNumber turns into tcWin10.
    const int major = version.section(u'.', 0, 0).toInt(&okMajor);
    const int minor = version.section(u'.', 1, 1).toInt(&okMinor);
    return CompatibilityFromNumber(okMajor && okMinor && major == 1 ? minor : -1);
}

void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
    FTask.Root().SetAttribute(QStringLiteral("version"), QStringLiteral("1.%1").arg(CompatibilityToNumber(Value)));
}

// Returns hours, with -1 for "do not delete" when the element is absent or blank. Part hours are
// cut off: PT90M gives 1 and P30D gives 720.
int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
    const TXmlElement *e = FTask.Root().Find(S("DeleteExpiredTaskAfter"));
    if (!e || e->Text.trimmed().isEmpty())
        return -1;
    return int(IsoDurationToSeconds(e->Text.trimmed()) / 3600);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(int Hours)
{
    // Three cases: a negative value removes the element, 0 is written out as PT0S so that it reads
    // back as 0 and not as -1, and other values are converted to seconds. The 64-bit cast comes
    // before the multiplication because an int would overflow from 596524 hours on.
    if (Hours < 0)
        FTask.Root().RemoveChild(S("DeleteExpiredTaskAfter"));
    else
        FTask.Root().SetChildText(S("DeleteExpiredTaskAfter"),
                                  Hours == 0 ? QStringLiteral("PT0S") : SecondsToIsoDuration(int64_t(Hours) * 3600),
                                  SettingsPathOrder());
}

uint32_t TWinTaskSettings::ExecutionTimeLimit() const
{
    // Stored as a duration but offered in whole hours, rounded down: PT72H gives 72 and PT90M
    // gives 1.
    return uint32_t(ReadTaskDuration(&FTask.Root(), S("ExecutionTimeLimit"), 72 * 3600) / 3600);
}

void TWinTaskSettings::SetExecutionTimeLimit(uint32_t Hours)
{
    // No limit must not read back as the 72-hour default: "PT0S".
    WriteTaskDuration(FTask.Root(), S("ExecutionTimeLimit"), int64_t(Hours) * 3600, 72 * 3600, SettingsPathOrder());
}

// An absent element means miIgnoreNew. A present one goes from name to number to enumerator, and
// there a number outside 1 to 3 becomes miParallel, so the two fallbacks differ.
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
    // Setting the default on a task without the element leaves the tree untouched. An element that
    // is already there is overwritten, even with the default.
    if (!FTask.Root().Find(S("MultipleInstancesPolicy")) && Value == TMultipleInstances::miIgnoreNew)
        return;
    FTask.Root().SetChildText(S("MultipleInstancesPolicy"),
                              TaskNameOfNumber(kTaskInstancesNames, std::size(kTaskInstancesNames), MultipleInstancesToNumber(Value)),
                              SettingsPathOrder());
}

TThreadPriority TWinTaskSettings::Priority() const
{
    // The default 7 maps to tpLower, so a task without a Priority element reads as tpLower and not
    // as tpNormal.
    return PriorityFromNumber(ReadTaskInt(&FTask.Root(), S("Priority"), 7, -1));
}

void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
    // Compares numbers, since 7 is what an absent element stands for; tpLower is the one level
    // written as 7.
    if (!FTask.Root().Find(S("Priority")) && PriorityToNumber(Value) == 7)
        return;
    FTask.Root().SetChildText(S("Priority"), QString::number(PriorityToNumber(Value)), SettingsPathOrder());
}

int TWinTaskSettings::RestartCount() const
{
    return ReadTaskInt(&FTask.Root(), S("RestartOnFailure/Count"), 0, 0);
}

// Zero and negative counts remove the Count element. The rule around it goes too unless an
// interval is left in it, so the order of the two setters does not matter when both are cleared.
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
    // Whole minutes, rounded down: PT90S gives 1.
    return uint32_t(ReadTaskDuration(&FTask.Root(), S("RestartOnFailure/Interval"), 0) / 60);
}

void TWinTaskSettings::SetRestartInterval(uint32_t Minutes)
{
    TXmlElement &root = FTask.Root();
    // The test for an empty rule has to follow this write, so that it sees the children the write
    // leaves behind. A Count that is still there keeps the rule.
    WriteTaskDuration(root, S("RestartOnFailure/Interval"), int64_t(Minutes) * 60, 0, SettingsPathOrder());
    if (TXmlElement *rule = root.Find(S("RestartOnFailure")); rule && rule->ChildCount() == 0)
        root.RemoveChild(S("RestartOnFailure"));
}

// ---- Actions ---------------------------------------------------------------

namespace {

// Returns the existing Actions element as it is, without touching its Context, or creates one in
// its place among the root's children.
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

// Points the wrapper at an element that the tree owns and works out its type once; a later change
// of the element's name would go unnoticed. Null also gives taExec, which is why the accessors
// test the pointer as well as the type.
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
    // An empty id removes the attribute instead of leaving id="" behind.
    if (Value.isEmpty())
        FAction->RemoveAttribute(QStringLiteral("id"));
    else
        FAction->SetAttribute(QStringLiteral("id"), Value);
}

// Gives the path without surrounding blanks and quotes, ready for comparison as in IndexOfApp.
// Actions without a program, and a wrapper without an element, give an empty text.
QString TWinTaskAction::ProgramPath() const
{
    if (!FAction || FActionType != TWinTaskActionType::taExec)
        return QString();
    return DequotePath(FAction->ChildText(QStringLiteral("Command")));
}

// Passes the value on with any quotes it has; they are taken off when ProgramPath reads it. The
// call has no effect on other action types, as with the two setters below.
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
        WriteTaskText(*FAction, QStringLiteral("Arguments"), Value, ExecOrder());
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
        WriteTaskText(*FAction, QStringLiteral("WorkingDirectory"), Value, ExecOrder());
}

// Appends the element last in Actions and its wrapper last in the list. This keeps wrapper i on
// child i, as Refresh sets it up.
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

// Wraps an element that is already in the tree and inserts nothing there. The list owns the
// wrapper through a unique_ptr, so the returned pointer stays valid while the list grows, until
// the action is removed or the list is cleared.
TWinTaskAction *TWinTaskActions::Add(TXmlElement *AAction)
{
    auto item = std::make_unique<TWinTaskAction>(*this);
    item->SetTaskAction(AAction);
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

// Removes the action elements along with their wrappers. The Actions element stays, so New finds
// it again through ActionsElement.
void TWinTaskActions::ClearAll()
{
    if (TXmlElement *list = FTask.Root().Child(QStringLiteral("Actions")))
        list->ClearChildren();
    FItems.clear();
}

// AIndex must be in range; DeleteAction checks it beforehand. The element goes first because the
// wrapper, destroyed by the erase, holds the pointer to it.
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
    // From here on FRoot is not null, and the other methods use it without a test. The wrappers
    // can be built only after this.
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

// The paths start at the task root, so the order list needs the root's children as well as those
// of RegistrationInfo.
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
    WriteTaskText(*FRoot, R("Author"), Value, RegistrationPathOrder());
}

QString TWinTask::Description() const
{
    return FRoot->ChildText(R("Description"));
}

void TWinTask::SetDescription(const QString &Value)
{
    WriteTaskText(*FRoot, R("Description"), Value, RegistrationPathOrder());
}

QString TWinTask::Documentation() const
{
    return FRoot->ChildText(R("Documentation"));
}

void TWinTask::SetDocumentation(const QString &Value)
{
    WriteTaskText(*FRoot, R("Documentation"), Value, RegistrationPathOrder());
}

TDateTime TWinTask::Date() const
{
    return IsoToDateTime(FRoot->ChildText(R("Date")));
}

void TWinTask::SetDate(TDateTime Value)
{
    WriteTaskText(*FRoot, R("Date"), DateTimeToIso(Value, false), RegistrationPathOrder());
}

QString TWinTask::DateAsString() const
{
    return DateTimeToText(Date());
}

// Finds the principal the actions run as: the one whose id equals the Context of Actions,
// otherwise the first. With principals A and B, Context "B" gives B, while an unknown or empty
// Context gives A. Null means that the task has no principal.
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

// The new principal gets the id "Author", the one NewTaskDefinition uses. Where Actions is created
// later, ActionsElement copies this id into its Context.
TXmlElement &TWinTask::EnsurePrincipal()
{
    if (TXmlElement *p = Principal())
        return *p;
    TXmlElement &p = FRoot->Ensure(QStringLiteral("Principals"), TaskOrder()).Append(QStringLiteral("Principal"));
    p.SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    return p;
}

namespace {

// Accepts null, so that reading from a task without a principal gives empty texts and does not
// create one.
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

// The old id is read before it is overwritten, because it tells whether Actions refers to this
// principal. Changing the id alone would break that link, and Principal() would fall back to the
// first one. A Context that names another id is left alone.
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

// This setter and the ones after it go through EnsurePrincipal, so they add a principal to a task
// that has none, even for an empty value.
void TWinTask::SetDisplayName(const QString &Value)
{
    WriteTaskText(EnsurePrincipal(), QStringLiteral("DisplayName"), Value, PrincipalOrder());
}

QString TWinTask::UserId() const
{
    return PrincipalText(Principal(), QStringLiteral("UserId"));
}

void TWinTask::SetUserId(const QString &Value)
{
    WriteTaskText(EnsurePrincipal(), QStringLiteral("UserId"), Value, PrincipalOrder());
}

QString TWinTask::GroupId() const
{
    return PrincipalText(Principal(), QStringLiteral("GroupId"));
}

void TWinTask::SetGroupId(const QString &Value)
{
    WriteTaskText(EnsurePrincipal(), QStringLiteral("GroupId"), Value, PrincipalOrder());
}

TLogonType TWinTask::LogonType() const
{
    const TXmlElement *p = Principal();
    const TXmlElement *e = p ? p->Child(QStringLiteral("LogonType")) : nullptr;
    // Without a LogonType element, a group id is enough to tell a group logon; otherwise the type
    // is ltNone.
    if (!e)
        return p && !p->ChildText(QStringLiteral("GroupId")).isEmpty() ? TLogonType::ltGroup : TLogonType::ltNone;
    return LogonTypeFromNumber(TaskNumberOfName(kTaskLogonNames, std::size(kTaskLogonNames), e->Text.trimmed()));
}

void TWinTask::SetLogonType(TLogonType Value)
{
    WriteTaskText(EnsurePrincipal(), QStringLiteral("LogonType"),
              TaskNameOfNumber(kTaskLogonNames, std::size(kTaskLogonNames), LogonTypeToNumber(Value)), PrincipalOrder());
}

bool TWinTask::HighestRunLevel() const
{
    // Just this one name counts as elevated; an absent element or any other text gives false.
    return PrincipalText(Principal(), QStringLiteral("RunLevel")).trimmed() == u"HighestAvailable";
}

void TWinTask::SetHighestRunLevel(bool Value)
{
    TXmlElement &p = EnsurePrincipal();
    // False is what an absent element already means, so nothing is written for it. An existing
    // element is set to LeastPrivilege instead of being removed.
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
    WriteTaskText(*FRoot, QStringLiteral("Data"), Value, TaskOrder());
}

QString TWinTask::XmlText() const
{
    return TaskXmlToText(*FRoot);
}

// The new text is parsed and checked in a separate tree first, so on an error the exception leaves
// the present definition unchanged. On success, action pointers that callers obtained earlier are
// no longer valid.
void TWinTask::SetXmlText(const QString &Value)
{
    QString error;
    std::unique_ptr<TXmlElement> root = ParseTaskXmlText(Value, error);
    // Well-formed XML with another root is refused as well. Setting the error text here sends both
    // failures through the same exception below.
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
    // New actions go to the end, so the last index is the new one, and it becomes the selected
    // action.
    FSelectedAction = FActions->Count() - 1;
    return action;
}

bool TWinTask::DeleteAction(int AIndex)
{
    // An index without an action counts as success, since there is nothing to delete; false means
    // that the removal threw an exception.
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
    // The defaults are set with the user of the principal, which is empty when the task has none.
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

// Rebuilds both wrapper lists from the tree. They are cleared first, since adding to the old
// entries would list each element twice. Each child gets a wrapper, even one of an unknown type,
// so list indexes match child positions.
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

// Selects the first Exec action whose program path ends in AppFilter, ignoring case: "app.exe"
// finds "C:\Tools\App.exe", and also "C:\Tools\MyApp.exe". An empty filter matches the first Exec
// action. Without a match the earlier selection is lost and the result is -1.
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

// FromIndex itself is included, so a caller walking through the actions passes the last result
// plus one. Negative values start at 0, and -1 reports the end and also clears the selection.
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

// Builds the tree by appending, without order lists, so the order of these statements is the order
// of the elements in the XML.
std::unique_ptr<TWinTask> NewTaskDefinition()
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("Task"));
    // The empty prefix makes this the default namespace, so the element names need no prefix.
    root->NamespaceDecls.append({QString(), QString::fromLatin1(kTaskNamespace)});
    root->Append(QStringLiteral("RegistrationInfo"));
    TXmlElement &principal = root->Append(QStringLiteral("Principals")).Append(QStringLiteral("Principal"));
    // This id and the Context set on Actions below must be the same text, as Principal() joins the
    // two by it.
    principal.SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    principal.Append(QStringLiteral("LogonType")).Text = QStringLiteral("InteractiveToken");
    TXmlElement &settings = root->Append(QStringLiteral("Settings"));
    auto put = [](TXmlElement &Parent, const char *Name, const char *Value) {
        Parent.Append(QLatin1String(Name)).Text = QLatin1String(Value);
    };
    // These values are written out although most equal the defaults of the getters, so the XML
    // states them itself. Priority 7 reads back as tpLower.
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
    // The version attribute is set through the settings object, which exists only once the task
    // has taken over the tree.
    task->Settings()->SetCompatibility(OsTaskCompatibility());
    return task;
}

} // namespace vl
