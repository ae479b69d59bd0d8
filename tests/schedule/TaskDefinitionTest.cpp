/*
 * Pins how the task definition model maps typed properties to the elements of a task XML tree and
 * back. Most tests write through a setter, compare the element's text or the order of its
 * siblings, and then read the value back through the getter. Definitions come either from
 * NewTaskDefinition, which writes its defaults out, or from a parsed fragment, where absent
 * elements must read as defaults. Objects handed out by a task, such as its settings, triggers and
 * root, are views on one shared tree, so a raw change to the tree shows up in their getters. The
 * steps inside a test build on each other: a later expectation often depends on an element stored
 * or removed earlier.
 */
#include "schedule/TaskDefinition.h"

#include "schedule/IsoTime.h"

#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

using namespace vl;
using namespace vl::test;

namespace {

// Turns a UTF-8 literal into the QString the model works with. The enumeration test declares a
// local alias of the same name, which hides this helper inside that test.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// A definition from task XML (the part inside <Task>).
std::unique_ptr<TWinTask> TaskFrom(const char *Body, const char *Version = "1.2")
{
    // The three-argument arg() fills all places in one pass, so a percent sign followed by a digit
    // inside Body is not taken for another placeholder.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                        "<Task version=\"%1\" xmlns=\"%2\">%3</Task>")
                             .arg(QLatin1String(Version), QLatin1String(kTaskNamespace), S(Body));
    auto task = std::make_unique<TWinTask>(nullptr);
    // Text the parser refuses raises ETaskSchedulerError here, so a mistyped Body ends the calling
    // test instead of handing back an empty task.
    task->SetXmlText(text);
    return task;
}

// Lists the direct children in document order, which is how the tests check element order. A null
// parent gives an empty list, so a missing element shows up as a failed comparison and not as a
// crash.
QStringList ChildNames(const TXmlElement *Parent)
{
    QStringList names;
    for (int i = 0; Parent && i < Parent->ChildCount(); ++i)
        names << Parent->ChildAt(i)->Name;
    return names;
}

// Same walk and same null handling as ChildNames, for lists whose children share a name and differ
// in their text, such as days of the month.
QStringList ChildTexts(const TXmlElement *Parent)
{
    QStringList texts;
    for (int i = 0; Parent && i < Parent->ChildCount(); ++i)
        texts << Parent->ChildAt(i)->Text;
    return texts;
}

} // namespace

// ---- Enumerations ----------------------------------------------------------

TEST(TaskDefinitionTest, EnumerationNumbersBothWays)
{
    using S = TWinTaskStatus;
    // The last three rows cover the numbers next to the valid range 1 to 4: 0, 5 and -1 all read
    // as tsUnknown.
    const std::pair<int, S> status[] = {{1, S::tsDisabled}, {2, S::tsQueued}, {3, S::tsReady}, {4, S::tsRunning},
                                        {0, S::tsUnknown},  {5, S::tsUnknown}, {-1, S::tsUnknown}};
    for (const auto &[n, v] : status)
        EXPECT_EQ(StatusFromNumber(n), v) << n;
    // Checks the round trip without pinning the number written for tsUnknown. It may be any number
    // that reads back as tsUnknown.
    for (S v : {S::tsDisabled, S::tsQueued, S::tsReady, S::tsRunning, S::tsUnknown})
        EXPECT_EQ(StatusFromNumber(StatusToNumber(v)), v);

    using C = TWinTaskCompatibility;
    // Numbers outside 0 to 4 read as the newest level, so 6 and -1 both give tcWin10.
    const std::pair<int, C> compat[] = {{0, C::tcAT},    {1, C::tcXP},    {2, C::tcVista}, {3, C::tcWin7},
                                        {4, C::tcWin10}, {6, C::tcWin10}, {-1, C::tcWin10}};
    for (const auto &[n, v] : compat)
        EXPECT_EQ(CompatibilityFromNumber(n), v) << n;
    // The cast ties each enumerator's own value to its number. Reordering the enumeration would
    // break this even if the table above still held.
    for (int n = 0; n <= 4; ++n)
        EXPECT_EQ(CompatibilityToNumber(C(n)), n);

    using M = TMultipleInstances;
    // An unknown number reads as miParallel. This differs from a definition that has no policy
    // element at all, which reads as miIgnoreNew.
    const std::pair<int, M> inst[] = {{0, M::miParallel}, {1, M::miQueue},    {2, M::miIgnoreNew},
                                      {3, M::miStopExisting}, {4, M::miParallel}, {-1, M::miParallel}};
    for (const auto &[n, v] : inst)
        EXPECT_EQ(MultipleInstancesFromNumber(n), v) << n;
    for (int n = 0; n <= 3; ++n)
        EXPECT_EQ(MultipleInstancesToNumber(M(n)), n);

    using A = TWinTaskActionType;
    // The action numbers have a gap between 0 and 5. Numbers in the gap and beyond 7 fall back to
    // taExec.
    const std::pair<int, A> actions[] = {{0, A::taExec}, {5, A::taCom}, {6, A::taMail}, {7, A::taMessage},
                                         {1, A::taExec}, {4, A::taExec}, {8, A::taExec}};
    for (const auto &[n, v] : actions)
        EXPECT_EQ(ActionTypeFromNumber(n), v) << n;
    // Kept apart from the table above because several numbers there read as taExec, while writing
    // taExec has to give 0.
    const std::pair<A, int> actionNumbers[] = {{A::taExec, 0}, {A::taCom, 5}, {A::taMail, 6}, {A::taMessage, 7}};
    for (const auto &[v, n] : actionNumbers)
        EXPECT_EQ(ActionTypeToNumber(v), n);

    using T = TWinTaskTriggerType;
    // There is no trigger type with the number 10: the list goes from 9 for ttLogon straight to
    // 11.
    const std::pair<T, int> triggers[] = {{T::ttEvent, 0},   {T::ttTime, 1},          {T::ttDaily, 2},
                                          {T::ttWeekly, 3},  {T::ttMonthly, 4},       {T::ttMonthlyDow, 5},
                                          {T::ttIdle, 6},    {T::ttRegistration, 7},  {T::ttBoot, 8},
                                          {T::ttLogon, 9},   {T::ttSessionStateChange, 11}, {T::ttCustom, 12}};
    for (const auto &[v, n] : triggers) {
        EXPECT_EQ(TriggerTypeToNumber(v), n);
        EXPECT_EQ(TriggerTypeFromNumber(n), v) << n;
    }
    // The gap at 10 and numbers outside the range share the fallback ttCustom, whose own number is
    // 12. Reading 10 and writing it back therefore gives 12.
    for (int n : {10, 13, -1, 100})
        EXPECT_EQ(TriggerTypeFromNumber(n), T::ttCustom) << n;

    using L = TLogonType;
    // Logon types run without a gap from 0 to 6, so the enumerator's value and the number can be
    // compared directly.
    for (int n = 0; n <= 6; ++n) {
        EXPECT_EQ(LogonTypeToNumber(L(n)), n);
        EXPECT_EQ(LogonTypeFromNumber(n), L(n));
    }
    for (int n : {7, -1})
        EXPECT_EQ(LogonTypeFromNumber(n), L::ltNone) << n;

    using P = TThreadPriority;
    // Seven levels stand for the numbers 0 to 10, so each level has one number it writes. These
    // are the pairs that survive a round trip unchanged.
    const std::pair<P, int> writes[] = {{P::tpIdle, 10},  {P::tpLowest, 9},  {P::tpLower, 7},        {P::tpNormal, 5},
                                        {P::tpHigher, 3}, {P::tpHighest, 1}, {P::tpTimeCritical, 0}};
    for (const auto &[v, n] : writes) {
        EXPECT_EQ(PriorityToNumber(v), n);
        EXPECT_EQ(PriorityFromNumber(n), v) << n;
    }
    // The numbers in between read as a neighbouring level, and out-of-range ones as tpNormal. For
    // example 8 reads as tpLower, which writes 7, so reading a priority and writing it back can
    // change the stored number.
    const std::pair<int, P> reads[] = {{2, P::tpHigher}, {8, P::tpLower},  {4, P::tpNormal},
                                       {6, P::tpNormal}, {11, P::tpNormal}, {-1, P::tpNormal}};
    for (const auto &[n, v] : reads)
        EXPECT_EQ(PriorityFromNumber(n), v) << n;

    // The level is the same one that version 1.4, written into a new task, reads as.
    EXPECT_EQ(OsTaskCompatibility(), C::tcWin10);
}

