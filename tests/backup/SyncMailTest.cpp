// Synchronisation, security copies, mail and external programs of the task
// editor: the synchronisation question, its Trash box, source deletion
// refused or given up from the synchronisation side, the mail box against
// its dialog and the program boxes against the programs dialog. Questions
// and dialogs are answered by scripts.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "ui/ValueTestViews.h"

#include <gtest/gtest.h>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::TMessageRecorder;
using vl::test::TScriptedValueViews;

namespace {

const QString kSyncQuestion = QStringLiteral(
    "Enabling synchronization will delete files at your backup directory.\r\n"
    "To retain a copy of these files you can check either the option\r\n"
    "\"Security backup on synchronization\" to rename these files\r\n"
    "to \"<name>.sync.<ext>\" instead of deleting them or,\r\n"
    "if the destination is on a local drive, the option \"Use Trash\".\r\n"
    "=> Enable synchronization?");

class SyncMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        F.InitNewTask();
        F.Visible = true;
        // A server that counts as configured: an FTP destination stays one.
        F.FtpPar.Host = QStringLiteral("ftp.example.org");
        F.FtpPar.Username = QStringLiteral("backup");
        F.TargetType = TFileSystem::fsExt4;
        AddSource(QStringLiteral("/srv/a"));
        AddSource(QStringLiteral("/srv/b"));
        F.UpdateOptionControls();
        F.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    }

    void AddSource(const QString &APath)
    {
        TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = APath;
        list.VPath = APath;
        list.IsAvailable = true;
        list.SyncCount = 7;
        F.SelectedDirBox.Add(APath, std::move(list));
    }
    QList<uint32_t> SyncCounts() const
    {
        QList<uint32_t> counts;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            counts << F.SelectedDirBox.Objects(i).SyncCount;
        return counts;
    }

    // AF as a new task that backs up a fresh folder (named after ASource)
    // to a fresh folder (named after ADest).
    static void NewTaskWithOneSource(TBackupForm &AF, const QString &ASource, const QString &ADest)
    {
        const QString src = MakeTempDir(ASource);
        AF.InitNewTask();
        AF.BuZiel.SetText(MakeTempDir(ADest));
        TExtensionList list(AF.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = src;
        list.VPath = src;
        list.IsAvailable = true;
        AF.SelectedDirBox.Add(src, std::move(list));
    }

    TMessageRecorder Messages;
    TBackupForm F;
};

} // namespace

