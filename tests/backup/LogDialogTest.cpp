// The log settings dialog: a mode and a log name shown and given back
// through OK, the option boxes each kind of task offers, and the names
// typed into it as they are stored.
#include "backup/editor/LogDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "common/LogFolderTest.h"
#include "common/PlaceholderPick.h"
#include "common/TestUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Runs Act on the dialog as if the user worked in it.
class TLogViews : public THeadlessBackupDialogViews {
public:
    TLogViews() { SetBackupDialogViews(this); }
    ~TLogViews() override { SetBackupDialogViews(nullptr); }
    TLogViews(const TLogViews &) = delete;
    TLogViews &operator=(const TLogViews &) = delete;

    std::function<void(TLogDialog &)> Act;
    int Runs = 0;
    void ExecuteLog(TLogDialog &ADialog) override
    {
        ++Runs;
        if (Act)
            Act(ADialog);
    }
};

class LogDialogTest : public TLogFolderTest {
protected:
    TLogViews Views;
};

void ClickOk(TLogDialog &D)
{
    D.OKBtn.Click();
}

} // namespace

// Every shown bit comes back through OK unchanged; bits the dialog does
// not edit are dropped.
TEST_F(LogDialogTest, ModeAndNameComeBackThroughOk)
{
    struct TCase {
        int Mode;
        QString Name;
        int Level;
        bool Print, Summary, TaskLog, DelLog;
        int Result;
    };
    const TCase cases[] = {
        {0x1C2, u"Task.log"_s, 2, true, true, true, true, 0x1C2},
        {0x1C2 | 0x38, u"Task.log"_s, 2, true, true, true, true, 0x1C2}, // bits 3 to 5 gone
        {0x1C2 | 0x200, u"Task.log"_s, 2, true, true, true, true, 0x1C2},
        {0x105, QString(), 1, false, false, false, false, 0x05}, // start anew needs a log of its own
        {0x0C3, QString(), 3, true, true, false, false, 0xC3},
        {0x080, QString(), 0, false, false, false, false, 0x00}, // no summary below long
        {0x004, QString(), 0, false, false, false, false, 0x04}, // warnings kept at Off
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QString::number(c.Mode, 16).toStdString());
        Views.Act = [&](TLogDialog &D) {
            EXPECT_EQ(D.rgMode.ItemIndex(), c.Level);
            EXPECT_EQ(D.cbPrint.Checked(), c.Print);
            EXPECT_EQ(D.cbErrSummary.Checked(), c.Summary);
            EXPECT_EQ(D.rbTaskLog.Checked(), c.TaskLog);
            EXPECT_EQ(D.rbDefLog.Checked(), !c.TaskLog);
            EXPECT_EQ(D.edLogname.Text(), c.Name);
            EXPECT_EQ(D.cbDelLog.Enabled(), c.TaskLog);
            EXPECT_EQ(D.cbDelLog.Checked(), c.DelLog);
            EXPECT_EQ(D.gbOptions.Visible(), c.Level > 0);
            ClickOk(D);
        };
        int mode = c.Mode;
        QString name = c.Name;
        ASSERT_TRUE(EditLogSettings(QPoint(10, 20), TLogKind::lkBackup, mode, name));
        EXPECT_EQ(mode, c.Result);
        EXPECT_EQ(name, c.Name);
    }
}

TEST_F(LogDialogTest, CancelChangesNothingAndEditLogModeKeepsTheName)
{
    Views.Act = [](TLogDialog &D) {
        D.rgMode.UserSelect(3);
        D.CancelBtn.Click();
    };
    int mode = 0x1C2;
    QString name = u"Task.log"_s;
    EXPECT_FALSE(EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name));
    EXPECT_EQ(mode, 0x1C2);
    EXPECT_EQ(name, u"Task.log"_s);

    // Without the file group: hidden, and a name cannot come back.
    Views.Act = [](TLogDialog &D) {
        EXPECT_FALSE(D.gbLogFile.Visible());
        D.rgMode.UserSelect(1);
        ClickOk(D);
    };
    mode = 0x02;
    EXPECT_TRUE(EditLogMode(QPoint(), TLogKind::lkVerify, mode));
    EXPECT_EQ(mode, 0x01);
}

