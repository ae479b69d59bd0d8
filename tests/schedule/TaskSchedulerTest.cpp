/*
 * Tests the task store through its public calls, from opening it to registering, listing, running
 * and deleting tasks and folders. A test points the environment at a temporary folder, usually
 * puts definitions or credentials on disk, opens the store, and then compares what the folder
 * object reports with the files themselves. The environment has to be set before a store path is
 * asked for, and a folder pointer has to be fetched again after the store is reopened. Failures of
 * folder calls are read from an index of -1 or a false result together with ErrorCode, while calls
 * on a registered task raise ETaskSchedulerError. Cases that depend on permissions or on another
 * account check which user they run as, because root passes checks that stop others.
 */
#include "schedule/TaskScheduler.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "schedule/IsoTime.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskStore.h"

#include "common/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

// Decodes the literal as UTF-8, so names outside ASCII would work here as well.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Puts the bytes FF FE before the UTF-16 code units, taken straight from memory. The units are in
// host order, so the mark matches them on a little-endian machine. "ab" gives 2 + 2 * 2 = 6 bytes.
QByteArray Utf16File(const QString &Text)
{
    // The length is passed explicitly, so the array holds the two bytes of the mark and nothing
    // else.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
    return bytes;
}

// Undoes Utf16File. The first two bytes are dropped without a look at them, so the input must
// begin with the byte order mark.
QString FromUtf16File(const QByteArray &Bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder.decode(Bytes.mid(2));
}

// The permission bits of Path, or 0xFFFFFFFF when stat fails. No masked mode can equal that value,
// so a missing file fails a comparison with 0600 or 0700 instead of passing by chance.
uint32_t ModeOf(const QString &Path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return 0xFFFFFFFF;
    // The mask 07777 keeps the setuid, setgid and sticky bits too, so a folder with mode 02700
    // would not count as 0700.
    return st.st_mode & 07777;
}

// A task file in the form tasks are exported in.
QString TaskText(const QString &Inner, const char *Settings = "")
{
    // The four arguments are filled in by one call, so a percent sign inside Inner is not taken
    // for a placeholder. Settings lands inside the Settings element, while Inner follows Actions
    // as a direct child of Task. The current user is the principal, and the one trigger is a boot
    // trigger.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                          "<Task version=\"1.2\" xmlns=\"%4\">\r\n"
                          "  <Triggers><BootTrigger><Enabled>true</Enabled></BootTrigger></Triggers>\r\n"
                          "  <Principals><Principal id=\"Author\"><UserId>%1</UserId>"
                          "<LogonType>InteractiveToken</LogonType></Principal></Principals>\r\n"
                          "  <Settings>%2</Settings>\r\n"
                          "  <Actions Context=\"Author\"><Exec><Command>/bin/true</Command></Exec></Actions>\r\n"
                          "%3</Task>\r\n")
        .arg(LogonUserName(), S(Settings), Inner, S(kTaskNamespace));
}

// A tree as lines: "path@attribute=value" for each attribute, then
// "path=text" for an element without children, in document order.
void FlattenInto(const TXmlElement &Element, const QString &Parent, QStringList &Lines)
{
    // The root has no parent, so its path is its bare name; a child of Task becomes
    // "Task/Settings" and so on. Siblings of the same name share one path, and only the order of
    // the lines tells them apart.
    const QString path = Parent.isEmpty() ? Element.Name : Parent + u'/' + Element.Name;
    for (const auto &[name, value] : Element.Attributes)
        Lines << path + u'@' + name + u'=' + value;
    // Text is recorded for leaves only; the line breaks and indentation between child elements
    // therefore never reach a comparison. An empty leaf such as Monday still gives a line,
    // "…/Monday=".
    if (Element.ChildCount() == 0)
        Lines << path + u'=' + Element.Text;
    for (int i = 0; i < Element.ChildCount(); ++i)
        FlattenInto(*Element.ChildAt(i), path, Lines);
}

// Starts the walk with an empty parent path, which makes the root's own name the first part of
// each line.
QStringList Flatten(const TXmlElement &Root)
{
    QStringList lines;
    FlattenInto(Root, QString(), lines);
    return lines;
}

// Each test has a store of its own and writes without an agent.
class TaskSchedulerTest : public ::testing::Test {
  protected:
    // Runs before the body of a test, so the store paths that the test asks for already lie below
    // its own temporary folder. Tests that need another place set the variables again before they
    // open the store.
    void SetUp() override
    {
        Dir = MakeTempDir(S("sched"));
        Env.Set("XDG_CONFIG_HOME", Dir + S("/config"));
        Env.Set("XDG_STATE_HOME", Dir + S("/state"));
        // With this set, writes go through although no agent is there. WritesNeedTheAgent clears
        // it to see the refusal.
        Env.Set("VELKOR_SCHEDULER_NO_AGENT", "1");
    }

    // Opens the store; the root folder.
    TWinTaskFolder *Open()
    {
        // Scheduler is filled anew on each call, so a folder pointer from an earlier Open must not
        // be used afterwards. The checks are EXPECT and not ASSERT because ASSERT cannot be used
        // in a function that returns a value; callers test the result for null instead.
        const uint32_t result = OpenTaskScheduler(Scheduler);
        EXPECT_EQ(result, 0u);
        EXPECT_NE(Scheduler, nullptr);
        return Scheduler ? Scheduler->TaskFolder() : nullptr;
    }

    // A definition file put into the store directly.
    void PutTask(const QString &Folder, const QString &Name, const QString &Text)
    {
        // An empty Folder means the root of the store. Nothing goes through RegisterTask here, so
        // the definition is not checked and a folder object that is already open is not told about
        // it.
        const QString dir = TaskStoreFolder() + (Folder.isEmpty() ? QString() : u'/' + Folder);
        // A failed ASSERT leaves this helper only; the calling test goes on and fails later on
        // what it misses.
        ASSERT_EQ(WriteTaskFile(dir + u'/' + Name + S(".xml"), Utf16File(Text)), 0u);
    }

    // A small valid definition.
    std::unique_ptr<TWinTask> SimpleTask(const QString &Program = S("/bin/true"))
    {
        // One daily trigger from 2030-01-01 06:00 and one program to run. The principal is left
        // without a user, which RegisterTask fills in, and tests change single properties of this
        // base to see the effect of just that change.
        auto task = NewTaskDefinition();
        task->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(EncodeDateTime(2030, 1, 1, 6, 0, 0, 0));
        task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(Program);
        return task;
    }

    // Base of the files of one test; the config and state folders lie below it.
    QString Dir;
    TScopedEnv Env;
    // Keeps the connection alive for the whole test, since the tests work with plain pointers
    // obtained through it.
    std::unique_ptr<TWinTaskScheduler> Scheduler;
};

} // namespace

// ---- Connection ---------------------------------------------------------------

