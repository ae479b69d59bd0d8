// The file-processing and copy options of the task editor: the fixed
// password (asked only for the user's toggle, by mouse or keyboard alike),
// encryption, source deletion against synchronisation, snapshots and the
// plain option boxes. Questions and passwords are answered by scripts.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/PasswordService.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <deque>
#include <iterator>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::TMessageRecorder;

namespace {

// Answers password questions from a script (in order) and records them as
// "old|title|prompt" or "new|title|confirm|show|minlen". An empty script
// answers Cancel.
class TPasswordScript : public IPasswordService {
public:
    TPasswordScript() { SetPasswordService(this); }
    ~TPasswordScript() override { SetPasswordService(nullptr); }
    TPasswordScript(const TPasswordScript &) = delete;
    TPasswordScript &operator=(const TPasswordScript &) = delete;

    struct TAnswer {
        bool Ok;
        QString Typed;
    };
    std::deque<TAnswer> Answers;
    QStringList Asked;

    TModalResult AskPassword(QPoint, const QString &Title, const QString &Prompt, bool, bool, QString &Pwd,
                             int32_t &) override
    {
        Asked << QStringLiteral("old|%1|%2").arg(Title, Prompt);
        const TAnswer a = Next();
        if (a.Ok)
            Pwd = a.Typed;
        return a.Ok ? mrOk : mrCancel;
    }
    bool AskNewPassword(QPoint, const QString &Title, QString &Pwd, bool Confirm, bool Show, int32_t MinLen) override
    {
        Asked << QStringLiteral("new|%1|%2|%3|%4").arg(Title).arg(Confirm).arg(Show).arg(MinLen);
        const TAnswer a = Next();
        if (a.Ok)
            Pwd = a.Typed;
        return a.Ok;
    }
    bool AskCryptPassword(const QString &, const QString &, QString &, int32_t) override
    {
        Asked << QStringLiteral("crypt");
        return false;
    }

private:
    TAnswer Next()
    {
        if (Answers.empty())
            return {false, QString()};
        TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
};

const QString kRemovePrompt = QStringLiteral("old|Use fixed password|Do you really want to remove the password?\r\n"
                                             "Type the current password to confirm the change!");
const QString kChangePrompt = QStringLiteral("old|Use fixed password|Do you really want to change the password?\r\n"
                                             "Type the current password to confirm the change!");
const QString kNewPassword = QStringLiteral("new|File encryption|1|0|6");
const QString kInvalid = QStringLiteral("The entered password is invalid!");

class ProcessingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedMinLen = VlSettings.OtherSettings.MinPwdLength;
        VlSettings.OtherSettings.MinPwdLength = 6;
        F.InitNewTask();
        F.Visible = true;
        // A server that counts as configured: an FTP destination stays one.
        F.FtpPar.Host = QStringLiteral("ftp.example.org");
        F.FtpPar.Username = QStringLiteral("backup");
        F.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
        F.TargetType = TFileSystem::fsExt4;
    }
    void TearDown() override { VlSettings.OtherSettings.MinPwdLength = FSavedMinLen; }

    // Encryption on, with a fixed password when APwd is not empty, as a
    // loaded task has it; saved.
    void Encrypted(const QByteArray &APwd)
    {
        F.cbEncrypt.SetChecked(true);
        F.CryptPwd = APwd;
        F.cbFixPwd.SetChecked(!APwd.isEmpty());
        F.UpdateCryptControls();
        F.SetEditStatus(TEditStatus::esSaved);
    }

    TMessageRecorder Messages;
    TPasswordScript Passwords;
    TBackupForm F;

private:
    int FSavedMinLen = 0;
};

} // namespace