// Which option boxes each kind of task offers at each level, and the
// caption of the warning box.
TEST_F(LogDialogTest, OptionBoxesFollowLevelAndKind)
{
    const QString warnings = u"Show warnings and detailed error messages"_s;
    const QString skipped = u"Show skipped files in log"_s;
    struct TCase {
        TLogKind Kind;
        int Level;
        bool Warning;
        QString Caption; // of a shown warning box
        bool Summary;
    };
    const TCase cases[] = {
        {TLogKind::lkBackup, 1, true, warnings, false},   {TLogKind::lkBackup, 2, true, skipped, true},
        {TLogKind::lkBackup, 3, false, {}, true},         {TLogKind::lkVerify, 1, true, warnings, false},
        {TLogKind::lkVerify, 2, false, {}, true},         {TLogKind::lkFtpBackup, 2, false, {}, true},
        {TLogKind::lkRestore, 1, true, warnings, false},  {TLogKind::lkCleanup, 1, false, {}, false},
        {TLogKind::lkCleanup, 2, false, {}, true},        {TLogKind::lkCleanup, 3, false, {}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.Kind)) + "/" + std::to_string(c.Level));
        // Shown from the mode, and again after the user picks the level.
        for (bool picked : {false, true}) {
            Views.Act = [&](TLogDialog &D) {
                if (picked) {
                    D.rgMode.UserSelect(c.Level == 1 ? 2 : 1);
                    D.rgMode.UserSelect(c.Level);
                }
                EXPECT_EQ(D.cbWarning.Visible(), c.Warning);
                if (c.Warning) {
                    EXPECT_EQ(D.cbWarning.Caption(), c.Caption);
                }
                EXPECT_EQ(D.cbErrSummary.Visible(), c.Summary);
                ClickOk(D);
            };
            int mode = c.Level | TLogDialog::kWarnings | TLogDialog::kSummary;
            EXPECT_TRUE(EditLogMode(QPoint(), c.Kind, mode));
            // A cleanup log never lists warnings, whatever the mode said.
            if (c.Kind == TLogKind::lkCleanup) {
                EXPECT_EQ(mode & TLogDialog::kWarnings, 0);
            }
        }
    }
}

TEST_F(LogDialogTest, LevelChangesClearTheBoxesTheyHide)
{
    Views.Act = [](TLogDialog &D) {
        EXPECT_TRUE(D.cbWarning.Checked());
        EXPECT_TRUE(D.cbErrSummary.Checked());
        D.rgMode.UserSelect(1);
        EXPECT_FALSE(D.cbWarning.Checked()); // every change
        EXPECT_FALSE(D.cbErrSummary.Checked());
        EXPECT_FALSE(D.cbErrSummary.Visible());
        D.cbWarning.UserClick();
        D.rgMode.UserSelect(0);
        EXPECT_FALSE(D.gbOptions.Visible());
        ClickOk(D);
    };
    int mode = 0x86;
    QString name;
    ASSERT_TRUE(EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name));
    EXPECT_EQ(mode, 0);
}

