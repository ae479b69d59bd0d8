/*
 * Drives the backup page through its control states, without any window, on a real main form and
 * real task files in a temporary folder. A test writes task files, sets the list, selects rows and
 * clicks; it then compares the rows shown, the list kept in the settings, the current task and the
 * files on disk. Questions to the user go through callbacks that answer from the test and record
 * what was asked. Started runs use a small script in place of the program, which writes down its
 * arguments. Results from other threads reach the page when messages are processed, so those tests
 * wait first and then process messages.
 */
#include "app/BackupPage.h"

#include "app/MainForm.h"
#include "app/RunDispatch.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/DesktopIconDialog.h"
#include "backup/model/FtpSettings.h"
#include "common/OwnerLoop.h"
#include "common/FakeStyles.h"
#include "common/MessageRecorder.h"
#include "common/RecordingViewer.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "platform/Thread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// A choice box's answer, and what it was asked.
struct TChoiceAnswers {
    QList<int> Answers; // none left: cancelled
    QStringList Titles, Captions;
    QList<QStringList> Buttons;
    QList<int> PreSelections;
};

// Holds the forms and the temporary folders for one test. Members are made in the order they are
// declared, and that order matters: Main refers to Form, and Page is a reference to the page that
// Main owns.
class BackupPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        // These settings are global to the program. They are put back in TearDown, so one test's
        // folder, error count or dark mode doesn't reach the next; a global added here must be
        // added there and to the type of Saved, in the same place.
        Saved = {TaskFolder, IniFileName, ProgramLogName, ErrorCount, VlSettings};
        Dir = test::MakeTempDir(u"page"_s);
        Tasks = Dir + u"/tasks"_s;
        QDir().mkpath(Tasks);
        TaskFolder = Tasks + u"/"_s;
        IniFileName = Dir + u"/Velkor.ini"_s;
        Main.IniName = IniFileName;
        SetBuMainForm(&Main);
        // Stands for every choice box of the page. Answers are taken from the front of the list,
        // and -1, the answer when none is left, means cancelled.
        Page.OnSelectChoice = [this](QPoint, const QString &ATitle, const QString &ACaption, TMsgDlgType,
                                     const QStringList &AButtons, const QString &, int APreSelection) {
            Choices.PreSelections << APreSelection;
            Choices.Titles << ATitle;
            Choices.Captions << ACaption;
            Choices.Buttons << AButtons;
            return Choices.Answers.isEmpty() ? -1 : Choices.Answers.takeFirst();
        };
    }
    void TearDown() override
    {
        // Main is a member and goes away after this, so the global pointer to it has to be cleared
        // first.
        SetBuMainForm(nullptr);
        std::tie(TaskFolder, IniFileName, ProgramLogName, ErrorCount, VlSettings) = Saved;
    }

    // A task file below the task folder with AGlobal as its [Global] lines
    // (and AMore after them); its full path.
    QString Task(const QString &AName, const QByteArray &AGlobal, const QByteArray &AMore = {})
    {
        const QString path = Tasks + u'/' + AName + u".buj"_s;
        // An existing file of that name is overwritten, which lets loops reuse one task name for
        // all their cases. AMore starts after a line break, so it can begin with a section of its
        // own.
        test::WriteBytes(path, "[Global]\r\n" + AGlobal + "\r\n" + AMore);
        return path;
    }
    // The list as the settings keep it: comment lines as "#text".
    void SetList(const QStringList &AEntries)
    {
        Main.Settings.BackupList.clear();
        for (const QString &e : AEntries) {
            if (e.startsWith(u'#'))
                Main.Settings.BackupList.append({e.mid(1), true});
            else
                Main.Settings.BackupList.append({e, false});
        }
        // Clears the current task first, so the choice made by the next call depends on the new
        // list and not on a task of the previous case. With a list of one existing task, that task
        // becomes current.
        Main.CurrentTask.clear();
        Page.SelectCurrentBackupTask();
    }
    QStringList Shown() const
    {
        QStringList out;
        // A row whose object is 1 is a comment line. The "#" put before it gives rows the same
        // form as Stored and SetList, so the three can be compared directly.
        for (int i = 0; i < Page.lbMyBackups.Count(); ++i)
            out << (Page.lbMyBackups.Objects(i).toInt() == 1 ? u"#"_s : QString()) + Page.lbMyBackups.Strings(i);
        return out;
    }
    QStringList Stored() const
    {
        QStringList out;
        for (const TTaskListEntry &e : Main.Settings.BackupList)
            out << (e.Comment ? u"#"_s : QString()) + e.Name;
        return out;
    }
    void Select(const QList<int> &ARows)
    {
        // Sets the selection without the page's click handler. A test that needs the panel to
        // follow must call lbMyBackupsClick itself. The first row of the list gets the focus, or
        // none (-1) if the list is empty.
        for (int i = 0; i < Page.lbMyBackups.Count(); ++i)
            Page.lbMyBackups.SetSelected(i, ARows.contains(i));
        Page.lbMyBackups.SetItemIndex(ARows.isEmpty() ? -1 : ARows.first());
    }
    QList<int> SelectedRows() const { return Page.lbMyBackups.SelectedRows(); }

    std::tuple<QString, QString, QString, int, TVlSettings> Saved;
    QString Dir, Tasks;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    TBackupPage &Page = *Main.BackupPage;
    TChoiceAnswers Choices;
};

// A program standing in for Velkor's child instances: writes its arguments,
// one a line, to "<last argument>.args".
QString FakeProgram(const QString &ADir)
{
    const QString exe = ADir + u"/fake velkor"_s;
    // The loop leaves the last argument in "last", which in these tests is a task file. The
    // arguments go to a ".tmp" file that is then renamed, so a waiting test never sees a
    // half-written list.
    test::WriteBytes(exe, "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' \"$@\" > \"$last.args.tmp\"\n"
                          "mv \"$last.args.tmp\" \"$last.args\"\n");
    ::chmod(QFile::encodeName(exe).constData(), 0755);
    return exe;
}