// The user's toggle of "Use fixed password" asks, by mouse or keyboard
// alike (the view reports both as a user click): setting it asks a new
// password (cancel clears the box), clearing it asks the current one (a
// wrong one or cancel keeps box and password).
TEST_F(ProcessingTest, UserToggleOfFixedPasswordAsks)
{
    struct TCase {
        const char *Name;
        QByteArray Before;
        std::vector<TPasswordScript::TAnswer> Answers;
        QStringList Asked;
        QStringList Boxes;
        bool Checked;
        QByteArray After;
        bool Changed;
    };
    const TCase cases[] = {
        {"set, new password given", "", {{true, QStringLiteral("secret1")}}, {kNewPassword}, {}, true, "secret1",
         true},
        {"set, cancelled", "", {{false, QString()}}, {kNewPassword}, {}, false, "", false},
        {"set, empty password", "", {{true, QString()}}, {kNewPassword}, {}, false, "", false},
        {"cleared, current password typed", "old-pw", {{true, QStringLiteral("old-pw")}}, {kRemovePrompt}, {}, false,
         "", true},
        {"cleared, wrong password", "old-pw", {{true, QStringLiteral("guess")}}, {kRemovePrompt}, {kInvalid}, true,
         "old-pw", false},
        {"cleared, cancelled", "old-pw", {{false, QString()}}, {kRemovePrompt}, {}, true, "old-pw", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Encrypted(c.Before);
        Passwords.Asked.clear();
        Passwords.Answers.assign(c.Answers.begin(), c.Answers.end());
        Messages.Texts.clear();

        ASSERT_TRUE(F.cbFixPwd.UserClick());

        EXPECT_EQ(Passwords.Asked, c.Asked);
        EXPECT_EQ(Messages.Texts, c.Boxes);
        EXPECT_EQ(F.cbFixPwd.Checked(), c.Checked);
        EXPECT_EQ(F.CryptPwd, c.After);
        EXPECT_EQ(F.btnCryptPassword.Enabled(), c.Checked);
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.Changed);
    }
}

// Changes made in code ask nothing and leave the password alone: the box
// set or cleared by code, a task with a fixed password saved and loaded
// again, a new task replacing it.
TEST_F(ProcessingTest, CodeChangesOfFixedPasswordAskNothing)
{
    Encrypted("");
    F.cbFixPwd.SetChecked(true);
    EXPECT_TRUE(F.CryptPwd.isEmpty());
    F.CryptPwd = "kept-pw";
    F.cbFixPwd.SetChecked(false);
    EXPECT_EQ(F.CryptPwd, QByteArray("kept-pw"));

    const QString file = MakeTempDir(QStringLiteral("fixpwd")) + QStringLiteral("/t.buj");
    F.BuZiel.SetText(MakeTempDir(QStringLiteral("fixdest")));
    const QString src = MakeTempDir(QStringLiteral("fixsrc"));
    TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
    list.SPath = src;
    list.VPath = src;
    list.IsAvailable = true;
    F.SelectedDirBox.Add(src, std::move(list));
    F.cbFixPwd.SetChecked(true);
    ASSERT_TRUE(F.SaveTask(file));

    TBackupForm g;
    g.Visible = true;
    g.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_TRUE(g.cbFixPwd.Checked());
    EXPECT_EQ(g.CryptPwd, QByteArray("kept-pw"));
    EXPECT_TRUE(g.btnCryptPassword.Enabled());

    g.InitNewTask();
    EXPECT_FALSE(g.cbEncrypt.Checked());
    EXPECT_TRUE(g.CryptPwd.isEmpty());
    EXPECT_TRUE(Passwords.Asked.isEmpty());
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// Changing the fixed password needs the current one first.
TEST_F(ProcessingTest, ChangingFixedPasswordNeedsTheCurrentOne)
{
    struct TCase {
        const char *Name;
        std::vector<TPasswordScript::TAnswer> Answers;
        QStringList Asked;
        QStringList Boxes;
        QByteArray After;
    };
    const TCase cases[] = {
        {"right, then new", {{true, QStringLiteral("old-pw")}, {true, QStringLiteral("new-pw")}},
         {kChangePrompt, kNewPassword}, {}, "new-pw"},
        {"right, new cancelled", {{true, QStringLiteral("old-pw")}, {false, QString()}}, {kChangePrompt, kNewPassword},
         {}, "old-pw"},
        {"wrong", {{true, QStringLiteral("old")}}, {kChangePrompt}, {kInvalid}, "old-pw"},
        {"cancelled", {{false, QString()}}, {kChangePrompt}, {}, "old-pw"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Encrypted("old-pw");
        Passwords.Asked.clear();
        Passwords.Answers.assign(c.Answers.begin(), c.Answers.end());
        Messages.Texts.clear();

        ASSERT_TRUE(F.btnCryptPassword.UserClick());

        EXPECT_EQ(Passwords.Asked, c.Asked);
        EXPECT_EQ(Messages.Texts, c.Boxes);
        EXPECT_EQ(F.CryptPwd, c.After);
        EXPECT_TRUE(F.cbFixPwd.Checked());
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.After != "old-pw");
    }
}

// Switching encryption off on a task with a fixed password asks; No keeps
// encryption and password, Yes removes the password with it. Without a
// fixed password nothing is asked.
TEST_F(ProcessingTest, EncryptionOffWithFixedPasswordAsks)
{
    struct TCase {
        QByteArray Pwd;
        TModalResult Answer;
        bool Questions;
        bool Encrypt;
        bool FixPwd;
        QByteArray After;
    };
    const TCase cases[] = {
        {"pw-123", mrNo, true, true, true, "pw-123"},
        {"pw-123", mrYes, true, false, false, ""},
        {"", mrNo, false, false, false, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Pwd.constData());
        Encrypted(c.Pwd);
        Messages.Texts.clear();
        Messages.Answer = c.Answer;

        ASSERT_TRUE(F.cbEncrypt.UserClick());

        EXPECT_EQ(Messages.Texts, c.Questions ? QStringList{QStringLiteral("Do you really want to disable the encryption?")}
                                              : QStringList());
        EXPECT_EQ(F.cbEncrypt.Checked(), c.Encrypt);
        EXPECT_EQ(F.cbFixPwd.Checked(), c.FixPwd);
        EXPECT_EQ(F.cbFixPwd.Enabled(), c.Encrypt);
        EXPECT_EQ(F.CryptPwd, c.After);
        // Refused: nothing changed.
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, !c.Encrypt);
    }
}