// Typed names as they are stored: ".log" unless already a log, relative
// to the log folder when inside it.
TEST_F(LogDialogTest, TypedNamesAreStoredAsLogNames)
{
    const struct {
        QString Typed, Stored;
    } cases[] = {
        {u"Verify"_s, u"Verify.log"_s},
        {u"Verify.txt"_s, u"Verify.txt.log"_s},
        {u"Verify."_s, u"Verify.log"_s},
        {u"Verify.LOG"_s, u"Verify.LOG"_s},
        {u"%dest%/run.log"_s, u"%dest%/run.log"_s},
        {Logs + u"/sub/run.log"_s, u"sub/run.log"_s},
        {Logs + u"/run"_s, u"run.log"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        Views.Act = [&](TLogDialog &D) {
            D.rbTaskLog.UserClick();
            D.edLogname.UserEdit(c.Typed);
            D.cbDelLog.UserClick();
            ClickOk(D);
        };
        int mode = 1;
        QString name;
        ASSERT_TRUE(EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name));
        EXPECT_EQ(name, c.Stored);
        EXPECT_EQ(mode, 1 | TLogDialog::kStartAnew);
    }
}

// An emptied name is the default log every task shares: it must never be
// started anew by one task.
TEST_F(LogDialogTest, EmptiedNameIsTheDefaultLogWithoutStartAnew)
{
    for (const QString &typed : {QString(), u"   "_s}) {
        Views.Act = [&](TLogDialog &D) {
            EXPECT_TRUE(D.cbDelLog.Checked());
            D.edLogname.UserEdit(typed);
            EXPECT_TRUE(D.cbDelLog.Checked()); // still ticked on screen
            ClickOk(D);
        };
        int mode = 0x101;
        QString name = u"Task.log"_s;
        ASSERT_TRUE(EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name));
        EXPECT_EQ(name, QString());
        EXPECT_EQ(mode, 0x01);
    }
}

TEST_F(LogDialogTest, CaptionsAndSuggestedNamesByKind)
{
    const struct {
        TLogKind Kind;
        QString Caption, Suggested;
    } cases[] = {
        {TLogKind::lkBackup, u"Settings for Backup log"_s, u"%taskname%.log"_s},
        {TLogKind::lkFtpBackup, u"Settings for Backup log"_s, u"%taskname%.log"_s},
        {TLogKind::lkVerify, u"Settings for Verify log"_s, u"V-%taskname%.log"_s},
        {TLogKind::lkRestore, u"Settings for Restore log"_s, u"R-%taskname%.log"_s},
        {TLogKind::lkCleanup, u"Settings for Cleanup log"_s, u"C-%taskname%.log"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caption.toStdString());
        Views.Act = [&](TLogDialog &D) {
            EXPECT_EQ(D.Form.Caption(), c.Caption);
            EXPECT_EQ(D.laLogDir.Caption(), GetLogFolder());
            D.rbTaskLog.UserClick();
            EXPECT_EQ(D.edLogname.Text(), c.Suggested);
            D.edLogname.UserEdit(u"x"_s);
            D.btLogReset.Click();
            EXPECT_EQ(D.edLogname.Text(), c.Suggested);
            D.rbDefLog.UserClick();
            EXPECT_EQ(D.edLogname.Text(), QString());
            EXPECT_FALSE(D.edLogname.Enabled());
            EXPECT_FALSE(D.cbDelLog.Enabled());
            D.btLogReset.Click(); // selects the task log again
            EXPECT_TRUE(D.rbTaskLog.Checked());
            EXPECT_TRUE(D.edLogname.Enabled());
            ClickOk(D);
        };
        int mode = 1;
        QString name;
        ASSERT_TRUE(EditLogSettings(QPoint(), c.Kind, mode, name));
        EXPECT_EQ(name, c.Suggested);
    }
}

// The folder is shown only for names that do not say where they go.
TEST_F(LogDialogTest, LogFolderShownForPlainNames)
{
    const struct {
        QString Name;
        bool Shown;
    } cases[] = {{QString(), true}, {u"a.log"_s, true}, {u"%DEST%/a.log"_s, false}, {u"/var/log/a.log"_s, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Views.Act = [&](TLogDialog &D) {
            EXPECT_EQ(D.laLogDir.Visible(), c.Shown);
            EXPECT_EQ(D.laDirLabel.Visible(), c.Shown);
            EXPECT_EQ(D.laLogDir.Caption(), c.Shown ? GetLogFolder() : QString());
        };
        int mode = 1;
        QString name = c.Name;
        EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name);
    }
    EXPECT_EQ(Views.Runs, 4);
}