// The arguments the stand-in wrote for ATask (waiting for it).
QStringList ArgsOf(const QString &ATask)
{
    const QString file = ATask + u".args"_s;
    // Gives up after 10 seconds with an empty list, so a child that never started shows as a
    // failed comparison and not as a hanging test.
    if (!test::OwnerLoopUntil([&] { return QFileInfo::exists(file); }, 10000))
        return {};
    // Splits by line, so an argument with blanks, such as the path of "Seq a", stays in one piece.
    return QString::fromUtf8(test::ReadBytes(file)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// ---- The information panel ----------------------------------------------------------

TEST_F(BackupPageTest, PanelIconsFollowTheTaskFile)
{
    struct Case {
        QByteArray Global, More;
        bool Mode;
        int ModeImage;
        QString ModeHint;
        bool Sec, Mail, User;
    } const cases[] = {
        {"Compress=1\r\nEncrypt=0", {}, true, 1, u"Compress files"_s, false, false, false},
        {"Compress=1\r\nEncrypt=2", {}, true, 2, u"Encrypt and compress files"_s, false, false, false},
        {"Compress=0\r\nEncrypt=1", {}, true, 0, u"Encrypt files"_s, false, false, false},
        {"Compress=0\r\nSyncFiles=1\r\nSendMail=1", {}, false, 0, {}, true, true, false},
        {"BakFiles=1", "[User]\r\nUsername=backup\r\n", false, 0, {}, true, false, true},
    };
    // Compress and Encrypt together choose the mode icon: 1 and 0 give image 1, 1 and 2 give image
    // 2, 0 and 1 give image 0. With neither on, the icon is hidden and its image isn't compared.
    // SyncFiles or BakFiles alone is enough for the imgSec icon.
    for (const Case &c : cases) {
        const QString task = Task(u"Icons"_s, "Destination=" + QFile::encodeName(Dir) + "\r\n" + c.Global, c.More);
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Icons"_s)) << c.Global.constData();
        EXPECT_EQ(Main.CurrentTask, task);
        EXPECT_EQ(Page.imgMode.Visible(), c.Mode) << c.Global.constData();
        if (c.Mode) {
            EXPECT_EQ(Page.imgMode.Tag(), c.ModeImage) << c.Global.constData();
            EXPECT_EQ(Page.imgMode.Hint(), c.ModeHint);
        }
        EXPECT_EQ(Page.imgSec.Visible(), c.Sec) << c.Global.constData();
        EXPECT_EQ(Page.imgMail.Visible(), c.Mail) << c.Global.constData();
        EXPECT_EQ(Page.imgUser.Visible(), c.User) << c.Global.constData();
        EXPECT_FALSE(Page.imgSched.Visible());
        // No schedule refers to the task, so the tag must be -1, which can't be mistaken for the
        // index of a schedule entry.
        EXPECT_EQ(Page.imgSched.Tag(), -1);
    }
}

TEST_F(BackupPageTest, DestinationShowsFolderZipNameOrFtpUrl)
{
    const QByteArray dest = QFile::encodeName(Dir + u"/Backup"_s);
    // Tag tells how the destination is shown: 0 for a folder, 1 for a zip file, 2 for FTP. The zip
    // name gets its extension if it has none, so "data" becomes "data.zip" and "all.zip" stays.
    // The last case has the zip settings of the second, and FtpBackup=1 overrides its folder.
    struct Case {
        QByteArray Global;
        int Tag;
        QString Text; // empty: the task's FTP URL
        QString NewFolder;
    } const cases[] = {
        {"DestMode=1\r\nDestination=" + dest, 0, Dir + u"/Backup"_s, Dir + u"/Backup"_s},
        {"DestMode=5\r\nZipName=data\r\nDestination=" + dest, 1, Dir + u"/Backup/data.zip"_s, Dir + u"/Backup/"_s},
        {"DestMode=4\r\nZipName=all.zip\r\nDestination=" + dest + "/", 1, Dir + u"/Backup/all.zip"_s,
         Dir + u"/Backup/"_s},
        {"DestMode=5\r\nZipName=data\r\nFtpBackup=1\r\nDestination=" + dest, 2, {}, {}},
    };
    for (const Case &c : cases) {
        // The FTP section is present in every case, so the first three also show that it has no
        // effect without FtpBackup=1.
        const QString task = Task(u"Dest"_s, c.Global, "[Ftp]\r\nHost=ftp.example.org\r\nSubDir=/b\r\n");
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Dest"_s));
        EXPECT_EQ(Page.edBuDest.Tag(), c.Tag) << c.Global.constData();
        EXPECT_EQ(Page.DestTextHint, u"Destination: "_s + Page.edBuDest.Text());
        if (c.Tag == 2) {
            EXPECT_TRUE(Page.edBuDest.Text().contains(u"ftp.example.org"_s)) << Page.edBuDest.Text().toStdString();
            // The expected text is built from the task file's own URL plus the zip name, so the
            // test doesn't fix the URL's exact form.
            EXPECT_EQ(Page.edBuDest.Text(), FtpUrlFromTaskFile(task) + u"/data.zip"_s);
            EXPECT_TRUE(Page.FtpBackup);
            EXPECT_EQ(Page.HintText, u"Backup destination on FTP server"_s);
            EXPECT_EQ(Page.HintCol, kStatusBlue);
        } else {
            EXPECT_EQ(Page.edBuDest.Text(), c.Text);
            EXPECT_FALSE(Page.FtpBackup);
        }
        // The New command offers the shown destination to the new task.
        QString offered;
        bool offeredFtp = false;
        // Takes the place of the dialog for a new task and notes the folder it would start with.
        // For a zip destination this is the folder with its closing slash, without the file name;
        // for FTP it is empty.
        Form.OnCreateNewTask = [&](const QString &ADir, bool AFtp, const TFtpParams &) {
            offered = ADir;
            offeredFtp = AFtp;
            return 2;
        };
        Form.OnShowModal = [] { return 0; };
        Page.bbBuNew.Click();
        EXPECT_EQ(offered, c.NewFolder) << c.Global.constData();
        EXPECT_EQ(offeredFtp, c.Tag == 2);
    }
}

TEST_F(BackupPageTest, StatusLineTellsTheDestinationKind)
{
    // The colours follow the style on the screen, whatever the setting
    // allows: a light window never gets the pale colours.
    test::TScopedStyles styles;
    struct Case {
        QString Dest;
        bool DarkShown;
        bool DarkSetting;
        QString Start;
        uint32_t Color;
    } const cases[] = {
        {Dir, false, false, u"Backup destination on local drive"_s, kStatusGreen},
        {Dir, false, true, u"Backup destination on local drive"_s, kStatusGreen},
        {Dir, true, true, u"Backup destination on local drive"_s, kStatusLightGreen},
        {Dir, true, false, u"Backup destination on local drive"_s, kStatusLightGreen},
        {u":NO-SUCH-VOLUME-LABEL:/x"_s, false, true, u"Backup destination not available"_s, kStatusRed},
        {u":NO-SUCH-VOLUME-LABEL:/x"_s, true, false, u"Backup destination not available"_s, kStatusSalmon},
    };
    for (const Case &c : cases) {
        // The style on the screen and the DarkMode setting are set apart from each other, so a
        // colour taken from the wrong one fails in the rows where they differ.
        styles.Show(c.DarkShown);
        VlSettings.ViewSettings.DarkMode = c.DarkSetting;
        Task(u"Status"_s, "Destination=" + c.Dest.toUtf8());
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Status"_s));
        EXPECT_TRUE(Page.HintText.startsWith(c.Start)) << Page.HintText.toStdString();
        EXPECT_EQ(Page.HintCol, c.Color) << c.Dest.toStdString() << c.DarkShown << c.DarkSetting;
        // A tag of 0 means that no free-space query is running: neither a local folder nor an
        // unknown volume label starts one.
        EXPECT_EQ(Page.pbStatus.Tag(), 0);
    }
}

// A task file the run would refuse (cut short, damaged) is checked as the
// run checks it: the status line says that it cannot be used and why, in
// red, instead of the destination's state and free space.
TEST_F(BackupPageTest, RefusedTaskFileIsMarkedWithItsReason)
{
    const QString path = Tasks + u"/Cut.buj"_s;
    {
        // Written through the INI class and not by Task(), so the bytes that are cut or damaged
        // below come from a file the program itself would write.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
        ini.WriteString(u"Global"_s, u"Destination"_s, u"//nas.invalid/share/backup"_s);
        ini.WriteInteger(u"Global"_s, u"DirCount"_s, 0);
        ini.Save();
    }
    const QByteArray whole = test::ReadBytes(path);
    struct Case {
        const char *Label;
        QByteArray Bytes;
        QString Reason; // empty: usable
    } const cases[] = {
        {"whole", whole, QString()},
        {"cut short", whole.chopped(6), u"looks cut short"_s},
        {"damaged", whole.left(whole.size() / 2) + QByteArray(2, '\0') + whole.mid(whole.size() / 2),
         u"is damaged or incomplete"_s},
        {"whole again", whole, QString()},
    };
    // "cut short" loses its last 6 bytes; "damaged" keeps all bytes and gets two zero bytes in the
    // middle. The whole file comes first and last, so the test also shows that a refusal leaves no
    // trace once the file is good again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        test::WriteBytes(path, c.Bytes);
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Cut"_s));
        if (c.Reason.isEmpty()) {
            EXPECT_EQ(Page.HintText, u"Backup destination on server"_s);
            EXPECT_EQ(Page.pbStatus.Tag(), 1);
            // The status panel's hint carries the refusal, so it must be empty both before one and
            // after it has been repaired.
            EXPECT_TRUE(Page.pbStatus.Hint().isEmpty()) << Page.pbStatus.Hint().toStdString();
            continue;
        }
        EXPECT_TRUE(Page.HintText.startsWith(u"Task file cannot be used: "_s)) << Page.HintText.toStdString();
        EXPECT_TRUE(Page.HintText.contains(c.Reason)) << Page.HintText.toStdString();
        EXPECT_TRUE(Page.HintText.contains(path)) << Page.HintText.toStdString();
        EXPECT_EQ(Page.pbStatus.Hint(), Page.HintText);
        EXPECT_EQ(Page.HintCol, kStatusRed);
        // No free-space query for a task that cannot run.
        EXPECT_EQ(Page.pbStatus.Tag(), 0);
        // The usable file shown just before the first refused one has started a query for its
        // server. The refused file must not only start none but also drop that one.
        EXPECT_FALSE(Page.NetVolThread);
    }
}

TEST_F(BackupPageTest, LogOnUnavailableDestinationIsNotAvailable)
{
    struct Case {
        QByteArray Dest;
        QString HintStart;
    } const cases[] = {
        {":NO-SUCH-VOLUME-LABEL:/x", u"Log not available:\r\n%dest%/logs/run.log"_s},
        {QFile::encodeName(Dir), u"Show log file:\r\n"_s},
    };
    for (const Case &c : cases) {
        Task(u"Logged"_s, "Destination=" + c.Dest + "\r\nLogName=%dest%/logs/run.log\r\nLogFile=2");
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Logged"_s));
        EXPECT_TRUE(Page.bbBuViewLog.Hint().startsWith(c.HintStart)) << Page.bbBuViewLog.Hint().toStdString();
        // The log mode comes from the task file and is known even when the log itself can't be
        // reached.
        EXPECT_EQ(Page.CurrentLogMode, 2);
    }
}

// An entry whose file went away keeps its place; the panel names it and
// says why it shows nothing of it.
TEST_F(BackupPageTest, MissingTaskEmptiesThePanelSaysWhyAndKeepsTheEntry)
{
    // In the stored note, commas part the lines and "#" quotes a line with blanks: first,#second
    // line# is shown as two lines.
    Task(u"Here"_s, "Destination=/tmp\r\nNote=first,#second line#\r\nLastBackup=2026-12-01 10:00");
    SetList({u"Gone"_s, u"Here"_s});
    Select({1});
    Page.lbMyBackupsClick();
    EXPECT_EQ(Page.laBackupName.Caption(), u"Here"_s);
    EXPECT_EQ(Page.meBackupDesc.Text(), u"first\nsecond line"_s);
    EXPECT_EQ(Page.laLastBuTime.Caption(), u"Last backed up: 2026-12-01 10:00"_s);
    // A German window shows the stored time in German.
    InitTimeFormats(QLocale(u"de_DE"_s));
    Page.lbMyBackupsClick();
    EXPECT_EQ(Page.laLastBuTime.Caption(), u"Last backed up: 01.12.2026 10:00"_s);
    // The time formats are global and not among the values TearDown puts back, so the test must
    // reset them itself or later tests would show German times.
    InitTimeFormats(QLocale::c());
    EXPECT_TRUE(Page.bbBuStart.Enabled());

    Select({0});
    Page.lbMyBackupsClick();
    // The panel still names the chosen entry, but there is no current task, so a command can't act
    // on the one shown before.
    EXPECT_TRUE(Main.CurrentTask.isEmpty());
    EXPECT_EQ(Page.laBackupName.Caption(), u"Gone"_s);
    EXPECT_EQ(Page.HintText, u"Task file not found: "_s + Tasks + u"/Gone.buj"_s);
    EXPECT_EQ(Page.pbStatus.Caption(), Page.HintText);
    EXPECT_TRUE(Page.meBackupDesc.Text().isEmpty());
    EXPECT_TRUE(Page.laLastBuTime.Caption().isEmpty());
    EXPECT_EQ(Page.CurrentLogMode, -1);
    for (TButtonState *b : {&Page.bbBuStart, &Page.bbBuViewLog, &Page.bbBuShortcut})
        EXPECT_FALSE(b->Enabled());
    // Start, log and shortcut need the file and are off; Edit stays on for a missing task, and the
    // row stays in the list.
    EXPECT_TRUE(Page.bbBuEdit.Enabled());
    EXPECT_EQ(Shown(), (QStringList{u"Gone"_s, u"Here"_s}));
}

TEST_F(BackupPageTest, ScheduleLinesAreNumberedWithTheirEntries)
{
    const QString task = Task(u"Sched"_s, "Destination=/tmp");
    const QString other = Task(u"Other"_s, "Destination=/tmp");
    auto &entries = Main.Settings.AutoTasks;
    // Fills one slot of the settings' fixed table of schedules; the index is the slot counted from
    // 0.
    const auto set = [&](int AIndex, const QString &APath, TAutoStart AMode) {
        entries[size_t(AIndex)].TaskName = LastPathElement(APath);
        entries[size_t(AIndex)].TaskPath = APath;
        entries[size_t(AIndex)].BuProcess = AMode;
    };
    ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Sched"_s));
    // The list is never blank: without a schedule it shows one line of text and is disabled, with
    // no row selected.
    EXPECT_EQ(Page.lbTimeSched.Items(), QStringList{u"No schedule configured for this task"_s});
    EXPECT_FALSE(Page.lbTimeSched.Enabled());
    EXPECT_EQ(Page.lbTimeSched.ItemIndex(), -1);

    set(2, task, TAutoStart::asLogon);
    set(4, other, TAutoStart::asLogon);
    set(6, task, TAutoStart::asByRequest);
    // Another file: names differ by case on Linux.
    set(8, Tasks + u"/SCHED.buj"_s, TAutoStart::asLogon);
    ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Sched"_s));
    // The number in front counts the lines shown and the one in brackets is the slot plus one:
    // slots 2 and 6 give "1: ... (3)" and "2: ... (7)". Slots 4 and 8 belong to other files and
    // are left out, though slot 8 differs in letter case alone.
    EXPECT_EQ(Page.lbTimeSched.Items(),
              (QStringList{u"1: Always on logon (3)"_s, u"2: By request (7)"_s}));
    EXPECT_TRUE(Page.lbTimeSched.Enabled());
    EXPECT_EQ(Page.lbTimeSched.ItemIndex(), 0);
    // "Edit time schedule" opens the schedules page; without a task store
    // the scheduler button says why it is off.
    EXPECT_TRUE(Page.bbEditSchedule.Enabled());
    EXPECT_TRUE(!Page.bbBuScheduler.Enabled() && Page.bbBuScheduler.Hint().endsWith(u"is not available"_s));
}

TEST_F(BackupPageTest, ButtonsAndMenuItemsFollowTheTaskFile)
{
    // The Edit button and the Edit menu item are compared apart because they differ: for the
    // missing file the button is on and the item off, for the unreadable one it is the reverse.
    struct Case {
        QString Name;
        int File; // 0 readable, 1 missing, 2 existing but unreadable
        bool Shown;
        QString Caption;
        bool Start, Edit, MenuEdit;
    } const cases[] = {
        {u"Fine"_s, 0, true, u"Fine"_s, true, true, true},
        {u"Gone"_s, 1, false, u"Gone"_s, false, true, false},
        // Opens, then fails at the first read: no file system refuses it
        // to root at opening.
        {u"Unreadable"_s, 2, true, u"Error reading backup task!"_s, false, false, true},
    };
    for (const Case &c : cases) {
        const QString path = Tasks + u'/' + c.Name + u".buj"_s;
        if (c.File == 0) {
            Task(c.Name, "Destination=/tmp");
        } else if (c.File == 2) {
            // Reading this file from its start fails because nothing is mapped at address 0 of the
            // process, so the link exists and opens but yields no data.
            ASSERT_TRUE(QFile::link(u"/proc/self/mem"_s, path));
        }
        EXPECT_EQ(Page.ShowBackupTaskInfo(c.Name), c.Shown) << c.Name.toStdString();
        EXPECT_EQ(Page.laBackupName.Caption(), c.Caption);
        // The cast to the base class in the first pair sets the element type of the whole list.
        // Without it, the type would be that of the first button's own class.
        for (auto [state, enabled] : {std::pair{static_cast<TControlState *>(&Page.bbBuStart), c.Start},
                                      {&Page.bbBuShortcut, c.Start}, {&Page.bbBuEdit, c.Edit}})
            EXPECT_EQ(state->Enabled(), enabled) << c.Name.toStdString() << ' ' << state->Caption().toStdString();
        EXPECT_EQ(Page.miStartSelected.Enabled(), c.Start) << c.Name.toStdString();
        EXPECT_EQ(Page.miEditSelected.Enabled(), c.MenuEdit) << c.Name.toStdString();
        EXPECT_EQ(Page.CurrentLogMode, c.File == 0 ? 1 : -1);
    }
    // The menu items run the page's commands.
    QList<int> pages;
    // Stands for the editor's window: it notes the page the editor would open with and returns at
    // once.
    Form.OnShowModal = [&] {
        pages << Form.ShowPageIndex;
        return 0;
    };
    ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Fine"_s));
    Page.miEditSelected.Click();
    EXPECT_EQ(pages, QList<int>{0});
}

TEST_F(BackupPageTest, ServerDestinationStartsTheFreeSpaceQuery)
{
    test::TScopedStyles styles;
    for (bool dark : {false, true}) {
        styles.Show(dark);
        // The setting is the opposite of the style shown, so the expected colour can come from the
        // style alone.
        VlSettings.ViewSettings.DarkMode = !dark;
        // The top-level name "invalid" is reserved and doesn't resolve, so the query is bound to
        // end without a connection, whatever network the test runs in.
        Task(u"Nas"_s, "Destination=//nas.invalid/share/backup");
        ASSERT_TRUE(Page.ShowBackupTaskInfo(u"Nas"_s));
        EXPECT_EQ(Page.HintText, u"Backup destination on server"_s);
        EXPECT_EQ(Page.HintCol, dark ? kStatusLightBlue : kStatusBlue);
        EXPECT_EQ(Page.pbStatus.Tag(), 1);
        // Keeps a handle of its own on the query, so that it can still be asked whether it is done
        // after the page has let go of it.
        auto query = Page.NetVolThread;
        ASSERT_TRUE(query);
        ASSERT_TRUE(test::OwnerLoopUntil([&] { return query->Done(); }, 10000));
        // Done tells that the query has finished its work; its answer reaches the page here. That
        // is why the text and the tag of 1 above are compared before any messages are processed.
        ProcessMessages();
        EXPECT_EQ(Page.HintText, u"Backup destination on server (not connected)"_s);
        EXPECT_EQ(Page.HintCol, dark ? kStatusLightBlue : kStatusBlue);
        EXPECT_EQ(Page.pbStatus.Tag(), 0);
    }
}

// ---- The free-space query -----------------------------------------------------------

TEST_F(BackupPageTest, OnlyTheNewestFreeSpaceQueryReachesTheStatusLine)
{
    // A relative name with no existing folder cannot be measured.
    const QString missing = u"no such folder here/x"_s;
    struct Case {
        QString Older, Newer, Expect;
    } const cases[] = {
        {missing, Dir, u" free of "_s},
        {Dir, missing, u"not connected"_s},
    };
    // The two cases swap the roles of a path that can be measured and one that can't, so an answer
    // of the older query would be recognised in either.
    for (const Case &c : cases) {
        Page.StartFreeSpaceQuery(c.Older);
        auto older = Page.NetVolThread;
        Page.StartFreeSpaceQuery(c.Newer);
        auto newer = Page.NetVolThread;
        ASSERT_NE(older, newer);
        // Waits for both queries, since an older one that finishes late is just the case that
        // could overwrite the newer answer.
        ASSERT_TRUE(test::OwnerLoopUntil([&] { return newer->Done() && older->Done(); }, 10000));
        ProcessMessages();
        EXPECT_TRUE(Page.HintText.startsWith(u"Backup destination on server ("_s)) << Page.HintText.toStdString();
        EXPECT_TRUE(Page.HintText.contains(c.Expect)) << Page.HintText.toStdString();
        EXPECT_EQ(Page.pbStatus.Tag(), 0);
    }
    // A query outdated by a new display writes nothing.
    Page.StartFreeSpaceQuery(Dir);
    auto query = Page.NetVolThread;
    // An empty name empties the panel. The query started before it is then out of date, and its
    // answer must not bring the status text back.
    Page.ShowBackupTaskInfo(QString());
    ASSERT_TRUE(test::OwnerLoopUntil([&] { return query->Done(); }, 10000));
    ProcessMessages();
    EXPECT_TRUE(Page.HintText.isEmpty()) << Page.HintText.toStdString();
}

// ---- List commands ------------------------------------------------------------------

TEST_F(BackupPageTest, SortKeepsCommentLinesInPlace)
{
    test::TMessageRecorder messages;
    messages.Answer = mrYes;
    // A comment line parts the list into blocks that are sorted on their own: c, a becomes a, c
    // before it and z, B becomes B, z after it. The selected "z" moves from row 3 to row 4 and
    // stays selected.
    SetList({u"c"_s, u"a"_s, u"#comment"_s, u"z"_s, u"B"_s});
    Select({3});
    Page.bbBuSort.Click();
    EXPECT_EQ(Shown(), (QStringList{u"a"_s, u"c"_s, u"#comment"_s, u"B"_s, u"z"_s}));
    EXPECT_EQ(Stored(), Shown());
    EXPECT_EQ(SelectedRows(), QList<int>{4}); // "z" again
    EXPECT_EQ(messages.Texts, QStringList{u"Sort tasks alphabetically?"_s});

    messages.Answer = mrNo;
    SetList({u"b"_s, u"a"_s});
    // Answered with No, the click must leave the order as it is.
    Page.bbBuSort.Click();
    EXPECT_EQ(Shown(), (QStringList{u"b"_s, u"a"_s}));
}

TEST_F(BackupPageTest, MovingKeepsBlocksAtTheEdges)
{
    const QStringList five = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};
    struct Case {
        QList<int> Selected;
        bool Up;
        QStringList Order;
        QList<int> SelectedAfter;
        int Focus;
    } const cases[] = {
        {{0, 1}, true, five, {0, 1}, 0},
        {{1, 3}, false, {u"1"_s, u"3"_s, u"2"_s, u"5"_s, u"4"_s}, {2, 4}, 4},
        {{1, 3}, true, {u"2"_s, u"1"_s, u"4"_s, u"3"_s, u"5"_s}, {0, 2}, 0},
        {{3, 4}, false, five, {3, 4}, 4},
        {{0, 2}, true, {u"1"_s, u"3"_s, u"2"_s, u"4"_s, u"5"_s}, {0, 1}, 0},
    };
    // A row at the edge stays, and the rows next to it don't pass it. With rows 0 and 2 moved up,
    // row 0 can't move and row 2 swaps with row 1, giving 1, 3, 2 and the selection 0 and 1. The
    // focus goes to the first selected row when moving up and to the last when moving down.
    for (const Case &c : cases) {
        SetList(five);
        Select(c.Selected);
        (c.Up ? Page.bbBuUp : Page.bbBuDown).Click();
        EXPECT_EQ(Shown(), c.Order) << c.Up << c.Selected.first();
        EXPECT_EQ(SelectedRows(), c.SelectedAfter) << c.Up << c.Selected.first();
        EXPECT_EQ(Page.lbMyBackups.ItemIndex(), c.Focus);
        EXPECT_EQ(Stored(), c.Order);
    }
}

