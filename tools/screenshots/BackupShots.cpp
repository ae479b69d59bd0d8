// The backup task window: its task settings with separate files to a
// folder, the same task writing encrypted zip archives, and its other
// options.
#include "tools/screenshots/Screenshots.h"

#include "backup/BackupForm.h"
#include "backup/qt/BackupFormView.h"
#include "core/Settings.h"
#include "platform/Thread.h"

#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace vl::shots {

namespace {

// A task saved with ASetup applied to a new one, so the window loads it as
// it loads any task file.
bool SaveShotTask(const QString &AFile, const QString &ASource, const std::function<void(TBackupForm &)> &ASetup)
{
    TBackupForm f;
    f.InitNewTask();
    f.BuZiel.SetText(QStringLiteral("/media/backup/Velkor"));
    TExtensionList entry(f.NewPeriod, TSubDirMode::sdmNormal);
    entry.VPath = ASource;
    entry.SPath = ASource;
    entry.IsAvailable = true;
    f.SelectedDirBox.Add(ASource, std::move(entry));
    f.cbVerify.SetChecked(true);
    f.cbCreationTime.SetChecked(true);
    ASetup(f);
    return f.SaveTask(AFile);
}

} // namespace

bool RenderBackupForm(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return false;
    }
    SetDefaultSettings(VlSettings);
    const QString source = tmp.filePath(QStringLiteral("Documents"));
    const QString filesTask = tmp.filePath(QStringLiteral("Weekly.buj"));
    const QString zipTask = tmp.filePath(QStringLiteral("Archive.buj"));
    const bool saved = SaveShotTask(filesTask, source,
                                    [](TBackupForm &f) {
                                        f.DestMode = 1;
                                        f.cbSync.SetItemIndex(1);
                                        f.SyncMode = 1;
                                    }) &&
                       SaveShotTask(zipTask, source, [](TBackupForm &f) {
                           f.DestMode = 4;
                           f.ZipNameEdit.SetText(QStringLiteral("%taskname%-%date%.zip"));
                           f.cbCompress.SetChecked(true);
                           f.cbEncrypt.SetChecked(true);
                           f.LastCrypt = 3;
                           f.rbEnc256.SetChecked(true);
                       });
    if (!saved) {
        std::fprintf(stderr, "cannot write the tasks of the task window's pictures\n");
        return false;
    }

    TBackupForm form;
    TBackupFormView view(form);
    // As the main window opens it: ready to run the task.
    view.SetOnStartBackup([] {});
    view.show();
    auto shoot = [&](const QString &ATask, int APage, const QString &AName) {
        form.ActTaskName = ATask;
        form.ACaptType = TACaptionType::ctBuTask;
        // Loading adds the task's sources to those listed: one window
        // loads every task, so the list starts empty each time.
        form.ClearDirList();
        form.LoadTask(ATask, true, TInteraction::iaNone);
        form.UpdateTaskCaption();
        form.UpdateDestinationPage();
        form.pcMain.SetActivePage(APage);
        if (APage == TBackupForm::kMainPageOptions) {
            form.ShowOptionPage(3); // "Log settings"
            form.pcOptions.SetActivePage(3);
        }
        // Hidden and shown controls relayout their group, then its page:
        // one round of posted layout requests per level.
        for (int i = 0; i < 4; ++i)
            ProcessMessages();
        return SaveShot(&view, ADir, AName, ATheme);
    };
    bool ok = shoot(filesTask, TBackupForm::kMainPageSettings, QStringLiteral("backup-settings"));
    ok = shoot(zipTask, TBackupForm::kMainPageSettings, QStringLiteral("backup-settings-zip")) && ok;
    ok = shoot(filesTask, TBackupForm::kMainPageOptions, QStringLiteral("backup-options")) && ok;
    view.hide();
    return ok;
}

} // namespace vl::shots
