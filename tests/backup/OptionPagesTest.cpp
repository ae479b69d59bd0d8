// The option pages of the task window: each page filled from the task,
// edited through its controls, applied and saved; a fresh window that
// loads the file shows the same. Refused entries (passwords, replacement
// characters) leave the task as it was and Apply enabled.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/PasswordAnswers.h"
#include "common/PlaceholderPick.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// The expected log names below count this path's four levels, so a folder of another depth changes
// the "../" prefixes in those tables.
const QString kLogFolder = QStringLiteral("/home/ann/.config/Velkor6");

// Puts the global VlSettings into a known state for each test and gives it temporary folders, a
// message recorder and helpers to open a window. GoogleTest builds a new fixture object per test,
// so the members start fresh each time.
class OptionPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to be taken before the defaults are written, because TearDown puts it back
        // for whatever test runs next in the process.
        Saved = VlSettings;
        SetDefaultSettings(VlSettings);
        // 4 MiB for folders and 256 KiB for FTP differ on purpose: the buffer tests expect 4096 or
        // 256 in the edit and can so tell which of the two was used.
        VlSettings.CopySettings.BufferSize = 4 << 20;
        VlSettings.CopySettings.FTPBufferSize = 256 << 10;
        VlSettings.LogSettings.LogMode = 0x46; // long, skipped files, print
        VlSettings.Directories.LogDir = kLogFolder;
        Dir = MakeTempDir(QStringLiteral("optpages"));
        Src = MakeTempDir(QStringLiteral("optsrc"));
    }
    // VlSettings is shared by the whole process, so without this the changed buffers, log mode and
    // log folder would leak into other tests.
    void TearDown() override { VlSettings = Saved; }

    // A shown window with a new task on a folder destination.
    void SetUpForm(TBackupForm &F)
    {
        // Needs the settings from SetUp in place, since the new task starts from the program's
        // defaults, such as the print bit 0x40 of the log mode.
        F.InitNewTask();
        F.BuZiel.SetText(Dir + QStringLiteral("/dest"));
        // The one source entry of the task. It becomes index 0 of SelectedDirBox, which the
        // subdirectory tree test shows by that index.
        TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
        l.SPath = Src;
        l.VPath = Src;
        l.IsAvailable = true;
        // The list is moved into the box, so l must not be used after this line.
        F.SelectedDirBox.Add(Src, std::move(l));
        // Edits enable Apply only in a visible window. Left false, the tests' checks for an
        // enabled Apply would fail.
        F.Visible = true;
    }

    // Shows AIndex as the user does, by its list entry.
    static void Select(TBackupForm &F, int AIndex)
    {
        // When the entry is already current, the page is shown directly. Loops that change the
        // task's fields and pick the same page again rely on this to refill the controls. The
        // ASSERT in the other branch leaves only this helper, not the calling test, which carries
        // on after recording the failure.
        if (F.lbOptions.ItemIndex() == AIndex)
            F.ShowOptionPage(AIndex);
        else
            ASSERT_TRUE(F.lbOptions.UserSelect(AIndex));
    }

    // Holds the settings as they were before the test, from SetUp until TearDown.
    TVlSettings Saved;
    TFakeVolumes Volumes;
    // Collects the texts of message boxes. Loops that expect an exact list or count clear Texts at
    // the start of each round.
    TMessageRecorder Messages;
    // Takes the task files the tests save, and its "dest" subfolder is the destination path of the
    // task.
    QString Dir;
    // Source folder of the single entry. The tree test creates its subfolders here before it opens
    // the window.
    QString Src;
};

// What the option pages show, control by control.
QStringList Snapshot(TBackupForm &F)
{
    // The order is fixed, so the index in a failure message names the control: 0 to 8 are the
    // edits, 9 to 23 the check boxes, 24 to 30 the radio buttons and 31 to 35 the groups and
    // captions. A control added in the middle shifts those after it.
    QStringList out;
    // The casts give the list one element type, which the range-for needs to deduce it. An entry
    // reads like "8192:1", the text followed by 1 for enabled or 0 for disabled.
    for (TEditState *e : {static_cast<TEditState *>(&F.meDesc), static_cast<TEditState *>(&F.edTaskPwd),
                          static_cast<TEditState *>(&F.edConfPwd), static_cast<TEditState *>(&F.edLogname),
                          static_cast<TEditState *>(&F.edReplChar), static_cast<TEditState *>(&F.reBuffer),
                          static_cast<TEditState *>(&F.reTimeout), static_cast<TEditState *>(&F.reTimeoutMax),
                          static_cast<TEditState *>(&F.reSpeed)})
        out << e->Text() + u':' + QString::number(e->Enabled());
    // Three digits per box for checked, enabled and visible: "101" is a checked box that is
    // disabled but shown.
    for (TCheckBoxState *b : {&F.cbDelLog, &F.cbWarning, &F.cbPrint, &F.cbErrSummary, &F.cbFollowJunction,
                              &F.cbJunctions, &F.cbIgnoreJunctions, &F.cbUseCache, &F.cbReduceLoad, &F.cbTimestamp,
                              &F.cbSkipDir, &F.cbScanDirs, &F.cbNoDisplay, &F.cbErrorList, &F.cbNoVolume})
        out << QString::number(b->Checked()) + QString::number(b->Enabled()) + QString::number(b->Visible());
    for (TRadioButtonState *r :
         {&F.rbDefLog, &F.rbTaskLog, &F.rbNoRepl, &F.rbRepl, &F.rbChgLower, &F.rbChgNot, &F.rbChgUpper})
        out << QString::number(r->Checked());
    // The caption of cbWarning changes with the log level and counts only while the box is shown.
    // A hidden box adds an empty string, so both lists keep the same length.
    out << QString::number(F.rgMode.ItemIndex()) << QString::number(F.rgPriority.ItemIndex())
        << F.laLogDir.Caption() << F.laBuffer.Caption() << (F.cbWarning.Visible() ? F.cbWarning.Caption() : QString());
    return out;
}

} // namespace