// Switching synchronisation on asks below the combo, only on the "Other
// options" page and not while a task is loaded; a refusal shows "Off"
// again. Switching between the modes asks nothing, and every switch on
// restarts all entries' synchronisation counters.
TEST_F(SyncMailTest, SynchronisationQuestion)
{
    struct TCase {
        const char *Name;
        int Page;
        bool Busy;
        int Before;
        int Chosen;
        TModalResult Answer;
        bool Asked;
        int After;
    };
    const TCase cases[] = {
        {"options page, yes", TBackupForm::kMainPageOptions, false, 0, 1, mrYes, true, 1},
        {"options page, no", TBackupForm::kMainPageOptions, false, 0, 3, mrNo, true, 0},
        {"other page", TBackupForm::kMainPageSettings, false, 0, 2, mrNo, false, 2},
        {"loading", TBackupForm::kMainPageOptions, true, 0, 2, mrNo, false, 2},
        {"between modes", TBackupForm::kMainPageOptions, false, 1, 3, mrNo, false, 3},
        {"back to off", TBackupForm::kMainPageOptions, false, 2, 0, mrNo, false, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.UpdateBusy = true;
        F.SetSyncMode(c.Before);
        F.UpdateBusy = false;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            F.SelectedDirBox.Objects(i).SyncCount = 7;
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        F.pcMain.SetActivePage(c.Page);
        F.UpdateBusy = c.Busy;

        F.SetSyncMode(c.Chosen);
        F.UpdateBusy = false;

        EXPECT_EQ(Messages.Texts, c.Asked ? QStringList{kSyncQuestion} : QStringList());
        EXPECT_EQ(F.SyncMode, c.After);
        EXPECT_EQ(F.cbSync.ItemIndex(), c.After);
        EXPECT_EQ(F.rbSyncBefore.Enabled(), c.After != 0);
        const bool restarted = c.After != 0;
        EXPECT_EQ(SyncCounts(), (QList<uint32_t>{restarted ? 0u : 7u, restarted ? 0u : 7u}));
    }
}

// The combo as the user works it: the question, then the caption's and the
// task's state; source deletion set first is given up only on Yes.
TEST_F(SyncMailTest, SynchronisationAgainstSourceDeletion)
{
    struct TCase {
        const char *Name;
        bool Deleting;
        TModalResult Answer;
        QStringList Asked;
        int After;
        bool DeletingAfter;
    };
    const QString conflict = QStringLiteral(
        "Deleting of files at source and synchronization are incompatible!\r\n"
        "Deleting of files at source will be disabled by the program - continue?");
    const TCase cases[] = {
        {"no source deletion, yes", false, mrYes, {kSyncQuestion}, 2, false},
        {"source deletion, yes", true, mrYes, {conflict, kSyncQuestion}, 2, false},
        {"source deletion, no", true, mrNo, {conflict}, 0, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.SetSyncMode(0);
        F.cbSourceDelete.SetChecked(c.Deleting);
        F.SetEditStatus(TEditStatus::esSaved);
        Messages.Texts.clear();
        Messages.Answer = c.Answer;

        ASSERT_TRUE(F.cbSync.UserSelect(2));

        EXPECT_EQ(Messages.Texts, c.Asked);
        EXPECT_EQ(F.SyncMode, c.After);
        EXPECT_EQ(F.cbSync.ItemIndex(), c.After);
        EXPECT_EQ(F.cbSourceDelete.Checked(), c.DeletingAfter);
        EXPECT_EQ(F.rbSyncAfter.Enabled(), c.After != 0);
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    }
}

// A task saved with synchronisation loads with it, asking nothing, also
// while the "Other options" page is shown.
TEST_F(SyncMailTest, LoadingSynchronisationAsksNothing)
{
    Messages.Answer = mrYes;
    TBackupForm f;
    NewTaskWithOneSource(f, QStringLiteral("syncsrc"), QStringLiteral("syncdest"));
    f.SetSyncMode(3);
    ASSERT_EQ(f.SyncMode, 3);
    const QString file = MakeTempDir(QStringLiteral("synctask")) + QStringLiteral("/s.buj");
    ASSERT_TRUE(f.SaveTask(file));

    Messages.Texts.clear();
    ASSERT_TRUE(F.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_EQ(F.SyncMode, 3);
    EXPECT_EQ(F.cbSync.ItemIndex(), 3);
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// "Use Trash" follows the destination and the renaming of removed files:
// renaming them leaves nothing for the Trash; an unavailable destination
// keeps the setting for when it is back.
TEST_F(SyncMailTest, TrashBoxFollowsDestinationAndRenaming)
{
    struct TCase {
        const char *Name;
        bool Ftp;
        TFileSystem Target;
        bool Enabled;
        bool Kept;
    };
    const TCase cases[] = {
        {"local folder", false, TFileSystem::fsExt4, true, true},
        {"network share", false, TFileSystem::fsRemote, false, false},
        {"unavailable", false, TFileSystem::fsNotAvail, false, true},
        {"FTP", true, TFileSystem::fsExt4, false, false},
    };
    Messages.Answer = mrYes;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.SetSyncMode(0);
        F.BuFtp = false;
        F.TargetType = TFileSystem::fsExt4;
        F.KeepBakCB.SetEnabled(true);
        F.SetSyncMode(1);
        F.cbSyncRecycle.SetChecked(true);
        F.BuFtp = c.Ftp;
        F.TargetType = c.Target;

        ASSERT_TRUE(F.KeepSyncCB.UserClick());
        EXPECT_TRUE(F.SyncNameBtn.Enabled());
        EXPECT_FALSE(F.cbSyncRecycle.Enabled());
        EXPECT_FALSE(F.cbSyncRecycle.Checked());

        ASSERT_TRUE(F.KeepSyncCB.UserClick());
        EXPECT_FALSE(F.SyncNameBtn.Enabled());
        EXPECT_EQ(F.cbSyncRecycle.Enabled(), c.Enabled);

        // Set on a local folder, then the destination changes.
        F.BuFtp = false;
        F.TargetType = TFileSystem::fsExt4;
        F.UpdateSyncRecycle();
        F.cbSyncRecycle.SetChecked(true);
        F.BuFtp = c.Ftp;
        F.TargetType = c.Target;
        F.UpdateSyncRecycle();
        EXPECT_EQ(F.cbSyncRecycle.Enabled(), c.Enabled);
        EXPECT_EQ(F.cbSyncRecycle.Checked(), c.Kept);
    }
    // Off: renaming and Trash go with synchronisation.
    F.TargetType = TFileSystem::fsExt4;
    F.BuFtp = false;
    F.SetSyncMode(1);
    F.KeepSyncCB.SetChecked(true);
    F.SetSyncMode(0);
    EXPECT_FALSE(F.KeepSyncCB.Checked());
    EXPECT_FALSE(F.KeepSyncCB.Enabled());
    EXPECT_FALSE(F.SyncNameBtn.Enabled());
    EXPECT_FALSE(F.cbSyncRecycle.Enabled());
}

// The security-copy dialogs get the kind of destination and whether the
// method separates drives; only OK changes the settings.
TEST_F(SyncMailTest, SecurityCopyDialogsGetTheDestinationKind)
{
    using B = TBackupForm::TBakOptions;
    struct TCase {
        bool Ftp;
        int Mode;
        B Options;
        bool SepDrives;
        bool Ok;
    };
    const TCase cases[] = {
        {false, 0, B::boDefault, true, true}, {false, 1, B::boDefault, false, false},
        {false, 4, B::boZip, false, true},    {true, 4, B::boFTP, false, true},
        {true, 0, B::boFTP, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Ftp << c.Mode);
        F.BuFtp = c.Ftp;
        F.DestMode = c.Mode;
        F.BakSec.DirPrefix = QStringLiteral("~bak");
        F.SyncSec.DirPrefix = QStringLiteral("~sync");
        std::vector<QString> calls;
        F.OnEditBakSecSettings = [&](B AOptions, bool ASepDrives, TSecSettings &ASec) {
            EXPECT_EQ(AOptions, c.Options);
            EXPECT_EQ(ASepDrives, c.SepDrives);
            calls.push_back(QStringLiteral("bak ") + ASec.DirPrefix);
            ASec.DirPrefix = QStringLiteral("~old");
            return c.Ok;
        };
        F.OnEditSyncSecSettings = [&](bool AIsFtp, bool ASepDrives, TSecSettings &ASec) {
            EXPECT_EQ(AIsFtp, c.Ftp);
            EXPECT_EQ(ASepDrives, c.SepDrives);
            calls.push_back(QStringLiteral("sync ") + ASec.DirPrefix);
            ASec.DirPrefix = QStringLiteral("~gone");
            return c.Ok;
        };
        F.SetEditStatus(TEditStatus::esSaved);
        F.BakNameBtn.Click();
        F.SyncNameBtn.Click();
        EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("bak ~bak"), QStringLiteral("sync ~sync")}));
        EXPECT_EQ(F.BakSec.DirPrefix, c.Ok ? QStringLiteral("~old") : QStringLiteral("~bak"));
        EXPECT_EQ(F.SyncSec.DirPrefix, c.Ok ? QStringLiteral("~gone") : QStringLiteral("~sync"));
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.Ok);
    }
}

