// The verify window's control rules without a display: the verify modes
// and the archive choice they start, the location kind, the age pages, the
// save question on closing, the settings dialogs and what they change,
// and that no command acts while a run is under way.
#include "tasks/VerifyDialog.h"

#include "backup/editor/AccountDialog.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/run/MainServices.h"
#include "backup/editor/SecCopyDialogs.h"
#include "AgeChoiceSteps.h"
#include "SettingsDialogViews.h"
#include "TaskWindowDialogs.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/FilterDialog.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vl {
namespace {

using test::AnswerFtp;
using test::TDirDialogs;
using test::TFileDialogs;
using test::TMessageRecorder;

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

class VerifyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        Dir = test::MakeTempDir(S("vwin"));
        TaskFolder = Dir;
        DocumentsDir = Dir + S("/docs/");
        ASSERT_TRUE(QDir().mkpath(DocumentsDir));
        W.FormCreate();
    }
    void TearDown() override
    {
        W.Visible = false;
        DocumentsDir.clear();
    }

    // The window as shown, its task saved: what follows is the user's.
    void Show()
    {
        W.FormShow();
        W.SetEditStatus(TEditStatus::esSaved);
    }
    QString MakeDir(const char *AName) const
    {
        const QString path = Dir + u'/' + S(AName);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString MakeFile(const char *AName) const
    {
        const QString path = Dir + u'/' + S(AName);
        test::WriteBytes(path, "PK");
        return path;
    }

    TMessageRecorder Messages;
    test::TSettingsDialogViews Views;
    TDirDialogs Folders;
    TBackupForm Form;
    TVerifyDialog W{Form};
    QString Dir;
};