// Every page edited through its controls and applied: the fields take the
// values, the task is changed, Apply goes off; the saved file loads into a
// fresh window that shows every page the same.
TEST_F(OptionPagesTest, EveryPageAppliesSavesAndShowsTheSameAfterLoading)
{
    // Stands ready to answer a password question. This test expects none, and checks that
    // Questions stayed empty.
    TPasswordAnswers passwords;
    TBackupForm f;
    SetUpForm(f);
    // Edit and Check are separate so that Check can run twice: on the edited window after Apply,
    // and on the second window after loading. A Check must therefore hold at the end of all edits,
    // not just after its own page.
    struct TCase {
        int Page;
        std::function<void(TBackupForm &)> Edit;
        std::function<void(TBackupForm &)> Check;
    };
    // The order matters. The Log file page sets bit 0x100 before Log settings expects it, and Log
    // settings comes before Power, whose error list switches the summary bit 0x80 on: the other
    // way round, the click on cbErrSummary would switch it off again.
    const TCase cases[] = {
        {TBackupForm::kOptDescription, [](TBackupForm &F) { F.meDesc.UserEdit(u"first line\n\nsecond, \"quoted\""_s); },
         [](TBackupForm &F) {
             // The lines are joined by commas. The empty middle line leaves two commas side by
             // side, and quotes inside a line are doubled, so the last line ends in three: two for
             // the inner quote and one that closes it.
             EXPECT_EQ(F.TaskNote, u"\"first line\",,\"second, \"\"quoted\"\"\""_s);
         }},
        {TBackupForm::kOptSecurity,
         [](TBackupForm &F) {
             // The accented letter is stored as the single byte 0xE9, not as two bytes of UTF-8.
             // The expected literal is split after \xe9 because the escape would otherwise take
             // the following "c" as another hex digit.
             F.edTaskPwd.UserEdit(u"s\u00e9cret"_s);
             F.edConfPwd.UserEdit(u"s\u00e9cret"_s);
         },
         [](TBackupForm &F) { EXPECT_EQ(F.TaskPwd, QByteArray("s\xe9" "cret")); }},
        {TBackupForm::kOptLogFile,
         [](TBackupForm &F) {
             F.rbTaskLog.UserClick();
             // From the log folder, two levels up is /home/ann, which gives "../../logs/". The
             // name has no extension, so ".log" is added behind the placeholder.
             F.edLogname.UserEdit(u"/home/ann/logs/%taskname%"_s);
             F.cbDelLog.UserClick();
         },
         [](TBackupForm &F) {
             EXPECT_EQ(F.TaskLogName, u"../../logs/%taskname%.log"_s);
             EXPECT_EQ(F.TaskProtMode & 0x100, 0x100);
         }},
        {TBackupForm::kOptLogSettings,
         [](TBackupForm &F) {
             // Choosing a level clears the warnings bit 0x04 that the default 0x46 brought along,
             // which is why the expected mode 0x1C3 lacks it.
             F.rgMode.UserSelect(3);
             EXPECT_FALSE(F.cbWarning.Visible());
             // The default 0x46 has no summary bit, so one click switches 0x80 on.
             F.cbErrSummary.UserClick();
         },
         [](TBackupForm &F) {
             // The program's default kept printing (0x40) and the Log file
             // page set 0x100.
             EXPECT_EQ(F.TaskProtMode & 0x3FF, 0x100 | 0x80 | 0x40 | 3);
             // The log line is built from the low byte alone. Bit 0x100 lies above it and does not
             // reach LogModeText.
             EXPECT_EQ(F.paTaskLog.Caption(), Tr("Log: ") + LogModeText(uint8_t(F.TaskProtMode & 0xFF)));
         }},
        {TBackupForm::kOptFilenames,
         [](TBackupForm &F) {
             F.rbChgUpper.UserClick();
             F.rbRepl.UserClick();
             F.edReplChar.UserEdit(u"_"_s);
         },
         [](TBackupForm &F) {
             EXPECT_EQ(F.FnMode, TTextChange::tcUpper);
             EXPECT_EQ(F.ReplMode, TCharRepl::cpSimple);
             EXPECT_EQ(F.ReplChar, QLatin1Char('_'));
         }},
        {TBackupForm::kOptLinks,
         [](TBackupForm &F) {
             // This order is needed. The first click switches ignoring off, and until then
             // cbJunctions is disabled; cbFollowJunction in turn is enabled only while cbJunctions
             // is checked.
             F.cbIgnoreJunctions.UserClick();
             F.cbJunctions.UserClick();
             F.cbFollowJunction.UserClick();
         },
         [](TBackupForm &F) {
             EXPECT_FALSE(F.IgnoreJunctions);
             EXPECT_TRUE(F.UseJunctions);
             EXPECT_TRUE(F.FollowJunctions);
         }},
        {TBackupForm::kOptCopyBuffer,
         [](TBackupForm &F) {
             // The page works in KiB and the task in bytes: 8192 * 1024 is 8 << 20.
             F.reBuffer.UserEdit(u"8192"_s);
             F.cbUseCache.UserClick();
         },
         [](TBackupForm &F) {
             EXPECT_EQ(F.TaskBufferSize, 8 << 20);
             EXPECT_TRUE(F.NoWriteCache);
         }},
        {TBackupForm::kOptTimeout,
         [](TBackupForm &F) {
             // The time-out goes first, because the maximum can be edited only while the time-out
             // is not 0.
             F.reTimeout.UserEdit(u"120"_s);
             F.reTimeoutMax.UserEdit(u"7"_s);
         },
         [](TBackupForm &F) {
             EXPECT_EQ(F.CopyTimeout, 120);
             EXPECT_EQ(F.TimeOutMax, 7);
         }},
        {TBackupForm::kOptPriority,
         [](TBackupForm &F) {
             F.rgPriority.UserSelect(3);
             F.cbReduceLoad.UserClick();
         },
         [](TBackupForm &F) {
             EXPECT_EQ(F.TaskPriority, TThreadPriority::tpHigher);
             EXPECT_FALSE(F.FullSpeed);
         }},
        {TBackupForm::kOptSpeed, [](TBackupForm &F) { F.reSpeed.UserEdit(u"2500"_s); },
         [](TBackupForm &F) { EXPECT_EQ(F.MaxRate, 2500); }},
        {TBackupForm::kOptTimestamp, [](TBackupForm &F) { F.cbTimestamp.UserClick(); },
         [](TBackupForm &F) { EXPECT_TRUE(F.WriteTsFile); }},
        {TBackupForm::kOptSkipDirs, [](TBackupForm &F) { F.cbSkipDir.UserClick(); },
         [](TBackupForm &F) { EXPECT_TRUE(F.SkipDir); }},
        {TBackupForm::kOptScanDirs, [](TBackupForm &F) { F.cbScanDirs.UserClick(); },
         [](TBackupForm &F) { EXPECT_TRUE(F.ScanDirs); }},
        {TBackupForm::kOptPower,
         [](TBackupForm &F) {
             F.cbNoDisplay.UserClick();
             // Also asks for the error summary, but the Log settings page has already set 0x80, so
             // that page's Check still holds after the file is loaded.
             F.cbErrorList.UserClick();
         },
         [](TBackupForm &F) {
             EXPECT_TRUE(F.DisplayOff);
             EXPECT_TRUE(F.ShowErrors);
         }},
        {TBackupForm::kOptMedia, [](TBackupForm &F) { F.cbNoVolume.UserClick(); },
         [](TBackupForm &F) { EXPECT_TRUE(F.NoVolCheck); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Page);
        Select(f, c.Page);
        EXPECT_EQ(f.pcOptions.ActivePage(), c.Page);
        // Filling the controls from the task must not count as an edit.
        EXPECT_FALSE(f.btnApply.Enabled());
        // Each round starts from the saved state, so the esChanged checked below comes from this
        // page's Apply and not from an earlier page.
        f.SetEditStatus(TEditStatus::esSaved);
        c.Edit(f);
        EXPECT_TRUE(f.btnApply.Enabled());
        EXPECT_TRUE(f.btnApply.UserClick());
        c.Check(f);
        EXPECT_FALSE(f.btnApply.Enabled());
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    }
    EXPECT_TRUE(passwords.Questions.isEmpty()); // no password to confirm yet
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();

    const QString file = Dir + QStringLiteral("/task.buj");
    ASSERT_TRUE(f.SaveTask(file));
    TBackupForm g;
    // The second window gets neither InitNewTask nor an entry from the test, so what it shows
    // comes from the file and its own defaults.
    ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Page);
        // Runs before the page is shown, so it tests the fields as loaded, apart from what the
        // controls make of them.
        c.Check(g);
        // The edited window shows its pages again too, so that Snapshot compares controls filled
        // from the task on both sides and not text left over from typing.
        f.ShowOptionPage(c.Page);
        g.ShowOptionPage(c.Page);
    }
    // Showing pages changes nothing.
    EXPECT_EQ(g.EditStatus, TEditStatus::esSaved);
    const QStringList shown = Snapshot(f);
    const QStringList loaded = Snapshot(g);
    // Has to stop the test on a mismatch, since the loop reads both lists with the index of the
    // first.
    ASSERT_EQ(loaded.size(), shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(loaded.at(i), shown.at(i)) << "control " << i;
}

