// A user who makes a new task with the backup wizard of the task window:
// the real wizard and FTP settings dialog, clicked through page by page by
// the dialog views below, with the directory, folder and save dialogs
// answered as that user would. What the run of the finished task left at
// its destination is read back with Python (gzip, zip), not with Velkor's
// own readers.
#pragma once

#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupWizard.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/RunJobFixture.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vl::test {

// What the user chooses on each page.
struct TWizardChoices {
    // Local: the folder picked with "Select destination directory".
    QString DestFolder;
    // FTP (when Server is set): typed into "FTP settings".
    struct {
        QString Server;
        int Port = 21;
        QString User;
        QString Password;
        QString Directory;
    } Ftp;
    // Picked with "Select and add another directory".
    QStringList Sources;
    // The clicks on the method page.
    std::function<void(TWizardDialog &)> Method;
    // Chosen in the schedule combo after "Using following time schedule".
    TAutoStart Schedule = TAutoStart::asDailyAt;
    // Weekdays the user unticks in the weekday combo (0 Monday .. 6 Sunday).
    std::vector<int> UntickedDays;
    // Named in the save dialog at "Done".
    QString TaskFile;
};

// The dialog views of the wizard's user. Every message box is recorded and
// answered with OK; a wizard that finishes needs none.
class TWizardUser : public TFileDialogs, public THeadlessDirDialogViews {
public:
    explicit TWizardUser(TWizardChoices AChoices) : Choices(std::move(AChoices))
    {
        SetDirDialogViews(this);
        Passwords.Typed = Choices.Ftp.Password;
    }
    ~TWizardUser() override
    {
        SetDirDialogViews(nullptr);
        FreeShellDirDialog();
    }

    TWizardChoices Choices;
    TMessageRecorder Boxes;
    TNewPassword Passwords;
    bool Finished = false; // the script reached "Done"
    int FtpDialogs = 0;    // times the FTP settings were shown
    // What the wizard showed as the FTP destination, and its time picker.
    QString FtpUrl;
    TDateTime ScheduleTime = 0;

    void ExecuteWizard(TWizardDialog &D) override
    {
        ASSERT_EQ(D.pcWizard.ActivePage(), kWizPageStart);
        ASSERT_TRUE(D.btnStart.UserClick());
        if (Choices.Ftp.Server.isEmpty()) {
            ASSERT_TRUE(D.btnDestDir.UserClick());
        } else {
            ASSERT_TRUE(D.rbFtp.UserClick());
            ASSERT_TRUE(D.btnFtp.UserClick());
            FtpUrl = D.edFtp.Text();
        }
        ASSERT_TRUE(D.NextBtn.UserClick());
        ASSERT_EQ(D.pcWizard.ActivePage(), kWizPageDirs) << Boxes.Texts.join(u'|').toStdString();
        ASSERT_TRUE(D.btnAddDir.UserClick());
        ASSERT_TRUE(D.NextBtn.UserClick());
        ASSERT_EQ(D.pcWizard.ActivePage(), kWizPageMethod) << Boxes.Texts.join(u'|').toStdString();
        Choices.Method(D);
        ASSERT_TRUE(D.NextBtn.UserClick());
        ASSERT_EQ(D.pcWizard.ActivePage(), kWizPageSchedule) << Boxes.Texts.join(u'|').toStdString();
        ASSERT_TRUE(D.rbSchedule.UserClick());
        ASSERT_TRUE(D.cbAutoMode.Enabled());
        if (Choices.Schedule != TAutoStart::asDailyAt) {
            ASSERT_TRUE(D.cbAutoMode.UserSelect(int(Choices.Schedule)));
        }
        for (const int day : Choices.UntickedDays)
            ASSERT_TRUE(D.cbWeekdays.UserToggle(day));
        D.cbWeekdays.CloseUp();
        ScheduleTime = D.dtpTime.DateTime();
        SaveNames = {Choices.TaskFile};
        ASSERT_TRUE(D.DoneBtn.UserClick());
        Finished = true;
    }