TEST_F(BackupPageTest, RemoveAllOnlyWhenTicked)
{
    const QString task = Task(u"Kept"_s, "Destination=/tmp");
    struct Case {
        int Answer;
        bool Emptied;
    } const cases[] = {{-1, false}, {0, false}, {256, true}};
    // The box has one button and a tick box. Button 0 without the tick isn't enough; the tick adds
    // 256 to the button's number, so 0 + 256 is the one answer here that empties the list.
    for (const Case &c : cases) {
        SetList({u"Kept"_s, u"#note"_s});
        Choices.Answers = {c.Answer};
        Page.bbBuRemAll.Click();
        EXPECT_EQ(Shown().isEmpty(), c.Emptied) << c.Answer;
        EXPECT_EQ(Stored(), Shown());
        // Once the list is empty there must be no current task left, even though the file of the
        // removed one still exists.
        EXPECT_EQ(Main.CurrentTask.isEmpty(), c.Emptied);
    }
    EXPECT_EQ(Choices.Titles.last(), u"My backup tasks"_s);
    EXPECT_EQ(Choices.Buttons.last(), QStringList{u"Yes"_s});
    EXPECT_TRUE(QFileInfo::exists(task)); // the task file stays
}

TEST_F(BackupPageTest, RemoveSelectedShowsTheEntryInTheirPlace)
{
    test::TMessageRecorder messages;
    messages.Answer = mrYes;
    // All four files exist, so the task that becomes current afterwards is decided by its place in
    // the list and not by which file is there.
    for (const char *n : {"a", "b", "c", "d"})
        Task(QString::fromLatin1(n), "Destination=/tmp");
    struct Case {
        QList<int> Selected;
        QStringList After;
        QString Current;
    } const cases[] = {
        {{1, 2}, {u"a"_s, u"d"_s}, u"d"_s},
        {{2, 3}, {u"a"_s, u"b"_s}, u"b"_s},
        {{0, 1, 2, 3}, {}, {}},
    };
    // Removing rows 1 and 2 moves "d" up to row 1, and it becomes current. Removing rows 2 and 3
    // leaves nothing behind them, so the new last entry "b" is taken. With all rows gone there is
    // no current task.
    for (const Case &c : cases) {
        SetList({u"a"_s, u"b"_s, u"c"_s, u"d"_s});
        Select(c.Selected);
        Page.bbBuRemove.Click();
        EXPECT_EQ(Shown(), c.After);
        EXPECT_EQ(Stored(), c.After);
        EXPECT_EQ(Main.CurrentTask, c.Current.isEmpty() ? QString() : Tasks + u'/' + c.Current + u".buj"_s);
    }
}