// Log names: ".log" forced unless the extension is "log" in any case; a
// full path on the log folder's drive is stored relative to the folder,
// with ".." where it lies outside; another drive keeps the full path.
TEST_F(OptionPagesTest, LogNameIsStoredRelativeToTheLogFolderOnItsDrive)
{
    // Typed goes into the edit and Stored is expected in the task. "/var/log/velkor/a.log" needs
    // four "..", one for each level of the log folder. "Velkor6x" only shares the beginning of the
    // folder's name, so paths have to be compared by whole components. "trailing." becomes
    // "trailing.log" without a second dot. ShowsFolder is false where the log folder plays no
    // part: on another drive or behind %dest%.
    const struct {
        const char *Typed;
        const char *Stored;
        bool ShowsFolder;
    } cases[] = {
        {"mylog", "mylog.log", true},
        {"Daily.LOG", "Daily.LOG", true},
        {"notes.txt", "notes.txt.log", true},
        {"trailing.", "trailing.log", true},
        {"/home/ann/.config/Velkor6/sub/a.log", "sub/a.log", true},
        {"/home/ann/logs/a.log", "../../logs/a.log", true},
        {"/var/log/velkor/a.log", "../../../../var/log/velkor/a.log", true},
        {"/home/ann/.config/Velkor6x/a.log", "../Velkor6x/a.log", true},
        {"/media/ann/USB/logs/a.log", "/media/ann/USB/logs/a.log", false},
        {"%dest%/run.log", "%dest%/run.log", false},
    };
    TBackupForm f;
    SetUpForm(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        Select(f, TBackupForm::kOptLogFile);
        f.rbTaskLog.UserClick();
        f.edLogname.UserEdit(QString::fromUtf8(c.Typed));
        f.btnApply.UserClick();
        EXPECT_EQ(f.TaskLogName, QString::fromUtf8(c.Stored));
        // Fills the edit anew, so the next check sees the stored form of the name instead of the
        // text typed above.
        f.ShowOptionPage(TBackupForm::kOptLogFile);
        EXPECT_EQ(f.edLogname.Text(), QString::fromUtf8(c.Stored));
        EXPECT_EQ(f.laLogDir.Visible(), c.ShowsFolder);
        EXPECT_EQ(f.laLogDirTitle.Visible(), c.ShowsFolder);
        if (c.ShowsFolder) {
            // The caption carries a closing slash, so folder and relative name read as one path.
            EXPECT_EQ(f.laLogDir.Caption(), kLogFolder + u'/');
        }
    }
}