TEST_F(LogDialogTest, GlobalPreferencesGiveTheProgramWideMode)
{
    for (const int global : {0x0C2, 0x2C2}) {
        VlSettings.LogSettings.LogMode = global;
        Views.Act = [](TLogDialog &D) {
            D.bbPrefs.Click();
            ClickOk(D);
        };
        int mode = 0x01;
        QString name = u"Old.log"_s;
        ASSERT_TRUE(EditLogSettings(QPoint(), TLogKind::lkBackup, mode, name));
        EXPECT_EQ(mode, 0xC2);
        EXPECT_EQ(name, global & 0x200 ? u"%taskname%.log"_s : QString());
    }
}

// A chosen placeholder replaces the selection of the name (backup logs
// for a backup, other logs for every other kind), the caret goes behind
// it and the name gets the focus; a cancelled pick changes nothing.
TEST_F(LogDialogTest, PlaceholderReplacesTheSelectionOfTheName)
{
    const QString ph = QString(LogPlaceHolders[1]);
    const struct {
        TLogKind Kind;
        int Start, Length, Item;
        QString Result;
        int Caret;
        TPhPage Page;
    } cases[] = {
        {TLogKind::lkBackup, 2, 1, 1, u"a-"_s + ph + u".log"_s, 2 + int(ph.size()), TPhPage::tsBuLog},
        {TLogKind::lkFtpBackup, 0, 0, 1, ph + u"a-b.log"_s, int(ph.size()), TPhPage::tsOtherLog},
        {TLogKind::lkVerify, -1, 0, 1, u"a-b.log"_s + ph, 7 + int(ph.size()), TPhPage::tsOtherLog},
        {TLogKind::lkRestore, 5, 40, 1, u"a-b.l"_s + ph, 5 + int(ph.size()), TPhPage::tsOtherLog},
        {TLogKind::lkCleanup, 2, 1, -1, u"a-b.log"_s, 2, TPhPage::tsOtherLog},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.Kind)));
        TPlaceholderPick pick;
        pick.Item = c.Item;
        TControlState *focused = nullptr;
        Views.Act = [&](TLogDialog &D) {
            D.OnFocusControl = [&](TControlState &C) { focused = &C; };
            D.LogNameSelStart = c.Start;
            D.LogNameSelLength = c.Length;
            D.btLogPh.UserClick();
            EXPECT_EQ(pick.Pages, QList<TPhPage>{c.Page});
            EXPECT_EQ(D.edLogname.Text(), c.Result);
            EXPECT_EQ(focused, c.Item >= 0 ? &D.edLogname : nullptr);
            EXPECT_EQ(D.LogNameSelStart, c.Caret);
            EXPECT_EQ(D.LogNameSelLength, c.Item >= 0 ? 0 : c.Length);
            D.CancelBtn.Click();
        };
        int mode = 1;
        QString name = u"a-b.log"_s;
        EditLogSettings(QPoint(), c.Kind, mode, name);
    }
    EXPECT_EQ(Views.Runs, 5);
}

// The help key opens the log settings' page of the help.
TEST_F(LogDialogTest, HelpKeyOpensTheLogPage)
{
    const QString saved = ProgramPath;
    ProgramPath = MakeTempDir(u"help"_s) + u'/';
    QDir().mkpath(ProgramPath + u"help"_s);
    WriteBytes(ProgramPath + u"help/vl-log.html"_s, "<html></html>");
    QList<QUrl> opened;
    SetHelpOpener([&opened](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    });
    TLogDialog::ShowHelp();
    SetHelpOpener(nullptr);
    const QString page = ProgramPath + u"help/vl-log.html"_s;
    ProgramPath = saved;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toLocalFile(), page);
    EXPECT_TRUE(opened.first().fragment().isEmpty());
}