// Opening the store only looks: a start that stores nothing leaves the
// settings folder as it was. The first task or folder stored makes the
// private store folder.
TEST_F(TaskSchedulerTest, OpenMakesNoFolderAndTheFirstStoredTaskMakesThePrivateStoreFolder)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(PathExists(Dir + S("/config"), false));
    EXPECT_EQ(root->FolderName(), u"");
    EXPECT_EQ(root->FolderPath(), u"\\");
    EXPECT_EQ(root->TaskCount(), 0);
    EXPECT_EQ(root->FolderCount(), 0);
    EXPECT_EQ(Scheduler->Path(), u"\\");
    // Choosing the root once more looks the store up again, and that must not create the folder
    // either.
    Scheduler->SetPath(S("\\"));
    EXPECT_NE(Scheduler->TaskFolder(), nullptr);
    EXPECT_FALSE(PathExists(Dir + S("/config"), false));

    // Registered into the missing root, or a folder made in it.
    for (const bool asFolder : {false, true}) {
        // The first pass left a complete store behind. Removing the whole config folder brings
        // back the missing root that the second pass is about.
        if (asFolder) {
            ASSERT_TRUE(QDir(Dir + S("/config")).removeRecursively());
        }
        // Opened again in each pass, so that the folder object starts from the state on disk and
        // not from the listing of the pass before.
        root = Open();
        ASSERT_NE(root, nullptr);
        if (asFolder) {
            EXPECT_EQ(root->CreateFolder(S("Sub")), 0) << root->ErrorMessage().toStdString();
        } else {
            auto task = SimpleTask();
            // A token task needs no password, so user and password can stay empty in the call
            // below.
            task->SetLogonType(TLogonType::ltToken);
            // The result is the index in the new listing, which is 0 for the only task.
            // CreateFolder above answers in the same way.
            EXPECT_EQ(root->RegisterTask(S("New"), *task, QString(), QString()), 0)
                << root->ErrorMessage().toStdString();
            EXPECT_EQ(root->TaskCount(), 1);
        }
        EXPECT_TRUE(PathExists(TaskStoreFolder(), false)) << asFolder;
        // Both levels are checked, because the settings folder around the tasks folder is made by
        // the same first write.
        EXPECT_EQ(ModeOf(TaskStoreFolder()), 0700u) << asFolder;
        EXPECT_EQ(ModeOf(SchedulerConfigFolder()), 0700u) << asFolder;
    }
}

// A missing store folder that cannot be made where it belongs is reported
// on opening, as one that exists but cannot be used.
TEST_F(TaskSchedulerTest, AMissingStoreFolderThatCannotBeMadeGivesItsErrorNumber)
{
    const QString config = Dir + S("/config");
    ASSERT_TRUE(QDir().mkpath(config));
    // Mode 0500 lets the owner list and enter the folder but not create anything in it, so the
    // "velkor" folder below cannot be made.
    ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0500), 0);
    ChownTree(Dir);
    // Root is not held back by mode bits, so the refusal shows only when the code runs as an
    // ordinary user.
    RunUnprivileged([&] {
        std::unique_ptr<TWinTaskScheduler> scheduler;
        // 0x80070005 is Win32 error 5, access denied, in HRESULT form: 0x80070000 + 5. The
        // scheduler pointer must stay null on failure.
        EXPECT_EQ(OpenTaskScheduler(scheduler), 0x80070005u);
        EXPECT_EQ(scheduler, nullptr);
    });
    EXPECT_FALSE(PathExists(config + S("/velkor"), false));
}

// Puts a plain file where a folder should be and expects a different error for each position. A
// file higher up in the path reads as a path that does not exist (3), a file in place of the tasks
// folder itself as an invalid folder name (0x10B, which is 267).
TEST_F(TaskSchedulerTest, AnUnusableStoreFolderGivesItsErrorNumber)
{
    // What stands in the way of the store, and the error number reported.
    const struct {
        const char *Blocker; // a file at this path below Dir
        uint32_t Result;
    } cases[] = {
        {"/config", 0x80070003},                           // path not found
        {"/config/velkor/scheduler/tasks", 0x8007010B},   // not a folder
    };
    for (const auto &c : cases) {
        // A new base for each case keeps the blocker of one case out of the next.
        const QString base = MakeTempDir(S("unusable"));
        Env.Set("XDG_CONFIG_HOME", base + S("/config"));
        const QString blocker = base + S(c.Blocker);
        // Makes the folders above the blocker only. For "/config" that is the base itself; for the
        // second case it is everything down to "scheduler", so that "tasks" can be written as a
        // file.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).path()));
        WriteBytes(blocker, "x");
        std::unique_ptr<TWinTaskScheduler> scheduler;
        EXPECT_EQ(OpenTaskScheduler(scheduler), c.Result) << c.Blocker;
        EXPECT_EQ(scheduler, nullptr) << c.Blocker;

        // A connection made before raises the same on Init.
        TWinTaskScheduler connection;
        // Constructing the connection does not touch the store; Init does, and it reports by
        // exception what OpenTaskScheduler reports by its return value. Both must give the same
        // number.
        try {
            connection.Init();
            ADD_FAILURE() << "Init did not raise: " << c.Blocker;
        } catch (const ETaskSchedulerError &e) {
            EXPECT_EQ(e.Code(), c.Result) << c.Blocker;
            EXPECT_EQ(e.Message(), SchedulerErrorText(c.Result)) << c.Blocker;
        }
    }
}

// IsRunning and opening are independent: a caller may not take a false IsRunning as a sign that
// the store cannot be read.
TEST_F(TaskSchedulerTest, TheStoreOpensWithoutARunningAgent)
{
    // No agent runs in a fresh runtime folder: IsRunning says so, yet the
    // store opens (the first write starts the agent).
    Env.Set("XDG_RUNTIME_DIR", MakeTempDir(S("runtime")));
    EXPECT_FALSE(TWinTaskScheduler::IsRunning());
    EXPECT_EQ(OpenTaskScheduler(Scheduler), 0u);
    ASSERT_NE(Scheduler, nullptr);
    EXPECT_NE(Scheduler->TaskFolder(), nullptr);
}

