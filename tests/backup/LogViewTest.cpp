// Showing and deleting logs from the task window, on real files in a log
// folder of the test's own: the viewer gets the file, a deleted log is
// gone, a missing one says so; with logging off the log settings are
// offered first, and only an OK changes the task.
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/LogDialog.h"
#include "common/LogFolderTest.h"
#include "common/MessageRecorder.h"
#include "common/RecordingViewer.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "ui/ChoiceDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/TextViewer.h"
#include "ui/ValueTestViews.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Answers the "Log file not found" choice with Answer (-1: cancel).
struct TChoiceScript : THeadlessListDialogViews {
    TChoiceScript() { SetListDialogViews(this); }
    ~TChoiceScript() override { SetListDialogViews(nullptr); }
    int Answer = -1;
    QStringList Questions;
    void ExecuteSelectDialog(TSelectDialog &D) override
    {
        Questions << D.stCaption.Caption();
        if (Answer >= 0)
            D.Buttons.at(size_t(Answer))->Click();
        else
            D.CancelBtn().Click();
    }
};

// Runs Act on the log settings dialog.
struct TLogViews : THeadlessBackupDialogViews {
    TLogViews() { SetBackupDialogViews(this); }
    ~TLogViews() override { SetBackupDialogViews(nullptr); }
    std::function<void(TLogDialog &)> Act;
    int Runs = 0;
    void ExecuteLog(TLogDialog &D) override
    {
        ++Runs;
        if (Act)
            Act(D);
    }
};

class LogViewingTest : public TLogFolderTest {
protected:
    void SetUp() override
    {
        TLogFolderTest::SetUp();
        SavedLogName = ProgramLogName;
        ProgramLogName = Logs + u"/Velkor.log"_s;
        SetTextViewerViewFactory([this](TShowTextDialog &ADialog) {
            return std::make_unique<TRecordingViewer>(ADialog,
                                                      [this](const TShowTextDialog &D) { Shown << D.TextName(); });
        });
    }
    void TearDown() override
    {
        FreeTextViewer();
        SetTextViewerViewFactory({});
        ProgramLogName = SavedLogName;
        TLogFolderTest::TearDown();
    }
    QString Log(const QString &AName)
    {
        const QString path = Logs + u'/' + AName;
        WriteBytes(path, "Velkor - run\n  *** error\n");
        return path;
    }

    QString SavedLogName;
    QStringList Shown;
    TMessageRecorder Boxes;
    TChoiceScript Choice;
    TBackupForm F;
};

} // namespace

TEST_F(LogViewingTest, ShowLogButtonAndMenuShowTheLastLog)
{
    F.TaskProtMode = 1;
    F.LastLogFile = Log(u"task.log"_s);
    F.btnShowLog.Click();
    F.miShowLog->Click();
    EXPECT_EQ(Shown, QStringList({F.LastLogFile, F.LastLogFile}));
    EXPECT_TRUE(Boxes.Texts.isEmpty()) << Boxes.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Choice.Questions.isEmpty());
}

// A missing last log: "Default" takes the program's log, which may be
// missing too.
TEST_F(LogViewingTest, MissingLogOffersTheDefaultLog)
{
    F.TaskProtMode = 1;
    F.LastLogFile = Logs + u"/gone.log"_s;
    Choice.Answer = 1;
    F.ProtViewClick();
    ASSERT_EQ(Choice.Questions.size(), 1);
    EXPECT_TRUE(Choice.Questions.at(0).contains(F.LastLogFile));
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(Boxes.Texts, QStringList{u"No log available!"_s});

    Boxes.Texts.clear();
    Log(u"Velkor.log"_s);
    F.ProtViewClick();
    EXPECT_EQ(Shown, QStringList{ProgramLogName});
    EXPECT_TRUE(Boxes.Texts.isEmpty());

    // Closing the question shows nothing and says nothing.
    Choice.Answer = -1;
    F.ProtViewClick();
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Boxes.Texts.isEmpty());
}

TEST_F(LogViewingTest, DeleteRemovesTheLogAfterAsking)
{
    const QString task = Log(u"task.log"_s);
    const QString def = Log(u"Velkor.log"_s);
    F.LastLogFile = task;

    Boxes.Answer = mrNo;
    F.miDelLog->Click();
    EXPECT_EQ(Boxes.Texts, QStringList{u"Delete log file \"task.log\"?"_s});
    EXPECT_TRUE(QFile::exists(task));
    EXPECT_EQ(F.LastLogFile, task);

    // Yes: gone, and the default log becomes the last one.
    Boxes.Answer = mrYes;
    F.ProtDelClick();
    EXPECT_FALSE(QFile::exists(task));
    EXPECT_EQ(F.LastLogFile, def);

    // Deleting the default log itself leaves no last log.
    F.ProtDelClick();
    EXPECT_FALSE(QFile::exists(def));
    EXPECT_EQ(F.LastLogFile, QString());

    // Nothing left to delete.
    Boxes.Texts.clear();
    F.ProtDelClick();
    EXPECT_EQ(Boxes.Texts, QStringList{u"No log available!"_s});
}