// Bit $100 belongs to the Log file page: the Log settings page keeps it;
// clearing the box or choosing the default log clears it, and an emptied
// name is the default log.
TEST_F(OptionPagesTest, StartLogAnewBitIsKeptAcrossTheTwoLogPages)
{
    TBackupForm f;
    SetUpForm(f);
    // Level 1 with bit 0x100 clear, so the changes below can be followed bit by bit: 0x001, 0x101,
    // 0x103, 0x003.
    f.TaskProtMode = 0x01;
    Select(f, TBackupForm::kOptLogFile);
    f.rbTaskLog.UserClick();
    // The task has no log name of its own yet, so the page offers this one.
    EXPECT_EQ(f.edLogname.Text(), u"%taskname%.log"_s);
    f.cbDelLog.UserClick();
    f.btnApply.UserClick();
    EXPECT_EQ(f.TaskProtMode, 0x101);

    Select(f, TBackupForm::kOptLogSettings);
    f.rgMode.UserSelect(3);
    f.btnApply.UserClick();
    // Only the level moved from 1 to 3. This page has no control for 0x100 and must carry the bit
    // over from the task.
    EXPECT_EQ(f.TaskProtMode, 0x103);

    Select(f, TBackupForm::kOptLogFile);
    EXPECT_TRUE(f.cbDelLog.Checked());
    f.cbDelLog.UserClick();
    f.btnApply.UserClick();
    EXPECT_EQ(f.TaskProtMode, 0x003);

    // Two ways to the same result: the radio button for the default log, and a name of blanks,
    // which counts as empty.
    for (const bool useDefault : {true, false}) {
        SCOPED_TRACE(useDefault);
        // Both fields are set again in each round, because the Apply of the first round clears the
        // name and the bit.
        f.TaskProtMode = 0x103;
        f.TaskLogName = u"own.log"_s;
        // The Log file page is already current here, so Select shows it directly and the controls
        // take the fields set just above.
        Select(f, TBackupForm::kOptLogFile);
        if (useDefault) {
            f.rbDefLog.UserClick();
            EXPECT_FALSE(f.edLogname.Enabled());
            EXPECT_FALSE(f.cbDelLog.Enabled());
        } else {
            f.edLogname.UserEdit(u"  "_s);
        }
        f.btnApply.UserClick();
        EXPECT_TRUE(f.TaskLogName.isEmpty());
        EXPECT_EQ(f.TaskProtMode, 0x003);
    }
}

// The Log settings page by level; the level chosen by the user clears the
// warnings box and keeps the summary box; the reset takes the program's
// log mode.
TEST_F(OptionPagesTest, LogSettingsShowTheBoxesOfTheLevel)
{
    // The lowest two bits of Mode are the level, 0x04 is the warnings box, 0x40 print and 0x80 the
    // summary. A set bit does not always show: at level 0 the summary stays unchecked despite
    // 0x80, and at level 3 the warnings box is unchecked and hidden despite 0x04.
    const struct {
        int Mode;
        bool Options, Warning, WarningShown, Summary, SummaryShown, Print;
        const char *Caption;
    } cases[] = {
        {0x00 | 0x04 | 0x80, false, true, true, false, false, false, "Show skipped files in log"},
        {0x01 | 0x04 | 0x80 | 0x40, true, true, true, false, false, true, "Show warnings and detailed error messages"},
        {0x02 | 0x80, true, false, true, true, true, false, "Show skipped files in log"},
        {0x03 | 0x04 | 0x80, true, false, false, true, true, false, nullptr},
    };
    TBackupForm f;
    SetUpForm(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        f.TaskProtMode = c.Mode;
        Select(f, TBackupForm::kOptLogSettings);
        EXPECT_EQ(f.rgMode.ItemIndex(), c.Mode & 3);
        EXPECT_EQ(f.gbLogOptions.Visible(), c.Options);
        EXPECT_EQ(f.cbWarning.Checked(), c.Warning);
        EXPECT_EQ(f.cbWarning.Visible(), c.WarningShown);
        // At level 3 the box is hidden and its caption does not matter, hence the null pointer in
        // that row.
        if (c.Caption) {
            EXPECT_EQ(f.cbWarning.Caption(), QString::fromUtf8(c.Caption));
        }
        EXPECT_EQ(f.cbErrSummary.Checked(), c.Summary);
        EXPECT_EQ(f.cbErrSummary.Visible(), c.SummaryShown);
        EXPECT_EQ(f.cbPrint.Checked(), c.Print);
        EXPECT_FALSE(f.btnApply.Enabled());
    }

    f.TaskProtMode = 0x02 | 0x04 | 0x80;
    Select(f, TBackupForm::kOptLogSettings);
    // Going to level 3 and back shows that the clearing lasts: the task still has 0x04, but
    // returning to level 2 does not check the warnings box again.
    f.rgMode.UserSelect(3);
    f.rgMode.UserSelect(2);
    EXPECT_FALSE(f.cbWarning.Checked());
    EXPECT_TRUE(f.cbErrSummary.Checked());
    EXPECT_TRUE(f.btnApply.Enabled());

    // Takes 0x46 apart into the controls: level 2, warnings 0x04 and print 0x40 on, summary 0x80
    // off. The values match SetUp, not the task's 0x86.
    f.bbLogReset.UserClick();
    EXPECT_EQ(f.rgMode.ItemIndex(), 2);
    EXPECT_TRUE(f.cbWarning.Checked());
    EXPECT_TRUE(f.cbPrint.Checked());
    EXPECT_FALSE(f.cbErrSummary.Checked());
    f.btnApply.UserClick();
    EXPECT_EQ(f.TaskProtMode, 0x46);
}