TEST(TaskDefinitionTest, ResultCodes)
{
    // A system error code goes into the low 16 bits below 0x8007. For example 1326 is 0x52E and
    // becomes 0x8007052E.
    const std::pair<uint32_t, uint32_t> codes[] = {{2, 0x80070002}, {5, 0x80070005},   {50, 0x80070032},
                                                   {87, 0x80070057}, {112, 0x80070070}, {1326, 0x8007052E}};
    for (const auto &[n, hr] : codes) {
        EXPECT_EQ(HResultFromError(n), hr) << n;
        EXPECT_TRUE(SchedulerFailed(hr));
        EXPECT_FALSE(SchedulerErrorText(hr).isEmpty());
    }
    // Zero has to stay zero. With the prefix added, success would turn into 0x80070000 and count
    // as a failure.
    EXPECT_EQ(HResultFromError(0), 0u);
    EXPECT_FALSE(SchedulerFailed(0));
    EXPECT_EQ(SchedulerErrorText(kSchedulerNotRunning), u"The scheduling agent could not be started");
    try {
        // The call must not return. ADD_FAILURE on the next line reports the case where it does,
        // which the catch block alone would miss.
        RaiseSchedulerError(kSchedulerNotRunning);
        ADD_FAILURE() << "no error raised";
    } catch (const ETaskSchedulerError &e) {
        EXPECT_EQ(e.Code(), kSchedulerNotRunning);
        // The exception carries the same text that SchedulerErrorText gives for its code.
        EXPECT_EQ(e.Message(), u"The scheduling agent could not be started");
    }
}

TEST(TaskDefinitionTest, DequotePath)
{
    // Outer blanks and one enclosing pair of quotes are removed; quotes inside the path stay. A
    // quote without a partner is left alone, and that includes a lone quote, which must not count
    // as both the opening and the closing one. An empty pair gives an empty path.
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/velkor/Velkor", "/opt/velkor/Velkor"},
        {"\"/opt/velkor/Velkor\"", "/opt/velkor/Velkor"},
        {"  \"/opt/my apps/Velkor\" ", "/opt/my apps/Velkor"},
        {"\"/opt/a \"b\"/run\"", "/opt/a \"b\"/run"},
        {"\"/opt/half", "\"/opt/half"},
        {"\"\"", ""},
        {"\"", "\""},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DequotePath(S(in)), S(out)) << in;
}

// ---- Definition: new, defaults, XML text ------------------------------------

TEST(TaskDefinitionTest, NewTaskWritesTheSchemaDefaults)
{
    auto task = NewTaskDefinition();
    const TXmlElement &root = task->Root();
    EXPECT_EQ(root.Name, u"Task");
    EXPECT_EQ(root.Attribute(S("version")), u"1.4");
    // Asserted, because the next line reads the first declaration by index. Each declaration is a
    // pair whose second part is the namespace URI.
    ASSERT_EQ(root.NamespaceDecls.size(), 1);
    EXPECT_EQ(root.NamespaceDecls[0].second, S(kTaskNamespace));
    EXPECT_EQ(root.Find(S("Principals/Principal"))->Attribute(S("id")), u"Author");
    EXPECT_EQ(root.ChildText(S("Principals/Principal/LogonType")), u"InteractiveToken");
    // The Context of the actions must name the id of the principal, since that is how the actions
    // find the account they run as.
    EXPECT_EQ(root.Find(S("Actions"))->Attribute(S("Context")), u"Author");
    // These are the literal texts a new task stores. The limit stands here as PT72H, whereas
    // SetExecutionTimeLimit(72) writes P3D; both read as 72 hours.
    const std::pair<const char *, const char *> texts[] = {
        {"AllowStartOnDemand", "true"},         {"AllowHardTerminate", "true"},
        {"DisallowStartIfOnBatteries", "true"}, {"StopIfGoingOnBatteries", "true"},
        {"MultipleInstancesPolicy", "IgnoreNew"}, {"ExecutionTimeLimit", "PT72H"},
        {"Priority", "7"},                      {"Enabled", "true"},
        {"IdleSettings/Duration", "PT10M"},     {"IdleSettings/WaitTimeout", "PT1H"},
        {"IdleSettings/StopOnIdleEnd", "true"},
    };
    // Paths are relative to Settings, so an entry like IdleSettings/Duration reaches two levels
    // down.
    for (const auto &[path, text] : texts)
        EXPECT_EQ(root.ChildText(S("Settings/") + S(path)), S(text)) << path;
    EXPECT_EQ(task->LogonType(), TLogonType::ltToken);
    // The level is derived from the root's version attribute, here 1.4.
    EXPECT_EQ(task->Settings()->Compatibility(), TWinTaskCompatibility::tcWin10);
    EXPECT_EQ(task->TriggerCount(), 0);
    EXPECT_EQ(task->ActionCount(), 0);
    // -1 stands for no selection, which is also what an empty action list gives.
    EXPECT_EQ(task->SelectedAction(), -1);
}

// A file without settings reads exactly like the defaults a new task writes.
TEST(TaskDefinitionTest, MissingSettingsReadAsTheSchemaDefaults)
{
    auto fresh = NewTaskDefinition();
    auto bare = TaskFrom("<Actions><Exec><Command>/bin/true</Command></Exec></Actions>");
    // One set of expectations runs over both tasks: the first has most of these values stored as
    // elements, the second has no Settings element at all. A default changed in just one of the
    // two places fails here.
    for (TWinTask *task : {fresh.get(), bare.get()}) {
        TWinTaskSettings *s = task->Settings();
        EXPECT_TRUE(s->AllowDemandStart());
        EXPECT_TRUE(s->AllowHardTerminate());
        EXPECT_TRUE(s->DisallowOnBatteries());
        EXPECT_TRUE(s->StopOnBatteries());
        EXPECT_TRUE(s->Enabled());
        EXPECT_FALSE(s->Hidden());
        EXPECT_FALSE(s->RunIfMissed());
        EXPECT_FALSE(s->RunOnlyIfIdle());
        EXPECT_FALSE(s->RunOnlyIfNetwork());
        EXPECT_FALSE(s->WakeToRun());
        // This limit counts in whole hours, unlike the idle times below, which count in seconds.
        EXPECT_EQ(s->ExecutionTimeLimit(), 72u);
        // -1 means that no expiry is stored. Zero is a different, valid value.
        EXPECT_EQ(s->DeleteExpiredTaskAfter(), -1);
        EXPECT_EQ(s->MultipleInstances(), TMultipleInstances::miIgnoreNew);
        // The schema's default priority 7 reads as tpLower, not as tpNormal.
        EXPECT_EQ(s->Priority(), TThreadPriority::tpLower);
        EXPECT_EQ(s->RestartCount(), 0);
        EXPECT_EQ(s->RestartInterval(), 0u);
        // PT10M is 600 seconds, and the PT1H below is 3600.
        EXPECT_EQ(s->IdleSettings()->IdleDuration(), 600u);
        EXPECT_EQ(s->IdleSettings()->WaitTimeout(), 3600u);
        EXPECT_TRUE(s->IdleSettings()->StopOnIdleEnd());
        EXPECT_FALSE(s->IdleSettings()->RestartOnIdle());
    }
    // Writing a default where nothing is stored leaves the file alone.
    const QString before = bare->XmlText();
    TWinTaskSettings *s = bare->Settings();
    // Each of these setters gets the value its getter already reports for the missing element, so
    // none may create one, nor the Settings or IdleSettings parent around it. This holds while
    // nothing is stored: an existing element does take a default value as text, as the multiple
    // instances test shows with IgnoreNew.
    s->SetAllowDemandStart(true);
    s->SetExecutionTimeLimit(72);
    s->SetMultipleInstances(TMultipleInstances::miIgnoreNew);
    s->SetPriority(TThreadPriority::tpLower);
    s->SetHidden(false);
    s->IdleSettings()->SetIdleDuration(600);
    // Comparing the whole text also catches an empty parent element left behind by a setter.
    EXPECT_EQ(bare->XmlText(), before);
}