// A log that cannot be deleted is reported, and stays the last log.
TEST_F(LogViewingTest, FailedDeleteIsReported)
{
    const QString dir = MakeTempDir(u"locked"_s);
    const QString task = dir + u"/task.log"_s;
    WriteBytes(task, "x\n");
    ChownTree(dir);
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    F.LastLogFile = task;
    Boxes.Answer = mrYes;
    RunUnprivileged([&] {
        F.ProtDelClick();
        EXPECT_TRUE(QFile::exists(task));
        EXPECT_EQ(F.LastLogFile, task);
        ASSERT_EQ(Boxes.Texts.size(), 2);
        EXPECT_TRUE(Boxes.Texts.at(1).startsWith(u"Error deleting file: \""_s + task)) << Boxes.Texts.at(1).toStdString();
    });
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(LogViewingTest, ShowOtherLogPicksFromTheLogFolder)
{
    TScriptedValueViews picker;
    picker.PickedFile = Log(u"other.log"_s);
    F.miShowOtherLog->Click();
    ASSERT_EQ(picker.Requests.size(), 1);
    EXPECT_EQ(picker.Requests.at(0).Title, u"Load log"_s);
    EXPECT_EQ(picker.Requests.at(0).InitialDir, GetLogFolder());
    EXPECT_EQ(picker.Requests.at(0).Filter, u"Log files|*.log|all|*.*"_s);
    EXPECT_EQ(Shown, QStringList{picker.PickedFile});

    picker.PickedFile.clear();
    F.ViewLogFileItemClick();
    EXPECT_EQ(Shown.size(), 1);
}

// With logging off the settings are offered first. Cancel keeps the task
// as it was; OK changes it, marks it changed and refreshes the log page
// when that is shown, leaving nothing to apply.
TEST_F(LogViewingTest, LoggingOffOffersTheSettingsAndOnlyOkChangesTheTask)
{
    TLogViews views;
    BindDialogHooks(F);
    const QString task = Log(u"task.log"_s);
    Log(u"Velkor.log"_s);
    struct TCase {
        TModalResult Question;
        bool Ok;
        int OptionPage;
        int Mode;            // TaskProtMode afterwards
        bool Changed;
        QString Typed;       // the log name typed in the dialog
    };
    const TCase cases[] = {
        {mrNo, false, TBackupForm::kOptLogSettings, 0x40, false, {}},
        {mrYes, false, TBackupForm::kOptLogSettings, 0x40, false, {}},
        {mrYes, true, TBackupForm::kOptFilenames, 0x42, true, {}},
        {mrYes, true, TBackupForm::kOptLogSettings, 0x42, true, {}},
        {mrYes, true, TBackupForm::kOptLogFile, 0x42, true, u"Mine"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.Question)) + "/" + std::to_string(c.Ok) + "/" + std::to_string(c.OptionPage));
        F.TaskProtMode = 0x40;
        F.TaskLogName.clear();
        F.LastLogFile = task;
        F.ShowOptionPage(c.OptionPage);
        F.SetEditStatus(TEditStatus::esSaved);
        Boxes.Answer = c.Question;
        Boxes.Texts.clear();
        Shown.clear();
        views.Runs = 0;
        views.Act = [&](TLogDialog &D) {
            // The dialog opens at Short with the task's other bits.
            EXPECT_EQ(D.rgMode.ItemIndex(), 1);
            EXPECT_TRUE(D.cbPrint.Checked());
            if (!c.Ok) {
                D.CancelBtn.Click();
                return;
            }
            D.rgMode.UserSelect(2);
            if (!c.Typed.isEmpty()) {
                D.rbTaskLog.UserClick();
                D.edLogname.UserEdit(c.Typed);
            }
            D.OKBtn.Click();
        };
        F.btnShowLog.Click();
        EXPECT_EQ(Boxes.Texts.value(0), u"Logging is disabled for opened task!\r\nChange settings?"_s);
        EXPECT_EQ(views.Runs, c.Question == mrYes ? 1 : 0);
        EXPECT_EQ(F.TaskProtMode, c.Mode);
        EXPECT_EQ(F.EditStatus, c.Changed ? TEditStatus::esChanged : TEditStatus::esSaved);
        if (c.OptionPage == TBackupForm::kOptLogSettings) {
            EXPECT_EQ(F.rgMode.ItemIndex(), c.Mode & 3);
        }
        if (c.OptionPage == TBackupForm::kOptLogFile) {
            EXPECT_EQ(F.TaskLogName, c.Typed + u".log"_s);
            EXPECT_EQ(F.edLogname.Text(), F.TaskLogName);
            EXPECT_TRUE(F.rbTaskLog.Checked());
        }
        EXPECT_FALSE(F.btnApply.Enabled());
        // The log is shown in every case; after OK the task's log (the
        // default one for a task without file).
        EXPECT_EQ(Shown, QStringList{c.Ok ? ProgramLogName : task});
    }
    UnbindDialogHooks(F);
}