// A click on the window's log line opens the log settings.
TEST_F(OptionPagesTest, TheLogLineOpensTheLogSettings)
{
    TBackupForm f;
    SetUpForm(f);
    // Both the main page and the option entry start somewhere else, so the click has to switch
    // both.
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    Select(f, TBackupForm::kOptDescription);
    ASSERT_TRUE(f.paTaskLog.UserClick());
    EXPECT_EQ(f.pcMain.ActivePage(), TBackupForm::kMainPageOptions);
    EXPECT_EQ(f.lbOptions.ItemIndex(), TBackupForm::kOptLogSettings);
    EXPECT_EQ(f.pcOptions.ActivePage(), TBackupForm::kOptLogSettings);
}

// The task password: both entries must match, and replacing (or removing)
// a password needs the current one; a refusal keeps it and Apply enabled.
TEST_F(OptionPagesTest, TaskPasswordChangeNeedsMatchingEntriesAndTheCurrentPassword)
{
    const char *const kRefused = "Unauthorized attempt to change the password!";
    // Typed is the answer to the question for the current password, while New and Confirm go into
    // the page. Box is the expected message, and null means the change is accepted. In the last
    // row the password stays the same: nothing is asked, so the prepared mrCancel has no effect
    // and Apply still succeeds.
    const struct {
        const char *Name;
        const char *Old, *New, *Confirm;
        TModalResult Answer;
        const char *Typed;
        const char *Stored;
        bool Asked;
        const char *Box;
    } cases[] = {
        {"mismatch", "", "abc", "abd", mrOk, "", "", false, "Passwords do not match!"},
        {"first password", "", "abc", "abc", mrOk, "", "abc", false, nullptr},
        {"wrong current", "old", "new", "new", mrOk, "guess", "old", true, kRefused},
        {"cancelled", "old", "new", "new", mrCancel, "old", "old", true, kRefused},
        {"right current", "old", "new", "new", mrOk, "old", "new", true, nullptr},
        {"removed", "old", "", "", mrOk, "old", "", true, nullptr},
        {"removal refused", "old", "", "", mrOk, "", "old", true, kRefused},
        {"unchanged", "old", "old", "old", mrCancel, "", "old", false, nullptr},
    };
    TBackupForm f;
    SetUpForm(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Created anew for each case, so Questions holds the questions of this round alone.
        TPasswordAnswers passwords;
        passwords.Answer = c.Answer;
        passwords.Typed = QString::fromUtf8(c.Typed);
        Messages.Texts.clear();
        // Set directly in the field, past the page, so no question for a current password arises
        // here.
        f.TaskPwd = QByteArray(c.Old);
        Select(f, TBackupForm::kOptSecurity);
        EXPECT_EQ(f.edTaskPwd.Text(), QString::fromUtf8(c.Old));
        f.edTaskPwd.UserEdit(QString::fromUtf8(c.New));
        f.edConfPwd.UserEdit(QString::fromUtf8(c.Confirm));
        // Comes after the edits, so the status checked below shows what Apply did: changed when
        // accepted, still saved when refused.
        f.SetEditStatus(TEditStatus::esSaved);
        // Called directly and not through the button, because its return value tells whether the
        // page was accepted.
        const bool applied = f.btnApplyClick();
        EXPECT_EQ(f.TaskPwd, QByteArray(c.Stored));
        EXPECT_EQ(passwords.Questions.size(), c.Asked ? 1 : 0);
        if (c.Asked) {
            // A question is recorded as its title and its text, joined by a bar.
            EXPECT_EQ(passwords.Questions.first(),
                      u"Password protection of task file|Type the current password to confirm the change!"_s);
        }
        EXPECT_EQ(applied, c.Box == nullptr);
        EXPECT_EQ(f.btnApply.Enabled(), c.Box != nullptr);
        EXPECT_EQ(f.EditStatus, c.Box ? TEditStatus::esSaved : TEditStatus::esChanged);
        EXPECT_EQ(Messages.Texts, c.Box ? QStringList{QString::fromUtf8(c.Box)} : QStringList());
    }
}