TEST_F(TaskSchedulerTest, WritesMakeWideFilesAndFoldersPrivate)
{
    // Files and folders left with wider modes (by hand, by an older
    // version) become private with the next write.
    ASSERT_EQ(StoreTaskCredentials(S("\\Old"), S("eva"), S("pw")), 0u);
    // Creates state.ini and its folder, so that there is something to widen below.
    ASSERT_EQ(WriteSchedulerState(TSchedulerState()), 0u);
    PutTask(S("Sub"), S("Nightly"), TaskText(QString()));
    const QString credentials = SchedulerConfigFolder() + S("/credentials.ini");
    const QString state = SchedulerStateFolder() + S("/state.ini");
    const QString nightly = TaskStoreFolder() + S("/Sub/Nightly.xml");
    // 0644 and 0755 let everyone read; if a write kept the mode of the file it replaces, the
    // checks at the end would see these values.
    for (const QString &file : {credentials, state, nightly})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    for (const QString &folder : {SchedulerConfigFolder(), TaskStoreFolder(), TaskStoreFolder() + S("/Sub"),
                                  SchedulerStateFolder()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    // From here on each place is written once more: the root by RegisterTask, then the
    // credentials, the state, and the file inside Sub. Opening alone is not expected to change any
    // mode.
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    auto task = SimpleTask();
    task->SetLogonType(TLogonType::ltToken);
    ASSERT_EQ(root->RegisterTask(S("New"), *task, QString(), QString()), 0) << root->ErrorMessage().toStdString();
    ASSERT_EQ(StoreTaskCredentials(S("\\New2"), S("eva"), S("pw")), 0u);
    ASSERT_EQ(WriteSchedulerState(TSchedulerState()), 0u);
    // Nightly is written again with the same text, because the checks below include the folder
    // Sub, which none of the other writes goes into.
    ASSERT_EQ(WriteTaskFile(nightly, Utf16File(TaskText(QString()))), 0u);

    for (const QString &file : {credentials, state, nightly, TaskStoreFolder() + S("/New.xml")})
        EXPECT_EQ(ModeOf(file), 0600u) << file.toStdString();
    for (const QString &folder : {SchedulerConfigFolder(), TaskStoreFolder(), TaskStoreFolder() + S("/Sub"),
                                  SchedulerStateFolder()})
        EXPECT_EQ(ModeOf(folder), 0700u) << folder.toStdString();
}

// Covers how a path is resolved: letter case does not matter, a trailing backslash is accepted,
// and a path that fails leaves no folder object behind.
TEST_F(TaskSchedulerTest, PathOpensAFolderOfTheStore)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->CreateFolder(S("Backups")), 0);
    EXPECT_EQ(root->ErrorCode(), 0u);
    EXPECT_EQ(ModeOf(TaskStoreFolder() + S("/Backups")), 0700u);
    PutTask(S("Backups"), S("Nightly"), TaskText(QString()));

    // 0x80070002 is error 2, not found, and 0x80070057 is error 87 (0x57), invalid parameter.
    // "\\.." is refused as a name and not looked up, hence the second number and not the first.
    const std::pair<const char *, uint32_t> paths[] = {
        {"\\backups", 0}, {"\\Backups\\", 0}, {"\\Missing", 0x80070002}, {"\\Backups\\Deeper", 0x80070002},
        {"\\..", 0x80070057}};
    for (const auto &[path, result] : paths) {
        // SetPath itself returns nothing, so the outcome is read from Refresh. After "\\Missing",
        // Refresh gives 0x80070002 and TaskFolder gives null; the next good path works again on
        // the same connection.
        Scheduler->SetPath(S(path));
        EXPECT_EQ(Scheduler->Refresh(), result) << path;
        EXPECT_EQ(Scheduler->TaskFolder() != nullptr, result == 0) << path;
    }
    Scheduler->SetPath(S("\\backups"));
    TWinTaskFolder *folder = Scheduler->TaskFolder();
    ASSERT_NE(folder, nullptr);
    // The name comes from the folder on disk and not from the path asked for: "\\backups" was
    // requested, "Backups" is reported.
    EXPECT_EQ(folder->FolderName(), u"Backups");
    EXPECT_EQ(folder->FolderPath(), u"\\Backups");
    ASSERT_EQ(folder->TaskCount(), 1);
    EXPECT_EQ(folder->GetTask(0)->Path(), u"\\Backups\\Nightly");
    EXPECT_EQ(folder->FolderCount(), 0);
    // The store has one level of folders.
    EXPECT_EQ(folder->CreateFolder(S("Deeper")), -1);
    EXPECT_EQ(folder->ErrorCode(), 0x80070057u);
}

// ---- Listing ------------------------------------------------------------------

TEST_F(TaskSchedulerTest, ListingSkipsBrokenAndHiddenTasks)
{
    // The files are put down out of alphabetical order, so the order checked below has to come
    // from the listing.
    PutTask(QString(), S("Backup-Daily"), TaskText(QString()));
    PutTask(QString(), S("Secret"), TaskText(QString(), "<Hidden>true</Hidden>"));
    PutTask(QString(), S("Another"), TaskText(QString()));
    const QString broken = TaskStoreFolder() + S("/Broken.xml");
    // Three kinds of file that are no task: XML that breaks off, well-formed XML with another root
    // element, and a file without the .xml ending.
    WriteBytes(broken, "<Task><Triggers>");
    WriteBytes(TaskStoreFolder() + S("/NotATask.xml"), "<Other/>");
    WriteBytes(TaskStoreFolder() + S("/notes.txt"), "x");

    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    // Six files lie in the folder and two are listed. A file that cannot be read does not stop the
    // others from being listed.
    ASSERT_EQ(root->TaskCount(), 2);
    EXPECT_EQ(root->NumberOfTasks(), 2);
    EXPECT_EQ(root->GetTask(0)->TaskName(), u"Another");
    EXPECT_EQ(root->GetTask(1)->TaskName(), u"Backup-Daily");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(root->GetTask(i)->TaskIndex(), i);
    // The valid indexes are 0 and 1; the count itself is already out of range and raises.
    EXPECT_THROW(root->GetTask(2), std::out_of_range);
    // Left alone on disk.
    EXPECT_EQ(ReadBytes(broken), QByteArray("<Task><Triggers>"));

    EXPECT_EQ(root->IndexOfTask(S("backup-daily")), 1);
    EXPECT_EQ(root->IndexOfTask(S("BACKUP-DAILY")), 1);
    // Hidden and broken tasks both give -1, so a caller cannot tell from the index alone that such
    // a file exists.
    EXPECT_EQ(root->IndexOfTask(S("Secret")), -1);
    EXPECT_EQ(root->IndexOfTask(S("Broken")), -1);

    const TWinRegisteredTask *task = root->GetTask(1);
    EXPECT_EQ(task->Path(), u"\\Backup-Daily");
    ASSERT_EQ(task->Definition()->TriggerCount(), 1);
    EXPECT_EQ(task->Definition()->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttBoot);
    ASSERT_EQ(task->Definition()->ActionCount(), 1);
    EXPECT_EQ(task->Definition()->Actions(0)->ProgramPath(), u"/bin/true");
}

