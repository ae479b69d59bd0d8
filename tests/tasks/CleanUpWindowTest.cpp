// The cleanup window's control rules without a display: what each subject
// shows, the age and type choices, the retain boxes, the settings dialogs
// behind the buttons, closing (the save question, a loaded task's settings
// going), a task read with or without the window, and that no command acts
// while a run is under way.
#include "tasks/CleanUpDialog.h"

#include "AgeChoiceSteps.h"
#include "CleanUpTaskWriter.h"
#include "SaveQuestionCases.h"
#include "SettingsDialogViews.h"
#include "TaskWindowDialogs.h"
#include "backup/editor/BackupForm.h"
#include "backup/model/MailSettings.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "ui/ListDialogViews.h"
#include "ui/ListDialogs.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace vl {
namespace {

using test::TDirDialogs;
using test::TMessageRecorder;

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The type editor: keeps its title and the list it was opened with, then
// OK with Types as the list (Cancel while Types is unset).
struct TListDialogs : THeadlessListDialogViews {
    TListDialogs() { SetListDialogViews(this); }
    ~TListDialogs() override { SetListDialogViews(nullptr); }
    std::optional<QStringList> Types;
    QStringList Asked;
    void ExecuteSelectFromList(TSelectFromListDialog &D) override
    {
        QStringList shown;
        for (int i = 0; i < D.lbxStringList.Count(); ++i)
            shown << D.lbxStringList.Strings(i);
        Asked << D.Form.Caption() + u'|' + D.lbDesc.Caption() + u'|' + shown.join(u',');
        if (!Types) {
            D.CancelBtn.UserClick();
            return;
        }
        D.lbxStringList.SetItems(TStringList(*Types));
        D.OKBtn.UserClick();
    }
};

class CleanUpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        VlSettings.OtherSettings.DefDriveId = S("Drv?");
        Dir = test::MakeTempDir(S("cwin"));
        TaskFolder = Dir;
        DocumentsDir = Dir + S("/docs/");
        ProgDirIniName.clear();
        ASSERT_TRUE(QDir().mkpath(DocumentsDir));
        W = NewWindow();
    }
    void TearDown() override { DocumentsDir.clear(); }

    std::unique_ptr<TCleanUpDialog> NewWindow()
    {
        auto w = std::make_unique<TCleanUpDialog>(Form);
        w->FormCreate();
        w->Init(QString());
        return w;
    }
    // The window as shown: what follows is the user's.
    void Show() { W->FormShow(); }
    QString Path(const char *AName) const { return Dir + u'/' + S(AName); }

    TMessageRecorder Messages;
    test::TSettingsDialogViews Views;
    TDirDialogs Folders;
    TListDialogs Lists;
    TBackupForm Form;
    std::unique_ptr<TCleanUpDialog> W;
    QString Dir;
};