// The copy buffer in KiB, capped by the destination kind; the reset takes
// the program's buffer of that kind.
TEST_F(OptionPagesTest, CopyBufferIsCappedByTheDestinationKind)
{
    // Shown, Max and Reset are in KiB. For FTP, 32 << 20 bytes would be 32768 and is cut to 16384;
    // for a folder, 1024 << 20 would be 1048576 and is cut to 524288. The largest Bytes value is
    // 2^30, which still fits an int.
    const struct {
        bool Ftp;
        int Bytes;
        int Shown, Max, Reset;
        const char *Caption;
        bool Cache;
    } cases[] = {
        {false, 8 << 20, 8192, 524288, 4096, "Size of copy buffer:", true},
        {true, 8 << 20, 8192, 16384, 256, "Size of FTP buffer:", false},
        {true, 32 << 20, 16384, 16384, 256, "Size of FTP buffer:", false},
        {false, 1024 << 20, 524288, 524288, 4096, "Size of copy buffer:", true},
    };
    TBackupForm f;
    SetUpForm(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bytes);
        // Sets the kind without the radio button, so this test covers filling the page; the switch
        // while the page is open has its own test.
        f.BuFtp = c.Ftp;
        f.TaskBufferSize = c.Bytes;
        Select(f, TBackupForm::kOptCopyBuffer);
        EXPECT_EQ(f.reBuffer.Text(), QString::number(c.Shown));
        EXPECT_EQ(f.reBuffer.MaxValue(), c.Max);
        EXPECT_EQ(f.laBuffer.Caption(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(f.cbUseCache.Visible(), c.Cache);
        f.btnRestBuf.UserClick();
        // The reset follows the destination kind: 4 << 20 bytes are 4096 KiB, 256 << 10 bytes are
        // 256.
        EXPECT_EQ(f.reBuffer.Text(), QString::number(c.Reset));
        f.btnApply.UserClick();
        EXPECT_EQ(f.TaskBufferSize, c.Reset * 1024);
    }
}

// Switching the destination kind while a sub-page is on screen refills it
// for the new kind, so Apply cannot store a folder buffer for a server (the
// cap of the kind the task has then holds as well).
TEST_F(OptionPagesTest, DestinationSwitchRefillsTheShownSubPage)
{
    TBackupForm f;
    SetUpForm(f);
    // Answers in place of the settings dialog that the click on rbFtp brings up. Returning true
    // accepts the parameters filled in here.
    f.OnEditFtpSettings = [](TFtpParams &AParams) {
        AParams.Host = QStringLiteral("ftp.example.org");
        AParams.Username = QStringLiteral("backup");
        return true;
    };
    f.TaskBufferSize = VlSettings.CopySettings.BufferSize;
    ASSERT_TRUE(f.pcMain.UserSelect(TBackupForm::kMainPageOptions));
    Select(f, TBackupForm::kOptCopyBuffer);
    // Left unapplied on purpose. 100000 KiB is allowed for a folder, whose cap is 524288, but is
    // far over the 16384 of FTP, so it must not survive the switch.
    f.reBuffer.UserEdit(QStringLiteral("100000"));

    ASSERT_TRUE(f.rbFtp.UserClick());
    ASSERT_TRUE(f.BuFtp);
    EXPECT_EQ(f.reBuffer.MaxValue(), 16384);
    // The program's FTP buffer, 256 KiB, replaces both the typed value and the 4096 of the folder
    // task.
    EXPECT_EQ(f.reBuffer.Text(), QString::number(VlSettings.CopySettings.FTPBufferSize / 1024));
    EXPECT_EQ(f.laBuffer.Caption(), QStringLiteral("Size of FTP buffer:"));

    // A value typed past the cap of the kind the task has is not stored.
    f.reBuffer.UserEdit(QStringLiteral("100000"));
    f.btnApply.UserClick();
    // Tests the upper limit alone: the check passes whether the typed value is cut to the cap or
    // not taken at all.
    EXPECT_LE(f.TaskBufferSize, 16384 * 1024);
}

// "Replace with" needs one character that a file name can hold and that
// cannot make a name "." or "..": anything else is refused, the task keeps
// its replacement and Apply stays enabled.
TEST_F(OptionPagesTest, ReplacementCharacterMustBeUsableInFileNames)
{
    // The NUL row is a string of length one, not an empty one. The emoji takes two UTF-16 units,
    // so its first QChar is half a character just like the lone 0xD83D. With "+-" the first
    // character is taken and the rest dropped.
    const struct {
        const char *Name;
        QString Typed;
        bool Accepted;
    } cases[] = {
        {"empty", QString(), false},
        {"separator", u"/"_s, false},
        {"dot", u"."_s, false},
        {"NUL", QString(QChar(0)), false},
        {"colon, itself replaced", u":"_s, false},
        {"question mark, itself replaced", u"?"_s, false},
        {"control character", QString(QChar(1)), false},
        {"half a character", QString(QChar(0xD83D)), false},
        {"emoji", u"\U0001F600"_s, false},
        {"underscore", u"_"_s, true},
        {"first of two", u"+-"_s, true},
        {"letter", u"\u00e9"_s, true},
    };
    TBackupForm f;
    SetUpForm(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Every round starts with replacement off and "~", so a value accepted in an earlier round
        // cannot pass for the result of this one.
        f.ReplMode = TCharRepl::cpNot;
        f.ReplChar = QLatin1Char('~');
        f.FnMode = TTextChange::tcNone;
        Messages.Texts.clear();
        Select(f, TBackupForm::kOptFilenames);
        EXPECT_FALSE(f.edReplChar.Enabled());
        // A valid change on the same page as the doubtful character. On a refusal FnMode must stay
        // tcNone as well, which shows that the page is stored as a whole or not at all.
        f.rbChgLower.UserClick();
        f.rbRepl.UserClick();
        EXPECT_TRUE(f.edReplChar.Enabled());
        f.edReplChar.UserEdit(c.Typed);
        EXPECT_EQ(f.btnApplyClick(), c.Accepted);
        EXPECT_EQ(f.btnApply.Enabled(), !c.Accepted);
        EXPECT_EQ(Messages.Texts.size(), c.Accepted ? 0 : 1);
        EXPECT_EQ(f.ReplMode, c.Accepted ? TCharRepl::cpSimple : TCharRepl::cpNot);
        // The conditional reads Typed.at(0) only for accepted rows. For the empty string that
        // index would be out of range.
        EXPECT_EQ(f.ReplChar, c.Accepted ? c.Typed.at(0) : QLatin1Char('~'));
        EXPECT_EQ(f.FnMode, c.Accepted ? TTextChange::tcLower : TTextChange::tcNone);
    }
}

// A task file whose replacement character no name can hold (or that could
// make "." or "..") loads with "~" and no replacement.
TEST_F(OptionPagesTest, TaskFileWithUnusableReplacementLoadsTilde)
{
    // Stored is the character code as written to the file: 95 is "_", 47 "/", 46 ".", 58 ":", and
    // 0xD800 is half a surrogate pair. Only the first can be used.
    const struct {
        int Stored;
        TCharRepl Mode;
        char16_t Char;
    } cases[] = {
        {95, TCharRepl::cpSimple, u'_'}, {47, TCharRepl::cpNot, u'~'}, {46, TCharRepl::cpNot, u'~'},
        {0, TCharRepl::cpNot, u'~'},     {0xD800, TCharRepl::cpNot, u'~'}, {58, TCharRepl::cpNot, u'~'},
    };
    TBackupForm f;
    SetUpForm(f);
    const QString file = Dir + QStringLiteral("/repl.buj");
    // Saved once as a complete task file. The loop then overwrites two keys in it.
    ASSERT_TRUE(f.SaveTask(file));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Stored);
        {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
            // Asks for replacement in every row, so a loaded cpNot can only come from the refused
            // character.
            ini.WriteInteger(u"Global"_s, u"ReplMode"_s, 1);
            ini.WriteInteger(u"Global"_s, u"ReplChar"_s, c.Stored);
            ini.Save();
        }
        // A new window per row, so nothing loaded in an earlier round remains.
        TBackupForm g;
        ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(g.ReplMode, c.Mode);
        EXPECT_EQ(g.ReplChar, QChar(c.Char));
        g.ShowOptionPage(TBackupForm::kOptFilenames);
        EXPECT_EQ(g.edReplChar.Text(), QString(QChar(c.Char)));
        EXPECT_EQ(g.rbRepl.Checked(), c.Mode == TCharRepl::cpSimple);
    }
}