// The mail box and its button against the mail dialog: switching mail on
// runs the dialog (cancelled: mail stays off); a box out of step with the
// mode switches mail off; the button edits without switching.
TEST_F(SyncMailTest, MailBoxAndDialog)
{
    enum class TAct { UserBox, Button };
    struct TCase {
        const char *Name;
        bool Box;
        TMailMode Mode;
        TAct Act;
        bool Ok;
        TMailMode DialogMode; // what the dialog's OK leaves
        int Dialogs;
        TMailMode After;
        bool BoxAfter;
        bool Changed;
    };
    using M = TMailMode;
    const TCase cases[] = {
        {"box set, OK", false, M::mmNone, TAct::UserBox, true, M::mmError, 1, M::mmError, true, true},
        {"box set, cancelled", false, M::mmNone, TAct::UserBox, false, M::mmError, 1, M::mmNone, false, true},
        {"box set, OK without mail", false, M::mmNone, TAct::UserBox, true, M::mmNone, 1, M::mmNone, false, true},
        {"box cleared", true, M::mmAlways, TAct::UserBox, true, M::mmError, 0, M::mmNone, false, true},
        {"box out of step", false, M::mmAlways, TAct::UserBox, true, M::mmError, 0, M::mmNone, false, true},
        {"button, OK", true, M::mmAlways, TAct::Button, true, M::mmError, 1, M::mmError, true, true},
        {"button, cancelled", true, M::mmAlways, TAct::Button, false, M::mmError, 1, M::mmAlways, true, false},
        {"button on a cleared box", false, M::mmNone, TAct::Button, true, M::mmAlways, 1, M::mmAlways, true, true},
    };
    F.laTaskName.SetCaption(QStringLiteral("Backup task: Weekly"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.UpdateBusy = true; // as a task is loaded
        F.MailMode = c.Mode;
        F.cbMail.SetChecked(c.Box);
        F.UpdateBusy = false;
        ASSERT_EQ(F.MailMode, c.Mode);
        F.MailData.Recipients = QStringLiteral("old@example.org");
        F.SetEditStatus(TEditStatus::esSaved);
        int dialogs = 0;
        F.OnEditMailSettings = [&](TmMailer &, const QString &ATask, TMailData &AData, TMailMode &AMode) {
            ++dialogs;
            EXPECT_EQ(ATask, QStringLiteral("Backup task: Weekly"));
            EXPECT_NE(AMode, M::mmNone); // the dialog is asked to send mail
            AData.Recipients = QStringLiteral("new@example.org");
            AMode = c.DialogMode;
            return c.Ok;
        };

        if (c.Act == TAct::UserBox)
            ASSERT_TRUE(F.cbMail.UserClick());
        else
            ASSERT_TRUE(F.MailBtn.UserClick());

        EXPECT_EQ(dialogs, c.Dialogs);
        EXPECT_EQ(F.MailMode, c.After);
        EXPECT_EQ(F.cbMail.Checked(), c.BoxAfter);
        EXPECT_EQ(F.MailData.Recipients,
                  c.Dialogs && c.Ok ? QStringLiteral("new@example.org") : QStringLiteral("old@example.org"));
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.Changed);
    }
}