// Choosing a zip mode on the shown window asks for the archive at once
// unless the location names an existing file; archives per folder choose
// their root folder first. Cancelling the archive empties the location.
TEST_F(VerifyWindowTest, ZipModesChooseTheirArchive)
{
    const QString folder = MakeDir("set");
    const QString root = MakeDir("root");
    const QString zip = MakeFile("set/all.zip");
    const struct {
        const char *Name;
        TRadioButtonState *Button;
        QString Location;
        QStringList Roots, Archives;
        QString DirAsked;     // "title|start"; empty: no folder dialog
        QString ArchiveTitle; // empty: no archive dialog
        QString OpenedIn;
        QString Result, ZipBase;
    } cases[] = {
        {"single, folder", &W.rbZipSingle, folder, {}, {root + S("/one.zip")}, QString(),
         S("Select zip archive for verification"), folder, root + S("/one.zip"), root},
        {"single, existing archive", &W.rbZipSingle, zip, {}, {}, QString(), QString(), QString(), zip, QString()},
        {"single, cancelled", &W.rbZipSingle, folder, {}, {}, QString(), S("Select zip archive for verification"),
         folder, QString(), QString()},
        {"per folder", &W.rbZipDir, folder, {root}, {root + S("/root.zip")},
         S("Select directory for verification|") + folder, S("Select zip archive in root folder for verification"),
         root, root + S("/root.zip"), root},
        {"per folder, root cancelled", &W.rbZipDir, folder, {}, {}, S("Select directory for verification|") + folder,
         QString(), QString(), folder, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W.SetVerifyMode(kVerifySeparate, true);
        W.cbSource.SetText(c.Location);
        W.ZipBase.clear();
        W.cbDecrypt.SetChecked(true);
        Show();
        Views.OpenAsked.clear();
        Views.OpenNames = c.Archives;
        Folders.Asked.clear();
        Folders.Choices = c.Roots;
        ASSERT_TRUE(c.Button->UserClick());
        EXPECT_EQ(Folders.Asked, c.DirAsked.isEmpty() ? QStringList() : QStringList{c.DirAsked});
        ASSERT_EQ(Views.OpenAsked.size(), c.ArchiveTitle.isEmpty() ? 0u : 1u);
        if (!c.ArchiveTitle.isEmpty()) {
            EXPECT_EQ(Views.OpenAsked[0].Title, c.ArchiveTitle);
            EXPECT_EQ(Views.OpenAsked[0].InitialDir, c.OpenedIn);
            EXPECT_EQ(Views.OpenAsked[0].Filter, S("Zip archives|*.zip|all|*.*"));
        }
        EXPECT_EQ(W.cbSource.Text(), c.Result);
        EXPECT_EQ(W.ZipBase, c.ZipBase);
        if (!c.Archives.isEmpty()) {
            EXPECT_EQ(W.cbSource.Items().value(0), c.Result);
        }
        EXPECT_TRUE(W.rbtSelect.Checked());
        EXPECT_FALSE(W.cbDecrypt.Checked());
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    }
}

// Separate files: a folder, chosen starting at the location or its nearest
// existing parent; the compare folder likewise, into its own history.
TEST_F(VerifyWindowTest, FolderChoicesStartAtTheNearestExistingFolder)
{
    const QString backup = MakeDir("b/daily");
    const QString chosen = MakeDir("b/weekly");
    const struct {
        const char *Name;
        TButtonState *Button;
        THistoryCombo *Combo;
        QString Before, Start, Title;
    } cases[] = {
        {"backup, existing", &W.bbSelSource, &W.cbSource, backup, backup, S("Select directory for verification")},
        {"backup, missing below", &W.bbSelSource, &W.cbSource, backup + S("/gone/deeper"), backup,
         S("Select directory for verification")},
        {"backup, empty", &W.bbSelSource, &W.cbSource, QString(), WithoutTrailingDelimiter(DocumentsDir),
         S("Select directory for verification")},
        {"compare folder", &W.bbSelDest, &W.cbDest, backup + S("/x"), backup, S("Select directory for comparison")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W.rbtSelect.SetChecked(true);
        c.Combo->SetText(c.Before);
        Show();
        Folders.Asked.clear();
        Folders.Choices = {chosen};
        ASSERT_TRUE(c.Button->UserClick());
        EXPECT_EQ(Folders.Asked, QStringList{c.Title + u'|' + c.Start});
        EXPECT_EQ(c.Combo->Text(), chosen);
        EXPECT_EQ(c.Combo->Items().value(0), chosen);
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    }
    // Cancelled: nothing changes.
    Show();
    Folders.Choices.clear();
    ASSERT_TRUE(W.bbSelSource.UserClick());
    EXPECT_EQ(W.cbSource.Text(), chosen);
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
}

// "FTP server directory" asks for the server; cancelled, the local
// location stays selected and the task unchanged.
TEST_F(VerifyWindowTest, ServerLocationNeedsTheFtpSettings)
{
    Show();
    Views.FtpScript = AnswerFtp(false);
    ASSERT_TRUE(W.rbFtp.UserClick());
    EXPECT_EQ(Views.Titles.size(), 1);
    EXPECT_FALSE(W.VfFtp);
    EXPECT_TRUE(W.rbLocal.Checked());
    EXPECT_FALSE(W.rbFtp.Checked());
    EXPECT_EQ(W.pcLocation.ActivePage(), 0);
    EXPECT_TRUE(W.gbSecCopies.Visible());
    EXPECT_TRUE(W.rbZipSingle.Enabled());
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);

    Views.FtpScript = AnswerFtp(true);
    ASSERT_TRUE(W.rbFtp.UserClick());
    EXPECT_TRUE(W.VfFtp);
    EXPECT_EQ(W.pcLocation.ActivePage(), 1);
    EXPECT_EQ(W.edtFtp.Text(), S("ftp://ftp.example.org:21/backup"));
    EXPECT_FALSE(W.gbSecCopies.Visible());
    EXPECT_FALSE(W.rbZipDir.Enabled());
    EXPECT_FALSE(W.rbZipSingle.Enabled());
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);

    Show();
    ASSERT_TRUE(W.rbLocal.UserClick());
    EXPECT_FALSE(W.VfFtp);
    EXPECT_EQ(W.pcLocation.ActivePage(), 0);
    EXPECT_TRUE(W.rbZipDir.Enabled());
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
}

// The age choices the user makes, one after the other: the radio buttons
// and the unit give the choice; a period starts with days; each shows its
// page and marks the task changed.
TEST_F(VerifyWindowTest, AgeChoicesShowTheirPage)
{
    using enum test::TAgePage;
    test::RunAgeSteps(W, [this] { Show(); },
                      {
                          {"older", [this] { return W.rbAgeOlder.UserClick(); }, 3, apPeriod,
                           S("Enter number of days")},
                          {"weeks", [this] { return W.cbUnit.UserSelect(1); }, 5, apPeriod,
                           S("Enter number of weeks")},
                          {"newer starts with days", [this] { return W.rbAgeNewer.UserClick(); }, 4, apPeriod,
                           S("Enter number of days")},
                          {"years", [this] { return W.cbUnit.UserSelect(3); }, 10, apPeriod,
                           S("Enter number of years")},
                          {"before", [this] { return W.rbAgeBefore.UserClick(); }, 1, apDate, QString()},
                          {"older again starts with days", [this] { return W.rbAgeOlder.UserClick(); }, 3,
                           apPeriod, S("Enter number of days")},
                          {"since", [this] { return W.rbAgeSince.UserClick(); }, 2, apDate, QString()},
                          {"this date", [this] { return W.rbAgeDate.UserClick(); }, 11, apDate, QString()},
                          {"all", [this] { return W.rbAgeAll.UserClick(); }, 0, apNone, QString()},
                      });
}