// The smaller pages: the time-out 0 disables the count of time-outs; the
// list of errors switches the error summary on, never off; the links boxes
// follow the method and the destination kind.
TEST_F(OptionPagesTest, DependentControlsOfTheSmallerPages)
{
    TBackupForm f;
    SetUpForm(f);
    f.CopyTimeout = 0;
    Select(f, TBackupForm::kOptTimeout);
    EXPECT_FALSE(f.reTimeoutMax.Enabled());
    EXPECT_FALSE(f.nudTimeOutMax.Enabled());
    f.reTimeout.UserEdit(u"30"_s);
    EXPECT_TRUE(f.reTimeoutMax.Enabled());
    EXPECT_TRUE(f.nudTimeOutMax.Enabled());
    f.reTimeout.UserEdit(u"0"_s);
    EXPECT_FALSE(f.reTimeoutMax.Enabled());

    // Summary is the bit before Apply and SummaryAfter the one after. Switching the list on adds
    // 0x80; switching it off leaves the bit as it was, set or clear.
    const struct {
        bool Before, After;
        int Summary, SummaryAfter;
    } errors[] = {{false, true, 0, 0x80}, {true, false, 0x80, 0x80}, {true, false, 0, 0}, {false, false, 0, 0}};
    for (const auto &c : errors) {
        SCOPED_TRACE(c.Before * 2 + c.After);
        f.ShowErrors = c.Before;
        f.TaskProtMode = 2 | c.Summary;
        Select(f, TBackupForm::kOptPower);
        // Sets the wanted state directly, since a click would toggle the box and one row leaves it
        // unchanged.
        f.cbErrorList.SetChecked(c.After);
        f.btnApply.UserClick();
        EXPECT_EQ(f.ShowErrors, c.After);
        EXPECT_EQ(f.TaskProtMode, 2 | c.SummaryAfter);
    }

    // Following links is possible for a folder with methods 0 and 6, but not with 1 and 7. The row
    // with method 0 and FTP shows that the destination kind alone rules it out.
    const struct {
        int Mode;
        bool Ftp;
        bool Follow;
    } links[] = {{0, false, true}, {6, false, true}, {1, false, false}, {0, true, false}, {7, false, false}};
    for (const auto &c : links) {
        SCOPED_TRACE(c.Mode * 2 + c.Ftp);
        f.DestMode = c.Mode;
        f.BuFtp = c.Ftp;
        f.IgnoreJunctions = false;
        f.UseJunctions = true;
        f.FollowJunctions = true;
        Select(f, TBackupForm::kOptLinks);
        EXPECT_TRUE(f.cbJunctions.Enabled());
        EXPECT_EQ(f.cbFollowJunction.Enabled(), c.Follow);
        // The task has FollowJunctions set in every row, yet the box must appear unchecked where
        // following is not possible.
        EXPECT_EQ(f.cbFollowJunction.Checked(), c.Follow);
        f.cbJunctions.UserClick();
        EXPECT_FALSE(f.cbFollowJunction.Enabled());
        // Checking the box again brings cbFollowJunction back only where method and destination
        // allow it.
        f.cbJunctions.UserClick();
        EXPECT_EQ(f.cbFollowJunction.Enabled(), c.Follow);
        f.cbIgnoreJunctions.UserClick();
        EXPECT_FALSE(f.cbJunctions.Enabled());
        EXPECT_FALSE(f.cbJunctions.Checked());
        EXPECT_FALSE(f.cbFollowJunction.Enabled());
        f.btnApply.UserClick();
        // All three fields started the other way round, so Apply must also clear the two that
        // depend on links being used.
        EXPECT_TRUE(f.IgnoreJunctions);
        EXPECT_FALSE(f.UseJunctions);
        EXPECT_FALSE(f.FollowJunctions);
    }
}

// Whether links are taken decides which folders the subdirectory tree of
// the current entry offers: applying the page shows the tree anew.
TEST_F(OptionPagesTest, AppliedLinksRebuildTheSubdirectoryTree)
{
    // One real folder and one link to a folder side by side, so the tree's list shows directly
    // whether links are taken.
    ASSERT_TRUE(QDir().mkpath(Src + u"/real"_s));
    const QString target = MakeTempDir(QStringLiteral("linktarget"));
    ASSERT_TRUE(QFile::link(target, Src + u"/link"_s));
    TBackupForm f;
    SetUpForm(f);
    f.IgnoreJunctions = false;
    f.UseJunctions = false;
    // Shows the settings of entry 0, so that the tree has a current entry to rebuild.
    f.ShowDirSettings(0, false, true, true, false);
    // Reads the names from the tree at each call instead of keeping nodes, because applying the
    // page rebuilds it. Without a root the list is empty.
    const auto treeFolders = [&f] {
        QStringList names;
        if (const TDirNode *root = f.DirTreeView.Root())
            for (int i = 0; i < root->Count(); ++i)
                names << root->Item(i)->Text();
        return names;
    };
    ASSERT_EQ(treeFolders(), QStringList{u"real"_s});
    Select(f, TBackupForm::kOptLinks);
    f.cbJunctions.UserClick();
    f.btnApply.UserClick();
    ASSERT_TRUE(f.UseJunctions);
    EXPECT_EQ(treeFolders(), (QStringList{u"link"_s, u"real"_s}));
    // Ignoring wins over the use of links applied just before: the link disappears from the tree
    // again.
    f.cbIgnoreJunctions.UserClick();
    f.btnApply.UserClick();
    EXPECT_EQ(treeFolders(), QStringList{u"real"_s});
}