TEST_F(BackupPageTest, CommentsGoBeforeTheSelectionOrAtTheEnd)
{
    SetList({u"a"_s, u"b"_s});
    QStringList asked;
    // Notes the title with the text offered and then adds to that text, so the result shows both
    // the preset "==> " and the user's words. The title tells a new comment from an edited one.
    Page.OnInputText = [&](QPoint, const QString &ATitle, const QString &, QString &AText) {
        asked << ATitle + u'|' + AText;
        AText += ATitle.startsWith(u"Edit"_s) ? u"edited"_s : u"new"_s;
        return true;
    };
    // With row 1 selected the comment takes row 1 and "b" moves down; with nothing selected the
    // comment goes to the end.
    Select({1});
    Page.bbComment.Click();
    Select({});
    Page.bbComment.Click();
    EXPECT_EQ(Shown(), (QStringList{u"a"_s, u"#==> new"_s, u"b"_s, u"#==> new"_s}));
    Select({1});
    // A double click on a comment line edits its text, while one on a task opens the editor.
    Page.lbMyBackupsDblClick();
    EXPECT_EQ(Stored(), (QStringList{u"a"_s, u"#==> newedited"_s, u"b"_s, u"#==> new"_s}));
    EXPECT_EQ(asked.first(), u"Insert comment line|==> "_s);
    EXPECT_EQ(asked.last(), u"Edit comment|==> new"_s);
}