// Closing asks to save a changed task: Cancel keeps the window open with
// the task as it is; otherwise it closes, the window's own settings come
// back after a task file and the fixed password is forgotten.
TEST_F(VerifyWindowTest, ClosingAsksToSaveAChangedTask)
{
    const QString file = Dir + S("/New.vfj");
    const struct {
        const char *Name;
        TModalResult Answer;
        QStringList SaveAs;
        bool Closes, Written;
    } cases[] = {
        {"cancel", mrCancel, {}, false, false},
        {"no", mrNo, {}, true, false},
        {"yes, saved as", mrYes, {file}, true, true},
        {"yes, save as cancelled", mrYes, {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(file);
        W.cbSource.SetText(S("/own/backup"));
        Show();
        W.LoadedTask = false;
        W.VJobName.clear();
        // A new task, edited.
        ASSERT_TRUE(W.cbSource.UserEdit(S("/new/backup")));
        W.DefPwd = S("fixed");
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        Views.SaveNames = c.SaveAs;
        const bool closes = W.FormCloseQuery();
        EXPECT_EQ(closes, c.Closes);
        EXPECT_EQ(Messages.Texts, QStringList{S("Save verify task?")});
        EXPECT_EQ(QFileInfo::exists(file), c.Written);
        if (!closes) {
            EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
            EXPECT_EQ(W.cbSource.Text(), S("/new/backup"));
            continue;
        }
        W.FormClose();
        EXPECT_FALSE(W.Visible);
        EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
        EXPECT_TRUE(W.DefPwd.isEmpty());
        // A task saved from the window's own settings counts as loaded: its
        // location stays only as the window's own.
        EXPECT_EQ(W.cbSource.Text(), S("/new/backup"));
        EXPECT_FALSE(W.LoadedTask);
    }
    // An unchanged task closes without a question.
    Show();
    Messages.Texts.clear();
    EXPECT_TRUE(W.FormCloseQuery());
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// A loaded task's settings go when the window closes.
TEST_F(VerifyWindowTest, ClosingAfterALoadedTaskBringsTheOwnSettingsBack)
{
    const QString own = MakeDir("own");
    W.cbSource.SetText(own);
    W.SetAgeMode(6, true);
    test::WriteBytes(Dir + S("/t.vfj"), "[Verify]\r\nSource=/task/set.zip\r\nVerifyMode=2\r\nMode=11\r\nDate=2026-12-13\r\n");
    W.LoadFromFile(Dir + S("/t.vfj"));
    Show();
    EXPECT_EQ(W.VerifyMode, kVerifySingleZip);
    ASSERT_TRUE(W.FormCloseQuery());
    W.FormClose();
    EXPECT_EQ(W.cbSource.Text(), own);
    EXPECT_EQ(W.VerifyMode, kVerifySeparate);
    EXPECT_TRUE(W.rbSeparate.Checked());
    EXPECT_TRUE(W.cbDecrypt.Visible());
    EXPECT_EQ(W.AgeMode, 6);
    EXPECT_FALSE(W.LoadedTask);
    EXPECT_EQ(W.Caption, WindowCaption(S("Verify backed-up files"), QString()));
}

// Every setting the user changes marks the task changed and enables
// "Save verify task"; code that puts a task in place does not.
TEST_F(VerifyWindowTest, EveryChangeMarksTheTaskChanged)
{
    const struct {
        const char *Name;
        std::function<bool()> Act;
    } cases[] = {
        {"examine compressed", [this] { return W.UnpackCB.UserClick(); }},
        {"no decryption", [this] { return W.cbDecrypt.UserClick(); }},
        {"selected dir", [this] { return W.rbtSelect.UserClick(); }},
        {"source dir", [this] {
             W.rbtSelect.SetChecked(true);
             W.SetEditStatus(TEditStatus::esSaved);
             return W.rbtOrigin.UserClick();
         }},
        {"location", [this] { return W.cbSource.UserEdit(S("/m/other")); }},
        {"compare folder", [this] {
             W.rbtSelect.SetChecked(true);
             W.SetEditStatus(TEditStatus::esSaved);
             return W.cbDest.UserEdit(S("/m/ref"));
         }},
        {"count", [this] {
             W.SetAgeMode(3, true);
             return W.reCount.UserEdit(S("12"));
         }},
        {"date", [this] {
             W.SetAgeMode(11, true);
             return W.dpDate.UserChange(W.dpDate.DateTime() - 3);
         }},
        {"mode", [this] {
             W.cbSource.SetText(MakeFile("m.zip"));
             W.SetEditStatus(TEditStatus::esSaved);
             return W.rbZipSingle.UserClick();
         }},
        {"back to separate files", [this] {
             W.cbSource.SetText(MakeFile("m.zip"));
             W.SetVerifyMode(kVerifySingleZip, true);
             W.SetEditStatus(TEditStatus::esSaved);
             return W.rbSeparate.UserClick();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W.SetVerifyMode(kVerifySeparate, true);
        W.SetAgeMode(0, true);
        W.rbtOrigin.SetChecked(true);
        Show();
        ASSERT_TRUE(c.Act());
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(W.bbSave.Enabled());
    }
    Show();
    W.LoadingTask = true;
    W.UnpackCB.SetChecked(!W.UnpackCB.Checked());
    W.cbSource.SetText(S("/m/loaded"));
    W.LoadingTask = false;
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(W.bbSave.Enabled());
}

// The settings dialogs behind the buttons: OK changes the task (and marks
// it changed), Cancel leaves it as it was.
TEST_F(VerifyWindowTest, SettingsDialogsChangeTheTaskOnlyOnOk)
{
    W.cbSource.SetText(S("/net/share/backup"));
    test::TDriveIdDialogs texts;
    test::TNewPassword passwords;
    const struct {
        const char *Name;
        TButtonState *Button;
        std::function<void(bool AOk)> Script; // answers the next dialog
        std::function<void(bool AOk)> Check;
    } cases[] = {
        {"account", &W.bbAccount,
         [this](bool AOk) {
             Views.AccountScript = [AOk](TAccountDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Verify files"));
                 EXPECT_EQ(d.laHint.Caption(), S("User account for connection to\n/net/share/backup"));
                 d.edtName.UserEdit(S("ann"));
                 d.edtPwd.UserEdit(S("secret"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W.UserAccount, AOk ? S("ann") : QString());
             EXPECT_EQ(W.UserPwd, AOk ? S("secret") : QString());
         }},
        {"security copies", &W.bbSecSettings,
         [this](bool AOk) {
             Views.RestBakScript = [AOk](TRestBakDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Exclude security copies from verification"));
                 d.edBakPrefix.UserEdit(S("$old"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W.BakSec.DirPrefix == S("$old"), AOk);
             EXPECT_EQ(W.lbBakSec.Text().contains(S("\"$old\"")), AOk);
         }},
        {"FTP connection", &W.bbFtp, [this](bool AOk) { Views.FtpScript = AnswerFtp(AOk); },
         [this](bool AOk) {
             EXPECT_EQ(W.FtpPar.Host == S("ftp.example.org"), AOk);
             EXPECT_EQ(W.edtFtp.Text() == S("ftp://ftp.example.org:21/backup"), AOk);
         }},
        {"filter", &W.bbFilter,
         [this](bool AOk) {
             Views.FilterScript = [AOk](TFilterDialog &d) {
                 d.IncMaskBtn.UserClick();
                 d.cbFilter.UserEdit(S("*.doc"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W.RFilter.Mode(), AOk ? TFilterMode::fmInclude : TFilterMode::fmOff);
             EXPECT_EQ(W.lbFilter.Text().contains(S("*.doc")), AOk);
         }},
        {"log", &W.bbLogSettings,
         [this](bool AOk) {
             Views.LogScript = [AOk](TLogDialog &d) {
                 d.rgMode.UserSelect(2);
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) { EXPECT_EQ(W.ProtMode & 7, AOk ? 2 : 0); }},
        {"drive identifier", &W.bbDriveId, [&texts](bool AOk) { texts.Typed = AOk ? S("Disk") : QString(); },
         [this](bool AOk) {
             EXPECT_EQ(W.DriveIdent, AOk ? S("Disk?") : S("Drv?"));
             EXPECT_EQ(W.bbDriveId.Hint(), S("Drive identifier = ") + W.DriveIdent);
         }},
        {"password", &W.bbPassword, [&passwords](bool AOk) { passwords.Typed = AOk ? S("fixed one") : QString(); },
         [this](bool AOk) {
             EXPECT_EQ(W.DefPwd, AOk ? S("fixed one") : QString());
             EXPECT_EQ(W.bbPassword.Tag(), AOk ? 1 : 0);
         }},
    };
    for (const auto &c : cases) {
        for (bool ok : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (ok ? " ok" : " cancel"));
            W.DriveIdent = S("Drv?");
            W.ProtMode = 0;
            W.DefPwd.clear();
            W.UpdatePasswordButton();
            W.rbtOrigin.SetChecked(true);
            Show();
            c.Script(ok);
            ASSERT_TRUE(c.Button->UserClick());
            c.Check(ok);
            EXPECT_EQ(W.EditStatus, ok ? TEditStatus::esChanged : TEditStatus::esSaved);
        }
    }
}

// "Send mail": ticking it opens the mail settings for the task; it stays
// ticked only when they give a mode.
TEST_F(VerifyWindowTest, SendMailFollowsTheMailSettings)
{
    W.VJobName = Dir + S("/Weekly.vfj");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        W.MailData.SMTP = S("smtp.example.org");
        W.MailData.Username = S("ann");
        W.MailData.Sender = S("Backup");
        W.MailData.ReplyTo = S("ann@example.org");
        W.MailData.Recipients = S("ann@example.org");
        Show();
        Views.MailTasks.clear();
        Views.MailScript = [ok](TMailDialog &d) { (ok ? d.OKBtn : d.CancelBtn).Click(); };
        ASSERT_TRUE(W.cbSendMail.UserClick());
        EXPECT_EQ(Views.MailTasks, QStringList{S("Verify task: Weekly")});
        EXPECT_EQ(W.cbSendMail.Checked(), ok);
        EXPECT_EQ(W.MailMode, ok ? TMailMode::mmAlways : TMailMode::mmNone);
        EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    }
}

// "Scheduled tasks" needs the task in a file: Yes saves it (a new one
// through "Save as"), No opens another; the scheduled-task dialog then
// gets that file.
TEST_F(VerifyWindowTest, ScheduledTaskGetsTheTasksFile)
{
    const QString saved = Dir + S("/Saved.vfj");
    const QString other = Dir + S("/Other.vfj");
    test::WriteBytes(other, "[Verify]\r\nSource=/other\r\n");
    const struct {
        const char *Name;
        TModalResult Answer;
        QStringList SaveAs, Open;
        QString Scheduled; // empty: no dialog
    } cases[] = {
        {"yes, saved as", mrYes, {saved}, {}, saved},
        {"yes, save as cancelled", mrYes, {}, {}, QString()},
        {"no, other file", mrNo, {}, {other}, other},
        {"cancel", mrCancel, {saved}, {other}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W.VJobName.clear();
        W.LoadedTask = false;
        Show();
        QStringList scheduled;
        W.OnNewScheduledTask = [&scheduled](const QString &AFile) { scheduled << AFile; };
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        Views.SaveNames = c.SaveAs;
        Views.OpenNames = c.Open;
        W.ScheduleClick();
        EXPECT_EQ(Messages.Texts, QStringList{S("Use current settings?")});
        EXPECT_EQ(scheduled, c.Scheduled.isEmpty() ? QStringList() : QStringList{c.Scheduled});
    }
    W.OnNewScheduledTask = nullptr;
}

// A task file loaded into the window or saved under a new name (also from
// the save question) joins the user's verify tasks; saving to the task's
// own file, a cancelled dialog or an unreadable file adds nothing.
TEST_F(VerifyWindowTest, LoadedAndSavedTasksJoinTheVerifyTasks)
{
    struct TListingMain : TNullBuMainForm {
        void AddVerifyTask(const QString &AFileName) override { Added << AFileName; }
        QStringList Added;
    } main;
    SetBuMainForm(&main);
    const QString other = Dir + S("/Other.vfj");
    const QString saved = Dir + S("/Saved.vfj");
    const QString fresh = Dir + S("/Fresh.vfj");
    const QString broken = Dir + S("/Broken.vfj");
    test::WriteBytes(other, "[Verify]\r\nSource=/other\r\n");
    ASSERT_TRUE(QDir().mkpath(broken)); // a folder named like a task file
    Show();

    Views.OpenNames = {other};
    EXPECT_TRUE(W.OpenTask());
    EXPECT_EQ(main.Added, QStringList{other});
    Views.SaveNames = {saved};
    EXPECT_TRUE(W.SaveTaskAs());
    EXPECT_EQ(main.Added, (QStringList{other, saved}));

    W.SetEditStatus(TEditStatus::esChanged);
    W.SaveClick();
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(W.OpenTask());
    EXPECT_FALSE(W.SaveTaskAs());
    Views.OpenNames = {broken};
    Messages.Texts.clear();
    EXPECT_FALSE(W.OpenTask());
    EXPECT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(main.Added, (QStringList{other, saved}));

    // A new task saved through the question on closing.
    W.VJobName.clear();
    W.SetEditStatus(TEditStatus::esChanged);
    Messages.Answer = mrYes;
    Views.SaveNames = {fresh};
    EXPECT_EQ(W.ConfirmSaveChanges(), 0);
    EXPECT_EQ(main.Added, (QStringList{other, saved, fresh}));
    SetBuMainForm(nullptr);
}

// "Show" with no task log yet says so.
TEST_F(VerifyWindowTest, ShowingAMissingLogSaysSo)
{
    W.TaskLogName = Dir + S("/none.log");
    ASSERT_TRUE(W.bbShowLog.UserClick());
    EXPECT_EQ(Messages.Texts, QStringList{S("No log available!")});
}

// While a run is under way no command of the window acts, and the window
// does not close; afterwards each command is back as the task allows.
TEST_F(VerifyWindowTest, NoCommandActsWhileARunIsUnderWay)
{
    Show();
    ASSERT_TRUE(W.cbSource.UserEdit(S("/m/changed")));
    W.RunActive = true;
    W.UpdateRunState();
    TControlState *const commands[] = {
        &W.rbSeparate, &W.rbZipDir,      &W.rbZipSingle, &W.rbLocal,      &W.rbFtp,       &W.cbSource,
        &W.bbVolume,   &W.bbAccount,     &W.bbSelSource, &W.bbFtp,        &W.rbtOrigin,   &W.rbtSelect,
        &W.bbDriveId,  &W.cbDest,        &W.bbSelDest,   &W.UnpackCB,     &W.cbDecrypt,   &W.bbSecSettings,
        &W.rbAgeAll,   &W.rbAgeNewer,    &W.rbAgeSince,  &W.rbAgeOlder,   &W.rbAgeBefore, &W.rbAgeDate,
        &W.reCount,    &W.cbUnit,        &W.dpDate,      &W.bbFilter,     &W.bbLogSettings, &W.bbShowLog,
        &W.cbSendMail, &W.bbMailEdit,    &W.bbLoad,      &W.bbSave,       &W.bbSaveAs,    &W.bbSchedule,
        &W.bbPassword, &W.bbStart,       &W.bbClose,     &W.bbVersion,
    };
    for (TControlState *command : commands)
        EXPECT_FALSE(command->Enabled());
    // Nothing the user does reaches the task: no second start, no load.
    Views.OpenNames = {Dir + S("/other.vfj")};
    EXPECT_FALSE(W.bbLoad.UserClick());
    EXPECT_FALSE(W.bbStart.UserClick());
    EXPECT_FALSE(W.rbZipSingle.UserClick());
    EXPECT_EQ(Views.OpenAsked.size(), 0u);
    EXPECT_EQ(W.VerifyMode, kVerifySeparate);
    // A change of the edit state during the run leaves Save off.
    W.SetEditStatus(TEditStatus::esChanged);
    EXPECT_FALSE(W.bbSave.Enabled());
    Messages.Texts.clear();
    EXPECT_FALSE(W.FormCloseQuery());
    EXPECT_TRUE(Messages.Texts.isEmpty());

    W.RunActive = false;
    W.UpdateRunState();
    for (TControlState *command : commands) {
        // These follow the task: "Source directory" is chosen, and the
        // scheduler is not available here.
        const bool expected = command != &W.cbDest && command != &W.bbSelDest && command != &W.bbSchedule;
        EXPECT_EQ(command->Enabled(), expected);
    }
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    EXPECT_TRUE(W.bbSave.Enabled());
}

} // namespace
} // namespace vl
