/*
 * Tests the tool pages for restore, verify and cleanup tasks: the summary texts read from task
 * files, the task lists and their buttons, the tray histories and the desktop shortcuts. The
 * fixture builds a main form over a temporary task folder and replaces the calls that would open a
 * task window or run a task with recorders. A typical test fills the stored list, shows the page,
 * clicks or selects as a user would, and then compares four things that must agree: the stored
 * list, the list box, the tray history and the main form's current task. Because filling the
 * stored list leaves the box alone, a page has to be shown or refreshed before its box is used.
 */
#include "app/ToolPages.h"

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/MenuCommands.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/ShellUtils.h"
#include "core/TaskFiles.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"
#include "ui/MenuState.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Separates the lines of a summary's Info text; the expected texts are built with it, so a changed
// line break or a lost trailing one fails the comparison.
const QString kCrLf = u"\r\n"_s;

// The open dialog of the list commands: answers with the files queued.
class TOpenDialog : public THeadlessBackupDialogViews {
public:
    // Registers itself for as long as it lives and unregisters in the destructor, so a test
    // creates it as a local before the click that opens the dialog, and the pointer is gone before
    // the object is.
    TOpenDialog() { SetBackupDialogViews(this); }
    ~TOpenDialog() override { SetBackupDialogViews(nullptr); }
    QStringList Files;
    std::vector<TOpenFileRequest> Asked;
    // An empty Files list answers false, the same as a dialog the user cancelled. The request is
    // recorded first, so the title and filter can be checked in either case.
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) override
    {
        Asked.push_back(ARequest);
        AFileNames = Files;
        return !Files.isEmpty();
    }
};

// A task file as text; sections as given.
void WriteTask(const QString &AFile, const QString &AText)
{
    // The text goes to disk exactly as given, so a test can write keys with bad values, or leave
    // keys out, which a task window might not do.
    test::PutFile(AFile, AText.toUtf8());
}

// Shared set-up for the tests: one main form with its tool pages, a temporary task folder and
// recorders for messages and window calls. Saved, SavedAll, RunResult and Messages.Answer are the
// inputs a test sets before a click; Calls and Messages.Texts are what it checks afterwards.
class ToolPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"tools"_s);
        // The old folder has to be kept before the next line replaces it, since TaskFolder is
        // shared by the whole program and TearDown puts it back. The new value ends in a slash, as
        // CmdTaskDir does further down.
        SavedTaskFolder = TaskFolder;
        TaskFolder = Dir + u"/"_s;
        SetBuMainForm(&Main);
        // The task windows are not shown here: each call is recorded.
        for (TToolSubPage &page : Pages().Pages) {
            // Stands in for the window opened by New. The argument is the current backup task, and
            // the returned path is the file the window saved; an empty path means that nothing was
            // saved and the list must stay as it is.
            page.Calls.NewTask = [this](const QString &ABu) {
                Calls << u"new:"_s + ABu;
                return Saved;
            };
            page.Calls.EditTask = [this](const QString &AFile) {
                Calls << u"edit:"_s + AFile;
                return Saved;
            };
            // Lists the files saved while the window was open. It is empty unless a test fills it,
            // and the pages then go by the single path that NewTask or EditTask returned.
            page.Calls.SavedTasks = [this] { return SavedAll; };
            page.Calls.RunTask = [this](const QString &AFile) {
                Calls << u"run:"_s + AFile;
                return RunResult;
            };
        }
    }
    // Runs before the fixture's members are destroyed, so the global main form pointer is cleared
    // while Main still exists.
    void TearDown() override
    {
        SetBuMainForm(nullptr);
        TaskFolder = SavedTaskFolder;
    }

    // Main owns the pages that the tests work on, so a change made here is also seen through
    // Main.CurrentRest, Main.CurrentVerify and Main.CurrentClean.
    TToolPages &Pages() { return *Main.ToolPages; }
    // Task files of AExt that exist, named ANames, listed in that order.
    void List(TToolKind AKind, const QStringList &ANames, bool ACreate = true)
    {
        // Writes straight into the stored list, past the box and the tray history. Those two
        // follow at the next ShowPage, which is why the tests call it after List.
        TTaskList &list = Pages().TaskList(AKind);
        list.clear();
        for (const QString &name : ANames) {
            // Names go in without folder or extension, while a task added by the pages is listed
            // as "New.rsj". Both forms name the same file, and several tests depend on the pages
            // treating them as equal.
            list.append({name, false});
            if (ACreate)
                WriteTask(Dir + u"/"_s + name + u"."_s + TToolPages::Extension(AKind), u"[Restore]\n"_s);
        }
    }
    // Reads the stored list, not the box. Tests that need both to agree compare the box's Items as
    // well.
    QStringList Names(TToolKind AKind)
    {
        QStringList names;
        for (const TTaskListEntry &e : Pages().TaskList(AKind))
            names << e.Name;
        return names;
    }
    // Builds the full path in the same way as List does, so the result can be compared directly
    // with the current task or with a recorded call. With AName "B" and the restore kind it gives
    // Dir + "/B.rsj".
    QString Path(const QString &AName, TToolKind AKind)
    {
        return Dir + u"/"_s + AName + u"."_s + TToolPages::Extension(AKind);
    }

    QString Dir, SavedTaskFolder;
    // Reading a settings file changes the program-wide settings: put back.
    struct TSavedGlobals {
        // The initialisers copy the globals when the fixture is built, and the destructor writes
        // them back. The member stands before Main, so the copy is taken before Main is
        // constructed and put back after Main is destroyed; moving it below Main would change
        // both.
        TVlSettings Settings = VlSettings;
        QString Ini = IniFileName, Log = ProgramLogName;
        int Errors = ErrorCount;
        ~TSavedGlobals()
        {
            VlSettings = Settings;
            IniFileName = Ini;
            ProgramLogName = Log;
            ErrorCount = Errors;
        }
    } SavedGlobals;
    // Main holds on to this form by reference, so it has to be declared first: members are built
    // in this order and destroyed in reverse.
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    test::TMessageRecorder Messages;
    QStringList Calls;
    QString Saved;
    QStringList SavedAll; // every file the window saved
    // What the recorded RunTask reports back to the page. The page acts on it after the run, for
    // example by suspending on brStandby.
    TBuResult RunResult = TBuResult::brOK;
};

// ---- Summaries ----

TEST_F(ToolPagesTest, PeriodTextByModeAndCount)
{
    const TDateTime date = EncodeDate(2024, 3, 5);
    const QString d = RegionalDateText(date);
    struct Case {
        // Modes 1 and 2 use the date and ignore Count. Modes 3 to 10 go in pairs of days, weeks,
        // months and years, odd for "older than" and even for "not older than": mode 8 is the
        // second of the month pair, so a count of 1 gives "not older than 1 month", in the
        // singular.
        int Mode, Count;
        bool Restore;
        QString Text;
    } cases[] = {
        {1, 0, true, u"All files older than "_s + d},
        {2, 0, false, u"All files since "_s + d},
        {3, 1, true, u"All files older than 1 day"_s},
        {4, 5, false, u"All files not older than 5 days"_s},
        {5, 2, true, u"All files older than 2 weeks"_s},
        {8, 1, true, u"All files not older than 1 month"_s},
        {9, 3, false, u"All files older than 3 years"_s},
        {10, 1, true, u"All files not older than 1 year"_s},
        {11, 0, true, u"All files from "_s + d},
        // The date choice is the restore task's alone.
        {11, 0, false, u"All files "_s},
        {0, 4, true, u"All files "_s},
    };
    // The failure text names Restore next to the mode, because mode 11 appears twice and differs
    // just in that flag.
    for (const Case &c : cases)
        EXPECT_EQ(ToolPeriodText(c.Mode, c.Count, date, c.Restore), c.Text) << c.Mode << " " << c.Restore;
}