TEST_F(BackupPageTest, OpenedTasksAreListedInTheDialogsOrder)
{
    const QString a = Task(u"A"_s, "Destination=/tmp"), b = Task(u"B"_s, "Destination=/tmp"),
                  c = Task(u"C"_s, "Destination=/tmp");
    SetList({u"B"_s, u"Z"_s});
    // The dialog returns three files, one of which the list already names. The first of them
    // becomes the current task and the selected row.
    Page.OnOpenFiles = [&](const TOpenFileRequest &ARequest, QStringList &ANames) {
        EXPECT_EQ(ARequest.Title, u"Select backup task"_s);
        ANames = {a, b, c};
        return true;
    };
    Page.bbBuOpen.Click();
    // "B" names B.buj already: it moves, written as it was.
    EXPECT_EQ(Shown(), (QStringList{u"A.buj"_s, u"B"_s, u"C.buj"_s, u"Z"_s}));
    EXPECT_EQ(Main.CurrentTask, a);
    EXPECT_EQ(SelectedRows(), QList<int>{0});
}

TEST_F(BackupPageTest, AddedTaskIsListedOnceByItsListName)
{
    const QString task = Task(u"Once"_s, "Destination=/tmp");
    SetList({u"x"_s});
    // A task that isn't listed yet goes to the top, under its file name with the extension and
    // without the folder.
    Page.AddBackupTask(task);
    EXPECT_EQ(Shown(), (QStringList{u"Once.buj"_s, u"x"_s}));
    // An entry without the extension, in other case, names the same file.
    SetList({u"x"_s, u"ONCE"_s});
    Page.AddBackupTask(task);
    EXPECT_EQ(Shown(), (QStringList{u"x"_s, u"ONCE"_s}));
    SetList({u"x"_s});
    // Adds the same task three times, through the page and through the main form, and then
    // refreshes the list; still a single entry may result.
    Page.AddBackupTask(task);
    Page.AddBackupTask(task);
    Main.AddBackupTask(task);
    Page.SelectCurrentBackupTask();
    EXPECT_EQ(Shown(), (QStringList{u"Once.buj"_s, u"x"_s}));
}

// A task the editor saves while the page shows the list is listed at once,
// and no later edit of the shown list drops it.
TEST_F(BackupPageTest, ListEditsKeepATaskAddedMeanwhile)
{
    test::TMessageRecorder messages;
    messages.Answer = mrYes;
    const QString added = Task(u"Added"_s, "Destination=/tmp");
    Page.OnInputText = [](QPoint, const QString &, const QString &, QString &AText) {
        AText += u"!"_s;
        return true;
    };
    // After the task is added the rows are Added.buj, #n, a, and row 1 is the comment. Moving it
    // up gives #n, Added.buj, a. If an edit worked on the rows from before the addition, Added.buj
    // would be missing from the stored list.
    struct Case {
        int Row; // selected after the task was added
        std::function<void()> Edit;
        QStringList Stored;
    } const cases[] = {
        {1, [&] { Page.bbBuUp.Click(); }, {u"#n"_s, u"Added.buj"_s, u"a"_s}},
        {1, [&] { Page.bbBuDown.Click(); }, {u"Added.buj"_s, u"a"_s, u"#n"_s}},
        {1, [&] { Page.bbBuRemove.Click(); }, {u"Added.buj"_s, u"a"_s}},
        {1, [&] { Page.lbMyBackupsDblClick(); }, {u"Added.buj"_s, u"#n!"_s, u"a"_s}},
    };
    for (const Case &c : cases) {
        SetList({u"#n"_s, u"a"_s});
        Main.AddBackupTask(added);
        EXPECT_EQ(Shown(), (QStringList{u"Added.buj"_s, u"#n"_s, u"a"_s}));
        Select({c.Row});
        // Runs one of the page's list commands. Shown and stored lists are compared afterwards
        // because each of these commands writes the shown rows back to the settings.
        c.Edit();
        EXPECT_EQ(Stored(), c.Stored);
        EXPECT_EQ(Shown(), c.Stored);
    }
}

TEST_F(BackupPageTest, CommentLeavesTheCurrentTaskSelectedAndShown)
{
    Task(u"a"_s, "Destination=/tmp");
    Task(u"b"_s, "Destination=/tmp");
    SetList({u"a"_s, u"b"_s});
    // Row 1 is "b". The comment takes its place, so the selection and the focus must move to row 2
    // to stay on the same task.
    Select({1});
    Page.lbMyBackupsClick();
    // Accepts the text as offered, so the new line consists of the preset "==> " alone.
    Page.OnInputText = [](QPoint, const QString &, const QString &, QString &) { return true; };
    Page.bbComment.Click();
    EXPECT_EQ(Shown(), (QStringList{u"a"_s, u"#==> "_s, u"b"_s}));
    EXPECT_EQ(SelectedRows(), QList<int>{2});
    EXPECT_EQ(Page.lbMyBackups.ItemIndex(), 2);
    EXPECT_EQ(Page.laBackupName.Caption(), u"b"_s);
}