TEST(TaskDefinitionTest, XmlTextReplacesTheTreeOrRefuses)
{
    auto task = TaskFrom("<Triggers><BootTrigger/><TimeTrigger/></Triggers>"
                         "<Actions><Exec><Command>/bin/a</Command></Exec></Actions>");
    EXPECT_EQ(task->TriggerCount(), 2);
    EXPECT_EQ(task->ActionCount(), 1);
    // Held across the replacements below to check that the pointer survives them.
    TWinTaskSettings *settings = task->Settings();

    const QString before = task->XmlText();
    // Three ways to be refused: text that is not well formed, empty text, and well-formed XML
    // whose root is not Task.
    for (const char *bad : {"<Task><Triggers></Task>", "", "<Other/>"}) {
        try {
            task->SetXmlText(S(bad));
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const ETaskSchedulerError &e) {
            // The code is what HResultFromError gives for system error 87.
            EXPECT_EQ(e.Code(), 0x80070057u) << bad;
        }
        // A refused text must leave both the tree and the trigger objects built on it as they
        // were, so parsing and checking have to come before the old tree is given up.
        EXPECT_EQ(task->XmlText(), before);
        EXPECT_EQ(task->TriggerCount(), 2);
    }

    // This text is accepted without a namespace and without a version attribute. It has no
    // Triggers element either, so the two triggers of the old tree must disappear from the list.
    task->SetXmlText(S("<Task><Settings><Hidden>true</Hidden></Settings>"
                       "<Actions><ShowMessage/><Exec><Command>/bin/b</Command></Exec></Actions></Task>"));
    EXPECT_EQ(task->TriggerCount(), 0);
    ASSERT_EQ(task->ActionCount(), 2);
    // The index is 1 because ShowMessage counts as an action too and takes index 0.
    EXPECT_EQ(task->Actions(1)->ProgramPath(), u"/bin/b");
    // The settings object stays valid and reads the new tree.
    EXPECT_EQ(task->Settings(), settings);
    EXPECT_TRUE(settings->Hidden());
}

// ---- Registration information and principal ---------------------------------

TEST(TaskDefinitionTest, RegistrationAndPrincipal)
{
    // Fixes the local time zone, so that the dates below do not depend on the machine running the
    // test.
    TScopedTimeZone zone("Europe/Berlin");
    auto task = NewTaskDefinition();
    task->SetAuthor(S("Eva"));
    task->SetDescription(S("This task was created by Velkor"));
    task->SetDocumentation(S("docs"));
    task->SetDate(EncodeDateTime(2024, 7, 1, 9, 5, 0, 0));
    task->SetUserData(S("Backup-Daily"));
    // The registration date is written as local time without an offset.
    EXPECT_EQ(task->Root().ChildText(S("RegistrationInfo/Date")), u"2024-07-01T09:05:00");
    EXPECT_EQ(task->Author(), u"Eva");
    EXPECT_EQ(task->Description(), u"This task was created by Velkor");
    EXPECT_EQ(task->Documentation(), u"docs");
    EXPECT_DOUBLE_EQ(task->Date(), EncodeDateTime(2024, 7, 1, 9, 5, 0, 0));
    EXPECT_FALSE(task->DateAsString().isEmpty());
    EXPECT_EQ(task->UserData(), u"Backup-Daily");
    // The children follow the order of the schema and not that of the calls above: Date comes
    // first although the author was set before it. The user data is not among them, so it is kept
    // somewhere other than RegistrationInfo.
    EXPECT_EQ(ChildNames(task->Root().Find(S("RegistrationInfo"))),
              QStringList({S("Date"), S("Author"), S("Description"), S("Documentation")}));
    // An empty value removes the element instead of leaving one without text.
    task->SetDescription(QString());
    EXPECT_EQ(task->Root().Find(S("RegistrationInfo/Description")), nullptr);
    // A date in 1999 gives no display text, while the one from 2024 above does.
    task->SetDate(EncodeDate(1999, 12, 31));
    EXPECT_TRUE(task->DateAsString().isEmpty());

    // The texts are the schema's names for the logon types. ltNone is missing because it has no
    // text and is handled below by removing the element.
    const std::pair<TLogonType, const char *> logons[] = {
        {TLogonType::ltPassword, "Password"},   {TLogonType::ltS4U, "S4U"},
        {TLogonType::ltToken, "InteractiveToken"}, {TLogonType::ltGroup, "Group"},
        {TLogonType::ltService, "ServiceAccount"}, {TLogonType::ltTokenPassword, "InteractiveTokenOrPassword"}};
    for (const auto &[type, text] : logons) {
        task->SetLogonType(type);
        EXPECT_EQ(task->Root().ChildText(S("Principals/Principal/LogonType")), S(text));
        EXPECT_EQ(task->LogonType(), type) << text;
    }
    task->SetLogonType(TLogonType::ltNone);
    EXPECT_EQ(task->Root().Find(S("Principals/Principal/LogonType")), nullptr);
    EXPECT_EQ(task->LogonType(), TLogonType::ltNone);
    // With no LogonType element stored, a group id alone makes the logon type read as ltGroup. The
    // element was removed just above, which is what lets this rule apply.
    task->SetGroupId(S("backup"));
    EXPECT_EQ(task->LogonType(), TLogonType::ltGroup);

    task->SetUserId(S("eva"));
    task->SetDisplayName(S("Eva B."));
    EXPECT_FALSE(task->HighestRunLevel());
    task->SetHighestRunLevel(true);
    EXPECT_EQ(task->Root().ChildText(S("Principals/Principal/RunLevel")), u"HighestAvailable");
    EXPECT_TRUE(task->HighestRunLevel());
    // Turning the flag off writes LeastPrivilege and does not remove the element.
    task->SetHighestRunLevel(false);
    EXPECT_EQ(task->Root().ChildText(S("Principals/Principal/RunLevel")), u"LeastPrivilege");
    EXPECT_EQ(task->UserId(), u"eva");
    EXPECT_EQ(task->DisplayName(), u"Eva B.");
    // UserId stands before GroupId although it was set later, and LogonType is absent since ltNone
    // removed it.
    EXPECT_EQ(ChildNames(task->Root().Find(S("Principals/Principal"))),
              QStringList({S("UserId"), S("GroupId"), S("DisplayName"), S("RunLevel")}));

    // A new id keeps the actions running as this principal.
    task->SetId(S("Main"));
    EXPECT_EQ(task->Id(), u"Main");
    // SetId has to change the principal and the Context together. Otherwise the actions would
    // refer to a principal that no longer exists.
    EXPECT_EQ(task->Root().Find(S("Actions"))->Attribute(S("Context")), u"Main");
}

TEST(TaskDefinitionTest, PrincipalNamedByTheActionsContext)
{
    // The principal that does not match comes first on purpose. Taking simply the first one would
    // give root as the user; matching id against the Context of the actions gives eva.
    auto task = TaskFrom("<Principals><Principal id=\"Other\"><UserId>root</UserId></Principal>"
                         "<Principal id=\"Author\"><UserId>eva</UserId><LogonType>Password</LogonType></Principal>"
                         "</Principals><Actions Context=\"Author\"><Exec><Command>x</Command></Exec></Actions>");
    EXPECT_EQ(task->UserId(), u"eva");
    EXPECT_EQ(task->LogonType(), TLogonType::ltPassword);
}