TEST_F(ToolPagesTest, RestoreSummaryFromTheTaskFile)
{
    // Today is passed in as a fixed date so that the fallback can be worked out: a Date that does
    // not parse becomes the day one year earlier, here 2025-02-28.
    const TDateTime today = EncodeDate(2026, 2, 28);
    const QString yearBefore = RegionalDateText(EncodeDate(2025, 2, 28));
    const QString fixed = RegionalDateText(EncodeDate(2026, 1, 10));
    struct Case {
        QString Keys;
        // Info is built from the period, then a filter line if FilterMode is set, then the
        // overwrite rule. Without an Overwrite key the text says "overwrite no files", while 0
        // means all files and 1 older ones, so an absent key must not be read as 0. Regular=1 adds
        // "(RE)" behind the filter.
        QString From, To, Label, Info;
    } cases[] = {
        // A folder is never read as zip archives, whatever the mode says.
        {u"Source=/b/Daily\nRestoreMode=1\nDestDir=/home/ann\nMode=1\nDate=garbage\n"_s, u"/b/Daily"_s,
         u"/home/ann"_s, u"Restore separated files from:"_s,
         u"All files older than "_s + yearBefore + kCrLf + u"overwrite no files"_s},
        // The form as the restore window stores it.
        {u"Source=/b/a.zip\nRestoreMode=%1\nOrigin=1\nMode=2\nDate="_s.arg(kRestSingleZip) + fixed
             + u"\nOverwrite=1\n"_s,
         u"/b/a.zip"_s,
         u"Orginal source"_s, u"Restore from single zip archive:"_s,
         u"All files since "_s + fixed + kCrLf + u"overwrite older files"_s},
        {u"Source=/b/a.zip\nRestoreMode=%1\nMode=6\nTimeCount=3\nOverwrite=0\nFilterMode=2\nFilter=*.bak\n"
         "Regular=1\n"_s.arg(kRestZipPerDir),
         u"/b/a.zip"_s, u""_s, u"Restore from zip archives per directory:"_s,
         u"All files not older than 3 weeks"_s + kCrLf + u"not matching to \"*.bak\" (RE)"_s + kCrLf
             + u"overwrite all files"_s},
        // A filter mode without a filter matches everything.
        {u"Source=/b\nMode=7\nTimeCount=1\nFilterMode=1\n"_s, u"/b"_s, u""_s, u"Restore separated files from:"_s,
         u"All files older than 1 month"_s + kCrLf + u"matching to \"*\""_s + kCrLf + u"overwrite no files"_s},
    };
    for (const Case &c : cases) {
        // One file is written anew for each case, so nothing may be remembered from the case
        // before. Its name also gives the expected task name: "Daily.rsj" without folder and
        // extension.
        const QString file = Dir + u"/Daily.rsj"_s;
        WriteTask(file, u"[Restore]\n"_s + c.Keys);
        const TToolTaskSummary s = ReadRestoreSummary(file, today);
        EXPECT_TRUE(s.Exists);
        EXPECT_EQ(s.TaskName, u"Daily"_s);
        EXPECT_EQ(s.TaskHint, file);
        EXPECT_EQ(s.From, c.From) << c.Keys.toStdString();
        EXPECT_EQ(s.To, c.To) << c.Keys.toStdString();
        EXPECT_EQ(s.ModeLabel, c.Label) << c.Keys.toStdString();
        EXPECT_EQ(s.Info, c.Info) << c.Keys.toStdString();
    }
}

TEST_F(ToolPagesTest, VerifySummaryHasNoOverwriteAndEndsWithTheFilter)
{
    const QString file = Dir + u"/Check.vfj"_s;
    struct Case {
        QString Keys;
        // The period and a line break, then the filter text. The break stays when there is no
        // filter, so the second case ends in an empty line. That case also has neither Origin nor
        // DestDir and still names the original source, where a restore task with neither leaves To
        // empty.
        QString To, Label, Info;
    } cases[] = {
        // The verify modes as the verify window stores them.
        {u"Source=/b/v.zip\nVerifyMode=%1\nOrigin=0\nDestDir=/data\nMode=4\nTimeCount=1\nFilterMode=1\n"
         "Filter=*.doc\n"_s.arg(kVerifyZipPerDir),
         u"/data"_s, u"Verify zip archives per directory:"_s,
         u"All files not older than 1 day"_s + kCrLf + u"matching to \"*.doc\""_s},
        {u"Source=/b/v.zip\nVerifyMode=%1\nMode=11\n"_s.arg(kVerifySingleZip), u"Orginal source"_s,
         u"Verify single zip archive:"_s,
         u"All files "_s + kCrLf},
    };
    for (const Case &c : cases) {
        WriteTask(file, u"[Verify]\n"_s + c.Keys);
        // Mode 11 shows no date here, although the same number gives "All files from" a date in a
        // restore task.
        const TToolTaskSummary s = ReadVerifySummary(file, EncodeDate(2026, 6, 1));
        EXPECT_EQ(s.To, c.To) << c.Keys.toStdString();
        EXPECT_EQ(s.ModeLabel, c.Label) << c.Keys.toStdString();
        EXPECT_EQ(s.Info, c.Info) << c.Keys.toStdString();
    }
}

TEST_F(ToolPagesTest, CleanupSummaryLines)
{
    const QString file = Dir + u"/Tidy.cuj"_s;
    const QString date = RegionalDateText(EncodeDate(2025, 12, 24));
    struct Case {
        QString Keys;
        // Line one is the subject with its filter, line two the age, then the file types and the
        // synchronisation if they are set. The Mode numbers are not those of restore and verify:
        // here 2 is "older than" in weeks, 6 is "since" a date and 7 adds no age text, which
        // leaves the first case with just its trailing line break.
        QString Info;
    } cases[] = {
        {u"Subject=2\nFilterMode=1\nFilter=*.tmp\nRegular=0\nMode=7\n"_s,
         u"Only security backups matching to \"*.tmp\""_s + kCrLf},
        {u"Subject=1\nMode=2\nTimeCount=3\nTypes=1\nTypeList=*.tmp;*.bak\nSync=2\n"_s,
         u"All root directories"_s + kCrLf + u"older than 3 weeks"_s + kCrLf
             + u"only these file types: \"*.tmp;*.bak\""_s + kCrLf + u"Synchronize with specified directory"_s},
        {u"FilterMode=2\nFilter=x\nRegular=1\nMode=6\nDate="_s + date + u"\nTypes=2\nTypeList=*.log\nSync=1\n"_s,
         u"Only files not matching to \"x\" (RE)"_s + kCrLf + u"since "_s + date + kCrLf
             + u"all except these file types: \"*.log\""_s + kCrLf + u"Synchronize with source directory"_s},
        // The defaults: all files, Mode 2 (weeks) with no count.
        {u""_s, u"All files"_s + kCrLf + u"older than 0 weeks"_s + kCrLf},
    };
    for (const Case &c : cases) {
        WriteTask(file, u"[Cleanup]\nDirectory=/b/old\n"_s + c.Keys);
        const TToolTaskSummary s = ReadCleanupSummary(file);
        EXPECT_EQ(s.From, u"/b/old"_s);
        EXPECT_EQ(s.Info, c.Info) << c.Keys.toStdString();
    }
}