TEST_F(BackupPageTest, NewMailProfileTaskIsListedAndEdited)
{
    const QString shown = Task(u"Shown"_s, "Destination=/tmp");
    SetList({u"Shown"_s});
    const QString written = Tasks + u"/Mail profile.buj"_s;
    QStringList proposed;
    bool accept = false;
    // The name goes in as a proposal, the current task's path, and comes back as the path of the
    // file written. Returning false stands for a cancelled dialog.
    Page.OnNewTbTask = [&](QString &AName) {
        proposed << AName;
        if (!accept)
            return false;
        Task(u"Mail profile"_s, "Destination=/tmp");
        AName = written;
        return true;
    };
    QList<int> pages;
    Form.OnShowModal = [&] {
        pages << Form.ShowPageIndex;
        return 0;
    };
    Page.NewTbTaskClick();
    EXPECT_EQ(Shown(), QStringList{u"Shown"_s});
    EXPECT_EQ(Main.CurrentTask, shown);
    EXPECT_TRUE(pages.isEmpty());

    accept = true;
    Page.NewTbTaskClick();
    // Both calls propose the same task, because the cancelled first one left the current task
    // alone.
    EXPECT_EQ(proposed, (QStringList{shown, shown}));
    EXPECT_EQ(Shown(), (QStringList{u"Mail profile.buj"_s, u"Shown"_s}));
    EXPECT_EQ(Main.CurrentTask, written);
    EXPECT_EQ(SelectedRows(), QList<int>{0});
    // A new task opens the editor at once on its first page; the cancelled call above opened none.
    EXPECT_EQ(pages, QList<int>{0});
}

TEST_F(BackupPageTest, EditorsSavedTaskBecomesCurrentAtTheTop)
{
    const QString first = Task(u"First"_s, "Destination=/tmp"), saved = Task(u"Saved as"_s, "Destination=/tmp");
    SetList({u"#note"_s, u"First.buj"_s});
    QList<int> pages;
    Form.OnShowModal = [&] {
        pages << Form.ShowPageIndex;
        Form.ActTaskName = saved; // the editor saved the task under another name
        return 0;
    };
    Select({1});
    Page.lbMyBackupsDblClick();
    EXPECT_EQ(Main.CurrentTask, saved);
    // The entry for the task that was opened stays, and the one saved under the new name is added
    // on top, becoming selected and shown.
    EXPECT_EQ(Shown(), (QStringList{u"Saved as.buj"_s, u"#note"_s, u"First.buj"_s}));
    EXPECT_EQ(SelectedRows(), QList<int>{0});
    EXPECT_EQ(Page.laBackupName.Caption(), u"Saved as"_s);
    // The mode icon opens the task settings, the others the options.
    Page.EditCurrentTask(1);
    Page.EditCurrentTask(2);
    // The first 0 comes from the double click; the other two are the page numbers passed to
    // EditCurrentTask.
    EXPECT_EQ(pages, (QList<int>{0, 1, 2}));
    EXPECT_EQ(Form.TaskList.Strings(0), u"Saved as.buj"_s);
    EXPECT_TRUE(QFileInfo::exists(first));
}

// ---- Starting -----------------------------------------------------------------------

TEST_F(BackupPageTest, OneSelectedTaskRunsInThisProcess)
{
    test::TMessageRecorder messages;
    const QString task = Task(u"Single"_s, "Destination=/tmp");
    SetList({u"Single"_s, u"Gone"_s});
    QStringList opened;
    // Stands for the main form's opening of a task. The " run" suffix tells a start from a mere
    // opening.
    Form.OnOpenTask = [&](const QString &AFile, bool ARun) {
        opened << AFile + (ARun ? u" run"_s : QString());
        return false;
    };
    Page.ChildProgram = FakeProgram(Dir);
    Select({0});
    Page.bbBuStart.Click();
    EXPECT_EQ(opened, QStringList{task + u" run"_s});
    EXPECT_FALSE(Main.RunTasks);
    // No child for a sequence, no parallel run and no question: a single task with no run active
    // takes the short way.
    EXPECT_EQ(Page.LastSequencePid, 0);
    EXPECT_TRUE(Choices.Captions.isEmpty());

    // A task file gone since it was shown: the error box.
    Select({0});
    // The page still shows the task as startable, so the check for the file has to happen at the
    // click. The count of opened tasks stays at 1.
    QFile::remove(task);
    Page.bbBuStart.Click();
    EXPECT_EQ(messages.Texts, QStringList{u"File\r\n\""_s + task + u"\"\r\nnot found!"_s});
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(BackupPageTest, SeveralTasksInSequenceRunInOneChild)
{
    const QString a = Task(u"Seq a"_s, "Destination=/tmp"), b = Task(u"Seq_b"_s, "Destination=/tmp");
    SetList({u"Seq a"_s, u"#note"_s, u"Gone"_s, u"Seq_b"_s});
    Page.ChildProgram = FakeProgram(Dir);
    // Selects a comment line and a missing task along with the two real ones. The question counts
    // all 4 rows, while the command line below names the two existing files alone.
    Select({0, 1, 2, 3});
    Choices.Answers = {0};
    Page.bbBuStart.Click();
    EXPECT_EQ(Choices.Captions.first(), u"4 backup tasks selected\r\nChoose how to run the backups:"_s);
    EXPECT_EQ(Choices.Buttons.first(), (QStringList{u"In sequence"_s, u"In parallel"_s}));
    EXPECT_LT(Choices.PreSelections.first(), 0); // Enter cancels
    EXPECT_GT(Page.LastSequencePid, 0);
    // One child gets both tasks, in list order. The script names its output after the last
    // argument, so there is a file for "b" and none for "a".
    EXPECT_EQ(ArgsOf(b), (QStringList{u"/force"_s, u"/noaction"_s, u"/ini:"_s + IniFileName, u"/hide"_s,
                                      u"/prompt:wait"_s, a, b}));
    EXPECT_FALSE(QFileInfo::exists(a + u".args"_s));
    EXPECT_FALSE(Main.RunTasks);
}

TEST_F(BackupPageTest, SeveralTasksInParallelRunOneChildEach)
{
    const QString a = Task(u"Par a"_s, "Destination=/tmp"), b = Task(u"Par_b"_s, "Destination=/tmp");
    SetList({u"Par a"_s, u"Par_b"_s});
    Page.ChildProgram = FakeProgram(Dir);
    Select({0, 1});
    // Button 1 is "In parallel" and the tick adds 256. The tick shows in the command line as
    // /prompt:delay, where the run in sequence without it has /prompt:wait.
    Choices.Answers = {1 + 256}; // "Close automatically" ticked
    Page.bbBuStart.Click();
    ASSERT_TRUE(Main.RunTasks);
    ASSERT_TRUE(Main.RunTasks->WaitFor(20000));
    ProcessMessages();
    const QStringList common = {u"/force"_s, u"/noaction"_s, u"/ini:"_s + IniFileName, u"/hide"_s,
                                u"/prompt:delay"_s};
    EXPECT_EQ(ArgsOf(a), common + QStringList({u"/xinst:1"_s, a}));
    // For the second child, just the first five arguments and the last are compared; the ones
    // between them, where the first child has /xinst:1, are left open.
    EXPECT_EQ(ArgsOf(b).mid(0, 5), common);
    EXPECT_EQ(ArgsOf(b).last(), b);
    EXPECT_EQ(Main.RunTasks->ExitCode(), 0);
    EXPECT_EQ(Page.LastSequencePid, 0);
}

TEST_F(BackupPageTest, RunningParallelRunTakesEvenASingleTask)
{
    const QString task = Task(u"Joined"_s, "Destination=/tmp");
    SetList({u"Joined.buj"_s});
    const QString exe = FakeProgram(Dir);
    Page.ChildProgram = exe;
    // A run started earlier, its gate still closed: it is active.
    const QString first = ChildCommandPrefix(exe, IniFileName, TThreadPriority::tpNormal, TInteraction::iaQuiet, 0, {});
    Main.RunTasks = TRunTasks::Create(first);
    const auto earlier = Main.RunTasks;
    Select({0});
    Choices.Answers = {1};
    Page.bbBuStart.Click();
    EXPECT_EQ(Choices.Captions.last(), u"1 backup tasks selected\r\nChoose how to run the backups:"_s);
    // The page must add the task to the run that is there. A second run object would replace this
    // one and leave it without an owner in the main form.
    ASSERT_EQ(Main.RunTasks, earlier);
    ASSERT_TRUE(Main.RunTasks->WaitFor(20000));
    ProcessMessages();
    // The run keeps its own command line.
    EXPECT_TRUE(ArgsOf(task).contains(u"/prompt:quiet"_s)) << ArgsOf(task).join(u' ').toStdString();
    EXPECT_EQ(ArgsOf(task).last(), task);
}

TEST_F(BackupPageTest, PageWithoutUsableEntryOffersNewOrOpen)
{
    int created = 0, opened = 0;
    Form.OnShowModal = [] { return 0; };
    Form.OnCreateNewTask = [&](const QString &, bool, const TFtpParams &) {
        ++created;
        return 2;
    };
    Page.OnOpenFiles = [&](const TOpenFileRequest &, QStringList &) {
        ++opened;
        return false;
    };
    // The list has no task and the task folder has no file, so the page offers to create one.
    SetList({u"#only a comment"_s});
    Page.sbBackupClick();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(opened, 0);
    // Now a task file exists in the folder but isn't listed, so opening it is offered and no
    // second new task is created.
    Task(u"Elsewhere"_s, "Destination=/tmp");
    Page.sbBackupClick();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(opened, 1);
}

TEST_F(BackupPageTest, OnlyCommentLinesSelectedStartsNothing)
{
    Task(u"T"_s, "Destination=/tmp");
    SetList({u"T"_s, u"#one"_s, u"#two"_s});
    Page.ChildProgram = FakeProgram(Dir);
    // Both ways of running are tried. The question still comes, as it counts rows, but neither
    // answer may start a child with no task.
    for (int answer : {0, 1}) {
        Select({1, 2});
        Choices.Answers = {answer};
        Page.bbBuStart.Click();
        EXPECT_EQ(Choices.Captions.last(), u"2 backup tasks selected\r\nChoose how to run the backups:"_s);
        EXPECT_EQ(Page.LastSequencePid, 0);
        EXPECT_FALSE(Main.RunTasks);
    }
}

TEST_F(BackupPageTest, StartedTasksGoToTheRecentListOfAtMost25)
{
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        names << u"T%1"_s.arg(i, 2, 10, QChar(u'0'));
        Task(names.last(), "Destination=/tmp");
    }
    SetList(names);
    QList<int> all;
    for (int i = 0; i < 30; ++i)
        all << i;
    Select(all);
    Choices.Answers = {}; // cancelled: nothing starts, the history still counts
    Page.bbBuStart.Click();
    ASSERT_EQ(Form.TaskList.Count(), 25);
    // Each task is put in front of those before it, so the last one, T29, is first. With 30
    // started and 25 kept, T00 to T04 drop out and T05 is the last.
    EXPECT_EQ(Form.TaskList.Strings(0), u"T29.buj"_s);
    EXPECT_EQ(Form.TaskList.Strings(24), u"T05.buj"_s);
}