// ---- Settings ---------------------------------------------------------------

TEST(TaskDefinitionTest, SettingsDurationsInHoursAndMinutes)
{
    auto task = NewTaskDefinition();
    TWinTaskSettings *s = task->Settings();
    const TXmlElement &root = task->Root();

    // The expiry counts in hours. Full days are split off, so 30 is written as P1DT6H, that is 24
    // plus 6. Zero is a real value and is stored as PT0S. Negative numbers mean no expiry: the row
    // with -7 follows one that stored an element, so it also checks that the element is removed
    // and that the value reads as -1, not -7.
    const struct {
        int Hours;
        const char *Text; // nullptr: no element
        int ReadBack;
    } expiry[] = {{-1, nullptr, -1}, {0, "PT0S", 0}, {5, "PT5H", 5}, {30, "P1DT6H", 30}, {-7, nullptr, -1}};
    for (const auto &c : expiry) {
        s->SetDeleteExpiredTaskAfter(c.Hours);
        const TXmlElement *e = root.Find(S("Settings/DeleteExpiredTaskAfter"));
        if (c.Text)
            EXPECT_EQ(e ? e->Text : S("<none>"), S(c.Text)) << c.Hours;
        else
            EXPECT_EQ(e, nullptr) << c.Hours;
        EXPECT_EQ(s->DeleteExpiredTaskAfter(), c.ReadBack) << c.Hours;
    }

    // A 25-hour limit stays 25 hours; no limit is not the 72-hour default.
    const std::pair<uint32_t, const char *> limits[] = {{25, "P1DT1H"}, {0, "PT0S"}, {1, "PT1H"}, {72, "P3D"}};
    for (const auto &[hours, text] : limits) {
        // The row with 72 is written as P3D even though it equals the default, because the element
        // exists by then.
        s->SetExecutionTimeLimit(hours);
        EXPECT_EQ(root.ChildText(S("Settings/ExecutionTimeLimit")), S(text));
        EXPECT_EQ(s->ExecutionTimeLimit(), hours);
    }
    // Reading gives whole hours and drops the rest, so PT90M is 1. Text that is no duration reads
    // as 0, not as the 72 that a missing element gives.
    const std::pair<const char *, uint32_t> limitReads[] = {
        {"P1DT1H", 25}, {"PT72H", 72}, {"PT90M", 1}, {"PT0S", 0}, {"x", 0}, {"P2D", 48}};
    for (const auto &[text, hours] : limitReads) {
        task->Root().SetChildText(S("Settings/ExecutionTimeLimit"), S(text));
        EXPECT_EQ(s->ExecutionTimeLimit(), hours) << text;
    }

    // The restart interval counts in minutes: 90 becomes PT1H30M.
    s->SetRestartInterval(90);
    s->SetRestartCount(3);
    EXPECT_EQ(root.ChildText(S("Settings/RestartOnFailure/Interval")), u"PT1H30M");
    EXPECT_EQ(root.ChildText(S("Settings/RestartOnFailure/Count")), u"3");
    EXPECT_EQ(s->RestartInterval(), 90u);
    EXPECT_EQ(s->RestartCount(), 3);
    // 150 seconds are two and a half minutes, and the getter drops the half.
    task->Root().SetChildText(S("Settings/RestartOnFailure/Interval"), S("PT150S"));
    EXPECT_EQ(s->RestartInterval(), 2u);
    // Clearing both values takes the RestartOnFailure parent away as well, so no empty element
    // stays behind.
    s->SetRestartCount(0);
    s->SetRestartInterval(0);
    EXPECT_EQ(root.Find(S("Settings/RestartOnFailure")), nullptr);

    // Zero must be stored explicitly, because a missing element would read as the default of 600
    // seconds.
    s->IdleSettings()->SetIdleDuration(0);
    EXPECT_EQ(root.ChildText(S("Settings/IdleSettings/Duration")), u"PT0S");
    EXPECT_EQ(s->IdleSettings()->IdleDuration(), 0u);
    // The wait timeout is given in seconds: 5400 is one hour and a half.
    s->IdleSettings()->SetWaitTimeout(5400);
    EXPECT_EQ(root.ChildText(S("Settings/IdleSettings/WaitTimeout")), u"PT1H30M");
    EXPECT_EQ(s->IdleSettings()->WaitTimeout(), 5400u);
}