    void ExecuteFtp(TFtpDialog &D) override
    {
        ++FtpDialogs;
        ASSERT_TRUE(D.cbServer.UserEdit(Choices.Ftp.Server));
        ASSERT_TRUE(D.edtPort.UserEdit(QString::number(Choices.Ftp.Port)));
        ASSERT_TRUE(D.cbUser.UserEdit(Choices.Ftp.User));
        ASSERT_TRUE(D.btnPassword.UserClick());
        ASSERT_TRUE(D.cbDir.UserEdit(Choices.Ftp.Directory));
        // Names as they are: the sources' folders hold capitals.
        if (D.cbLower.Checked()) {
            ASSERT_TRUE(D.cbLower.UserClick());
        }
        ASSERT_TRUE(D.OKBtn.UserClick());
        ASSERT_EQ(D.ModalResult(), mrOk) << Boxes.Texts.join(u'|').toStdString();
    }

    bool SelectFolders(const TOpenFileRequest &, QStringList &AFolders) override
    {
        AFolders = Choices.Sources;
        return true;
    }

    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        D.cbxSelectedDir.UserEdit(Choices.DestFolder);
        D.btbOK.UserClick();
    }
};

// The bytes of a gzip file as Python's gzip module reads them (a test
// failure and empty when it cannot).
inline QByteArray GunzipWithPython(const QString &AFile)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import gzip, sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())"),
             AFile});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "not a gzip file: " << AFile.toStdString() << " " << p.readAllStandardError().toStdString();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// The main window: its schedule entries, the first one taken by another
// task, and the tasks it was told about.
class TScheduleMain : public TNullBuMainForm {
public:
    TScheduleMain() { AutoTasks[0].TaskName = QStringLiteral("Other"); }
    QStringList Added;
    void AddBackupTask(const QString &AFileName) override { Added << AFileName; }
};

// Two source folders with files (Src and Docs) and the main window; a new
// task made with the wizard in Form.
class WizardTaskFixture : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        // The dialogs the task window's view binds.
        BindDialogHooks(Form);
        SetBuMainForm(&Schedules);
        Docs = MakeTempDir(QStringLiteral("Docs"));
        WriteTree(Src, Tree);
        WriteTree(Docs, Letters);
        VlSettings.OtherSettings.UseWizard = true;
    }

    // The new-task command with AUser at the wizard, and what every
    // finished wizard leaves: the task file named at "Done" with both
    // sources, told to the main window, and the schedule entry in the first
    // free slot naming it. The task file; empty when the wizard was not
    // finished.
    QString NewTaskWithWizard(TWizardUser &AUser)
    {
        Form.NewTaskItemClick();
        EXPECT_TRUE(AUser.Boxes.Texts.isEmpty()) << AUser.Boxes.Texts.join(u'|').toStdString();
        if (!AUser.Finished)
            return QString();
        const QString task = AUser.Choices.TaskFile;
        EXPECT_EQ(AUser.SaveAsked.size(), 1u);
        EXPECT_EQ(Form.ActTaskName, task);
        EXPECT_EQ(TaskSources(task), (QStringList{Src, Docs}));
        EXPECT_EQ(Schedules.Added, QStringList{task});
        const TAutoTask &entry = Schedules.AutoTasks[1];
        EXPECT_EQ(entry.TaskPath, task);
        EXPECT_EQ(entry.TaskName, QFileInfo(task).completeBaseName());
        EXPECT_EQ(entry.BuProcess, AUser.Choices.Schedule);
        EXPECT_EQ(Schedules.AutoTasks[0].TaskName, QStringLiteral("Other"));
        EXPECT_TRUE(Schedules.AutoTasks[0].TaskPath.isEmpty());
        return task;
    }

    const TTree Tree = SampleTree();
    const TTree Letters = {{QStringLiteral("letter.txt"), "Dear Ann,\n"},
                           {QStringLiteral("old/draft.txt"), QByteArray(3000, 'd')}};
    QString Docs;
    TScheduleMain Schedules;
    TBackupForm Form;
};

} // namespace vl::test