// The encryption switch marks a single-file zip task whose encryption now
// differs from its last run, and drops size comparisons that cannot work on
// encrypted compressed FTP files.
TEST_F(ProcessingTest, EncryptionSwitchTracksLastRunAndComparison)
{
    struct TCase {
        bool AsZip;
        int LastCrypt;
        bool Encrypt;
        bool Ftp;
        bool EncChg;
        int CompareAfter;
    };
    const TCase cases[] = {
        {true, 0, true, false, true, 2},  {true, 1, true, false, false, 2}, {true, 1, false, false, true, 2},
        {false, 0, true, false, false, 2}, {true, 0, true, true, true, 0},  {false, 0, false, true, false, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.AsZip << c.LastCrypt << c.Encrypt << c.Ftp);
        F.InitNewTask();
        F.FtpPar.Host = QStringLiteral("ftp.example.org");
        F.FtpPar.Username = QStringLiteral("backup");
        F.BuFtp = c.Ftp;
        F.cbCompress.SetChecked(true);
        F.cbZipCompress.SetChecked(c.AsZip);
        F.cbEncrypt.SetChecked(!c.Encrypt);
        F.LastCrypt = c.LastCrypt;
        F.CompareMode = 2;
        F.cbEncrypt.SetChecked(c.Encrypt);
        EXPECT_EQ(F.EncChg, c.EncChg);
        EXPECT_EQ(F.CompareMode, c.CompareAfter);
        EXPECT_EQ(F.pnZipEnc.Visible(), c.Encrypt);
    }
}