// Each subject, on the local and the server page and with the age option
// of security copies on and off: the captions, the groups shown, the page
// of options, and the age choice, which the age option of security copies
// replaces.
TEST_F(CleanUpWindowTest, SubjectOptions)
{
    const QString kFiles = S("Show and delete\r\nselected files");
    const QString kDirs = S("Show and delete\r\nselected directories");
    const struct {
        const char *Name;
        int Subject;
        bool Ftp, SecAge;
        QString Age, Filter, Start, SecCaption;
        bool Types, SecCopies, AgeShown, SecAgeAfter;
        int OptionsPage; // -1: the options are hidden
        int AgeMode;
    } cases[] = {
        {"files", kCuFiles, false, true, S("Age of files"), S("Filter for filenames"), kFiles,
         S("Preserve security copies"), true, true, true, false, 0, 2},
        {"files on a server", kCuFiles, true, false, S("Age of files"), S("Filter for filenames"), kFiles,
         S("Preserve security copies"), true, false, true, false, 0, 2},
        {"root directories", kCuRootDirs, false, false, S("Age of root directories"), S("Filter for directories"),
         kDirs, S("Preserve security copies"), false, false, true, false, -1, 2},
        {"root directories on a server", kCuRootDirs, true, false, S("Age of root directories"),
         S("Filter for directories"), kDirs, S("Preserve security copies"), false, false, true, false, -1, 2},
        {"security copies", kCuSecCopies, false, false, S("Age of files"), S("Filter for filenames"), kFiles,
         S("Delete security copies"), true, true, true, false, 1, 2},
        {"security copies by age", kCuSecCopies, false, true, S("Age of files"), S("Filter for filenames"), kFiles,
         S("Delete security copies"), true, true, false, true, 1, kCuAgeAll},
        {"security copies by age on a server", kCuSecCopies, true, true, S("Age of files"),
         S("Filter for filenames"), kFiles, S("Delete security copies"), true, true, false, true, 1, kCuAgeAll},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W = NewWindow();
        // From another subject, so that choosing this one is a change.
        W->rgSubject.SetItemIndex(c.Subject == kCuRootDirs ? kCuFiles : kCuRootDirs);
        W->SetFtpSource(c.Ftp);
        W->SetAgeMode(2, true);
        W->cbSecAge.SetChecked(c.SecAge);
        Show();
        ASSERT_TRUE(W->rgSubject.UserSelect(c.Subject));
        EXPECT_EQ(W->gbAge.Caption(), c.Age);
        EXPECT_EQ(W->gbFilter.Caption(), c.Filter);
        EXPECT_EQ(W->bbStart.Caption(), c.Start);
        EXPECT_EQ(W->gbTypes.Visible(), c.Types);
        EXPECT_EQ(W->cbRetainDirs.Visible(), c.Types);
        EXPECT_EQ(W->gbSecCopies.Visible(), c.SecCopies);
        EXPECT_EQ(W->gbAge.Visible(), c.AgeShown);
        EXPECT_EQ(W->cbSecAge.Checked(), c.SecAgeAfter);
        EXPECT_EQ(W->pcOptions.Visible(), c.OptionsPage >= 0);
        if (c.OptionsPage >= 0) {
            EXPECT_EQ(W->pcOptions.ActivePage(), c.OptionsPage);
        }
        if (c.SecCopies) {
            EXPECT_EQ(W->gbSecCopies.Caption(), c.SecCaption);
            EXPECT_TRUE(W->bbSecSettings.Hint().startsWith(c.Subject == kCuSecCopies ? S("Settings to select")
                                                                                      : S("Settings to exclude")));
        }
        // Trash and the free-space target belong to local folders.
        for (const TControlState *local : {static_cast<const TControlState *>(&W->cbRecycle),
                                           static_cast<const TControlState *>(&W->cbFreeSpace),
                                           static_cast<const TControlState *>(&W->edSpace)})
            EXPECT_EQ(local->Visible(), !c.Ftp);
        EXPECT_EQ(W->AgeMode, c.AgeMode);
        EXPECT_EQ(W->EditStatus, TEditStatus::esChanged);
    }
    // Turning the age option of security copies off brings the age group
    // back with "All"; on again hides it.
    ASSERT_TRUE(W->cbSecAge.UserClick());
    EXPECT_TRUE(W->gbAge.Visible());
    EXPECT_TRUE(W->rbAgeAll.Checked());
    ASSERT_TRUE(W->rbAgeOlder.UserClick());
    ASSERT_TRUE(W->cbSecAge.UserClick());
    EXPECT_FALSE(W->gbAge.Visible());
    EXPECT_EQ(W->AgeMode, kCuAgeAll);
}

// "FTP server directory" asks for the server; cancelled, the directory
// page stays and the task is unchanged. On the server page the Trash, the
// free-space target and (for files) the security copies go.
TEST_F(CleanUpWindowTest, ServerLocationNeedsTheFtpSettings)
{
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        Show();
        Views.FtpScript = test::AnswerFtp(ok);
        ASSERT_TRUE(W->rbFtp.UserClick());
        EXPECT_EQ(W->CuFtp, ok);
        EXPECT_EQ(W->rbFtp.Checked(), ok);
        EXPECT_EQ(W->rbLocal.Checked(), !ok);
        EXPECT_EQ(W->pcLocation.ActivePage(), ok ? 1 : 0);
        EXPECT_EQ(W->edtFtp.Text() == S("ftp://ftp.example.org:21/backup"), ok);
        EXPECT_EQ(W->gbSecCopies.Visible(), !ok);
        EXPECT_EQ(W->cbRecycle.Visible(), !ok);
        EXPECT_EQ(W->cbFreeSpace.Visible(), !ok);
        EXPECT_EQ(W->EditStatus, ok ? TEditStatus::esChanged : TEditStatus::esSaved);
    }
    Show();
    ASSERT_TRUE(W->rbLocal.UserClick());
    EXPECT_FALSE(W->CuFtp);
    EXPECT_TRUE(W->gbSecCopies.Visible());
    EXPECT_EQ(W->EditStatus, TEditStatus::esChanged);
}