// A task's status is put together from two sources: its definition says whether it is enabled, and
// the state file says what the agent last noted about it. The four tasks cover the combinations,
// including one with no entry at all.
TEST_F(TaskSchedulerTest, RunStateFromTheAgent)
{
    PutTask(QString(), S("Running"), TaskText(QString()));
    PutTask(QString(), S("Queued"), TaskText(QString()));
    PutTask(QString(), S("Off"), TaskText(QString(), "<Enabled>false</Enabled>"));
    PutTask(QString(), S("Fresh"), TaskText(QString()));
    TSchedulerState state;
    TTaskState running;
    running.State = TTaskRunState::rsRunning;
    running.LastRun = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
    running.NextRun = QDateTime(QDate(2024, 5, 2), QTime(8, 30));
    running.LastResult = 5;
    running.MissedRuns = 3;
    // The key is in lower case while the file is called Running.xml; the entry is still expected
    // to be found.
    state.Tasks[S("\\running")] = running;
    TTaskState queued;
    queued.State = TTaskRunState::rsQueued;
    state.Tasks[S("\\Queued")] = queued;
    TTaskState off;
    // The state claims that Off is running, but its definition is disabled. The disabled
    // definition wins, so the expected status is Disabled.
    off.State = TTaskRunState::rsRunning;
    state.Tasks[S("\\Off")] = off;
    // Written before Open, so the state is in place when the folder is listed.
    ASSERT_EQ(WriteSchedulerState(state), 0u);

    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    const struct {
        const char *Name;
        TWinTaskStatus Status;
        const char *Text;
        int LastResult;
        int Missed;
    } cases[] = {
        {"Running", TWinTaskStatus::tsRunning, "Running", 5, 3},
        {"Queued", TWinTaskStatus::tsQueued, "Queued", kTaskHasNotRun, 0},
        {"Off", TWinTaskStatus::tsDisabled, "Disabled", kTaskHasNotRun, 0},
        {"Fresh", TWinTaskStatus::tsReady, "Ready", kTaskHasNotRun, 0},
    };
    // Tasks are found by name and not by position, since the listing has an order of its own.
    // Fresh has no entry in the state and so shows the defaults: Ready, kTaskHasNotRun and no
    // missed runs.
    for (const auto &c : cases) {
        const int index = root->IndexOfTask(S(c.Name));
        ASSERT_GE(index, 0) << c.Name;
        const TWinRegisteredTask *task = root->GetTask(index);
        EXPECT_EQ(task->Status(), c.Status) << c.Name;
        EXPECT_EQ(task->StatusAsString(), S(c.Text)) << c.Name;
        EXPECT_EQ(task->LastResult(), c.LastResult) << c.Name;
        EXPECT_EQ(task->NumberOfMissedRuns(), c.Missed) << c.Name;
    }
    const TWinRegisteredTask *task = root->GetTask(root->IndexOfTask(S("Running")));
    EXPECT_DOUBLE_EQ(task->LastRunTime(), EncodeDateTime(2024, 5, 1, 8, 30, 0, 0));
    EXPECT_DOUBLE_EQ(task->NextRunTime(), EncodeDateTime(2024, 5, 2, 8, 30, 0, 0));
    EXPECT_FALSE(task->LastRunTimeAsString().isEmpty());
    const TWinRegisteredTask *fresh = root->GetTask(root->IndexOfTask(S("Fresh")));
    // 0 stands for "never ran", and its text form is empty rather than a date made from 0.
    EXPECT_EQ(fresh->LastRunTime(), 0);
    EXPECT_TRUE(fresh->LastRunTimeAsString().isEmpty());
}

// Unlike the writes, Run and Stop need the agent even while VELKOR_SCHEDULER_NO_AGENT is set,
// because there is nothing they could do on disk instead.
TEST_F(TaskSchedulerTest, RunAndStopNeedTheAgent)
{
    PutTask(QString(), S("Backup"), TaskText(QString()));
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->TaskCount(), 1);
    TWinRegisteredTask *task = root->GetTask(0);
    // Both methods have the same signature, so one loop can call them through member pointers.
    // Without the ADD_FAILURE a call that returns quietly would pass.
    for (auto call : {&TWinRegisteredTask::Run, &TWinRegisteredTask::Stop}) {
        try {
            (task->*call)();
            ADD_FAILURE() << "no error without an agent";
        } catch (const ETaskSchedulerError &e) {
            EXPECT_EQ(e.Code(), kSchedulerNotRunning);
            EXPECT_EQ(e.Message(), u"The scheduling agent could not be started");
        }
    }
}

// Enabled is written to the stored file at once, without the unsaved
// changes of the definition.
TEST_F(TaskSchedulerTest, EnabledRewritesTheStoredTask)
{
    // The unknown element shows whether the rewrite keeps parts of the file it does not know. The
    // file has no Enabled setting, and the task still counts as enabled.
    PutTask(QString(), S("Backup"), TaskText(S("  <Custom a=\"1\"><X>y</X></Custom>\r\n")));
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    TWinRegisteredTask *task = root->GetTask(0);
    // Changes the definition in memory only. It must not slip into the file when SetEnabled writes
    // it.
    task->Definition()->SetDescription(S("not saved"));
    EXPECT_TRUE(task->Enabled());
    task->SetEnabled(false);
    EXPECT_FALSE(task->Enabled());
    // The new value shows up in three places at once: the task, the definition it holds, and the
    // status derived from them.
    EXPECT_FALSE(task->Definition()->Settings()->Enabled());
    EXPECT_EQ(task->Status(), TWinTaskStatus::tsDisabled);

    const QString file = TaskStoreFolder() + S("/Backup.xml");
    EXPECT_EQ(ModeOf(file), 0600u);
    QString error;
    auto stored = ParseTaskXml(ReadBytes(file), error);
    ASSERT_TRUE(stored) << error.toStdString();
    EXPECT_EQ(stored->ChildText(S("Settings/Enabled")), u"false");
    // A missing element, and not just an empty one, proves that the unsaved description was left
    // out.
    EXPECT_EQ(stored->Find(S("RegistrationInfo/Description")), nullptr);
    EXPECT_EQ(stored->ChildText(S("Custom/X")), u"y");
    // Xml gives the stored text and not the edited definition, so it lacks the description as
    // well.
    EXPECT_EQ(task->Xml(), TaskXmlToText(*stored));

    // Lists the folder from disk again, which shows that the value was stored and not merely
    // remembered.
    ASSERT_EQ(root->Refresh(), 0u);
    EXPECT_FALSE(root->GetTask(0)->Enabled());
}

// ---- Writes -------------------------------------------------------------------

TEST_F(TaskSchedulerTest, InvalidNamesAreRefused)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    auto task = SimpleTask();
    // The same names go through all three calls, since each builds a path from the name it is
    // given. Separators, dots, a colon and the empty name must be refused before anything is
    // looked up; otherwise DeleteTask would answer "not found" (0x80070002) instead of 0x80070057.
    for (const char *name : {"../x", "a/b", "", ".", "..", "a\\b", "x:y"}) {
        EXPECT_EQ(root->RegisterTask(S(name), *task, QString(), QString()), -1) << name;
        EXPECT_EQ(root->ErrorCode(), 0x80070057u) << name;
        EXPECT_FALSE(root->ErrorMessage().isEmpty());
        EXPECT_EQ(root->CreateFolder(S(name)), -1) << name;
        EXPECT_EQ(root->ErrorCode(), 0x80070057u) << name;
        EXPECT_FALSE(root->DeleteTask(S(name))) << name;
        EXPECT_EQ(root->ErrorCode(), 0x80070057u) << name;
    }
    // Reads the names from disk, independent of what the folder object holds.
    EXPECT_TRUE(ListStoredTasks(S("\\")).isEmpty());
    EXPECT_TRUE(ListStoredFolders(S("\\")).isEmpty());
    // "../x", taken as a path below the tasks folder, would end up here: scheduler/tasks/../x.xml
    // is scheduler/x.xml.
    EXPECT_FALSE(PathExists(Dir + S("/config/velkor/scheduler/x.xml"), false));
}