TEST_F(ToolPagesTest, FtpTaskShowsItsServer)
{
    const QString file = Dir + u"/Far.rsj"_s;
    // Source is filled in as well, to show that FtpBackup=1 makes the [Ftp] section win over it.
    // The checks below leave open how host and folder are joined.
    WriteTask(file, u"[Restore]\nSource=/local\nFtpBackup=1\n[Ftp]\nHost=files.example.org\nSubDir=backup\n"_s);
    const QString from = ReadRestoreSummary(file, Today()).From;
    EXPECT_TRUE(from.startsWith(u"ftp://files.example.org"_s)) << from.toStdString();
    EXPECT_TRUE(from.contains(u"backup"_s)) << from.toStdString();
}

// ---- The sub-pages ----

TEST_F(ToolPagesTest, RefreshKeepsTwentyFiveEntriesAndSelectsTheCurrentTask)
{
    QStringList names;
    // Thirty names, T00 to T29, five more than the page keeps. The two-digit padding makes the
    // number in a name equal to its row, so T07 must be found at index 7.
    for (int i = 0; i < 30; ++i)
        names << u"T%1"_s.arg(i, 2, 10, QLatin1Char('0'));
    List(TToolKind::tkVerify, names);
    Main.CurrentVerify = Path(u"T07"_s, TToolKind::tkVerify);
    EXPECT_TRUE(Pages().ShowVerifyPage());
    // The stored list itself is cut to T00 to T24, not just its display; box and tray history are
    // then compared with the same 25 names.
    EXPECT_EQ(Names(TToolKind::tkVerify), names.mid(0, 25));
    EXPECT_EQ(Pages().lbMyVerify.Items(), names.mid(0, 25));
    EXPECT_EQ(Pages().VerifyList.Count(), 25);
    EXPECT_EQ(Pages().VerifyList.Strings(0), u"T00"_s);
    EXPECT_EQ(Pages().lbMyVerify.ItemIndex(), 7);
    EXPECT_EQ(Pages().edVerifyTask.Text(), u"T07"_s);
    EXPECT_EQ(Pages().pcTools.ActivePage(), 1);
    EXPECT_EQ(Pages().Title, u"Verify files"_s);
    EXPECT_EQ(Pages().HelpContext, 4);

    // A current task no longer listed: the first entry.
    Main.CurrentVerify = Path(u"Gone"_s, TToolKind::tkVerify);
    // T00 takes over both as the selected row and as the main form's current task. If just the row
    // moved, Start and Edit could work on a file other than the one shown.
    Pages().ShowVerifyPage();
    EXPECT_EQ(Pages().lbMyVerify.ItemIndex(), 0);
    EXPECT_EQ(Main.CurrentVerify, Path(u"T00"_s, TToolKind::tkVerify));
}

TEST_F(ToolPagesTest, CurrentTasksAndHistoriesComeWithTheSettingsFile)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    List(TToolKind::tkRestore, {u"A"_s, u"B"_s});
    List(TToolKind::tkCleanup, {u"C"_s});
    Main.CurrentRest = Path(u"B"_s, TToolKind::tkRestore);
    Main.CurrentClean = Path(u"C"_s, TToolKind::tkCleanup);
    Main.Settings.FileExisted = false;
    IniFileName = ini;
    ASSERT_TRUE(Main.SaveSettings());
    // The current restore task is stored by its full path, so the next start can find its row in
    // the list again.
    EXPECT_EQ(TMemIniFile(ini).ReadString(u"MyRestore"_s, u"LastFile"_s, QString()), Main.CurrentRest);

    // A second main form plays the next program start. It shares nothing with Main but the
    // settings file and the globals, so what it shows must have come from the file.
    TBackupForm form;
    TBuMainForm next(form, nullptr);
    CmdLineValid = true;
    next.FormCreate({}, 0);
    // The file and the task folder are set after FormCreate and before ReadSettings, so that the
    // reading works on the file saved above and on this test's folder.
    next.IniName = ini;
    next.CmdTaskDir = Dir + u"/"_s;
    next.ReadSettings();
    EXPECT_EQ(next.CurrentRest, Path(u"B"_s, TToolKind::tkRestore));
    EXPECT_TRUE(next.CurrentVerify.isEmpty());
    EXPECT_EQ(next.CurrentClean, Path(u"C"_s, TToolKind::tkCleanup));
    // The tray menus have their entries before any sub-page was shown.
    TToolPages &pages = *next.ToolPages;
    // The count is asserted before an entry is read by index, so a short list ends the test here
    // instead of reading past its end.
    ASSERT_EQ(pages.RestList.Count(), 2);
    EXPECT_EQ(pages.RestList.Strings(1), u"B"_s);
    ASSERT_EQ(pages.CleanList.Count(), 1);
    EXPECT_EQ(pages.CleanList.Strings(0), u"C"_s);
    EXPECT_EQ(pages.VerifyList.Count(), 0);
    EXPECT_EQ(pages.lbMyRestores.Items(), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(pages.lbMyRestores.ItemIndex(), 1);
}

TEST_F(ToolPagesTest, EmptyListOrMissingFileShowsNoTask)
{
    List(TToolKind::tkRestore, {});
    // A current task left over from earlier must be cleared when the list is empty. Otherwise the
    // page would show no task while the main form still held one.
    Main.CurrentRest = u"/somewhere/x.rsj"_s;
    EXPECT_FALSE(Pages().ShowRestorePage());
    EXPECT_TRUE(Main.CurrentRest.isEmpty());
    EXPECT_EQ(Pages().laRestore.Caption(), u"Restore separated files from:"_s);
    EXPECT_FALSE(Pages().Page(TToolKind::tkRestore).bbStart.Enabled());

    WriteTask(Path(u"Here"_s, TToolKind::tkRestore), u"[Restore]\nSource=/b/a.zip\nRestoreMode=2\n"_s);
    // The name alone is enough: the task folder and the extension of the kind are added to it.
    // "Here" is not in the list either, so this shows that the summary depends on the file and not
    // on an entry.
    EXPECT_TRUE(Pages().ShowRestoreTaskInfo(u"Here"_s));
    EXPECT_EQ(Pages().laRestore.Caption(), u"Restore from single zip archive:"_s);
    EXPECT_TRUE(Pages().Page(TToolKind::tkRestore).bbStart.Enabled());
    EXPECT_TRUE(Pages().Page(TToolKind::tkRestore).bbShortcut.Enabled());
    // No task scheduler in this version: the button says so.
    EXPECT_FALSE(Pages().Page(TToolKind::tkRestore).bbSchedule.Enabled());
    EXPECT_FALSE(Pages().Page(TToolKind::tkRestore).bbSchedule.Hint().isEmpty());

    EXPECT_FALSE(Pages().ShowRestoreTaskInfo(u"Missing"_s));
    // Hints are checked along with the texts, because a hint holds the full path of a task and
    // would otherwise go on naming the one shown before.
    for (const TEditState *edit : {&Pages().edRestTask, &Pages().edRestFrom, &Pages().edRestTo})
        EXPECT_TRUE(edit->Text().isEmpty() && edit->Hint().isEmpty());
    EXPECT_TRUE(Pages().laRestInfo.Caption().isEmpty());
    EXPECT_EQ(Pages().laRestore.Caption(), u"Restore separated files from:"_s);
    // Besides the fields, the main form's current task is cleared too, so the commands have no
    // file left to act on.
    EXPECT_TRUE(Main.CurrentRest.isEmpty());
}