// Without the mail dialog (not connected) switching mail on counts as
// cancelled, and away from its page the box does nothing to the mode.
TEST_F(SyncMailTest, MailBoxWithoutDialogOrAwayFromItsPage)
{
    F.OnEditMailSettings = nullptr;
    ASSERT_TRUE(F.cbMail.UserClick());
    EXPECT_FALSE(F.cbMail.Checked());
    EXPECT_EQ(F.MailMode, TMailMode::mmNone);

    F.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    F.MailMode = TMailMode::mmError;
    F.cbMail.SetChecked(true);
    F.cbMail.SetChecked(false);
    F.cbMail.SetChecked(true);
    EXPECT_EQ(F.MailMode, TMailMode::mmError);
}

// The program boxes: set on a program without a command the programs
// dialog opens (cancel clears the box again); with a command only the run
// bit changes; clearing keeps the command and every other flag.
TEST_F(SyncMailTest, ProgramBoxesAndTheProgramsDialog)
{
    TScriptedValueViews views;
    const int32_t flags = 30 | kWaitIgnoreTimeout | kWaitAsAdmin;
    struct TCase {
        const char *Name;
        bool Post;
        QString Command;
        bool Visible;
        bool Ok;
        int Dialogs;
        bool Checked;
        QString CommandAfter;
    };
    const QString typed = QStringLiteral("/opt/tools/snap.sh --all");
    const TCase cases[] = {
        {"before, no command, OK", false, QString(), true, true, 1, true, typed},
        {"after, no command, OK", true, QString(), true, true, 1, true, typed},
        {"before, no command, cancelled", false, QString(), true, false, 1, false, QString()},
        {"before, with command", false, QStringLiteral("/bin/true"), true, true, 0, true, QStringLiteral("/bin/true")},
        {"window hidden", true, QString(), false, true, 0, true, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TCheckBoxState &box = c.Post ? F.cbPostC : F.cbPreC;
        TExternalProg &prog = c.Post ? F.BuPostCmd : F.BuPreCmd;
        F.cbPreC.SetChecked(false);
        F.cbPostC.SetChecked(false);
        prog.Command = c.Command;
        prog.Wait = flags;
        F.Visible = c.Visible;
        int dialogs = 0;
        views.OnAddPrograms = [&](TAddProgramsDialog &D) {
            ++dialogs;
            TProgramControls &p = c.Post ? D.Post : D.Pre;
            EXPECT_TRUE(p.gb.CheckBox.Checked()); // the program the box switched on
            p.edCommand.UserEdit(typed);
            if (c.Ok)
                D.OKBtn.Click();
        };

        ASSERT_TRUE(box.UserClick());

        EXPECT_EQ(dialogs, c.Dialogs);
        EXPECT_EQ(box.Checked(), c.Checked);
        EXPECT_EQ(prog.Command, c.CommandAfter);
        EXPECT_EQ((prog.Wait & kWaitRun) != 0, c.Checked);
        EXPECT_EQ(prog.Wait & ~kWaitRun, flags);
        EXPECT_EQ(box.Hint(), c.Checked ? c.CommandAfter : QString());

        if (!box.Checked())
            continue;
        ASSERT_TRUE(box.UserClick());
        EXPECT_EQ(prog.Command, c.CommandAfter);
        EXPECT_EQ(prog.Wait, flags);
        EXPECT_TRUE(box.Hint().isEmpty());
    }
}

// "Settings" of the programs: OK sets both boxes and hints from what the
// dialog left; cancel changes nothing.
TEST_F(SyncMailTest, ProgramsDialogSetsBothBoxes)
{
    TScriptedValueViews views;
    F.BuPreCmd = TExternalProg{QStringLiteral("/bin/pre"), 1, kWaitRun};
    F.BuPostCmd = TExternalProg{QString(), 0, 0};
    F.cbPreC.SetChecked(true);
    bool ok = false;
    views.OnAddPrograms = [&](TAddProgramsDialog &D) {
        D.Pre.gb.CheckBox.UserClick();
        D.Post.gb.CheckBox.UserClick();
        D.Post.edCommand.UserEdit(QStringLiteral("/bin/post"));
        if (ok)
            D.OKBtn.Click();
    };
    F.SetEditStatus(TEditStatus::esSaved);
    ASSERT_TRUE(F.ExtBtn.UserClick());
    EXPECT_TRUE(F.cbPreC.Checked());
    EXPECT_FALSE(F.cbPostC.Checked());
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    ok = true;
    ASSERT_TRUE(F.ExtBtn.UserClick());
    EXPECT_FALSE(F.cbPreC.Checked());
    EXPECT_TRUE(F.cbPreC.Hint().isEmpty());
    EXPECT_EQ(F.BuPreCmd.Command, QStringLiteral("/bin/pre"));
    EXPECT_TRUE(F.cbPostC.Checked());
    EXPECT_EQ(F.cbPostC.Hint(), QStringLiteral("/bin/post"));
    EXPECT_EQ(F.BuPostCmd.Command, QStringLiteral("/bin/post"));
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}

// A loaded task shows a program's command as the hint of its box only while
// the box is set, as the boxes' own handlers do; the command itself stays.
TEST_F(SyncMailTest, LoadedProgramBoxesHintOnlyTheirEnabledCommand)
{
    TBackupForm f;
    NewTaskWithOneSource(f, QStringLiteral("progsrc"), QStringLiteral("progdest"));
    f.BuPreCmd.Command = QStringLiteral("/usr/bin/true before");
    f.BuPreCmd.Wait |= kWaitRun;
    f.BuPostCmd.Command = QStringLiteral("/usr/bin/true after");
    f.BuPostCmd.Wait &= ~kWaitRun;
    const QString file = MakeTempDir(QStringLiteral("progtask")) + QStringLiteral("/p.buj");
    ASSERT_TRUE(f.SaveTask(file));

    ASSERT_TRUE(F.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_TRUE(F.cbPreC.Checked());
    EXPECT_EQ(F.cbPreC.Hint(), QStringLiteral("/usr/bin/true before"));
    EXPECT_FALSE(F.cbPostC.Checked());
    EXPECT_TRUE(F.cbPostC.Hint().isEmpty());
    EXPECT_EQ(F.BuPostCmd.Command, QStringLiteral("/usr/bin/true after"));
}