TEST(TaskDefinitionTest, SettingsFlagsAndChoices)
{
    auto task = TaskFrom("<Actions><Exec><Command>x</Command></Exec></Actions>");
    TWinTaskSettings *s = task->Settings();
    const TXmlElement &root = task->Root();
    // Pairs an element name with pointers to its getter and setter, so that one loop can run the
    // same checks over the flags.
    struct TFlag {
        const char *Element;
        bool (TWinTaskSettings::*Get)() const;
        void (TWinTaskSettings::*Set)(bool);
    };
    const TFlag flags[] = {
        {"AllowStartOnDemand", &TWinTaskSettings::AllowDemandStart, &TWinTaskSettings::SetAllowDemandStart},
        {"AllowHardTerminate", &TWinTaskSettings::AllowHardTerminate, &TWinTaskSettings::SetAllowHardTerminate},
        {"DisallowStartIfOnBatteries", &TWinTaskSettings::DisallowOnBatteries,
         &TWinTaskSettings::SetDisallowOnBatteries},
        {"Enabled", &TWinTaskSettings::Enabled, &TWinTaskSettings::SetEnabled},
        {"Hidden", &TWinTaskSettings::Hidden, &TWinTaskSettings::SetHidden},
        {"StartWhenAvailable", &TWinTaskSettings::RunIfMissed, &TWinTaskSettings::SetRunIfMissed},
        {"RunOnlyIfIdle", &TWinTaskSettings::RunOnlyIfIdle, &TWinTaskSettings::SetRunOnlyIfIdle},
        {"RunOnlyIfNetworkAvailable", &TWinTaskSettings::RunOnlyIfNetwork, &TWinTaskSettings::SetRunOnlyIfNetwork},
        {"StopIfGoingOnBatteries", &TWinTaskSettings::StopOnBatteries, &TWinTaskSettings::SetStopOnBatteries},
        {"WakeToRun", &TWinTaskSettings::WakeToRun, &TWinTaskSettings::SetWakeToRun},
    };
    for (const TFlag &f : flags) {
        // The task has no settings, so the getter first reports the default. Writing the opposite
        // forces the element to appear; writing the default would leave the tree without it and
        // the text check would fail.
        const bool flipped = !(s->*f.Get)();
        (s->*f.Set)(flipped);
        EXPECT_EQ(root.ChildText(S("Settings/") + S(f.Element)), flipped ? u"true" : u"false") << f.Element;
        EXPECT_EQ((s->*f.Get)(), flipped) << f.Element;
        (s->*f.Set)(!flipped);
        // The way back is checked through the getter alone, which leaves open how the default is
        // represented in the tree.
        EXPECT_EQ((s->*f.Get)(), !flipped) << f.Element;
    }
    // The schema's spellings of a boolean.
    task->Root().SetChildText(S("Settings/WakeToRun"), S("1"));
    EXPECT_TRUE(s->WakeToRun());
    // This flag defaults to true and the one above to false, so neither digit can pass by being
    // ignored in favour of the default.
    task->Root().SetChildText(S("Settings/AllowHardTerminate"), S("0"));
    EXPECT_FALSE(s->AllowHardTerminate());

    const std::pair<TMultipleInstances, const char *> policies[] = {{TMultipleInstances::miParallel, "Parallel"},
                                                                    {TMultipleInstances::miQueue, "Queue"},
                                                                    {TMultipleInstances::miStopExisting, "StopExisting"},
                                                                    {TMultipleInstances::miIgnoreNew, "IgnoreNew"}};
    // IgnoreNew is the default and comes last in the table. By then the element exists, so its
    // text must change from StopExisting.
    for (const auto &[value, text] : policies) {
        s->SetMultipleInstances(value);
        EXPECT_EQ(root.ChildText(S("Settings/MultipleInstancesPolicy")), S(text));
        EXPECT_EQ(s->MultipleInstances(), value);
    }
    // An unknown policy name reads as miParallel, matching the fallback for unknown numbers and
    // not the default for a missing element.
    task->Root().SetChildText(S("Settings/MultipleInstancesPolicy"), S("Sometimes"));
    EXPECT_EQ(s->MultipleInstances(), TMultipleInstances::miParallel);

    s->SetPriority(TThreadPriority::tpIdle);
    EXPECT_EQ(root.ChildText(S("Settings/Priority")), u"10");
    task->Root().SetChildText(S("Settings/Priority"), S("8"));
    // The number 8 is one that no level writes; it reads as tpLower, the level that writes 7.
    EXPECT_EQ(s->Priority(), TThreadPriority::tpLower);

    // The version attribute carries the compatibility level.
    const std::pair<const char *, TWinTaskCompatibility> versions[] = {
        {"1.0", TWinTaskCompatibility::tcAT},    {"1.1", TWinTaskCompatibility::tcXP},
        {"1.2", TWinTaskCompatibility::tcVista}, {"1.3", TWinTaskCompatibility::tcWin7},
        {"1.4", TWinTaskCompatibility::tcWin10}, {"1.6", TWinTaskCompatibility::tcWin10},
        {"2.1", TWinTaskCompatibility::tcWin10}, {"", TWinTaskCompatibility::tcWin10}};
    // Versions 1.0 to 1.4 have a level of their own. A higher minor number, another major number
    // and an empty version all read as the newest level.
    for (const auto &[version, level] : versions) {
        task->Root().SetAttribute(S("version"), S(version));
        EXPECT_EQ(s->Compatibility(), level) << version;
    }
    // The level's number becomes the minor part of the version, so level 3 is written as 1.3.
    for (int n = 0; n <= 4; ++n) {
        s->SetCompatibility(TWinTaskCompatibility(n));
        EXPECT_EQ(task->Root().Attribute(S("version")), QStringLiteral("1.%1").arg(n));
        EXPECT_EQ(s->Compatibility(), TWinTaskCompatibility(n));
    }

    // New elements go where the schema has them, whatever the order of the
    // writes.
    auto fresh = TaskFrom("<Actions/>");
    // All four values differ from their defaults, since a default would not be written into a task
    // without settings. They are set in an order that does not match the schema, which the last
    // check relies on.
    fresh->Settings()->SetPriority(TThreadPriority::tpHighest);
    fresh->Settings()->SetWakeToRun(true);
    fresh->Settings()->SetMultipleInstances(TMultipleInstances::miQueue);
    fresh->Settings()->IdleSettings()->SetStopOnIdleEnd(false);
    // Settings did not exist before and must be inserted ahead of the Actions element that was
    // already there.
    EXPECT_EQ(ChildNames(&fresh->Root()), QStringList({S("Settings"), S("Actions")}));
    EXPECT_EQ(ChildNames(fresh->Root().Find(S("Settings"))),
              QStringList({S("MultipleInstancesPolicy"), S("IdleSettings"), S("WakeToRun"), S("Priority")}));
}

// ---- Triggers ---------------------------------------------------------------

TEST(TaskDefinitionTest, NewTriggersOfEveryKind)
{
    auto task = NewTaskDefinition();
    // Has to come before the triggers are made: a new logon trigger takes its user from the
    // principal at that moment.
    task->SetUserId(S("eva"));
    using T = TWinTaskTriggerType;
    // A path with a slash names a calendar trigger and the schedule element inside it. Four kinds
    // share the element CalendarTrigger and are told apart by that inner element.
    const std::pair<T, const char *> kinds[] = {
        {T::ttEvent, "EventTrigger"},
        {T::ttTime, "TimeTrigger"},
        {T::ttDaily, "CalendarTrigger/ScheduleByDay"},
        {T::ttWeekly, "CalendarTrigger/ScheduleByWeek"},
        {T::ttMonthly, "CalendarTrigger/ScheduleByMonth"},
        {T::ttMonthlyDow, "CalendarTrigger/ScheduleByMonthDayOfWeek"},
        {T::ttIdle, "IdleTrigger"},
        {T::ttRegistration, "RegistrationTrigger"},
        {T::ttBoot, "BootTrigger"},
        {T::ttLogon, "LogonTrigger"},
        {T::ttSessionStateChange, "SessionStateChangeTrigger"},
    };
    // Taken before the loop, so it is a lower bound for the start times of all the new triggers.
    // TDateTime counts in days, which makes 1.0 / 86400 one second. Start times may lose their
    // fraction of a second when written, so the check below rounds this value down to a full
    // second and allows one more.
    const TDateTime before = Now();
    for (const auto &[kind, path] : kinds) {
        TWinTaskTrigger *trigger = task->NewTrigger(kind);
        EXPECT_EQ(trigger->TriggerType(), kind) << path;
        // The part before the slash, for example CalendarTrigger; without a slash it is the whole
        // path.
        const QString element = S(path).section(u'/', 0, 0);
        EXPECT_EQ(trigger->TaskTrigger()->Name, element);
        if (S(path).contains(u'/')) {
            EXPECT_NE(trigger->TaskTrigger()->Child(S(path).section(u'/', 1)), nullptr) << path;
        }
        // SetToDefault: starts now, logon triggers for the principal's user.
        EXPECT_GE(trigger->StartTime(), std::floor(before * 86400) / 86400 - 1.0 / 86400) << path;
        EXPECT_LE(trigger->StartTime(), Now() + 1.0 / 86400) << path;
        EXPECT_FALSE(trigger->UseTimeZone());
        EXPECT_EQ(trigger->LogonUserId(), kind == T::ttLogon ? u"eva" : u"") << path;
    }
    EXPECT_EQ(task->TriggerCount(), int(std::size(kinds)));
    EXPECT_EQ(task->Root().Find(S("Triggers"))->ChildCount(), int(std::size(kinds)));
    // Indexes 2 and 3 are the daily and the weekly trigger, following the order of the table.
    // Their intervals start at 1, because 0 is not a valid interval.
    EXPECT_EQ(task->Triggers(2)->DaysInterval(), 1);
    EXPECT_EQ(task->Triggers(3)->WeeksInterval(), 1);
    // The triggers list sits in its place among the task's elements.
    EXPECT_EQ(ChildNames(&task->Root()),
              QStringList({S("RegistrationInfo"), S("Triggers"), S("Principals"), S("Settings"), S("Actions")}));
    // ttCustom can be read but not created. The refusal must come before anything is added, so the
    // count stays the same.
    EXPECT_THROW(task->NewTrigger(T::ttCustom), ETaskSchedulerError);
    EXPECT_EQ(task->TriggerCount(), int(std::size(kinds)));
}