// Source deletion switched on by the user on its page: the confirmation
// dialog decides (unset: refused) with the window caption as title; with
// synchronisation on, a second question decides which one stays.
TEST_F(ProcessingTest, SourceDeletionAgainstSynchronisation)
{
    struct TCase {
        const char *Name;
        bool Dialog;       // the confirmation dialog is there
        bool DialogYes;
        int SyncBefore;
        TModalResult Answer;
        bool Questions;
        bool Deleting;
        int SyncAfter;
        int DelDirs;
    };
    const TCase cases[] = {
        {"sync on, both yes", true, true, 1, mrYes, true, true, 0, 3},
        {"sync on, keep sync", true, true, 2, mrNo, true, false, 2, 0},
        {"sync off", true, true, 0, mrNo, false, true, 0, 3},
        {"dialog refused", true, false, 1, mrYes, false, false, 1, 0},
        {"no dialog", false, false, 0, mrYes, false, false, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.InitNewTask();
        // A new task opens on the directories; the box is on the settings.
        F.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
        F.Form.SetCaption(QStringLiteral("Backup task: Weekly"));
        F.SyncMode = c.SyncBefore;
        F.cbSync.SetItemIndex(c.SyncBefore);
        F.DelSourceDelDir = 1;
        QStringList titles;
        F.OnConfirmSourceDeletion = nullptr;
        if (c.Dialog)
            F.OnConfirmSourceDeletion = [&](const QString &ATitle, int &ADelDirs) {
                titles << ATitle;
                EXPECT_EQ(ADelDirs, 1);
                if (c.DialogYes)
                    ADelDirs = 3;
                return c.DialogYes;
            };
        Messages.Texts.clear();
        Messages.Answer = c.Answer;

        ASSERT_TRUE(F.cbSourceDelete.UserClick());

        EXPECT_EQ(titles, c.Dialog ? QStringList{QStringLiteral("Backup task: Weekly")} : QStringList());
        const QString conflict = QStringLiteral("Deleting of files at source and synchronization are incompatible!\r\n"
                                                "Synchronization will be disabled by the program - continue?");
        EXPECT_EQ(Messages.Texts, c.Questions ? QStringList{conflict} : QStringList());
        EXPECT_EQ(F.cbSourceDelete.Checked(), c.Deleting);
        EXPECT_EQ(F.SyncMode, c.SyncAfter);
        EXPECT_EQ(F.cbSync.ItemIndex(), c.SyncAfter);
        EXPECT_EQ(F.DelSourceDelDir, c.DelDirs);
        // Files are deleted at source only after their copy was verified.
        EXPECT_EQ(F.cbVerify.Checked(), c.Deleting);
        EXPECT_EQ(F.cbSourceDelete.Tag(), 0);
    }
}

// Only the user on the "Task settings" page is asked: the box set by code,
// on another page or while a task is loaded, asks nothing.
TEST_F(ProcessingTest, SourceDeletionSetInCodeAsksNothing)
{
    int dialogs = 0;
    F.OnConfirmSourceDeletion = [&](const QString &, int &) { return ++dialogs, false; };
    F.SyncMode = 1;
    F.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    F.cbSourceDelete.SetChecked(true);
    F.cbSourceDelete.SetChecked(false);
    F.pcMain.SetActivePage(TBackupForm::kMainPageSettings);
    F.UpdateBusy = true;
    F.cbSourceDelete.SetChecked(true);
    F.UpdateBusy = false;
    EXPECT_TRUE(F.cbSourceDelete.Checked());
    EXPECT_EQ(F.SyncMode, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// A snapshot cannot have its files deleted: "Use snapshot" clears and
// disables source deletion, and clearing it enables the box again.
TEST_F(ProcessingTest, SnapshotExcludesSourceDeletion)
{
    F.OnConfirmSourceDeletion = [](const QString &, int &) { return true; };
    ASSERT_TRUE(F.cbSourceDelete.UserClick());
    ASSERT_TRUE(F.cbSourceDelete.Checked());

    F.cbUseVss.SetChecked(true);
    EXPECT_TRUE(F.UseVss);
    EXPECT_FALSE(F.cbSourceDelete.Checked());
    EXPECT_FALSE(F.cbSourceDelete.Enabled());
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    F.cbUseVss.SetChecked(false);
    EXPECT_FALSE(F.UseVss);
    EXPECT_TRUE(F.cbSourceDelete.Enabled());
}

// "Copy document summary" needs separate files: setting it chooses them.
TEST_F(ProcessingTest, CopySummaryChoosesSeparateFiles)
{
    F.rbZip.SetChecked(true);
    F.cbCopySummary.SetChecked(true);
    EXPECT_TRUE(F.rbSingle.Checked());
    EXPECT_FALSE(F.rbZip.Checked());
}

// The plain boxes mark the task changed while the window is shown and no
// task is being loaded; "Compress files" refreshes the compression
// controls at once.
TEST_F(ProcessingTest, PlainBoxesMarkChangedOnlyFromTheWindow)
{
    TCheckBoxState *const boxes[] = {&F.cbCreationTime, &F.cbDelDir, &F.cbVerify, &F.cbCopyPerms,
                                     &F.cbAltStreams,   &F.cbEncNames};
    struct TCase {
        bool Visible;
        bool Busy;
        bool Changed;
    };
    const TCase cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const TCase &c : cases)
        for (size_t i = 0; i < std::size(boxes); ++i) {
            SCOPED_TRACE(testing::Message() << c.Visible << c.Busy << i);
            F.Visible = c.Visible;
            F.UpdateBusy = c.Busy;
            F.SetEditStatus(TEditStatus::esSaved);
            boxes[i]->SetChecked(!boxes[i]->Checked());
            EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.Changed);
        }
    F.UpdateBusy = false;

    F.cbCompress.SetChecked(false);
    EXPECT_FALSE(F.TypBtn.Visible());
    EXPECT_FALSE(F.cbZipCompress.Visible());
    F.SetEditStatus(TEditStatus::esSaved);
    F.cbCompress.SetChecked(true);
    EXPECT_TRUE(F.TypBtn.Visible());
    EXPECT_TRUE(F.NoCompList.Visible());
    EXPECT_TRUE(F.cbZipCompress.Visible());
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}
