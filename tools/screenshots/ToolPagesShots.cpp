// The tools page of the control panel on each sub-page, with a few tasks
// of each kind written to a temporary task folder.
#include "tools/screenshots/Screenshots.h"

#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "app/qt/ToolPagesView.h"
#include "backup/editor/BackupForm.h"
#include "core/Settings.h"

#include <QFile>
#include <QTemporaryDir>

namespace vl::shots {

namespace {

// Writes sample task files into a folder and captures the tools page once for each of its three
// sub-pages. WriteFile replaces an existing file and passes over one it cannot open without
// reporting it. FillExampleToolPages puts the files into the global TaskFolder and enters their
// names in the settings of the main form; the tray menu's render uses it too. RenderToolPages
// therefore redirects TaskFolder to a temporary directory first and restores it after the last
// picture.
void WriteFile(const QString &AFile, const QByteArray &AText)
{
    QFile f(AFile);
    if (f.open(QIODevice::WriteOnly))
        f.write(AText);
}

} // namespace

// The caller must have pointed TaskFolder at a scratch folder, as files of the same names there
// are overwritten. The path also has to end in a slash, because the file name is simply appended.
void FillExampleToolPages(TBuMainForm &AMain)
{
    WriteFile(TaskFolder + QStringLiteral("Photos.rsj"),
              "[Restore]\nSource=/media/ann/Backup/Photos.zip\nRestoreMode=1\nDestDir=/home/ann/Pictures\n"
              "Mode=5\nTimeCount=2\nFilterMode=1\nFilter=*.jpg\nOverwrite=1\n");
    WriteFile(TaskFolder + QStringLiteral("Documents.rsj"), "[Restore]\nSource=/media/ann/Backup/Documents\nOrigin=1\n");
    WriteFile(TaskFolder + QStringLiteral("Weekly check.vfj"),
              "[Verify]\nSource=/media/ann/Backup/Documents\nOrigin=1\nMode=4\nTimeCount=7\n");
    WriteFile(TaskFolder + QStringLiteral("Old backups.cuj"),
              "[Cleanup]\nDirectory=/media/ann/Backup\nSubject=2\nMode=3\nTimeCount=6\nTypes=2\nTypeList=*.log\n");
    // The names are those of the files without extension: "Photos" stands for Photos.rsj. Renaming
    // a file above means changing its entry here.
    AMain.Settings.RestoreList = {{QStringLiteral("Photos"), false}, {QStringLiteral("Documents"), false}};
    AMain.Settings.VerifyList = {{QStringLiteral("Weekly check"), false}};
    AMain.Settings.CleanupList = {{QStringLiteral("Old backups"), false}};
}

bool RenderToolPages(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    if (!tasks.isValid())
        return false;
    const QString savedFolder = TaskFolder;
    // path() comes without a closing slash, so /tmp/x becomes /tmp/x/.
    TaskFolder = tasks.path() + QLatin1Char('/');
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    FillExampleToolPages(main);
    TToolPagesView view(*main.ToolPages);
    view.resize(760, 480);
    view.setMinimumWidth(640);
    bool ok = true;
    // The order must match the page numbers of ShowToolsPage: 0 restore, 1 verify, 2 cleanup.
    const char *const names[] = {"toolpage-restore", "toolpage-verify", "toolpage-cleanup"};
    for (int k = 0; k < 3; ++k) {
        main.ToolPages->ShowToolsPage(k);
        ok = ShootDialog(view, ADir, QLatin1String(names[k]), ATheme) && ok;
    }
    TaskFolder = savedFolder;
    return ok;
}

} // namespace vl::shots