// The shortcut dialog: records what it was offered and cancels.
class TShortcutAnswers : public THeadlessBackupDialogViews {
public:
    // Registered as the program's backup dialogs for the time the object lives, so it has to be
    // created before the click that opens the dialog.
    TShortcutAnswers() { SetBackupDialogViews(this); }
    ~TShortcutAnswers() override { SetBackupDialogViews(nullptr); }
    void ExecuteDesktopIcon(TDesktopIconDialog &ADialog) override
    {
        Offered << ADialog.edShortcut.Text() + u'|' + ADialog.edDescription.Text() + u'|' + ADialog.edTasks.Text();
        // The dialog's hint lists one task per line. Splitting it accepts either kind of line
        // break.
        TaskLines << ADialog.edTasks.Hint().split(QRegularExpression(u"\\r?\\n"_s));
    }
    QStringList Offered;
    QList<QStringList> TaskLines;
};

TEST_F(BackupPageTest, ShortcutForSeveralTasksNamesThemAll)
{
    Task(u"Home files"_s, "Destination=/tmp");
    Task(u"Mail"_s, "Destination=/tmp");
    SetList({u"Home files"_s, u"#note"_s, u"Mail"_s});
    TShortcutAnswers dialogs;
    // Row 1 is the comment line. The shortcut's name is taken from the first task, while the
    // description names both.
    Select({0, 1, 2});
    Page.bbBuShortcut.Click();
    ASSERT_EQ(dialogs.Offered.size(), 1);
    // The comment line is no task: two of them.
    EXPECT_EQ(dialogs.Offered.first(), u"Vl-Bu-Home files|Backup: Home files, Mail|2 selected tasks"_s);
    // The tasks: the full paths quoted and joined by blanks, as the
    // dialog's list of them shows (a blank inside a path would split it).
    EXPECT_EQ(dialogs.TaskLines.first(), (QStringList{Tasks + u"/Home files.buj"_s, Tasks + u"/Mail.buj"_s}));

    // Only comment lines: no shortcut without a task.
    SetList({u"#one"_s, u"Mail"_s, u"#two"_s});
    Select({0, 2});
    Page.bbBuShortcut.Click();
    // Still the one dialog from the first part: with comment lines alone, the dialog isn't opened
    // at all.
    EXPECT_EQ(dialogs.Offered.size(), 1);
}

// ---- Log settings and note ----------------------------------------------------------

TEST_F(BackupPageTest, LogSettingsAndNoteAreWrittenIntoTheTaskFile)
{
    const QString task = Task(u"Notes"_s, "Destination=/tmp\r\nLogFile=1\r\nLogName=old.log\r\nNote=a",
                              "[Dir000]\r\nSource=/src\r\nEnabled=1\r\n");
    SetList({u"Notes"_s});
    ASSERT_EQ(Main.CurrentTask, task);
    // Checks that the dialog is given the values stored in the task, then changes both and
    // accepts.
    Page.OnEditLogSettings = [](QPoint, TLogKind AKind, int &AMode, QString &AName) {
        EXPECT_EQ(AKind, TLogKind::lkBackup);
        EXPECT_EQ(AMode, 1);
        EXPECT_EQ(AName, u"old.log"_s);
        AMode = 3;
        AName = u"new.log"_s;
        return true;
    };
    Page.paTaskLog.Click();
    Page.OnEditCommaText = [](QPoint, const QString &ATitle, const QString &, QString &AText) {
        EXPECT_EQ(ATitle, u"Backup task: Notes"_s);
        EXPECT_EQ(AText, u"a"_s);
        AText = u"one,\"two words\""_s;
        return true;
    };
    Page.meBackupDescDblClick();
    EXPECT_EQ(ReadIniInteger(task, u"Global"_s, u"LogFile"_s, 0), 3);
    EXPECT_EQ(ReadIniString(task, u"Global"_s, u"LogName"_s, {}), u"new.log"_s);
    // A quoted item is stored with "#" in place of the double quotes: one,"two words" becomes
    // one,#two words#. The panel then shows it as two lines.
    EXPECT_EQ(ReadIniString(task, u"Global"_s, u"Note"_s, {}), u"one,#two words#"_s);
    // Writing the two settings must leave the file's other sections as they were, here the list of
    // source folders.
    EXPECT_EQ(ReadIniString(task, u"Dir000"_s, u"Source"_s, {}), u"/src"_s);
    EXPECT_EQ(Page.CurrentLogMode, 3);
    EXPECT_EQ(Page.meBackupDesc.Text(), u"one\ntwo words"_s);
    // Nothing but the task file is left in its folder.
    EXPECT_EQ(QDir(Tasks).entryList(QDir::Files), QStringList{u"Notes.buj"_s});
}

