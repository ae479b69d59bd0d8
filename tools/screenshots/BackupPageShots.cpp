// The backup task page with a few tasks and a comment line, an encrypted
// zip task selected.
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"

#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/qt/BackupPageView.h"
#include "backup/editor/BackupForm.h"
#include "core/Settings.h"
#include "platform/Thread.h"

#include <QFile>
#include <QTemporaryDir>

namespace vl::shots {

// Draws the backup page from real task files in a folder that exists only for the picture.
// RenderBackupPage points the global TaskFolder at a temporary directory, FillExampleBackupPage
// writes three tasks there, lists them in the form's settings and selects one, and the view is
// then shown and saved. TaskFolder has to be changed before the filling, because both the file
// names and the stored task path are built from it.
void FillExampleBackupPage(TBuMainForm &AMain)
{
    // AText starts inside the [Global] section, as that header is put in front of it. The file is
    // closed when f goes out of scope, so the text is on disk before the page selects a task.
    const auto write = [&](const QString &AName, const QByteArray &AText) {
        QFile f(TaskFolder + AName + QStringLiteral(".buj"));
        if (f.open(QIODevice::WriteOnly))
            f.write("[Global]\r\n" + AText);
        return f.fileName();
    };
    const QString documents = ShotTaskName(0, QStringLiteral("Documents"));
    const QString photos = ShotTaskName(1, QStringLiteral("Photos"));
    const QString music = ShotTaskName(2, QStringLiteral("Music"));
    write(documents, "Destination=/tmp/Backup\r\nDestMode=5\r\nZipName=documents\r\nCompress=1\r\nEncrypt=3\r\n"
                                             "SendMail=1\r\nLogFile=2\r\nLastBackup=2026-12-12 18:30\r\n"
                                             "Note=\"Letters and invoices\",\"kept for ten years\"\r\n"
                                             "[Dir000]\r\nSource=/home/ann/Documents\r\nEnabled=1\r\n");
    write(photos, "Destination=/media/ann/Backup/Photos\r\nDestMode=1\r\n");
    write(music, "Destination=/media/ann/Backup/Music\r\nDestMode=1\r\nSyncFiles=1\r\n");

    // The list holds bare task names, without folder or extension. The entry marked true is the
    // comment line, and no file is written for it.
    AMain.Settings.BackupList = {
        {documents, false}, {QStringLiteral("==> Weekly"), true}, {photos, false}, {music, false}};
    TAutoTask &entry = AMain.Settings.AutoTasks[1];
    entry.TaskPath = TaskFolder + documents + QStringLiteral(".buj");
    entry.TaskName = documents + QStringLiteral(".buj");
    entry.BuProcess = TAutoStart::asLogon;
    // This is the full path with folder and extension, unlike the bare name in BackupList, and it
    // is set before the page is told to select the current task.
    AMain.CurrentTask = entry.TaskPath;
    AMain.BackupPage->SelectCurrentBackupTask();
}

bool RenderBackupPage(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    // TaskFolder is global, so its old value is kept and put back before the return; a new early
    // return in between would have to restore it too.
    const QString savedFolder = TaskFolder;
    TaskFolder = tasks.path() + QLatin1Char('/');

    TBackupForm form;
    TBuMainForm main(form, nullptr);
    FillExampleBackupPage(main);

    TBackupPageView view(*main.BackupPage);
    view.resize(900, 540);
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("backuppage"), ATheme);
    view.hide();
    TaskFolder = savedFolder;
    return ok;
}

} // namespace vl::shots