// A task of security copies with the age option on selects the same
// whether the window shows it or a run reads it unseen: every age, the
// copies going by the dates in their names.
TEST_F(CleanUpWindowTest, TaskWithTheSecurityAgeOptionIsTheSameShownOrNot)
{
    const QString file = test::WriteCleanUpTask(Path("sec.cuj"), S("/backup"), [](TUnicodeIniFile &AIni) {
        test::SetCleanUpKey(AIni, "Subject", kCuSecCopies);
        test::SetCleanUpKey(AIni, "Mode", 3);
        test::SetCleanUpKey(AIni, "TimeCount", 2);
        test::SetCleanUpKey(AIni, "SecOptions", kCuSecOptionOn | 0x2003);
    });
    auto unseen = NewWindow();
    unseen->LoadTask(file);
    W->LoadTask(file);
    Show();
    for (TCleanUpDialog *w : {unseen.get(), W.get()}) {
        SCOPED_TRACE(w == W.get() ? "shown" : "unseen");
        EXPECT_EQ(w->AgeMode, kCuAgeAll);
        EXPECT_TRUE(w->rbAgeAll.Checked());
        EXPECT_FALSE(w->gbAge.Visible());
        EXPECT_TRUE(w->cbSecAge.Checked());
        EXPECT_EQ(w->GetSecOptions(), kCuSecOptionOn | 0x2003);
        QString text;
        int ageSel = -1;
        int64_t limit = -1;
        w->GetAgeSelection(w->AgeMode, text, ageSel, limit);
        EXPECT_EQ(ageSel, 0);
    }
    // The age option off: the task's own age counts, shown or not.
    const QString byAge = test::WriteCleanUpTask(Path("age.cuj"), S("/backup"), [](TUnicodeIniFile &AIni) {
        test::SetCleanUpKey(AIni, "Subject", kCuSecCopies);
        test::SetCleanUpKey(AIni, "Mode", 3);
        test::SetCleanUpKey(AIni, "TimeCount", 2);
    });
    unseen->LoadTask(byAge);
    W->LoadTask(byAge);
    Show();
    for (TCleanUpDialog *w : {unseen.get(), W.get()}) {
        EXPECT_EQ(w->AgeMode, 3);
        EXPECT_TRUE(w->gbAge.Visible());
    }
}

// The age choices the user makes, one after the other: the radio buttons
// and the unit list give the choice, each shows its page, the count's hint
// names the unit, and the task is changed.
TEST_F(CleanUpWindowTest, AgeChoices)
{
    using enum test::TAgePage;
    W->SetAgeMode(2, true);
    test::RunAgeSteps(*W, [this] { Show(); },
                      {
                          {"all", [this] { return W->rbAgeAll.UserClick(); }, 0, apNone, QString()},
                          {"older keeps the unit", [this] { return W->rbAgeOlder.UserClick(); }, 2, apPeriod,
                           S("Enter number of weeks")},
                          {"days", [this] { return W->cbUnit.UserSelect(0); }, 1, apPeriod,
                           S("Enter number of days")},
                          {"years", [this] { return W->cbUnit.UserSelect(3); }, 4, apPeriod,
                           S("Enter number of years")},
                          {"before", [this] { return W->rbAgeBefore.UserClick(); }, 5, apDate, QString()},
                          {"since", [this] { return W->rbAgeSince.UserClick(); }, 6, apDate, QString()},
                          {"months",
                           [this] {
                               W->rbAgeOlder.UserClick();
                               return W->cbUnit.UserSelect(2);
                           },
                           3, apPeriod, S("Enter number of months")},
                      });
}