// A task file deleted since it was shown is reported, never written anew.
TEST_F(BackupPageTest, LogAndNoteEditsOfADeletedTaskWriteNothing)
{
    struct Case {
        bool Note;   // the note, else the log settings
        bool During; // deleted while the edit dialog is open
    } const cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        test::TMessageRecorder messages;
        const QString task = Task(u"Gone later"_s, "Destination=/tmp\r\nLogFile=1\r\nNote=a");
        SetList({u"Gone later"_s});
        ASSERT_EQ(Main.CurrentTask, task);
        int asked = 0;
        // Shared by both dialogs: it counts the openings and, in the "during" cases, deletes the
        // file while the dialog is open.
        const auto edited = [&] {
            ++asked;
            if (c.During)
                QFile::remove(task);
        };
        Page.OnEditLogSettings = [&](QPoint, TLogKind, int &AMode, QString &) {
            edited();
            AMode = 3;
            return true;
        };
        Page.OnEditCommaText = [&](QPoint, const QString &, const QString &, QString &AText) {
            edited();
            AText = u"b"_s;
            return true;
        };
        if (!c.During)
            QFile::remove(task);
        if (c.Note)
            Page.meBackupDescDblClick();
        else
            Page.paTaskLog.Click();
        EXPECT_FALSE(QFileInfo::exists(task)) << c.Note << c.During;
        // If the file is gone before the click, no dialog is opened. If it vanishes while the
        // dialog is open, the user has been asked once, and the accepted change must still not
        // create the file again.
        EXPECT_EQ(asked, c.During ? 1 : 0);
        EXPECT_EQ(messages.Texts, QStringList{u"File\r\n\""_s + task + u"\"\r\nnot found!"_s});
        EXPECT_EQ(Page.CurrentLogMode, -1);
        EXPECT_TRUE(Main.CurrentTask.isEmpty());
        // The entry stays listed, as for any other task whose file is missing; the current task
        // and the log mode are cleared.
        EXPECT_EQ(Shown(), QStringList{u"Gone later"_s});
    }
}

TEST_F(BackupPageTest, TaskLogModeFallsBackToTheProgramsMode)
{
    VlSettings.LogSettings.LogMode = 0xC6; // long, with options outside $47
    struct Case {
        QByteArray Global; // empty: no task file
        int Mode;
    } const cases[] = {{{}, 0}, {"Destination=/tmp", 0x46}, {"LogFile=3", 3}};
    // Without LogFile the program's mode is used, limited to the bits in hexadecimal 47: C6 and 47
    // give 46. A value in the file wins over it, and a missing file gives 0 and not the program's
    // mode.
    for (const Case &c : cases) {
        const QString path = Tasks + u"/Mode.buj"_s;
        // Removes the file of the previous case, so that the case without one really finds none.
        QFile::remove(path);
        if (!c.Global.isEmpty())
            Task(u"Mode"_s, c.Global);
        EXPECT_EQ(TBackupPage::ReadTaskLogMode(path), c.Mode) << c.Global.constData();
    }
}

// ---- Log viewer ---------------------------------------------------------------------

TEST_F(BackupPageTest, MissingLogOffersAnotherOne)
{
    QStringList shown;
    // The factory keeps references to local variables of this test, so it must be removed before
    // the test ends, after the viewer it made has been freed.
    SetTextViewerViewFactory([&](TShowTextDialog &ADialog) {
        return std::make_unique<test::TRecordingViewer>(ADialog,
                                                        [&](const TShowTextDialog &D) { shown << D.TextName(); });
    });
    const QString logs = Dir + u"/logs"_s;
    QDir().mkpath(logs);
    ProgramLogName = logs + u"/Velkor.log"_s;
    const QString other = logs + u"/other.log"_s, task = logs + u"/task.log"_s;
    for (const QString &f : {ProgramLogName, other, task})
        test::WriteBytes(f, "Velkor - run\n  *** error\n");
    Page.OnOpenFile = [&](const TOpenFileRequest &ARequest, QString &AName) {
        EXPECT_EQ(ARequest.Title, u"Load log"_s);
        AName = other;
        return true;
    };
    struct Case {
        QString Log;
        QList<int> Answers;
        QString Shown; // empty: nothing
    } const cases[] = {
        {task, {}, task},
        {logs + u"/gone.log"_s, {1}, ProgramLogName},
        {logs + u"/gone.log"_s, {0}, other},
        {logs + u"/gone.log"_s, {-1}, {}},
        {QString(), {}, ProgramLogName},
    };
    // An existing log is shown without a question, and an empty name goes straight to the
    // program's log. A missing one leads to a choice: 1 shows the program's log, 0 opens the file
    // picker and -1 shows nothing.
    for (const Case &c : cases) {
        shown.clear();
        Choices.Answers = c.Answers;
        const qsizetype asked = Choices.Titles.size();
        Page.ShowLog(c.Log, true);
        EXPECT_EQ(shown, c.Shown.isEmpty() ? QStringList() : QStringList{c.Shown}) << c.Log.toStdString();
        // The number of boxes opened must equal the number of answers prepared, so a needless
        // question fails as well as an unasked one.
        EXPECT_EQ(Choices.Titles.size() - asked, c.Answers.size()) << c.Log.toStdString();
    }
    EXPECT_EQ(Choices.Titles.last(), u"View log"_s);
    FreeTextViewer();
    SetTextViewerViewFactory({});
}

// ---- Error status -------------------------------------------------------------------

TEST_F(BackupPageTest, ErrorStatusShowsWhileRunsFailedAndResets)
{
    test::WriteBytes(IniFileName, "[Config]\r\nErrorCount=0\r\n");
    Main.Settings.ReadFromIni(IniFileName, Main.Cmd);
    // Set again after the settings have been read, so the task below is found in the temporary
    // folder whatever the read did to this global.
    TaskFolder = Tasks + u"/"_s;
    Task(u"E"_s, "Destination=/tmp");
    SetList({u"E"_s});
    Page.sbBackupClick();
    EXPECT_FALSE(Page.sbErrorStatus.Visible());

    Main.CountFailedRun();
    Page.sbBackupClick();
    EXPECT_TRUE(Page.sbErrorStatus.Visible());
    // The failed run is counted in the file at once and not just in memory, so other instances can
    // see it.
    EXPECT_EQ(ReadIniInteger(IniFileName, u"Config"_s, u"ErrorCount"_s, 0), 1);

    int cleared = 0;
    Page.OnErrorsCleared = [&] { ++cleared; };
    Choices.Answers = {-1};
    Page.sbErrorStatus.Click();
    // Cancelling the box isn't an answer: the status stays visible and nothing is reset.
    EXPECT_TRUE(Page.sbErrorStatus.Visible());
    EXPECT_EQ(cleared, 0);
    int shown = 0;
    Page.OnShowErrorLog = [&] { ++shown; };
    Choices.Answers = {1}; // "Ignore"
    Page.sbErrorStatus.Click();
    EXPECT_FALSE(Page.sbErrorStatus.Visible());
    EXPECT_EQ(ErrorCount, 0);
    // The default of -1 shows that a 0 is really written; an absent key would not pass.
    EXPECT_EQ(ReadIniInteger(IniFileName, u"Config"_s, u"ErrorCount"_s, -1), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(cleared, 1); // the tray's normal image again
    EXPECT_EQ(Choices.Buttons.last(), (QStringList{u"Yes"_s, u"Ignore"_s}));

    // A failure another instance counts after the reset survives this
    // instance's save at its end.
    WriteIniInteger(IniFileName, u"Config"_s, u"ErrorCount"_s, 1);
    ASSERT_TRUE(Main.Settings.SaveToIni());
    EXPECT_EQ(ReadIniInteger(IniFileName, u"Config"_s, u"ErrorCount"_s, -1), 1);

    // Child runs count in the file only: the page shows their count.
    Page.sbBackupClick();
    EXPECT_TRUE(Page.sbErrorStatus.Visible());
    EXPECT_EQ(ErrorCount, 1);
    Choices.Answers = {0}; // "Yes"
    Page.sbErrorStatus.Click();
    // "Yes" opens the error log once and resets the count too, so the cleared callback has now run
    // for both answers.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cleared, 2);
}

} // namespace vl
