// The preferences of the main window: the dialog, then saving the settings
// and applying the folders and windows that depend on them.
#include "app/BackupPage.h"
#include "app/MainForm.h"

#include "core/Exceptions.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "ui/ProgressWindow.h"
#include "ui/TextViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vl {

namespace {

// Copies ASource over ATarget through a temporary file renamed at the end,
// so ATarget is never half-written; false on any error.
bool CopyWhole(const QString &ASource, const QString &ATarget)
{
    QFile in(ASource);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    QDir().mkpath(QFileInfo(ATarget).absolutePath());
    QSaveFile out(ATarget);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return false;
    return out.commit();
}

} // namespace

void TBuMainForm::EditSettings(int AIndex)
{
    const QString oldIni = IniFileName;
    if (!OnEditPreferences || !OnEditPreferences(*this, AIndex, VlSettings))
        return;

    // The configuration file lives beside the settings file and keeps its
    // name (also one given for a portable start): moving the settings
    // folder moves both files.
    const QString oldCfg = ConfigFileName();
    if (!oldCfg.isEmpty() && !IniFileName.isEmpty()) {
        const QString newCfg = WithTrailingDelimiter(ParentDirectory(IniFileName)) + LastPathElement(oldCfg);
        if (newCfg.compare(oldCfg, Qt::CaseInsensitive) != 0) {
            // Copy errors are ignored: the files are written anew below.
            if (QFileInfo::exists(oldCfg))
                CopyWhole(oldCfg, newCfg);
            SetConfigFileName(newCfg);
            if (!oldIni.isEmpty() && QFileInfo::exists(oldIni) && oldIni.compare(IniFileName, Qt::CaseInsensitive) != 0)
                CopyWhole(oldIni, IniFileName);
        }
    }
    IniName = IniFileName;

    if (VlSettings.StartSettings.UpdateChg)
        SaveUpdateSettings();

    try {
        SaveSettings();
        SavePrinterSettings(IniFileName, QStringLiteral("Printer"), VlSettings.PrinterSettings);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()), 0);
    }

    // The run display keeps the choice of the command line.
    if (auto *progress = dynamic_cast<TZeigFortschritt *>(&ProgressWindow());
        progress && Cmd.StatusStyle == TStatusStyle::ssDefault && Cmd.VlInstance < 2)
        progress->SetShowOnTop(VlSettings.ViewSettings.StatusOnTop);

    // The folders in use follow the dialog.
    const TVlDirectories &dirs = VlSettings.Directories;
    if (!dirs.LogDir.isEmpty())
        QDir().mkpath(dirs.LogDir);
    const QString logName = LastPathElement(ReplaceExtension(IniFileName, QStringLiteral("log")));
    ProgramLogName = (dirs.LogDir.isEmpty() || QFileInfo(dirs.LogDir).isDir()
                          ? GetLogFolder()
                          : WithTrailingDelimiter(ParentDirectory(IniFileName))) +
                     logName;
    try {
        WorkTempDir = ChooseTempFolder(dirs.TempDir);
    } catch (const std::exception &) {
        // Left empty: what needs the folder asks again and fails with the reason.
        WorkTempDir.clear();
    }
    TaskFolder = dirs.TaskDir.isEmpty() ? DefTaskDir : WithTrailingDelimiter(dirs.TaskDir);
    QDir().mkpath(TaskFolder);
    Settings.TaskDirUnavailable = false;

    if (BackupPage)
        BackupPage->SelectCurrentBackupTask();
    if (OnSettingsEdited)
        OnSettingsEdited(VlSettings.ViewSettings.WindowActions.Contains(TWindowAction::waToolTips));
}

} // namespace vl