// Without an agent nothing is written, and the folder tells why.
TEST_F(TaskSchedulerTest, WritesNeedTheAgent)
{
    PutTask(QString(), S("Keep"), TaskText(QString()));
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    // Changed only after Keep was stored and the store was opened, both of which are preparation
    // here. From this point a write has to start the agent, and the path given for it does not
    // exist.
    Env.Set("VELKOR_SCHEDULER_NO_AGENT", nullptr);
    Env.Set("VELKOR_SCHEDULER_AGENT", "/nonexistent/VlScheduler");
    auto task = SimpleTask();
    EXPECT_EQ(root->RegisterTask(S("New"), *task, QString(), QString()), -1);
    EXPECT_EQ(root->ErrorCode(), kSchedulerNotRunning);
    EXPECT_EQ(root->ErrorMessage(),
              S("The scheduling agent could not be started: \"/nonexistent/VlScheduler\" is missing or not executable"));
    // Keep exists, so the failure can only come from the missing agent and not from a name that is
    // not found.
    EXPECT_FALSE(root->DeleteTask(S("Keep")));
    EXPECT_EQ(root->ErrorCode(), kSchedulerNotRunning);
    EXPECT_EQ(root->CreateFolder(S("Folder")), -1);
    EXPECT_EQ(root->ErrorCode(), kSchedulerNotRunning);
    // The folder's methods report through ErrorCode, but SetEnabled has no result and raises
    // instead.
    EXPECT_THROW(root->GetTask(0)->SetEnabled(false), ETaskSchedulerError);
    EXPECT_EQ(ListStoredTasks(S("\\")), QStringList({S("Keep")}));
    EXPECT_TRUE(ListStoredFolders(S("\\")).isEmpty());
    // After the failed write the task must still show the value that is on disk.
    EXPECT_TRUE(root->GetTask(0)->Enabled());
}

TEST_F(TaskSchedulerTest, DeleteTaskAndFolders)
{
    PutTask(QString(), S("Backup-Daily"), TaskText(QString()));
    // Credentials are stored beside the task to see that they disappear together with it.
    ASSERT_EQ(StoreTaskCredentials(S("\\Backup-Daily"), S("eva"), S("pw")), 0u);
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);

    EXPECT_FALSE(root->DeleteTask(S("Missing")));
    EXPECT_EQ(root->ErrorCode(), 0x80070002u);
    // Deleting ignores letter case, and file and credentials under the original spelling must both
    // be gone afterwards. ErrorCode is back to 0 after the failure just before, so it describes
    // the latest call.
    EXPECT_TRUE(root->DeleteTask(S("backup-daily")));
    EXPECT_EQ(root->ErrorCode(), 0u);
    EXPECT_EQ(root->TaskCount(), 0);
    EXPECT_FALSE(PathExists(TaskStoreFolder() + S("/Backup-Daily.xml"), false));
    QString user, password;
    EXPECT_FALSE(ReadTaskCredentials(S("\\Backup-Daily"), user, password));

    // Both calls return 0 for different reasons: Zeta is the only folder at first, and Alpha then
    // sorts in front of it. Zeta moves to index 1, so indexes kept from before a change are no
    // longer valid.
    EXPECT_EQ(root->CreateFolder(S("Zeta")), 0);
    EXPECT_EQ(root->CreateFolder(S("Alpha")), 0);
    EXPECT_EQ(root->FolderCount(), 2);
    EXPECT_EQ(root->GetFolder(1)->Name(), u"Zeta");
    EXPECT_EQ(root->GetFolder(1)->Path(), u"\\Zeta");
    EXPECT_EQ(root->IndexOfFolder(S("zeta")), 1);
    // Folder names that differ in letter case only count as the same. 183 is the Win32 error for
    // something that already exists.
    EXPECT_EQ(root->CreateFolder(S("ALPHA")), -1);
    EXPECT_EQ(root->ErrorCode(), HResultFromError(183));

    // Put in directly, behind the back of the open folder object. The deletion must therefore go
    // by what is on disk.
    PutTask(S("Zeta"), S("Inside"), TaskText(QString()));
    EXPECT_FALSE(root->DeleteFolder(S("Zeta")));
    // 0x91 is 145, folder not empty. Tasks are not deleted along with their folder.
    EXPECT_EQ(root->ErrorCode(), 0x80070091u);
    EXPECT_TRUE(PathExists(TaskStoreFolder() + S("/Zeta/Inside.xml"), false));
    EXPECT_FALSE(root->DeleteFolder(S("Missing")));
    EXPECT_EQ(root->ErrorCode(), 0x80070002u);
    EXPECT_TRUE(root->DeleteFolder(S("alpha")));
    EXPECT_EQ(root->ErrorCode(), 0u);
    EXPECT_EQ(root->FolderCount(), 1);
    EXPECT_EQ(root->IndexOfFolder(S("Alpha")), -1);
}