TEST(TaskDefinitionTest, TriggerCommonProperties)
{
    TScopedTimeZone zone("Europe/Berlin");
    auto task = NewTaskDefinition();
    TWinTaskTrigger *t = task->NewTrigger(TWinTaskTriggerType::ttDaily);
    const TXmlElement *e = t->TaskTrigger();

    t->SetStartTime(EncodeDateTime(2024, 7, 1, 6, 0, 0, 0));
    EXPECT_EQ(e->ChildText(S("StartBoundary")), u"2024-07-01T06:00:00");
    // The flag decides whether an offset is written, so the start is set again after it.
    t->SetUseTimeZone(true);
    t->SetStartTime(EncodeDateTime(2024, 1, 15, 6, 0, 0, 0));
    t->SetEndTime(EncodeDateTime(2024, 7, 1, 6, 0, 0, 0));
    // The offset valid at each date, not today's.
    EXPECT_EQ(e->ChildText(S("StartBoundary")), u"2024-01-15T06:00:00+01:00");
    EXPECT_EQ(e->ChildText(S("EndBoundary")), u"2024-07-01T06:00:00+02:00");
    // The getter gives local time again, without the two hours of offset showing.
    EXPECT_DOUBLE_EQ(t->EndTime(), EncodeDateTime(2024, 7, 1, 6, 0, 0, 0));
    // Zero stands for no end and removes the element.
    t->SetEndTime(0);
    EXPECT_EQ(e->Find(S("EndBoundary")), nullptr);
    EXPECT_EQ(t->EndTime(), 0);

    t->SetEnabled(false);
    EXPECT_EQ(e->ChildText(S("Enabled")), u"false");
    EXPECT_FALSE(t->Enabled());
    t->SetId(S("T1"));
    EXPECT_EQ(e->Attribute(S("id")), u"T1");
    EXPECT_EQ(t->Id(), u"T1");
    // A trigger's limit counts in seconds, not in hours like the one in the settings: 90000
    // seconds are 25 hours, written as P1DT1H.
    t->SetExecutionTimeLimit(90000);
    EXPECT_EQ(e->ChildText(S("ExecutionTimeLimit")), u"P1DT1H");
    EXPECT_EQ(t->ExecutionTimeLimit(), 90000);

    // The interval must come first, since duration and stop are ignored while there is none.
    t->SetInterval(1800);
    t->SetDuration(8 * 3600);
    t->SetStopAtDurationEnd(true);
    EXPECT_EQ(e->ChildText(S("Repetition/Interval")), u"PT30M");
    EXPECT_EQ(e->ChildText(S("Repetition/Duration")), u"PT8H");
    EXPECT_EQ(e->ChildText(S("Repetition/StopAtDurationEnd")), u"true");
    EXPECT_EQ(t->Interval(), 1800);
    EXPECT_EQ(t->Duration(), 8 * 3600);
    EXPECT_TRUE(t->StopAtDurationEnd());
    // The id is missing from this list because it is an attribute, and EndBoundary because it was
    // removed above.
    EXPECT_EQ(ChildNames(e), QStringList({S("Repetition"), S("StartBoundary"), S("ExecutionTimeLimit"),
                                          S("Enabled"), S("ScheduleByDay")}));
    // A zero duration removes just its own element; the repetition goes on with its interval.
    t->SetDuration(0);
    EXPECT_EQ(e->Find(S("Repetition/Duration")), nullptr);
    EXPECT_EQ(t->Interval(), 1800);
    // No interval, no repetition.
    t->SetInterval(0);
    EXPECT_EQ(e->Find(S("Repetition")), nullptr);
    EXPECT_EQ(t->Interval(), 0);
    EXPECT_FALSE(t->StopAtDurationEnd());
    // Without an interval, duration and stop are not written: a Repetition
    // without Interval is no valid definition.
    t->SetDuration(3600);
    t->SetStopAtDurationEnd(true);
    EXPECT_EQ(e->Find(S("Repetition")), nullptr);
    EXPECT_EQ(t->Duration(), 0);
    EXPECT_FALSE(t->StopAtDurationEnd());
    t->SetInterval(600);
    t->SetDuration(3600);
    // StopAtDurationEnd is absent, so the value set while there was no interval was dropped and
    // not remembered for later.
    EXPECT_EQ(ChildNames(e->Find(S("Repetition"))), QStringList({S("Interval"), S("Duration")}));
    t->SetInterval(0);
    EXPECT_EQ(e->Find(S("Repetition")), nullptr);
    t->SetStartTime(0);
    EXPECT_EQ(e->Find(S("StartBoundary")), nullptr);
}

// A zoned start from elsewhere keeps its instant, in summer and in winter.
TEST(TaskDefinitionTest, ZonedStartKeepsItsInstant)
{
    // The zone is the local one while the start is read and written. In the New York row 08:00 at
    // +02:00 is 06:00 UTC, which is 02:00 at -04:00 in summer. In UTC the offset is written as Z.
    const struct {
        const char *Zone;
        const char *Start;
        const char *Written;
    } cases[] = {
        {"Europe/Berlin", "2024-07-01T08:00:00+02:00", "2024-07-01T08:00:00+02:00"},
        {"Europe/Berlin", "2024-01-15T08:00:00+01:00", "2024-01-15T08:00:00+01:00"},
        {"America/New_York", "2024-07-01T08:00:00+02:00", "2024-07-01T02:00:00-04:00"},
        {"UTC", "2024-07-01T08:00:00+02:00", "2024-07-01T06:00:00Z"},
    };
    for (const auto &c : cases) {
        // Lives for one round of the loop and has to be in place before the start is read, because
        // the getter converts to local time.
        TScopedTimeZone zone(c.Zone);
        // The temporary UTF-8 bytes last until the end of this full statement, and TaskFrom has
        // copied them into its own text by then.
        auto task = TaskFrom(QStringLiteral("<Triggers><TimeTrigger><StartBoundary>%1</StartBoundary>"
                                            "</TimeTrigger></Triggers>")
                                 .arg(S(c.Start))
                                 .toUtf8()
                                 .constData());
        TWinTaskTrigger *t = task->Triggers(0);
        // Nobody sets the flag here: it follows from the offset in the stored text.
        EXPECT_TRUE(t->UseTimeZone()) << c.Zone;
        // Writing back the value just read is the point of the test. If the getter ignored the
        // offset, 08:00 would be taken for New York time and the start would move by six hours.
        t->SetStartTime(t->StartTime());
        const QString written = t->TaskTrigger()->ChildText(S("StartBoundary"));
        EXPECT_EQ(written, S(c.Written)) << c.Zone << " " << c.Start;
        // Compares the instants as seconds since the epoch, independent of how the offset is
        // spelled.
        EXPECT_EQ(IsoToQDateTime(written).toSecsSinceEpoch(), IsoToQDateTime(S(c.Start)).toSecsSinceEpoch());
    }
}