TEST_F(ToolPagesTest, ClickOnAMissingEntry)
{
    // A restore entry whose file is gone leaves the list; verify and
    // cleanup entries stay and show nothing.
    for (TToolKind kind : {TToolKind::tkRestore, TToolKind::tkVerify, TToolKind::tkCleanup}) {
        Messages.Texts.clear();
        List(kind, {u"A"_s, u"B"_s, u"C"_s});
        // The file is gone before the page is shown, yet the entry is still there to be clicked:
        // showing the page does not drop it, the selection does.
        QFile::remove(Path(u"B"_s, kind));
        Pages().ShowPage(kind);
        TListBoxState &box = Pages().Page(kind).List;
        ASSERT_TRUE(box.UserSelect(1));
        if (kind == TToolKind::tkRestore) {
            EXPECT_EQ(Names(kind), (QStringList{u"A"_s, u"C"_s}));
            ASSERT_EQ(Messages.Texts.size(), 1);
            EXPECT_TRUE(Messages.Texts[0].contains(Path(u"B"_s, kind)));
        } else {
            EXPECT_EQ(Names(kind), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
            EXPECT_TRUE(Messages.Texts.isEmpty());
            EXPECT_TRUE(Pages().CurrentTask(kind).isEmpty());
            EXPECT_TRUE(Pages().Page(kind).edTask.Text().isEmpty());
        }
        // The row is computed because the lists now differ in length: "C" is at 1 in the restore
        // list, which lost "B", and at 2 in the other two. Selecting it shows that the page
        // recovers after the entry without a file.
        ASSERT_TRUE(box.UserSelect(int(box.Items().size()) - 1));
        EXPECT_EQ(Pages().CurrentTask(kind), Path(u"C"_s, kind));
        EXPECT_EQ(Pages().Page(kind).edTask.Text(), u"C"_s);
    }
}

TEST_F(ToolPagesTest, SortUpDownRemove)
{
    const TToolKind k = TToolKind::tkCleanup;
    TToolSubPage &page = Pages().Page(k);
    // Upper and lower case are mixed on purpose. A sort by character code would put Bravo and
    // Charlie before alpha, while the expected order below ignores case.
    List(k, {u"delta"_s, u"Bravo"_s, u"alpha"_s, u"Charlie"_s});
    Pages().ShowPage(k);
    page.List.SetItemIndex(1);

    // Refused: nothing changes.
    Messages.Answer = mrNo;
    page.bbSort.Click();
    EXPECT_EQ(Names(k), (QStringList{u"delta"_s, u"Bravo"_s, u"alpha"_s, u"Charlie"_s}));
    page.bbRemAll.Click();
    EXPECT_EQ(Names(k).size(), 4);

    Messages.Answer = mrYes;
    page.bbSort.Click();
    EXPECT_EQ(Names(k), (QStringList{u"alpha"_s, u"Bravo"_s, u"Charlie"_s, u"delta"_s}));
    EXPECT_EQ(page.List.ItemIndex(), 1); // Bravo keeps the focus
    EXPECT_EQ(Pages().CleanList.Strings(0), u"alpha"_s);

    // Up swaps the focused entry with the one above and the focus goes along: Bravo moves from row
    // 1 to row 0, so a second click works on Bravo again.
    page.bbUp.Click();
    EXPECT_EQ(Names(k), (QStringList{u"Bravo"_s, u"alpha"_s, u"Charlie"_s, u"delta"_s}));
    EXPECT_EQ(page.List.ItemIndex(), 0);
    page.bbUp.Click(); // at the edge
    EXPECT_EQ(Names(k).first(), u"Bravo"_s);
    page.List.SetItemIndex(3);
    page.bbDown.Click(); // at the edge
    EXPECT_EQ(Names(k).last(), u"delta"_s);
    page.List.SetItemIndex(2);
    page.bbDown.Click();
    EXPECT_EQ(Names(k), (QStringList{u"Bravo"_s, u"alpha"_s, u"delta"_s, u"Charlie"_s}));
    // Charlie went from row 2 to row 3 and is still selected, which makes it the last entry that
    // the Remove below takes.
    EXPECT_EQ(page.List.ItemIndex(), 3);
    EXPECT_EQ(Pages().CleanList.Strings(3), u"Charlie"_s);

    // Removing the last entry: the one before becomes current.
    page.bbRemove.Click();
    EXPECT_EQ(Names(k), (QStringList{u"Bravo"_s, u"alpha"_s, u"delta"_s}));
    EXPECT_EQ(Main.CurrentClean, Path(u"delta"_s, k));
    EXPECT_EQ(page.List.ItemIndex(), 2);
    // In the middle: the next one.
    page.List.SetItemIndex(1);
    page.bbRemove.Click();
    EXPECT_EQ(Main.CurrentClean, Path(u"delta"_s, k));
    EXPECT_TRUE(QFile::exists(Path(u"alpha"_s, k))); // only the entry goes

    page.bbRemAll.Click();
    EXPECT_TRUE(Names(k).isEmpty());
    EXPECT_TRUE(Main.CurrentClean.isEmpty());
    EXPECT_EQ(Pages().CleanList.Count(), 0);
}

// The stored list may change behind the box (a settings file read again):
// the commands work on the entry the box shows, not on its row.
TEST_F(ToolPagesTest, ListCommandsWorkOnTheEntryShown)
{
    const TToolKind k = TToolKind::tkCleanup;
    using TCommand = void (TToolPages::*)(TToolKind);
    struct Case {
        const char *Name;
        // A pointer to the command itself, so that one loop can run the three commands under the
        // same conditions. The names beside it are the expected list after that command.
        TCommand Command;
        QStringList Names;
    } cases[] = {
        {"remove", &TToolPages::RemoveClick, {u"N"_s, u"A"_s, u"C"_s}},
        {"up", &TToolPages::UpClick, {u"N"_s, u"B"_s, u"A"_s, u"C"_s}},
        {"down", &TToolPages::DownClick, {u"N"_s, u"A"_s, u"C"_s, u"B"_s}},
    };
    Messages.Answer = mrYes;
    for (const Case &c : cases) {
        List(k, {u"A"_s, u"B"_s, u"C"_s});
        Pages().ShowPage(k);
        ASSERT_TRUE(Pages().Page(k).List.UserSelect(1));
        WriteTask(Path(u"N"_s, k), u"[Cleanup]\n"_s);
        // From here on the rows disagree: the box shows A, B, C with B selected at row 1, while
        // the stored list is N, A, B, C with B at 2. A command that used the row would act on A;
        // the expected lists show that B is found by its name.
        Pages().TaskList(k).prepend({u"N"_s, false});
        (Pages().*c.Command)(k);
        EXPECT_EQ(Names(k), c.Names) << c.Name;
        EXPECT_EQ(Pages().Page(k).List.Items(), c.Names) << c.Name;
    }

    // A click on a missing restore entry the stored list no longer has.
    const TToolKind r = TToolKind::tkRestore;
    List(r, {u"A"_s, u"B"_s, u"C"_s});
    Pages().ShowPage(r);
    QFile::remove(Path(u"C"_s, r));
    // The stored list now has two entries, but the box still shows C at row 2. Deleting by row
    // would reach past the end, so the click must just report the file and bring the box back to A
    // and B.
    Pages().TaskList(r).removeLast();
    Messages.Texts.clear();
    ASSERT_TRUE(Pages().Page(r).List.UserSelect(2));
    EXPECT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(Names(r), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(Pages().lbMyRestores.Items(), (QStringList{u"A"_s, u"B"_s}));
}

// What changes the stored list elsewhere shows in the sub-page at once.
TEST_F(ToolPagesTest, SavedAndDeletedTasksShowInTheList)
{
    const TToolKind k = TToolKind::tkRestore;
    TToolSubPage &page = Pages().Page(k);
    List(k, {u"A"_s, u"B"_s});
    Pages().ShowPage(k);
    ASSERT_TRUE(page.List.UserSelect(1));

    // A task saved from its window (opened by file or from the tray).
    Saved = Path(u"New"_s, k);
    WriteTask(Saved, u"[Restore]\nSource=/new\n"_s);
    // The result 1 stands for a restore task that was opened and saved. The page is already
    // showing, so the box must follow without another ShowPage.
    EXPECT_EQ(Pages().OpenRestoreTask(Saved), 1);
    EXPECT_EQ(page.List.Items(), (QStringList{u"New.rsj"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(page.List.ItemIndex(), 0);
    EXPECT_EQ(Pages().edRestFrom.Text(), u"/new"_s);
    EXPECT_EQ(Pages().RestList.Strings(0), u"New.rsj"_s);
    // So Remove takes the entry the user sees.
    ASSERT_TRUE(page.List.UserSelect(2));
    Messages.Answer = mrYes;
    page.bbRemove.Click();
    EXPECT_EQ(Names(k), (QStringList{u"New.rsj"_s, u"A"_s}));

    // Task files deleted through the main menu, the current one among them.
    ASSERT_TRUE(page.List.UserSelect(0));
    TMainMenuCommands commands(Main);
    // The deletion comes from the main menu commands and not from the page, and still has to reach
    // the stored list, the box, the tray history and the current task. A, the next entry, takes
    // over.
    EXPECT_EQ(commands.DeleteTasks({Path(u"New"_s, k)}), 1);
    EXPECT_EQ(page.List.Items(), QStringList{u"A"_s});
    EXPECT_EQ(page.List.ItemIndex(), 0);
    EXPECT_EQ(Main.CurrentRest, Path(u"A"_s, k));
    EXPECT_EQ(Pages().edRestTask.Text(), u"A"_s);
    ASSERT_EQ(Pages().RestList.Count(), 1);
    EXPECT_EQ(Pages().RestList.Strings(0), u"A"_s);
}

// A verify task the verify window loaded or saved (also when the backup
// editor opened it) joins "My verify tasks" once, first and current.
TEST_F(ToolPagesTest, VerifyTasksOfTheVerifyWindowAreListed)
{
    const TToolKind k = TToolKind::tkVerify;
    TToolSubPage &page = Pages().Page(k);
    List(k, {u"A"_s, u"B"_s});
    Pages().ShowPage(k);
    const QString saved = Path(u"Weekly"_s, k);
    WriteTask(saved, u"[Verify]\nSource=/bak\n"_s);
    // Goes through the interface instead of the concrete class, as callers that do not know
    // TBuMainForm would.
    IBuMainForm &main = Main;
    main.AddVerifyTask(saved);
    // The second call with the same file must not add a second entry; the expected list below has
    // Weekly.vfj once.
    main.AddVerifyTask(saved);
    EXPECT_EQ(Names(k), (QStringList{u"Weekly.vfj"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(Main.CurrentVerify, saved);
    EXPECT_EQ(page.List.ItemIndex(), 0);
    EXPECT_EQ(Pages().edVerifyFrom.Text(), u"/bak"_s);
    EXPECT_EQ(Pages().VerifyList.Strings(0), u"Weekly.vfj"_s);
    // One listed already keeps its place; nothing for an empty name.
    main.AddVerifyTask(Path(u"B"_s, k));
    // An empty name changes neither the list nor the current task, which stays at B from the call
    // before.
    main.AddVerifyTask(QString());
    EXPECT_EQ(Names(k), (QStringList{u"Weekly.vfj"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(Main.CurrentVerify, Path(u"B"_s, k));
}

// "Save" and then "Save as" in one window made two tasks: the list and
// the tray's history hold both, the one the window returned on top.
TEST_F(ToolPagesTest, EveryFileAWindowSavedIsListed)
{
    const TToolKind k = TToolKind::tkCleanup;
    List(k, {u"A"_s});
    Pages().ShowPage(k);
    for (const QString &name : {u"CleanDaily"_s, u"CleanHome"_s})
        WriteTask(Path(name, k), u"[Cleanup]\nDirectory=/b\n"_s);
    // The files are in the order they were saved and Saved is the last of them. Each is put on top
    // in turn, so CleanHome ends up above CleanDaily, which in turn is above A.
    SavedAll = {Path(u"CleanDaily"_s, k), Path(u"CleanHome"_s, k)};
    Saved = SavedAll.last();
    Pages().Page(k).bbNew.Click();
    EXPECT_EQ(Names(k), (QStringList{u"CleanHome.cuj"_s, u"CleanDaily.cuj"_s, u"A"_s}));
    EXPECT_EQ(Main.CurrentClean, Saved);
    ASSERT_EQ(Pages().CleanList.Count(), 3);
    EXPECT_EQ(Pages().CleanList.Strings(1), u"CleanDaily.cuj"_s);

    // Edited again and saved once more under the first name: listed once.
    SavedAll = {Path(u"CleanDaily"_s, k)};
    Saved = SavedAll.last();
    // Edit opens CleanHome, the current task, but the window reports CleanDaily. That file is
    // already listed, so it keeps its second place and is not moved to the top.
    Pages().Page(k).bbEdit.Click();
    EXPECT_EQ(Names(k), (QStringList{u"CleanHome.cuj"_s, u"CleanDaily.cuj"_s, u"A"_s}));
}

TEST_F(ToolPagesTest, NewEditAndOpenMakeTheTaskCurrentAtTheTop)
{
    const TToolKind k = TToolKind::tkRestore;
    TToolSubPage &page = Pages().Page(k);
    List(k, {u"A"_s, u"B"_s});
    Pages().ShowPage(k);
    // New hands the current backup task to the restore window; this value must turn up in the
    // recorded call.
    Main.CurrentTask = u"/b/Daily.buj"_s;

    Saved = Path(u"New"_s, k);
    WriteTask(Saved, u"[Restore]\nSource=/x\n"_s);
    page.bbNew.Click();
    EXPECT_EQ(Calls.takeFirst(), u"new:/b/Daily.buj"_s);
    // A saved task is listed by its file name relative to the task folder.
    EXPECT_EQ(Names(k), (QStringList{u"New.rsj"_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(page.List.ItemIndex(), 0);
    EXPECT_EQ(Pages().edRestFrom.Text(), u"/x"_s);

    // Nothing saved: the list stays.
    Saved.clear();
    page.List.SetItemIndex(2);
    // A double click does the same as Edit. The entry is listed as plain "B", yet the window gets
    // the full path with its extension.
    Pages().ListDblClick(k);
    EXPECT_EQ(Calls.takeLast(), u"edit:"_s + Path(u"B"_s, k));
    EXPECT_EQ(Names(k), (QStringList{u"New.rsj"_s, u"A"_s, u"B"_s}));

    // Several files: at the top in the dialog's order, the first current;
    // "B" listed without its extension is the same task and moves.
    TOpenDialog dialog;
    const QString outside = test::MakeTempDir(u"elsewhere"_s) + u"/Far.rsj"_s;
    WriteTask(outside, u"[Restore]\n"_s);
    // One file outside the task folder and one inside that is already listed. The first is listed
    // by its full path, since a relative name would not find it again; the second replaces the
    // plain "B" further down, so the list has four entries and not five.
    dialog.Files = {outside, Path(u"B"_s, k)};
    page.bbOpen.Click();
    ASSERT_EQ(dialog.Asked.size(), 1u);
    EXPECT_EQ(dialog.Asked[0].Title, u"Load restore task"_s);
    EXPECT_TRUE(dialog.Asked[0].Filter.startsWith(u"Restore tasks|*.rsj"_s));
    EXPECT_EQ(Names(k), (QStringList{outside, u"B.rsj"_s, u"New.rsj"_s, u"A"_s}));
    EXPECT_EQ(Main.CurrentRest, outside);
    EXPECT_EQ(page.List.ItemIndex(), 0);

    // One file goes where the focus is; one already listed stays put.
    page.List.SetItemIndex(2);
    dialog.Files = {Path(u"C"_s, k)};
    WriteTask(dialog.Files[0], u"[Restore]\n"_s);
    page.bbOpen.Click();
    // The focus was on row 2, New.rsj, so C.rsj is put there and New.rsj moves to row 3. A is at
    // row 4 by now, and opening it again just selects it.
    EXPECT_EQ(Names(k), (QStringList{outside, u"B.rsj"_s, u"C.rsj"_s, u"New.rsj"_s, u"A"_s}));
    dialog.Files = {Path(u"A"_s, k)};
    page.bbOpen.Click();
    EXPECT_EQ(Names(k), (QStringList{outside, u"B.rsj"_s, u"C.rsj"_s, u"New.rsj"_s, u"A"_s}));
    EXPECT_EQ(page.List.ItemIndex(), 4);
}

TEST_F(ToolPagesTest, OpenTaskByKind)
{
    struct Case {
        QString Name;
        // The result is the kind's position plus one: 1 restore, 2 verify, 3 cleanup. 4 means a
        // tool task that was not opened or not saved, and 0 a file that is not a tool task, such
        // as a .buj file.
        int Result;
    } cases[] = {{u"R.rsj"_s, 1}, {u"V.vfj"_s, 2}, {u"C.cuj"_s, 3}};
    for (const Case &c : cases) {
        const QString file = Dir + u"/"_s + c.Name;
        WriteTask(file, u"[x]\n"_s);
        Saved = file;
        EXPECT_EQ(Pages().OpenToolTask(file), c.Result) << c.Name.toStdString();
        const TToolKind k = TToolKind(c.Result - 1);
        EXPECT_EQ(Pages().CurrentTask(k), file);
        EXPECT_EQ(Names(k).value(0), TaskListName(file));
        // Nothing saved.
        Saved.clear();
        // The same file as before, but with no path returned from the window. That gives 4, so a
        // caller cannot take a closed window for a saved task.
        EXPECT_EQ(Pages().OpenToolTask(file), 4);
    }
    EXPECT_EQ(Pages().OpenToolTask(Dir + u"/B.buj"_s), 0);
    Messages.Texts.clear();
    EXPECT_EQ(Pages().OpenRestoreTask(Dir + u"/Missing.rsj"_s), 4);
    EXPECT_EQ(Messages.Texts, QStringList{u"File\r\n\""_s + Dir + u"/Missing.rsj\"\r\nnot found!"_s});

    // A file the window cannot load is reported and opens nothing.
    Messages.Texts.clear();
    // Replaces the recorder for the cleanup page, to act as a window that fails while loading. The
    // exception must end as one message and the result 4, and not leave OpenToolTask.
    Pages().Page(TToolKind::tkCleanup).Calls.EditTask = [](const QString &) -> QString {
        throw Exception(u"Error reading cleanup task!"_s);
    };
    EXPECT_EQ(Pages().OpenToolTask(Dir + u"/C.cuj"_s), 4);
    EXPECT_EQ(Messages.Texts, QStringList{u"Error reading cleanup task!"_s});
}

// A restore task file its window refuses to open is said as the page says
// a file it cannot read, and shows as no task: it cannot be started, and
// its entry stays for the user to remove. The next entry shows again.
TEST_F(ToolPagesTest, RestoreTaskTheWindowRefusesCannotBeStarted)
{
    const TToolKind k = TToolKind::tkRestore;
    const QString archive = Dir + u"/set.zip"_s;
    // Here it matters that Source is a file: RestoreMode=0 means separated files, which are
    // restored from a folder. The two cases before are the reverse, a folder with a mode for zip
    // archives.
    test::PutFile(archive, "PK");
    const struct {
        // The summary reader is more lenient than the page: for an unreadable Date it falls back
        // to a year ago, while the page refuses the task in the last case here.
        QString Keys;
        QString Said; // in the box
    } cases[] = {
        // As the window saved a cancelled archive choice with a typed folder.
        {u"Source="_s + Dir + u"\nRestoreMode=1\nDestDir=/d\n"_s, u"RestoreMode=1"_s},
        {u"Source="_s + Dir + u"\nRestoreMode=2\nDestDir=/d\n"_s, u"RestoreMode=2"_s},
        {u"Source="_s + archive + u"\nRestoreMode=0\nDestDir=/d\n"_s, u"RestoreMode=0"_s},
        // A date that selects what is restored and does not read.
        {u"Source="_s + Dir + u"\nMode=1\nDate=garbage\n"_s, u"garbage"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Keys.toStdString());
        List(k, {u"Refused"_s, u"Good"_s});
        const QString refused = Path(u"Refused"_s, k);
        WriteTask(refused, u"[Restore]\n"_s + c.Keys);
        // Made current before the page is shown, so that the refused task is the one ShowPage
        // selects and its message comes from showing the page, not from a click.
        Main.CurrentRest = refused;
        Messages.Texts.clear();
        Pages().ShowPage(k);
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].contains(c.Said)) << Messages.Texts[0].toStdString();
        EXPECT_TRUE(Main.CurrentRest.isEmpty());
        EXPECT_TRUE(Pages().edRestTask.Text().isEmpty());
        for (const TButtonState *button : {&Pages().Page(k).bbStart, &Pages().Page(k).bbShortcut})
            EXPECT_FALSE(button->Enabled());
        Calls.clear();
        // Clicks although the button is disabled, to show that no run starts by this way either.
        Pages().Page(k).bbStart.Click();
        EXPECT_TRUE(Calls.isEmpty());
        EXPECT_EQ(Names(k), (QStringList{u"Refused"_s, u"Good"_s}));

        Messages.Texts.clear();
        ASSERT_TRUE(Pages().lbMyRestores.UserSelect(1));
        EXPECT_TRUE(Messages.Texts.isEmpty());
        EXPECT_EQ(Main.CurrentRest, Path(u"Good"_s, k));
        EXPECT_TRUE(Pages().Page(k).bbStart.Enabled());
    }
}

// A refused entry is marked in the list with its reason, the reason is said
// once (not again at the next selection of it or when a tool window closed),
// and Edit on it says why instead of opening an empty window.
TEST_F(ToolPagesTest, RefusedRestoreTaskIsMarkedSaidOnceAndEditSaysWhy)
{
    const TToolKind k = TToolKind::tkRestore;
    List(k, {u"Good"_s, u"Refused"_s});
    const QString refused = Path(u"Refused"_s, k);
    WriteTask(refused, u"[Restore]\nSource="_s + Dir + u"\nMode=1\nDate=garbage\n"_s);
    Main.CurrentRest = refused;
    Pages().ShowPage(k);
    ASSERT_EQ(Messages.Texts.size(), 1);
    const QString reason = Messages.Texts[0];
    // Fetches the notes anew at each use, because selecting and refreshing may change them; a copy
    // taken once would go on showing the first state.
    const auto notes = [&] { return Pages().Page(k).ListNotes; };
    // There is one note for each entry, at the same index: empty for a task that can be used, with
    // the reason for a refused one.
    ASSERT_EQ(notes().size(), 2);
    EXPECT_TRUE(notes()[0].isEmpty());
    EXPECT_TRUE(notes()[1].contains(reason)) << notes()[1].toStdString();

    // Selected again, and after a tool window closed (the page refreshed).
    Messages.Texts.clear();
    // Leaves the entry and comes back, then refreshes and selects it once more. None of these
    // steps may repeat the message, yet Start must stay disabled, so the page has to remember the
    // reason and not just that it was said.
    ASSERT_TRUE(Pages().lbMyRestores.UserSelect(0));
    ASSERT_TRUE(Pages().lbMyRestores.UserSelect(1));
    Pages().RefreshPage(k);
    ASSERT_TRUE(Pages().lbMyRestores.UserSelect(1));
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    EXPECT_FALSE(Pages().Page(k).bbStart.Enabled());

    // Edit names the file and the reason, and opens no window.
    Calls.clear();
    Pages().Page(k).bbEdit.Click();
    EXPECT_TRUE(Calls.isEmpty()) << Calls.join(u'|').toStdString();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].contains(refused)) << Messages.Texts[0].toStdString();
    EXPECT_TRUE(Messages.Texts[0].contains(reason)) << Messages.Texts[0].toStdString();

    // Mended, it is a task like any other: unmarked, and Edit opens it.
    WriteTask(refused, u"[Restore]\nSource="_s + Dir + u"\n"_s);
    Messages.Texts.clear();
    ASSERT_TRUE(Pages().lbMyRestores.UserSelect(0));
    ASSERT_TRUE(Pages().lbMyRestores.UserSelect(1));
    EXPECT_TRUE(Messages.Texts.isEmpty());
    EXPECT_TRUE(notes().isEmpty() || notes()[1].isEmpty());
    Pages().Page(k).bbEdit.Click();
    EXPECT_EQ(Calls, QStringList{u"edit:"_s + refused});
}

// A saved task file cut short is refused by the reader every run uses:
// its entry is marked with that reason and it cannot be started, for each
// kind.
TEST_F(ToolPagesTest, CutTaskFileIsMarkedAndCannotBeStarted)
{
    for (const TToolKind k : {TToolKind::tkRestore, TToolKind::tkVerify, TToolKind::tkCleanup}) {
        SCOPED_TRACE(int(k));
        List(k, {u"Cut"_s});
        const QString path = Path(u"Cut"_s, k);
        {
            // Saved by the program's own ini class and not by WriteTask, so the bytes cut below
            // are those of a real save. The inner block ends the object before the file is read
            // back.
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
            const QString section = k == TToolKind::tkRestore ? u"Restore"_s
                                    : k == TToolKind::tkVerify ? u"Verify"_s
                                                               : u"Cleanup"_s;
            ini.WriteString(section, k == TToolKind::tkCleanup ? u"Directory"_s : u"Source"_s, Dir);
            ini.Save();
        }
        const QByteArray whole = test::ReadBytes(path);
        // Drops the last four bytes. What remains is still readable text, so the refusal comes
        // from the check for a complete file.
        test::WriteBytes(path, whole.chopped(4));
        Messages.Texts.clear();
        Pages().ShowPage(k);
        const QStringList notes = Pages().Page(k).ListNotes;
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes[0].contains(u"looks cut short"_s)) << notes[0].toStdString();
        EXPECT_FALSE(Pages().Page(k).bbStart.Enabled());

        test::WriteBytes(path, whole);
        // The full content is back, and a refresh alone must notice it: the mark goes and Start is
        // enabled without a new selection.
        Pages().RefreshPage(k);
        EXPECT_TRUE(Pages().Page(k).ListNotes.isEmpty() || Pages().Page(k).ListNotes[0].isEmpty());
        EXPECT_TRUE(Pages().Page(k).bbStart.Enabled());
    }
}

TEST_F(ToolPagesTest, StartRunsTheCurrentTask)
{
    for (TToolKind k : {TToolKind::tkRestore, TToolKind::tkVerify, TToolKind::tkCleanup}) {
        List(k, {u"Job"_s});
        Pages().ShowPage(k);
        Calls.clear();
        Messages.Texts.clear();
        // Set to No for all three kinds. Restore and cleanup still run on the first click, which
        // shows that they do not ask, while verify needs the second click with Yes. Exactly one
        // run is expected in each case.
        Messages.Answer = mrNo;
        Pages().Page(k).bbStart.Click();
        if (k == TToolKind::tkVerify) {
            // Asked first; No runs nothing.
            EXPECT_EQ(Messages.Texts, QStringList{u"Start verify task \"Job.vfj\"?"_s});
            EXPECT_TRUE(Calls.isEmpty());
            Messages.Answer = mrYes;
            Pages().Page(k).bbStart.Click();
        }
        EXPECT_EQ(Calls, QStringList{u"run:"_s + Path(u"Job"_s, k)});
    }
}

TEST_F(ToolPagesTest, StartPassesTheAfterRunAction)
{
    const QString dryRun = Dir + u"/power"_s;
    // With this variable set, the action after a run is written to the named file, where the test
    // can read it instead of having the machine suspended.
    test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", dryRun}};
    List(TToolKind::tkCleanup, {u"Job"_s});
    Pages().ShowCleanupPage();
    RunResult = TBuResult::brError;
    Pages().Page(TToolKind::tkCleanup).bbStart.Click();
    // A failed run must not lead to an action, so the file does not exist yet. The same click with
    // brStandby then creates it.
    EXPECT_FALSE(QFile::exists(dryRun));
    RunResult = TBuResult::brStandby;
    Pages().Page(TToolKind::tkCleanup).bbStart.Click();
    EXPECT_TRUE(test::ReadBytes(dryRun).contains("Suspend")) << test::ReadBytes(dryRun).toStdString();
}

TEST_F(ToolPagesTest, TrayHistoryEntries)
{
    const TToolKind k = TToolKind::tkVerify;
    List(k, {u"One"_s, u"Two"_s});
    Pages().ShowPage(k);
    TMenuItemState menu(u"Verify"_s);
    menu.Add(u"Open dialog ..."_s);
    // Connecting the menu fills it from the history at once: "Open dialog ..." at 0, a line at 1,
    // then One at 2 and Two at 3.
    Pages().VerifyList.SetMenu(&menu);
    ASSERT_EQ(menu.Count(), 4); // the item, a line, the two entries
    EXPECT_TRUE(menu.Items(3).Caption().endsWith(u"Two"_s));

    Saved = Path(u"Two"_s, k);
    // A tray entry opens the edit window for its task and does not run it. The saved task becomes
    // current in the page as well.
    menu.Items(3).Click();
    EXPECT_EQ(Calls.takeLast(), u"edit:"_s + Path(u"Two"_s, k));
    EXPECT_EQ(Main.CurrentVerify, Path(u"Two"_s, k));

    // A missing file that is the current task: its summary goes with it.
    ASSERT_TRUE(Pages().lbMyVerify.UserSelect(0));
    ASSERT_EQ(Pages().edVerifyTask.Text(), u"One"_s);
    QFile::remove(Path(u"One"_s, k));
    // Item 2 is One, whose file was just deleted. The entry must go from the stored list, the box,
    // the history and the connected menu, and Two must become current, since the page was showing
    // One.
    menu.Items(2).Click();
    EXPECT_TRUE(Calls.isEmpty());
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].contains(Path(u"One"_s, k)));
    EXPECT_EQ(Names(k), QStringList{u"Two"_s});
    EXPECT_EQ(Pages().lbMyVerify.Items(), QStringList{u"Two"_s});
    EXPECT_EQ(Main.CurrentVerify, Path(u"Two"_s, k));
    EXPECT_EQ(Pages().edVerifyTask.Text(), u"Two"_s);
    ASSERT_EQ(Pages().VerifyList.Count(), 1);
    EXPECT_EQ(Pages().VerifyList.Strings(0), u"Two"_s);
    ASSERT_EQ(menu.Count(), 3);
    // The menu is a local variable while the history belongs to Main, which lives on after the
    // test body, so it has to be disconnected before the menu is destroyed.
    Pages().VerifyList.SetMenu(nullptr);
}

TEST_F(ToolPagesTest, ShowLogOfTheShownTask)
{
    const TToolKind k = TToolKind::tkCleanup;
    QStringList shown;
    Pages().OnShowLog = [&shown](const QString &ALog) { shown << ALog; };
    List(k, {u"Job"_s});
    // Replaces the file List made with one that names a log. The check below compares just the end
    // of the path, as the log's folder is chosen by the program.
    WriteTask(Path(u"Job"_s, k), u"[Cleanup]\nLogName=tidy.log\n"_s);
    Pages().ShowPage(k);
    Pages().bbShowLog.Click();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(u"/tidy.log"_s)) << shown[0].toStdString();

    // The task file became unreadable since it was shown: said, nothing
    // shown.
    shown.clear();
    Messages.Texts.clear();
    test::ChownTree(Dir);
    // File modes do not stop root from reading, so mode 0 has an effect on the click just because
    // it is made inside RunUnprivileged below.
    ASSERT_EQ(::chmod(Path(u"Job"_s, k).toUtf8().constData(), 0), 0);
    test::RunUnprivileged([&] {
        EXPECT_NO_THROW(Pages().bbShowLog.Click());
        EXPECT_TRUE(shown.isEmpty());
        // An ASSERT in a lambda leaves the lambda and not the test, which is enough here because
        // the next check reads the first message.
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].contains(Path(u"Job"_s, k))) << Messages.Texts[0].toStdString();
    });
}

// An account without a desktop folder yet gets the one its user folder
// settings name, with the shortcut in it.
TEST_F(ToolPagesTest, DesktopShortcutMakesAMissingDesktopFolder)
{
    const QString desktop = Dir + u"/home/Arbeitsfläche"_s;
    const QString config = Dir + u"/config"_s;
    test::TScopedEnv env{{"XDG_CONFIG_HOME", config}};
    ASSERT_TRUE(QDir().mkpath(config));
    // The standard file for user folders, found through XDG_CONFIG_HOME. The folder it names has a
    // letter outside ASCII and its parent does not exist either, so the path must be read as UTF-8
    // and created in full.
    test::WriteBytes(config + u"/user-dirs.dirs"_s, "XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n");
    const TToolKind k = TToolKind::tkVerify;
    List(k, {u"Weekly"_s});
    Pages().ShowPage(k);
    Messages.Answer = mrYes;
    Pages().Page(k).bbShortcut.Click();
    ASSERT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'\n').toStdString();
    // Just one message is expected, the question itself; a failure to make the folder or the link
    // would add a second.
    EXPECT_EQ(Messages.Texts[0], u"Verify task\r\nCreate desktop shortcut for \"Weekly\"?"_s);
    EXPECT_TRUE(QFile::exists(desktop + u"/Vl-Ver-Weekly.desktop"_s))
        << QDir(desktop).entryList(QDir::Files).join(u',').toStdString();
}

TEST_F(ToolPagesTest, DesktopShortcut)
{
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.isEmpty());
    QDir().mkpath(desktop);
    const TToolKind k = TToolKind::tkRestore;
    List(k, {u"Daily"_s});
    Pages().ShowPage(k);
    const QString link = desktop + u"/Vl-Rest-Daily.desktop"_s;
    // Removes a link that may be left from an earlier run, because an existing one would bring up
    // the question about replacing it instead of the one about creating it.
    QFile::remove(link);
    EXPECT_EQ(TToolPages::ShortcutFile(k, Main.CurrentRest), link);

    Messages.Answer = mrNo;
    Pages().Page(k).bbShortcut.Click();
    EXPECT_EQ(Messages.Texts.takeLast(), u"Restore task\r\nCreate desktop shortcut for \"Daily\"?"_s);
    EXPECT_FALSE(QFile::exists(link));

    Messages.Answer = mrYes;
    Pages().Page(k).bbShortcut.Click();
    QString target, args, workDir, desc;
    QString icon;
    // Starts as true so that the false checked below must come from reading the link.
    bool runAs = true;
    ASSERT_EQ(ReadShellLinkEx(link, target, args, workDir, desc, runAs, &icon), S_OK);
    // The icon by its name in the icon theme.
    EXPECT_EQ(icon, u"velkor"_s);
    EXPECT_EQ(target, ProgramPath + ProgramName);
    // The arguments are split before comparing, so a task path with blanks or quotes still counts
    // as one argument. The task file comes first, then the two switches.
    EXPECT_EQ(SplitLinkArguments(args), (QStringList{Path(u"Daily"_s, k), u"/r"_s, u"/h"_s}));
    EXPECT_EQ(desc, u"Restore: Daily"_s);
    EXPECT_FALSE(runAs);

    Messages.Answer = mrNo;
    // The link exists now, so the same button asks whether to replace it and names the link
    // instead of the task.
    Pages().Page(k).bbShortcut.Click();
    EXPECT_EQ(Messages.Texts.takeLast(), u"Restore task\r\nReplace existing desktop shortcut \"Vl-Rest-Daily\"?"_s);
}

} // namespace
} // namespace vl