// Edits enable Apply only while the window is shown; an unapplied edit is
// dropped when another entry is shown.
TEST_F(OptionPagesTest, UnappliedEditsAreDiscardedAndHiddenEditsEnableNothing)
{
    TBackupForm f;
    SetUpForm(f);
    f.MaxRate = 100;
    Select(f, TBackupForm::kOptSpeed);
    f.reSpeed.UserEdit(u"900"_s);
    EXPECT_TRUE(f.btnApply.Enabled());
    // Leaving the page drops the 900, and coming back fills the edit from the task's 100.
    Select(f, TBackupForm::kOptTimestamp);
    Select(f, TBackupForm::kOptSpeed);
    EXPECT_EQ(f.reSpeed.Text(), u"100"_s);
    EXPECT_EQ(f.MaxRate, 100);

    // Showing the page again has switched Apply off, so the next check tells whether an edit in a
    // hidden window switches it on.
    f.Visible = false;
    f.reSpeed.UserEdit(u"900"_s);
    EXPECT_FALSE(f.btnApply.Enabled());
}

// A chosen placeholder replaces the selection of the log name (the log
// placeholders of the destination kind), the caret goes behind it and the
// edit gets the focus; a cancelled dialog changes nothing.
TEST_F(OptionPagesTest, LogPlaceholderReplacesTheSelectionOfTheName)
{
    // Entry 1 of the table, the one the accepted rows pick through Item.
    const QString ph = QString(LogPlaceHolders[1]);
    // The name is "a-b.log", seven characters. Start 2 with length 1 replaces the "b". Start -1
    // means no selection, so the placeholder is appended and the caret lands at 7 plus its length.
    // Length 40 from position 5 reaches past the end and is cut there. Item -1 is the cancelled
    // dialog, for which Caret is not checked.
    const struct {
        bool Ftp;
        int Start, Length, Item;
        QString Result;
        int Caret;
        TPhPage Page;
    } cases[] = {
        {false, 2, 1, 1, u"a-"_s + ph + u".log"_s, 2 + int(ph.size()), TPhPage::tsBuLog},
        {true, 0, 0, 1, ph + u"a-b.log"_s, int(ph.size()), TPhPage::tsOtherLog},
        {false, -1, 0, 1, u"a-b.log"_s + ph, 7 + int(ph.size()), TPhPage::tsBuLog},
        {false, 5, 40, 1, u"a-b.l"_s + ph, 5 + int(ph.size()), TPhPage::tsBuLog},
        {false, 2, 1, -1, u"a-b.log"_s, 2, TPhPage::tsBuLog},
    };
    TBackupForm f;
    SetUpForm(f);
    TControlState *focused = nullptr;
    f.OnFocusControl = [&](TControlState &C) { focused = &C; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Start);
        TPlaceholderPick pick;
        pick.Item = c.Item;
        // Cleared in each round, so a focus call from an earlier one cannot count for the
        // cancelled row.
        focused = nullptr;
        f.BuFtp = c.Ftp;
        f.TaskLogName = u"a-b.log"_s;
        Select(f, TBackupForm::kOptLogFile);
        // The selection is set after the page is shown, because it refers to the text that showing
        // the page puts into the edit.
        f.LogNameSelStart = c.Start;
        f.LogNameSelLength = c.Length;
        f.btLogPh.UserClick();
        // One dialog per click, opened on the page that belongs to the destination kind.
        EXPECT_EQ(pick.Pages, QList<TPhPage>{c.Page});
        EXPECT_EQ(f.edLogname.Text(), c.Result);
        EXPECT_EQ(f.btnApply.Enabled(), c.Item >= 0);
        EXPECT_EQ(focused, c.Item >= 0 ? &f.edLogname : nullptr);
        if (c.Item >= 0) {
            EXPECT_EQ(f.LogNameSelStart, c.Caret);
            EXPECT_EQ(f.LogNameSelLength, 0);
        }
    }
}

// The case change goes to the FTP parameters for an FTP destination and
// to the folder's setting otherwise; each page shows its own.
TEST_F(OptionPagesTest, CaseChangeBelongsToTheDestinationKind)
{
    TBackupForm f;
    SetUpForm(f);
    // Two different values, so the checked button tells which of the two fields the page was
    // filled from.
    f.FnMode = TTextChange::tcUpper;
    f.FtpPar.CaseMode = TTextChange::tcLower;
    // The folder goes first. If its Apply also wrote to the FTP parameters, rbChgLower would no
    // longer be checked in the second round.
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp);
        f.BuFtp = ftp;
        Select(f, TBackupForm::kOptFilenames);
        EXPECT_EQ(f.rbChgUpper.Checked(), !ftp);
        EXPECT_EQ(f.rbChgLower.Checked(), ftp);
        f.rbChgNot.UserClick();
        f.btnApply.UserClick();
    }
    EXPECT_EQ(f.FnMode, TTextChange::tcNone);
    EXPECT_EQ(f.FtpPar.CaseMode, TTextChange::tcNone);

    // "Do not copy file attributes" is the setting itself: a click changes
    // the task at once.
    f.SetEditStatus(TEditStatus::esSaved);
    f.cbNoAttributes.UserClick();
    // Checked without a click on Apply, which this box does not need.
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    EXPECT_TRUE(f.cbNoAttributes.Checked());
    TBackupForm g;
    const QString file = Dir + QStringLiteral("/attr.buj");
    ASSERT_TRUE(f.SaveTask(file));
    ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_TRUE(g.cbNoAttributes.Checked());
    EXPECT_EQ(g.EditStatus, TEditStatus::esSaved);
}