// Each mask is written only when its value is in range; otherwise the
// trigger keeps what it had.
TEST(TaskDefinitionTest, TriggerMasksAndWhenWritesAreTaken)
{
    auto task = NewTaskDefinition();
    TWinTaskTrigger *weekly = task->NewTrigger(TWinTaskTriggerType::ttWeekly);
    TWinTaskTrigger *monthly = task->NewTrigger(TWinTaskTriggerType::ttMonthly);
    TWinTaskTrigger *dow = task->NewTrigger(TWinTaskTriggerType::ttMonthlyDow);
    TWinTaskTrigger *daily = task->NewTrigger(TWinTaskTriggerType::ttDaily);

    // One row per property: First must be taken, each value in Ignored must change nothing, and
    // Last must be taken afterwards. The values are 64 bits wide so that both -1 and the unsigned
    // mask 0x80000000 fit; the lambdas narrow them to the setter's type.
    struct TCase {
        const char *Name;
        TWinTaskTrigger *Trigger;
        std::function<void(int64_t)> Set;
        std::function<int64_t()> Get;
        int64_t First;
        QList<int64_t> Ignored;
        int64_t Last;
    };
    // Upper limits follow from the number of bits: 7 weekdays allow 1 to 127, 12 months 1 to 4095,
    // and 5 weeks 1 to 31, so 128, 4096 and 32 are the first values refused. The days of the month
    // use bit 31 for the last day, so just 0 is listed as refused. Intervals must be at least 1.
    const TCase cases[] = {
        {"DaysOfWeek", weekly, [&](int64_t v) { weekly->SetDaysOfWeek(int(v)); },
         [&] { return int64_t(weekly->DaysOfWeek()); }, 0x22, {0, 128, -1, 255}, 127},
        {"DaysOfWeek monthly", dow, [&](int64_t v) { dow->SetDaysOfWeek(int(v)); },
         [&] { return int64_t(dow->DaysOfWeek()); }, 0x02, {0, 128}, 0x41},
        {"WeeksInterval", weekly, [&](int64_t v) { weekly->SetWeeksInterval(int16_t(v)); },
         [&] { return int64_t(weekly->WeeksInterval()); }, 2, {0, -1}, 52},
        {"DaysInterval", daily, [&](int64_t v) { daily->SetDaysInterval(int16_t(v)); },
         [&] { return int64_t(daily->DaysInterval()); }, 3, {0, -5}, 1},
        {"DaysOfMonth", monthly, [&](int64_t v) { monthly->SetDaysOfMonth(uint32_t(v)); },
         [&] { return int64_t(monthly->DaysOfMonth()); }, 0x80000000, {0}, 0x80004001},
        {"MonthsOfYear", monthly, [&](int64_t v) { monthly->SetMonthsOfYear(int(v)); },
         [&] { return int64_t(monthly->MonthsOfYear()); }, 0x41, {0, 4096, -1}, 4095},
        {"MonthsOfYear monthly", dow, [&](int64_t v) { dow->SetMonthsOfYear(int(v)); },
         [&] { return int64_t(dow->MonthsOfYear()); }, 0x800, {0, 4096}, 1},
        {"WeeksOfMonth", dow, [&](int64_t v) { dow->SetWeeksOfMonth(int(v)); },
         [&] { return int64_t(dow->WeeksOfMonth()); }, 16, {0, 32, -1}, 31},
    };
    for (const TCase &c : cases) {
        c.Set(c.First);
        EXPECT_EQ(c.Get(), c.First) << c.Name;
        // The element's text after the first write is the reference for the refused values. It
        // would show an element that was removed or rewritten even if the getter still gave the
        // old mask.
        const QString written = TaskXmlToText(*c.Trigger->TaskTrigger());
        for (int64_t v : c.Ignored) {
            c.Set(v);
            EXPECT_EQ(c.Get(), c.First) << c.Name << " " << v;
            EXPECT_EQ(TaskXmlToText(*c.Trigger->TaskTrigger()), written) << c.Name << " " << v;
        }
        // Shows that refusals do not block later writes, and for several rows it is the highest
        // mask allowed.
        c.Set(c.Last);
        EXPECT_EQ(c.Get(), c.Last) << c.Name;
    }

    // The elements the masks become.
    weekly->SetDaysOfWeek(0x22);
    // 0x22 has bits 1 and 5 set, which are Monday and Friday.
    EXPECT_EQ(ChildNames(weekly->TaskTrigger()->Find(S("ScheduleByWeek/DaysOfWeek"))),
              QStringList({S("Monday"), S("Friday")}));
    EXPECT_EQ(ChildNames(weekly->TaskTrigger()->Find(S("ScheduleByWeek"))),
              QStringList({S("WeeksInterval"), S("DaysOfWeek")}));
    // Bit 0 is day 1, bit 14 is day 15, and bit 31 is written as the word Last instead of a
    // number.
    monthly->SetDaysOfMonth(0x80004001);
    EXPECT_EQ(ChildTexts(monthly->TaskTrigger()->Find(S("ScheduleByMonth/DaysOfMonth"))),
              QStringList({S("1"), S("15"), S("Last")}));
    EXPECT_TRUE(monthly->RunOnLastDayOfMonth());
    // Clears bit 31 alone: 0x80004001 becomes 0x4001, and days 1 and 15 stay.
    monthly->SetRunOnLastDayOfMonth(false);
    EXPECT_EQ(monthly->DaysOfMonth(), 0x4001u);
    monthly->SetRunOnLastDayOfMonth(true);
    EXPECT_EQ(monthly->DaysOfMonth(), 0x80004001u);
    // Bits 0 and 6 give January and July.
    monthly->SetMonthsOfYear(0x41);
    EXPECT_EQ(ChildNames(monthly->TaskTrigger()->Find(S("ScheduleByMonth/Months"))),
              QStringList({S("January"), S("July")}));
    // The fifth bit, value 16, is written as Last and not as week 5.
    dow->SetWeeksOfMonth(16);
    EXPECT_EQ(ChildTexts(dow->TaskTrigger()->Find(S("ScheduleByMonthDayOfWeek/Weeks"))), QStringList({S("Last")}));
    EXPECT_TRUE(dow->RunOnLastWeekOfMonth());
    dow->SetRunOnLastWeekOfMonth(false);
    dow->SetWeeksOfMonth(0x3);
    dow->SetRunOnLastWeekOfMonth(true);
    // 0x3 for weeks 1 and 2 joined with 0x10 for the last week gives 0x13.
    EXPECT_EQ(dow->WeeksOfMonth(), 0x13);
    EXPECT_EQ(ChildTexts(dow->TaskTrigger()->Find(S("ScheduleByMonthDayOfWeek/Weeks"))),
              QStringList({S("1"), S("2"), S("Last")}));
    EXPECT_EQ(ChildNames(dow->TaskTrigger()->Find(S("ScheduleByMonthDayOfWeek"))),
              QStringList({S("Weeks"), S("DaysOfWeek"), S("Months")}));
}

// Properties of other trigger kinds read empty and ignore writes.
TEST(TaskDefinitionTest, TriggerPropertiesByKind)
{
    auto task = NewTaskDefinition();
    using T = TWinTaskTriggerType;
    // ttCustom is left out because NewTrigger throws for it.
    for (T kind : {T::ttEvent, T::ttTime, T::ttDaily, T::ttWeekly, T::ttMonthly, T::ttMonthlyDow, T::ttIdle,
                   T::ttRegistration, T::ttBoot, T::ttLogon, T::ttSessionStateChange}) {
        TWinTaskTrigger *t = task->NewTrigger(kind);
        const int n = TriggerTypeToNumber(kind);
        // The values are within range for their properties, so a write that is not taken here is
        // refused because of the trigger's kind.
        t->SetDelay(30);
        t->SetRandomDelay(600);
        t->SetDaysInterval(4);
        t->SetWeeksInterval(3);
        t->SetDaysOfWeek(0x04);
        t->SetDaysOfMonth(0x2);
        t->SetMonthsOfYear(0x4);
        t->SetWeeksOfMonth(0x2);
        t->SetLogonUserId(S("jo"));
        t->SetSubscription(S("<QueryList/>"));
        // Registration and session state triggers take no delay here, although they fire on events
        // as well.
        const bool delay = kind == T::ttEvent || kind == T::ttBoot || kind == T::ttLogon;
        // The random delay belongs to the time trigger and the four calendar kinds, so no kind has
        // both sorts of delay.
        const bool random = kind == T::ttTime || kind == T::ttDaily || kind == T::ttWeekly || kind == T::ttMonthly ||
                            kind == T::ttMonthlyDow;
        EXPECT_EQ(t->Delay(), delay ? 30 : 0) << n;
        // Checks the tree as well as the getter: a getter returning 0 could hide an element
        // written to a trigger that may not have one.
        EXPECT_EQ(t->TaskTrigger()->Find(S("Delay")) != nullptr, delay) << n;
        EXPECT_EQ(t->RandomDelay(), random ? 600 : 0) << n;
        EXPECT_EQ(t->TaskTrigger()->Find(S("RandomDelay")) != nullptr, random) << n;
        EXPECT_EQ(t->DaysInterval(), kind == T::ttDaily ? 4 : 0) << n;
        EXPECT_EQ(t->WeeksInterval(), kind == T::ttWeekly ? 3 : 0) << n;
        // Weekdays are shared by two kinds, which keep them in different schedule elements.
        EXPECT_EQ(t->DaysOfWeek(), kind == T::ttWeekly || kind == T::ttMonthlyDow ? 0x04 : 0) << n;
        EXPECT_EQ(t->DaysOfMonth(), kind == T::ttMonthly ? 0x2u : 0u) << n;
        EXPECT_EQ(t->MonthsOfYear(), kind == T::ttMonthly || kind == T::ttMonthlyDow ? 0x4 : 0) << n;
        EXPECT_EQ(t->WeeksOfMonth(), kind == T::ttMonthlyDow ? 0x2 : 0) << n;
        EXPECT_EQ(t->LogonUserId(), kind == T::ttLogon ? u"jo" : u"") << n;
        EXPECT_EQ(t->Subscription(), kind == T::ttEvent ? u"<QueryList/>" : u"") << n;
        EXPECT_EQ(t->TaskTrigger()->Find(S("UserId")) != nullptr, kind == T::ttLogon) << n;
        EXPECT_EQ(t->TaskTrigger()->Find(S("Subscription")) != nullptr, kind == T::ttEvent) << n;
    }
}