// A definition in exported form (UTF-16 with BOM, calendar triggers of each
// kind, a zoned start, an element nobody here knows) is imported,
// registered, listed and exported back unchanged.
TEST_F(TaskSchedulerTest, ExportedTaskRoundTrip)
{
    // Fixes the local zone, because the first trigger starts at 06:00+02:00. Berlin is at +02:00
    // in July, so the local start time checked at the end is 06:00 as well.
    TScopedTimeZone zone("Europe/Berlin");
    // The four calendar triggers each use another schedule and the fifth is a logon trigger. The
    // user name is filled in twice, for that trigger and for the principal, and it is the current
    // user, so registering has no reason to replace it.
    const QString text =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
            "<Task version=\"1.2\" xmlns=\"%2\">\r\n"
            "  <RegistrationInfo>\r\n"
            "    <Date>2024-03-01T10:00:00</Date>\r\n"
            "    <Author>Eva</Author>\r\n"
            "    <Description>This task was created by Velkor</Description>\r\n"
            "  </RegistrationInfo>\r\n"
            "  <Triggers>\r\n"
            "    <CalendarTrigger id=\"daily\">\r\n"
            "      <Repetition><Interval>PT30M</Interval><Duration>PT8H</Duration>"
            "<StopAtDurationEnd>false</StopAtDurationEnd></Repetition>\r\n"
            "      <StartBoundary>2024-07-01T06:00:00+02:00</StartBoundary>\r\n"
            "      <Enabled>true</Enabled>\r\n"
            "      <ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay>\r\n"
            "    </CalendarTrigger>\r\n"
            "    <CalendarTrigger>\r\n"
            "      <StartBoundary>2024-05-06T08:30:00</StartBoundary>\r\n"
            "      <ExecutionTimeLimit>P1DT1H</ExecutionTimeLimit>\r\n"
            "      <RandomDelay>PT10M</RandomDelay>\r\n"
            "      <ScheduleByWeek><WeeksInterval>2</WeeksInterval>"
            "<DaysOfWeek><Monday /><Friday /></DaysOfWeek></ScheduleByWeek>\r\n"
            "    </CalendarTrigger>\r\n"
            "    <CalendarTrigger>\r\n"
            "      <StartBoundary>2024-01-01T12:00:00</StartBoundary>\r\n"
            "      <ScheduleByMonth><DaysOfMonth><Day>1</Day><Day>15</Day><Day>Last</Day></DaysOfMonth>"
            "<Months><January /><July /></Months></ScheduleByMonth>\r\n"
            "    </CalendarTrigger>\r\n"
            "    <CalendarTrigger>\r\n"
            "      <StartBoundary>2024-01-01T12:00:00</StartBoundary>\r\n"
            "      <ScheduleByMonthDayOfWeek><Weeks><Week>1</Week><Week>Last</Week></Weeks>"
            "<DaysOfWeek><Sunday /></DaysOfWeek><Months><March /></Months></ScheduleByMonthDayOfWeek>\r\n"
            "    </CalendarTrigger>\r\n"
            "    <LogonTrigger><UserId>%1</UserId><Delay>PT30S</Delay></LogonTrigger>\r\n"
            "  </Triggers>\r\n"
            "  <Principals><Principal id=\"Author\"><UserId>%1</UserId>"
            "<LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\r\n"
            "  <Settings>\r\n"
            "    <MultipleInstancesPolicy>Queue</MultipleInstancesPolicy>\r\n"
            "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
            "    <ExecutionTimeLimit>P1DT1H</ExecutionTimeLimit>\r\n"
            "    <Priority>5</Priority>\r\n"
            "    <FutureSetting mode=\"x\">on</FutureSetting>\r\n"
            "  </Settings>\r\n"
            "  <Actions Context=\"Author\">\r\n"
            "    <Exec><Command>\"/opt/velkor/Velkor\"</Command><Arguments>/force \"My task\" /prompt:quiet</Arguments>"
            "<WorkingDirectory>/opt/velkor</WorkingDirectory></Exec>\r\n"
            "  </Actions>\r\n"
            "  <Data>Backup-My task</Data>\r\n"
            "</Task>\r\n")
            .arg(LogonUserName(), S(kTaskNamespace));
    const QByteArray exported = Utf16File(text);
    QString error;
    // Checks the sample itself first: if the bytes did not parse, the later comparison would say
    // nothing about the round trip.
    const auto imported = ParseTaskXml(exported, error);
    ASSERT_TRUE(imported) << error.toStdString();

    // Import as an editor would: the file's text into a new definition.
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    auto task = Scheduler->NewTask();
    task->SetXmlText(FromUtf16File(exported));
    ASSERT_EQ(task->TriggerCount(), 5);
    // The offset in the start boundary of the first trigger is noticed and kept as a property of
    // its own.
    EXPECT_TRUE(task->Triggers(0)->UseTimeZone());
    // P1DT1H is 24 + 1 = 25 hours. The settings give it in hours, 25, while the trigger gives it
    // in seconds, 25 * 3600 = 90000.
    EXPECT_EQ(task->Settings()->ExecutionTimeLimit(), 25u);
    EXPECT_EQ(task->Triggers(1)->ExecutionTimeLimit(), 90000);

    const int index = root->RegisterTask(S("My task"), *task, QString(), QString());
    ASSERT_GE(index, 0) << root->ErrorMessage().toStdString();
    EXPECT_EQ(root->ErrorCode(), 0u);
    const QString file = TaskStoreFolder() + S("/My task.xml");
    const QByteArray stored = ReadBytes(file);
    // The file must keep the byte order mark, since its XML declaration names UTF-16.
    EXPECT_TRUE(stored.startsWith("\xFF\xFE"));
    EXPECT_EQ(ModeOf(file), 0600u);

    const TWinRegisteredTask *registered = root->GetTask(index);
    EXPECT_EQ(registered->TaskName(), u"My task");
    EXPECT_EQ(registered->Path(), u"\\My task");
    // Exported back: the elements, texts and attributes of the file above,
    // in their order, the unknown element with its attribute in its place.
    const auto back = ParseTaskXmlText(registered->Xml(), error);
    ASSERT_TRUE(back) << error.toStdString();
    const QString user = LogonUserName();
    // Written out by hand instead of being flattened from the input, so an element that the parser
    // dropped on both ways would still be missed. Layout is left out of it: line breaks and
    // indentation may differ.
    const QStringList expected = {
        S("Task@version=1.2"),
        S("Task/RegistrationInfo/Date=2024-03-01T10:00:00"),
        S("Task/RegistrationInfo/Author=Eva"),
        S("Task/RegistrationInfo/Description=This task was created by Velkor"),
        S("Task/Triggers/CalendarTrigger@id=daily"),
        S("Task/Triggers/CalendarTrigger/Repetition/Interval=PT30M"),
        S("Task/Triggers/CalendarTrigger/Repetition/Duration=PT8H"),
        S("Task/Triggers/CalendarTrigger/Repetition/StopAtDurationEnd=false"),
        S("Task/Triggers/CalendarTrigger/StartBoundary=2024-07-01T06:00:00+02:00"),
        S("Task/Triggers/CalendarTrigger/Enabled=true"),
        S("Task/Triggers/CalendarTrigger/ScheduleByDay/DaysInterval=3"),
        S("Task/Triggers/CalendarTrigger/StartBoundary=2024-05-06T08:30:00"),
        S("Task/Triggers/CalendarTrigger/ExecutionTimeLimit=P1DT1H"),
        S("Task/Triggers/CalendarTrigger/RandomDelay=PT10M"),
        S("Task/Triggers/CalendarTrigger/ScheduleByWeek/WeeksInterval=2"),
        S("Task/Triggers/CalendarTrigger/ScheduleByWeek/DaysOfWeek/Monday="),
        S("Task/Triggers/CalendarTrigger/ScheduleByWeek/DaysOfWeek/Friday="),
        S("Task/Triggers/CalendarTrigger/StartBoundary=2024-01-01T12:00:00"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonth/DaysOfMonth/Day=1"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonth/DaysOfMonth/Day=15"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonth/DaysOfMonth/Day=Last"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonth/Months/January="),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonth/Months/July="),
        S("Task/Triggers/CalendarTrigger/StartBoundary=2024-01-01T12:00:00"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonthDayOfWeek/Weeks/Week=1"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonthDayOfWeek/Weeks/Week=Last"),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonthDayOfWeek/DaysOfWeek/Sunday="),
        S("Task/Triggers/CalendarTrigger/ScheduleByMonthDayOfWeek/Months/March="),
        S("Task/Triggers/LogonTrigger/UserId=") + user,
        S("Task/Triggers/LogonTrigger/Delay=PT30S"),
        S("Task/Principals/Principal@id=Author"),
        S("Task/Principals/Principal/UserId=") + user,
        S("Task/Principals/Principal/LogonType=InteractiveToken"),
        S("Task/Principals/Principal/RunLevel=LeastPrivilege"),
        S("Task/Settings/MultipleInstancesPolicy=Queue"),
        S("Task/Settings/StartWhenAvailable=true"),
        S("Task/Settings/ExecutionTimeLimit=P1DT1H"),
        S("Task/Settings/Priority=5"),
        S("Task/Settings/FutureSetting@mode=x"),
        S("Task/Settings/FutureSetting=on"),
        S("Task/Actions@Context=Author"),
        S("Task/Actions/Exec/Command=\"/opt/velkor/Velkor\""),
        S("Task/Actions/Exec/Arguments=/force \"My task\" /prompt:quiet"),
        S("Task/Actions/Exec/WorkingDirectory=/opt/velkor"),
        S("Task/Data=Backup-My task"),
    };
    EXPECT_EQ(Flatten(*back), expected);
    // The namespace is kept apart from the attributes, which is why the list above has no line for
    // it. The empty prefix makes it the default namespace.
    EXPECT_EQ(back->NamespaceDecls, (QList<QPair<QString, QString>>{{QString(), S(kTaskNamespace)}}));

    // The listed definition reads as the imported one.
    const TWinTask *listed = registered->Definition();
    ASSERT_EQ(listed->TriggerCount(), 5);
    using T = TWinTaskTriggerType;
    // In the order of the file. The kind of a calendar trigger follows from the schedule element
    // it contains.
    const T kinds[] = {T::ttDaily, T::ttWeekly, T::ttMonthly, T::ttMonthlyDow, T::ttLogon};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(listed->Triggers(i)->TriggerType(), kinds[i]) << i;
    EXPECT_DOUBLE_EQ(listed->Triggers(0)->StartTime(), EncodeDateTime(2024, 7, 1, 6, 0, 0, 0));
    // One bit per day, with Sunday as bit 0: Monday is 0x02 and Friday 0x20, together 0x22.
    EXPECT_EQ(listed->Triggers(1)->DaysOfWeek(), 0x22);
    // Day n is bit n - 1 and "Last" is bit 31: 0x1 for day 1, 0x4000 for day 15 and 0x80000000 for
    // the last day.
    EXPECT_EQ(listed->Triggers(2)->DaysOfMonth(), 0x80004001u);
    // Week 1 is bit 0 and "Last" is bit 4, so 0x01 + 0x10 = 0x11.
    EXPECT_EQ(listed->Triggers(3)->WeeksOfMonth(), 0x11);
    // The quotes around the command remain in the XML, as the list above shows, but are removed
    // when the path is read.
    EXPECT_EQ(listed->Actions(0)->ProgramPath(), u"/opt/velkor/Velkor");
    EXPECT_EQ(listed->UserData(), u"Backup-My task");
}