// "Only these" and "All except" need types: without any the editor opens
// at once, and when it gives none the choice falls back to "All". With
// types, or while a task is read, nothing opens.
TEST_F(CleanUpWindowTest, TypeChoices)
{
    const struct {
        const char *Name;
        TRadioButtonState TCleanUpDialog::*Button;
        QString Before;
        std::optional<QStringList> Edited; // unset: the editor is cancelled
        bool Asked;
        int Mode;
        QString After;
    } cases[] = {
        {"only, cancelled", &TCleanUpDialog::rbTypeOnly, QString(), std::nullopt, true, kCuTypesAll, QString()},
        {"except, none given", &TCleanUpDialog::rbTypeExcept, QString(), QStringList(), true, kCuTypesAll,
         QString()},
        {"only, given", &TCleanUpDialog::rbTypeOnly, QString(), QStringList{S("tmp"), S("Bak")}, true, kCuTypesOnly,
         S("TMP,BAK")},
        {"except with types", &TCleanUpDialog::rbTypeExcept, S("LOG"), std::nullopt, false, kCuTypesExcept,
         S("LOG")},
        {"all", &TCleanUpDialog::rbTypeAll, S("LOG"), std::nullopt, false, kCuTypesAll, S("LOG")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W->edTypes.SetText(c.Before);
        W->SetTypeMode(c.Button == &TCleanUpDialog::rbTypeAll ? kCuTypesOnly : kCuTypesAll);
        Show();
        Lists.Asked.clear();
        Lists.Types = c.Edited;
        ASSERT_TRUE(((*W).*c.Button).UserClick());
        EXPECT_EQ(Lists.Asked, c.Asked ? QStringList{S("Types to be deleted|Type|")} : QStringList());
        EXPECT_EQ(W->TypeMode(), c.Mode);
        EXPECT_EQ(W->edTypes.Text(), c.After);
        EXPECT_EQ(W->edTypes.Enabled(), c.Mode != kCuTypesAll);
        EXPECT_EQ(W->bbTypes.Enabled(), c.Mode != kCuTypesAll);
    }
    // The editor shows the list as it is.
    W->SetTypeMode(kCuTypesExcept);
    Show();
    Lists.Asked.clear();
    Lists.Types = QStringList{S("log"), S("old")};
    ASSERT_TRUE(W->bbTypes.UserClick());
    EXPECT_EQ(Lists.Asked, QStringList{S("Types to be deleted|Type|LOG")});
    EXPECT_EQ(W->edTypes.Text(), S("LOG,OLD"));
    EXPECT_EQ(W->EditStatus, TEditStatus::esChanged);
    // A task being read brings its own types.
    Lists.Asked.clear();
    W->edTypes.SetText(QString());
    W->SetTypeMode(kCuTypesAll);
    W->Loading = true;
    W->rbTypeOnly.SetChecked(true);
    W->Loading = false;
    EXPECT_TRUE(Lists.Asked.isEmpty());
}

// "Retain empty directories" turns "Retain empty root directories" on and
// off its own choice; turned off again, the second box is the user's.
TEST_F(CleanUpWindowTest, RetainBoxes)
{
    Show();
    ASSERT_FALSE(W->cbRetainRoot.Checked());
    EXPECT_TRUE(W->cbRetainRoot.Enabled());
    ASSERT_TRUE(W->cbRetainDirs.UserClick());
    EXPECT_TRUE(W->cbRetainRoot.Checked());
    EXPECT_FALSE(W->cbRetainRoot.Enabled());
    EXPECT_FALSE(W->cbRetainRoot.UserClick());
    ASSERT_TRUE(W->cbRetainDirs.UserClick());
    EXPECT_TRUE(W->cbRetainRoot.Enabled());
    EXPECT_TRUE(W->cbRetainRoot.Checked());
    ASSERT_TRUE(W->cbRetainRoot.UserClick());
    EXPECT_FALSE(W->cbRetainRoot.Checked());
    EXPECT_EQ(W->EditStatus, TEditStatus::esChanged);
}

// The settings dialogs behind the buttons: OK changes the task (and marks
// it changed), Cancel leaves it as it was.
TEST_F(CleanUpWindowTest, SettingsDialogsChangeTheTaskOnlyOnOk)
{
    test::TDriveIdDialogs texts;
    const struct {
        const char *Name;
        TButtonState TCleanUpDialog::*Button;
        int Subject;
        std::function<void(bool AOk)> Script; // answers the next dialog
        std::function<void(bool AOk)> Check;
    } cases[] = {
        {"account", &TCleanUpDialog::bbAccount, kCuFiles,
         [this](bool AOk) {
             Views.AccountScript = [AOk](TAccountDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Delete files"));
                 EXPECT_EQ(d.laHint.Caption(), S("User account for connection to\n/net/share/backup"));
                 d.edtName.UserEdit(S("ann"));
                 d.edtPwd.UserEdit(S("secret"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W->UserAccount, AOk ? S("ann") : QString());
             EXPECT_EQ(W->UserPwd, AOk ? S("secret") : QString());
         }},
        {"security copies to delete", &TCleanUpDialog::bbSecSettings, kCuSecCopies,
         [this](bool AOk) {
             Views.RestBakScript = [AOk](TRestBakDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Delete security copies"));
                 d.rgBakFiles.UserSelect(1);
                 d.edBakSuffix.UserEdit(S("%bdate%-old"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W->lbBakSec.Text(), AOk ? S("Files with suffix \"%bdate%-old\"") : S("none"));
             // The date separator of the new suffix is worked out.
             if (AOk) {
                 EXPECT_EQ(W->BakSec.BDateSeparator, QChar(u'-'));
             }
         }},
        {"FTP connection", &TCleanUpDialog::bbFtp, kCuFiles, [this](bool AOk) { Views.FtpScript = test::AnswerFtp(AOk); },
         [this](bool AOk) { EXPECT_EQ(W->edtFtp.Text() == S("ftp://ftp.example.org:21/backup"), AOk); }},
        {"filter of files", &TCleanUpDialog::bbFilter, kCuFiles,
         [this](bool AOk) {
             Views.FilterScript = [AOk](TFilterDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Filter for filenames"));
                 d.IncMaskBtn.UserClick();
                 d.cbFilter.UserEdit(S("*.doc"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) { EXPECT_EQ(W->lbFilter.Text().contains(S("*.doc")), AOk); }},
        {"filter of root directories", &TCleanUpDialog::bbFilter, kCuRootDirs,
         [this](bool AOk) {
             Views.FilterScript = [AOk](TFilterDialog &d) {
                 EXPECT_EQ(d.Form.Caption(), S("Filter for directories"));
                 d.ExcMaskBtn.UserClick();
                 d.cbFilter.UserEdit(S("2019*"));
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) { EXPECT_EQ(W->RFilter.Mode(), AOk ? TFilterMode::fmExclude : TFilterMode::fmOff); }},
        {"log", &TCleanUpDialog::bbLogSettings, kCuFiles,
         [this](bool AOk) {
             Views.LogScript = [AOk](TLogDialog &d) {
                 d.rgMode.UserSelect(2);
                 (AOk ? d.OKBtn : d.CancelBtn).Click();
             };
         },
         [this](bool AOk) {
             EXPECT_EQ(W->ProtMode & 7, AOk ? 2 : 0);
             EXPECT_EQ(W->lbLogMode.Text(), LogModeText(uint8_t(W->ProtMode)));
         }},
        // The mask needs its placeholder: typed without one, it is added.
        {"drive identifier", &TCleanUpDialog::bbDriveId, kCuFiles,
         [&texts](bool AOk) { texts.Typed = AOk ? S("Disk") : QString(); },
         [this](bool AOk) {
             EXPECT_EQ(W->DriveIdent, AOk ? S("Disk?") : S("Drv?"));
             EXPECT_EQ(W->bbDriveId.Hint(), S("Drive identifier = ") + W->DriveIdent);
         }},
    };
    for (const auto &c : cases) {
        for (bool ok : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (ok ? " ok" : " cancel"));
            W = NewWindow();
            W->cbDirectory.SetText(S("/net/share/backup"));
            W->rgSubject.SetItemIndex(c.Subject);
            Show();
            c.Script(ok);
            ASSERT_TRUE(((*W).*c.Button).UserClick());
            c.Check(ok);
            EXPECT_EQ(W->EditStatus, ok ? TEditStatus::esChanged : TEditStatus::esSaved);
        }
    }
}

// Folder choices: the cleanup folder starts at the nearest existing folder
// of its text, the documents folder without one; each choice joins its
// history.
TEST_F(CleanUpWindowTest, FolderChoices)
{
    const QString backup = Path("b/daily");
    const QString chosen = Path("b/weekly");
    ASSERT_TRUE(QDir().mkpath(backup));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const struct {
        const char *Name;
        TButtonState TCleanUpDialog::*Button;
        THistoryCombo TCleanUpDialog::*Combo;
        QString Before, Start;
    } cases[] = {
        {"existing", &TCleanUpDialog::bbSelDir, &TCleanUpDialog::cbDirectory, backup, backup},
        {"missing below", &TCleanUpDialog::bbSelDir, &TCleanUpDialog::cbDirectory, backup + S("/gone/deeper"),
         backup},
        {"empty", &TCleanUpDialog::bbSelDir, &TCleanUpDialog::cbDirectory, QString(),
         WithoutTrailingDelimiter(DocumentsDir)},
        {"compare folder", &TCleanUpDialog::bbSelSyncDir, &TCleanUpDialog::cbSyncDir, backup + S("/x"), backup},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ((*W).*c.Combo).SetText(c.Before);
        Show();
        Folders.Asked.clear();
        Folders.Choices = {chosen};
        ASSERT_TRUE(((*W).*c.Button).UserClick());
        EXPECT_EQ(Folders.Asked, QStringList{S("Select backup directory|") + c.Start});
        EXPECT_EQ(((*W).*c.Combo).Text(), chosen);
        EXPECT_EQ(((*W).*c.Combo).Items().value(0), chosen);
        EXPECT_EQ(W->EditStatus, TEditStatus::esChanged);
    }
}

// Closing asks to save a changed task, each edit state and answer as the
// save question has them: the window closes unless the question or the
// saving was cancelled. Closed, its folders join their histories.
TEST_F(CleanUpWindowTest, ClosingAsksToSaveAChangedTask)
{
    const test::TSaveQuestionWindow window{
        [&](TEditStatus AStatus, bool ANamed, const QString &AFile) {
            W = NewWindow();
            Show();
            W->CJobName = ANamed ? AFile : QString();
            W->SetEditStatus(AStatus);
        },
        // A closing window that kept a new task unsaved leaves it changed.
        [&] { return !W->FormCloseQuery() ? 2 : W->EditStatus == TEditStatus::esChanged ? 1 : 0; },
        [&] { return W->EditStatus; }};
    test::RunSaveQuestionCases(window, Messages, Path("Query.cuj"), S("Save cleanup task?"));

    W = NewWindow();
    Show();
    ASSERT_TRUE(W->cbDirectory.UserEdit(S("/new/backup")));
    ASSERT_TRUE(W->cbSyncDir.UserEdit(S("/new/compare")));
    Messages.Answer = mrNo;
    ASSERT_TRUE(W->FormCloseQuery());
    W->FormClose();
    EXPECT_FALSE(W->Visible);
    EXPECT_EQ(W->EditStatus, TEditStatus::esSaved);
    EXPECT_EQ(W->cbDirectory.Text(), S("/new/backup"));
    EXPECT_EQ(W->cbDirectory.Items().value(0), S("/new/backup"));
    EXPECT_EQ(W->cbSyncDir.Items().value(0), S("/new/compare"));
}

// Closing after a task file: the window's own settings come back, and
// nothing only the task held (account, log name, mail) stays for the next
// cleanup.
TEST_F(CleanUpWindowTest, ClosingAfterALoadedTaskBringsTheOwnSettingsBack)
{
    W->cbDirectory.SetText(S("/own"));
    W->SetAgeMode(kCuAgeYears, true);
    W->UserAccount = S("own-user");
    W->UserPwd = S("own-pwd");
    const QString file = test::WriteCleanUpTask(Path("t.cuj"), S("/task/backup"), [](TUnicodeIniFile &AIni) {
        test::SetCleanUpKey(AIni, "Subject", kCuRootDirs);
        test::SetCleanUpKey(AIni, "SendMail", 1);
        AIni.WriteString(S("Mail"), S("SMTP"), S("smtp.example.org"));
        AIni.WriteString(S("Mail"), S("Recipients"), S("ann@example.org"));
        AIni.WriteString(S("User"), S("Username"), S("task-user"));
    });
    W->LoadTask(file);
    Show();
    ASSERT_EQ(W->UserAccount, S("task-user"));
    ASSERT_EQ(W->TaskLogName, S("%taskname%.log"));
    ASSERT_EQ(W->MailData.SMTP, S("smtp.example.org"));
    ASSERT_TRUE(W->FormCloseQuery());
    W->FormClose();
    EXPECT_EQ(W->cbDirectory.Text(), S("/own"));
    EXPECT_EQ(W->rgSubject.ItemIndex(), kCuFiles);
    EXPECT_EQ(W->AgeMode, kCuAgeYears);
    EXPECT_TRUE(W->gbTypes.Visible());
    EXPECT_EQ(W->UserAccount, S("own-user"));
    EXPECT_EQ(W->UserPwd, S("own-pwd"));
    EXPECT_TRUE(W->TaskLogName.isEmpty());
    EXPECT_TRUE(W->MailData.SMTP.isEmpty());
    EXPECT_EQ(W->MailMode, TMailMode::mmNone);
    EXPECT_FALSE(W->LoadedTask);
    EXPECT_EQ(W->Caption, WindowCaption(S("Clean up backup directory"), QString()));
    // Both folders are in the history: the task's from loading it.
    EXPECT_TRUE(W->cbDirectory.Items().contains(S("/own")));
    EXPECT_TRUE(W->cbDirectory.Items().contains(S("/task/backup")));
}

// "Send mail": ticking it opens the mail settings for the task; it stays
// ticked only when they give a mode.
TEST_F(CleanUpWindowTest, SendMailFollowsTheMailSettings)
{
    W->CJobName = Path("Weekly.cuj");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        W->MailData.SMTP = S("smtp.example.org");
        W->MailData.Username = S("ann");
        W->MailData.Sender = S("Backup");
        W->MailData.ReplyTo = S("ann@example.org");
        W->MailData.Recipients = S("ann@example.org");
        Show();
        Views.MailTasks.clear();
        Views.MailScript = [ok](TMailDialog &d) { (ok ? d.OKBtn : d.CancelBtn).Click(); };
        ASSERT_TRUE(W->cbSendMail.UserClick());
        EXPECT_EQ(Views.MailTasks, QStringList{S("Cleanup task: Weekly")});
        EXPECT_EQ(W->cbSendMail.Checked(), ok);
        EXPECT_EQ(W->MailMode, ok ? TMailMode::mmAlways : TMailMode::mmNone);
    }
}

// "Scheduled tasks" needs the task in a file: Yes saves it (to the loaded
// task's file, a new one through "Save as"), No opens another; the
// scheduled-task dialog then gets that file.
TEST_F(CleanUpWindowTest, ScheduledTaskGetsTheTasksFile)
{
    const QString loaded = test::WriteCleanUpTask(Path("Loaded.cuj"), S("/loaded"));
    const QString saved = Path("Saved.cuj");
    const QString other = test::WriteCleanUpTask(Path("Other.cuj"), S("/other"));
    const struct {
        const char *Name;
        bool Loaded;
        TModalResult Answer;
        QStringList SaveAs, Open;
        QString Scheduled; // empty: no dialog
        QString Directory; // what the window holds afterwards
    } cases[] = {
        {"loaded, yes", true, mrYes, {}, {}, loaded, S("/edited")},
        {"new, yes, saved as", false, mrYes, {saved}, {}, saved, S("/edited")},
        {"new, yes, save as cancelled", false, mrYes, {}, {}, QString(), S("/edited")},
        {"no, other file", false, mrNo, {}, {other}, other, S("/other")},
        {"cancel", false, mrCancel, {saved}, {other}, QString(), S("/edited")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        W = NewWindow();
        if (c.Loaded)
            W->LoadTask(loaded);
        Show();
        ASSERT_TRUE(W->cbDirectory.UserEdit(S("/edited")));
        QStringList scheduled;
        W->OnNewScheduledTask = [&scheduled](const QString &AFile) { scheduled << AFile; };
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        Views.SaveNames = c.SaveAs;
        Views.OpenNames = c.Open;
        W->ScheduleClick();
        // Another task replaces the edited one only when it may go.
        QStringList asked{S("Use current settings?")};
        if (c.Answer == mrNo)
            asked << S("Save cleanup task?");
        EXPECT_EQ(Messages.Texts, asked);
        EXPECT_EQ(scheduled, c.Scheduled.isEmpty() ? QStringList() : QStringList{c.Scheduled});
        EXPECT_EQ(W->cbDirectory.Text(), c.Directory);
        if (!c.Scheduled.isEmpty()) {
            EXPECT_EQ(TUnicodeIniFile::CreateForRead(c.Scheduled).ReadString(S("Cleanup"), S("Directory"), QString()),
                      c.Directory);
        }
    }
}

// While a run is under way no command of the window acts, and the window
// does not close; afterwards each command is back as the task allows.
TEST_F(CleanUpWindowTest, NoCommandActsWhileARunIsUnderWay)
{
    TControlState *const commands[] = {
        &W->rbLocal,      &W->rbFtp,        &W->cbDirectory,   &W->bbSelDir,      &W->bbVolume,
        &W->bbAccount,    &W->bbFtp,        &W->rgSubject,     &W->rbAgeAll,      &W->rbAgeOlder,
        &W->rbAgeBefore,  &W->rbAgeSince,   &W->reCount,       &W->cbUnit,        &W->dpDate,
        &W->rbTypeAll,    &W->rbTypeOnly,   &W->rbTypeExcept,  &W->edTypes,       &W->bbTypes,
        &W->cbCompressed, &W->cbIgnoreEnc,  &W->bbFilter,      &W->rbSyncOff,     &W->rbSyncOrigin,
        &W->rbSyncDir,    &W->bbDriveId,    &W->cbSyncDir,     &W->bbSelSyncDir,  &W->cbFreeSpace,
        &W->edSpace,      &W->cbSecAge,     &W->reSecCount,    &W->cbSecUnit,     &W->bbSecSettings,
        &W->cbRetainDirs, &W->cbRecycle,    &W->cbRetainRoot,  &W->bbLogSettings, &W->bbShowLog,
        &W->cbSendMail,   &W->bbMailEdit,   &W->bbLoad,        &W->bbSave,        &W->bbSaveAs,
        &W->bbSchedule,   &W->bbStart,      &W->bbClose,       &W->bbVersion,
    };
    // The start button's run: from its start to its end no command is on
    // (the run itself may leave the task changed).
    int starts = 0;
    W->OnStart = [&] {
        ++starts;
        for (TControlState *command : commands)
            EXPECT_FALSE(command->Enabled());
        EXPECT_FALSE(W->FormCloseQuery());
        W->SetEditStatus(TEditStatus::esChanged);
        EXPECT_FALSE(W->bbSave.Enabled());
    };
    Show();
    ASSERT_TRUE(W->bbStart.UserClick());
    EXPECT_EQ(starts, 1);
    // The start ended: its commands are back.
    EXPECT_TRUE(W->bbStart.Enabled());
    EXPECT_TRUE(W->bbSave.Enabled());

    // Any other run.
    W->RunActive = true;
    W->UpdateRunState();
    for (TControlState *command : commands)
        EXPECT_FALSE(command->Enabled());
    Views.OpenNames = {Path("other.cuj")};
    EXPECT_FALSE(W->bbLoad.UserClick());
    EXPECT_FALSE(W->bbStart.UserClick());
    EXPECT_FALSE(W->rgSubject.UserSelect(kCuRootDirs));
    EXPECT_FALSE(W->rbTypeOnly.UserClick());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(Views.OpenAsked.empty());
    EXPECT_TRUE(Lists.Asked.isEmpty());
    EXPECT_EQ(W->rgSubject.ItemIndex(), kCuFiles);
    // Code that changes the settings during the run leaves them off too.
    W->SetTypeMode(kCuTypesOnly);
    W->UpdateRetainControls();
    W->SetEditStatus(TEditStatus::esChanged);
    EXPECT_FALSE(W->edTypes.Enabled());
    EXPECT_FALSE(W->cbRetainRoot.Enabled());
    EXPECT_FALSE(W->bbSave.Enabled());
    Messages.Texts.clear();
    EXPECT_FALSE(W->FormCloseQuery());
    EXPECT_TRUE(Messages.Texts.isEmpty());

    W->RunActive = false;
    W->SetTypeMode(kCuTypesAll);
    W->UpdateRunState();
    for (TControlState *command : commands) {
        // These follow the task: types "All", and no scheduler here.
        const bool expected = command != &W->edTypes && command != &W->bbTypes && command != &W->bbSchedule;
        EXPECT_EQ(command->Enabled(), expected);
    }
}

} // namespace
} // namespace vl