TEST(TaskDefinitionTest, TriggerListChanges)
{
    auto task = NewTaskDefinition();
    task->NewTrigger(TWinTaskTriggerType::ttBoot);
    task->NewTrigger(TWinTaskTriggerType::ttTime);
    task->NewTrigger(TWinTaskTriggerType::ttLogon);
    // Kept through the deletions below, so those must edit this element in place and not replace
    // it.
    const TXmlElement *list = task->Root().Find(S("Triggers"));

    // An index at the count (or outside the list) removes nothing.
    for (int index : {3, -1, 99}) {
        // The result is true even though there was nothing to remove, so it does not tell whether
        // a trigger was deleted.
        EXPECT_TRUE(task->DeleteTrigger(index)) << index;
        EXPECT_EQ(task->TriggerCount(), 3);
        EXPECT_EQ(list->ChildCount(), 3);
    }
    // The trigger object and its element go together, and the logon trigger moves from index 2 to
    // 1.
    EXPECT_TRUE(task->DeleteTrigger(1));
    EXPECT_EQ(task->TriggerCount(), 2);
    EXPECT_EQ(ChildNames(list), QStringList({S("BootTrigger"), S("LogonTrigger")}));
    EXPECT_EQ(task->Triggers(1)->TriggerType(), TWinTaskTriggerType::ttLogon);
    // Reading past the end throws, in contrast to DeleteTrigger, which puts up with such an index.
    EXPECT_THROW(task->Triggers(2), std::out_of_range);

    // Refresh wraps the tree anew, also elements added to it directly.
    task->Root().Find(S("Triggers"))->Append(S("IdleTrigger"));
    // The list of trigger objects does not follow raw changes to the tree, so the count stays at 2
    // until Refresh.
    EXPECT_EQ(task->TriggerCount(), 2);
    task->Refresh();
    EXPECT_EQ(task->TriggerCount(), 3);
    EXPECT_EQ(task->Triggers(2)->TriggerType(), TWinTaskTriggerType::ttIdle);

    // Empties the tree along with the objects, while the Triggers element itself stays.
    task->TriggerList().ClearAll();
    EXPECT_EQ(task->TriggerCount(), 0);
    EXPECT_EQ(list->ChildCount(), 0);
}

// ---- Actions ----------------------------------------------------------------

TEST(TaskDefinitionTest, ActionsAndTheSelectedAction)
{
    auto task = TaskFrom("<Actions Context=\"Author\">"
                         "<Exec id=\"a\"><Command>/opt/velkor/Velkor</Command><Arguments>/force x</Arguments></Exec>"
                         "<ShowMessage><Title>t</Title></ShowMessage>"
                         "<Exec><Command>\"/opt/my apps/VlStarter\"</Command>"
                         "<WorkingDirectory>/tmp</WorkingDirectory></Exec>"
                         "<ComHandler/><SendEmail/>"
                         "</Actions>");
    // Asserted, because the loop below indexes five actions.
    ASSERT_EQ(task->ActionCount(), 5);
    using A = TWinTaskActionType;
    const A types[] = {A::taExec, A::taMessage, A::taExec, A::taCom, A::taMail};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(task->Actions(i)->ActionType(), types[i]) << i;
    EXPECT_EQ(task->Actions(0)->Id(), u"a");
    EXPECT_EQ(task->Actions(0)->Arguments(), u"/force x");
    // The stored command has quotes around it, and the getter removes them.
    EXPECT_EQ(task->Actions(2)->ProgramPath(), u"/opt/my apps/VlStarter");
    EXPECT_EQ(task->Actions(2)->WorkingDirectory(), u"/tmp");
    // Program properties of other actions read empty and take no writes.
    task->Actions(1)->SetProgramPath(S("/bin/sh"));
    EXPECT_EQ(task->Actions(1)->ProgramPath(), u"");
    // The refused write must not add a Command element to the message action.
    EXPECT_EQ(task->Actions(1)->TaskAction()->Find(S("Command")), nullptr);

    EXPECT_EQ(task->SelectedAction(), -1);
    // The search compares the file name of the program, without its directory and without regard
    // to case, so vlstarter finds the quoted path at index 2. It also selects the action it finds,
    // which the next line checks.
    EXPECT_EQ(task->IndexOfApp(S("vlstarter")), 2);
    EXPECT_EQ(task->SelectedAction(), 2);
    EXPECT_EQ(task->IndexOfApp(S("Velkor")), 0);
    EXPECT_EQ(task->IndexOfApp(S("Morvane")), -1);
    // A search without a match clears the earlier selection.
    EXPECT_EQ(task->SelectedAction(), -1);
    // The start index itself is included: from 0 the answer is 0, from 1 the message action is
    // skipped and 2 is found, and from 3 there are just the other kinds left, which gives -1.
    EXPECT_EQ(task->IndexOfNextExecAction(1), 2);
    EXPECT_EQ(task->IndexOfNextExecAction(0), 0);
    EXPECT_EQ(task->IndexOfNextExecAction(3), -1);

    TWinTaskAction *added = task->NewAction(A::taExec);
    // A new action is appended and selected, here at index 5 behind the five parsed ones.
    EXPECT_EQ(task->SelectedAction(), 5);
    // Arguments are set before the program on purpose; Command must still come out first below.
    added->SetArguments(S("/auto"));
    added->SetProgramPath(S("/usr/bin/true"));
    added->SetWorkingDirectory(S("/home"));
    EXPECT_EQ(ChildNames(added->TaskAction()), QStringList({S("Command"), S("Arguments"), S("WorkingDirectory")}));
    added->SetArguments(QString());
    EXPECT_EQ(added->TaskAction()->Find(S("Arguments")), nullptr);

    // Six actions exist now, so 6 is the index just past the end. As with triggers, the call
    // returns true and removes nothing.
    EXPECT_TRUE(task->DeleteAction(6));
    EXPECT_EQ(task->ActionCount(), 6);
    EXPECT_TRUE(task->DeleteAction(1));
    EXPECT_EQ(task->ActionCount(), 5);
    EXPECT_EQ(task->Root().Find(S("Actions"))->ChildCount(), 5);
    // With the message action gone, the second Exec has moved from index 2 to 1.
    EXPECT_EQ(task->IndexOfNextExecAction(1), 1);
}

TEST(TaskDefinitionTest, NewActionListRunsAsThePrincipal)
{
    // There is no Actions element here, so NewAction has to create it, fill its Context with the
    // principal's id and place it after Principals.
    auto task = TaskFrom("<Principals><Principal id=\"Me\"><UserId>eva</UserId></Principal></Principals>");
    task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(S("/bin/true"));
    EXPECT_EQ(task->Root().Find(S("Actions"))->Attribute(S("Context")), u"Me");
    EXPECT_EQ(ChildNames(&task->Root()), QStringList({S("Principals"), S("Actions")}));
}