TEST_F(TaskSchedulerTest, RegisterReplacesAndRelists)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    auto first = SimpleTask(S("/bin/first"));
    ASSERT_EQ(root->RegisterTask(S("Backup-Daily"), *first, QString(), QString()), 0);
    auto other = SimpleTask();
    // Returns 0 because Another sorts ahead of Backup-Daily, which moves to index 1.
    ASSERT_EQ(root->RegisterTask(S("Another"), *other, QString(), QString()), 0);
    EXPECT_EQ(root->TaskCount(), 2);
    // The principal's empty UserId became the current user; the caller's
    // definition is unchanged.
    EXPECT_EQ(root->GetTask(1)->Definition()->UserId(), LogonUserName());
    // Registering works on a copy as far as the user is concerned, so one definition can be
    // registered again for somebody else.
    EXPECT_EQ(first->UserId(), u"");

    // Same name without case: the stored task is replaced, its spelling
    // kept, and the index addresses the new list.
    auto second = SimpleTask(S("/bin/second"));
    second->SetDescription(S("second"));
    // The result is 1 although the list did not grow: it is the place of the replaced task, and
    // GetTask can be called with it straight away.
    const int index = root->RegisterTask(S("backup-daily"), *second, QString(), QString());
    ASSERT_EQ(index, 1);
    EXPECT_EQ(root->TaskCount(), 2);
    EXPECT_EQ(root->GetTask(index)->TaskName(), u"Backup-Daily");
    EXPECT_EQ(root->GetTask(index)->Definition()->Description(), u"second");
    EXPECT_EQ(root->GetTask(index)->Definition()->Actions(0)->ProgramPath(), u"/bin/second");
    EXPECT_EQ(ListStoredTasks(S("\\")), QStringList({S("Another"), S("Backup-Daily")}));

    // A hidden task is stored but not listed.
    auto hidden = SimpleTask();
    hidden->Settings()->SetHidden(true);
    // The one case where -1 is no failure: there is no index to return, and ErrorCode is 0.
    // Callers have to look at ErrorCode before they treat -1 as an error.
    EXPECT_EQ(root->RegisterTask(S("Hidden"), *hidden, QString(), QString()), -1);
    EXPECT_EQ(root->ErrorCode(), 0u);
    EXPECT_TRUE(PathExists(TaskStoreFolder() + S("/Hidden.xml"), false));
}

// Only what the agent can run is stored; the error names what is not.
TEST_F(TaskSchedulerTest, UnsupportedDefinitionsAreRefused)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    const struct {
        const char *Element;
        // Adds one unsupported part to a definition that is valid otherwise, so the refusal can
        // only be due to that part.
        std::function<void(TWinTask &)> Change;
    } cases[] = {
        {"IdleTrigger", [](TWinTask &t) { t.NewTrigger(TWinTaskTriggerType::ttIdle); }},
        {"SessionStateChangeTrigger", [](TWinTask &t) { t.NewTrigger(TWinTaskTriggerType::ttSessionStateChange); }},
        {"EventTrigger",
         [](TWinTask &t) {
             t.NewTrigger(TWinTaskTriggerType::ttEvent)->SetSubscription(S("<QueryList><Query Id=\"0\"/></QueryList>"));
         }},
        {"ShowMessage", [](TWinTask &t) { t.NewAction(TWinTaskActionType::taMessage); }},
        {"ComHandler", [](TWinTask &t) { t.NewAction(TWinTaskActionType::taCom); }},
    };
    for (const auto &c : cases) {
        // A new definition for each case, or the parts of earlier cases would pile up and the
        // message could name the wrong one.
        auto task = SimpleTask();
        c.Change(*task);
        EXPECT_EQ(root->RegisterTask(S("Refused"), *task, QString(), QString()), -1) << c.Element;
        // 0x32 is 50, request not supported. The definition is well formed, so this differs from
        // the invalid parameter error given for bad names.
        EXPECT_EQ(root->ErrorCode(), 0x80070032u) << c.Element;
        EXPECT_TRUE(root->ErrorMessage().contains(S(c.Element))) << root->ErrorMessage().toStdString();
    }
    EXPECT_TRUE(ListStoredTasks(S("\\")).isEmpty());
}

// A task that runs with a password keeps it in credentials.ini (0600),
// never in its definition.
TEST_F(TaskSchedulerTest, PasswordGoesToTheCredentialsOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root may start a program as another user without knowing the password";
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    auto task = SimpleTask();
    task->SetLogonType(TLogonType::ltPassword);
    const QString secret = S("s3cr3t-Pa55");
    // The user passed here goes into the stored principal, as the next check shows, since the
    // definition itself names nobody.
    const int index = root->RegisterTask(S("AsNobody"), *task, S("nobody"), secret);
    ASSERT_GE(index, 0) << root->ErrorMessage().toStdString();
    EXPECT_EQ(root->GetTask(index)->Definition()->UserId(), u"nobody");

    const QString xml = FromUtf16File(ReadBytes(TaskStoreFolder() + S("/AsNobody.xml")));
    // The file is decoded first. A search for UTF-8 bytes in UTF-16 data would never find the
    // password and so prove nothing.
    EXPECT_FALSE(xml.contains(secret));
    const QString credentials = SchedulerConfigFolder() + S("/credentials.ini");
    EXPECT_EQ(ModeOf(credentials), 0600u);
    // The password does not stand in the file as plain text, yet ReadTaskCredentials below has to
    // give it back exactly.
    EXPECT_FALSE(ReadBytes(credentials).contains(secret.toUtf8()));
    QString user, password;
    ASSERT_TRUE(ReadTaskCredentials(S("\\AsNobody"), user, password));
    EXPECT_EQ(user, u"nobody");
    EXPECT_EQ(password, secret);

    // Registered again as a token task, the password goes.
    task->SetLogonType(TLogonType::ltToken);
    // The definition no longer names a user. The user and password passed in the next call are
    // ignored for a token task, which is stored for the current user.
    task->SetUserId(QString());
    ASSERT_GE(root->RegisterTask(S("AsNobody"), *task, S("nobody"), secret), 0);
    EXPECT_FALSE(ReadTaskCredentials(S("\\AsNobody"), user, password));
    EXPECT_EQ(root->GetTask(0)->Definition()->UserId(), LogonUserName());
}

TEST_F(TaskSchedulerTest, LogonTypesTheAgentCannotCarryOutAreRefused)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    // Name is the spelling of the logon type in the XML. The error message has to quote it, so
    // that the reader can find it in the definition.
    const struct {
        TLogonType Type;
        const char *Name;
    } refused[] = {{TLogonType::ltS4U, "S4U"},
                   {TLogonType::ltGroup, "Group"},
                   {TLogonType::ltService, "ServiceAccount"},
                   {TLogonType::ltTokenPassword, "InteractiveTokenOrPassword"}};
    for (const auto &c : refused) {
        auto task = SimpleTask();
        task->SetLogonType(c.Type);
        EXPECT_EQ(root->RegisterTask(S("Refused"), *task, QString(), QString()), -1) << c.Name;
        EXPECT_EQ(root->ErrorCode(), 0x80070032u) << c.Name;
        EXPECT_TRUE(root->ErrorMessage().contains(u'"' + S(c.Name) + u'"')) << root->ErrorMessage().toStdString();
    }
    // A group principal without LogonType, and a LogonType of no known type.
    auto group = SimpleTask();
    // Cuts the element out of the text, as there would be none in a file written by hand. If the
    // text did not match, replace would change nothing; the ASSERT on the logon type below catches
    // that.
    group->SetXmlText(group->XmlText().replace(S("<LogonType>InteractiveToken</LogonType>"), QString()));
    group->SetGroupId(S("users"));
    ASSERT_EQ(group->LogonType(), TLogonType::ltGroup);
    EXPECT_EQ(root->RegisterTask(S("Refused"), *group, QString(), QString()), -1);
    EXPECT_EQ(root->ErrorCode(), 0x80070032u);
    auto odd = SimpleTask();
    // An unknown word is refused when the task is registered and not when the text is read, so
    // such a definition can still be loaded.
    odd->SetXmlText(odd->XmlText().replace(S(">InteractiveToken<"), S(">Sideways<")));
    EXPECT_EQ(root->RegisterTask(S("Refused"), *odd, QString(), QString()), -1);
    EXPECT_EQ(root->ErrorCode(), 0x80070032u);
    EXPECT_TRUE(ListStoredTasks(S("\\")).isEmpty());

    // Without LogonType the task runs with the session's rights, as
    // InteractiveToken: stored, no credentials.
    auto plain = SimpleTask();
    plain->SetXmlText(plain->XmlText().replace(S("<LogonType>InteractiveToken</LogonType>"), QString()));
    // ltNone here against ltGroup above: without a LogonType, the group alone decides how the
    // principal is read.
    ASSERT_EQ(plain->LogonType(), TLogonType::ltNone);
    // User and password are given on purpose. For this logon type they must have no effect,
    // neither in the credentials nor as the stored user.
    EXPECT_EQ(root->RegisterTask(S("Plain"), *plain, S("nobody"), S("pw")), 0) << root->ErrorMessage().toStdString();
    QString user, password;
    EXPECT_FALSE(ReadTaskCredentials(S("\\Plain"), user, password));
    EXPECT_EQ(root->GetTask(0)->Definition()->UserId(), LogonUserName());
}

// A definition that cannot be written or removed leaves the credentials
// as they were. A folder in place of the definition file makes the write
// and the removal fail, also for root.
TEST_F(TaskSchedulerTest, CredentialsStayWithTheirDefinitionWhenItCannotChange)
{
    TWinTaskFolder *root = Open();
    ASSERT_NE(root, nullptr);
    for (const char *name : {"Kept", "Fresh"}) {
        // The folder holds a file two levels down, so it can neither be replaced by a file nor
        // removed as an empty folder.
        ASSERT_TRUE(QDir().mkpath(TaskStoreFolder() + u'/' + S(name) + S(".xml/inside")));
        WriteBytes(TaskStoreFolder() + u'/' + S(name) + S(".xml/inside/file"), "x");
    }
    // Stored directly, because a registration under this name cannot succeed here.
    ASSERT_EQ(StoreTaskCredentials(S("\\Kept"), S("eva"), S("old")), 0u);
    QString user, password;

    // Token task over Kept: the old credentials are not lost.
    auto task = SimpleTask();
    // A token task that is registered successfully drops the password stored under its name, so
    // credentials removed ahead of the write would be lost here.
    task->SetLogonType(TLogonType::ltToken);
    EXPECT_EQ(root->RegisterTask(S("Kept"), *task, QString(), QString()), -1);
    EXPECT_NE(root->ErrorCode(), 0u);
    ASSERT_TRUE(ReadTaskCredentials(S("\\Kept"), user, password));
    EXPECT_EQ(user, u"eva");
    EXPECT_EQ(password, u"old");

    // Deleting Kept fails at the file: the credentials stay.
    EXPECT_FALSE(root->DeleteTask(S("Kept")));
    EXPECT_NE(root->ErrorCode(), 0u);
    ASSERT_TRUE(ReadTaskCredentials(S("\\Kept"), user, password));
    EXPECT_EQ(password, u"old");

    // A password task as Fresh (root's account check asks no password):
    // no credentials are left behind for a definition never written.
    if (::geteuid() == 0) {
        task->SetLogonType(TLogonType::ltPassword);
        EXPECT_EQ(root->RegisterTask(S("Fresh"), *task, S("nobody"), S("new")), -1);
        // 0x52E is 1326, logon failure. Any other number shows that the account check was passed
        // and the write of the definition is what failed.
        EXPECT_NE(root->ErrorCode(), 0x8007052Eu) << root->ErrorMessage().toStdString();
        // Whatever was stored for the new task must be taken back when its definition cannot be
        // written.
        EXPECT_FALSE(ReadTaskCredentials(S("\\Fresh"), user, password));
    }
}

// A wrong password is refused by the account check (su), and nothing is
// stored. Root's starts as another user ask no password, so the check runs
// unprivileged.
TEST_F(TaskSchedulerTest, SlowWrongPasswordIsRefused)
{
    // Done while still privileged, so that the store can be created below Dir by the user the test
    // then runs as.
    ChownTree(Dir);
    RunUnprivileged([&] {
        // Keeps anything that is looked up by way of the home folder inside the temporary folder
        // too.
        Env.Set("HOME", Dir);
        TWinTaskFolder *root = Open();
        // Inside a lambda, ASSERT ends just the lambda and not the test around it.
        ASSERT_NE(root, nullptr);
        auto task = SimpleTask();
        task->SetLogonType(TLogonType::ltPassword);
        EXPECT_EQ(root->RegisterTask(S("AsRoot"), *task, S("root"), S("certainly-not-the-password")), -1);
        // The exact number matters: an access error on the store would also give -1 above, but
        // would say nothing about the password.
        EXPECT_EQ(root->ErrorCode(), 0x8007052Eu) << root->ErrorMessage().toStdString();
        EXPECT_TRUE(ListStoredTasks(S("\\")).isEmpty());
        // Not even an empty credentials file may be created by a refused registration.
        EXPECT_FALSE(PathExists(SchedulerConfigFolder() + S("/credentials.ini"), false));
    });
}
