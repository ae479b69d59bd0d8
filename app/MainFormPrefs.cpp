// The preferences of the main window: the dialog, then saving the settings
// and applying the folders and windows that depend on them.
#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/PrefsRegistry.h"

#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "ui/ProgressWindow.h"
#include "ui/Styles.h"
#include "ui/TextViewer.h"

#include <algorithm>

namespace vl {

namespace {

// Brings ASource to ATarget (settings files hold enciphered passwords: the
// owner's only); true when ATarget then holds it (or there is nothing to
// bring).
bool CarryOver(const QString &ASource, const QString &ATarget)
{
    return ASource.isEmpty() || !PathExists(ASource, true) || CopyPrivateFile(ASource, ATarget) == 0;
}

} // namespace

void TBuMainForm::EditSettings(int AIndex)
{
    const QString oldIni = IniFileName;
    const QString oldFolder = SettingsFolder;
    const QString oldRegistry = GetRegistryIniPath();
    if (!OnEditPreferences || !OnEditPreferences(*this, AIndex, VlSettings))
        return;

    // The configuration file lives beside the settings file and keeps its
    // name (also one given for a portable start): moving the settings
    // folder moves both files. Both are copied whole, as saving writes only
    // what changed.
    const QString oldCfg = ConfigFileName();
    if (!IniFileName.isEmpty()) {
        const QString newCfg =
            oldCfg.isEmpty() ? QString() : WithTrailingDelimiter(ParentDirectory(IniFileName)) + LastPathElement(oldCfg);
        QStringList failed;
        if (!CarryOver(oldIni, IniFileName))
            failed << IniFileName;
        if (!newCfg.isEmpty() && !CarryOver(oldCfg, newCfg))
            failed << newCfg;
        // Only a file that could not be made at all stops the move: an
        // existing one still holds settings of its own.
        const bool lost = std::any_of(failed.cbegin(), failed.cend(),
                                      [](const QString &AFile) { return !PathExists(AFile, true); });
        if (!failed.isEmpty())
            ShowErrorBox(GuardedFormat(Tr("The settings could not be copied to \"%s\""), failed.join(QStringLiteral("\", \""))),
                         0);
        if (lost) {
            // The settings stay where they are, also for the next start.
            if (GetRegistryIniPath() != oldRegistry)
                SetRegistryIniPath(oldRegistry);
            SettingsFolder = oldFolder;
            IniFileName = oldIni;
        } else if (!newCfg.isEmpty()) {
            SetConfigFileName(newCfg);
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

    // "Allow dark mode" takes effect now; "/dark" keeps its style.
    if (!Cmd.UseDarkMode)
        ApplyDarkMode(VlSettings.ViewSettings.DarkMode && SystemUsesDarkTheme());

    // The run display keeps the choice of the command line.
    if (auto *progress = dynamic_cast<TZeigFortschritt *>(&ProgressWindow());
        progress && Cmd.StatusStyle == TStatusStyle::ssDefault && Cmd.VlInstance < 2)
        progress->SetShowOnTop(VlSettings.ViewSettings.StatusOnTop);

    // The folders in use follow the dialog.
    const TVlDirectories &dirs = VlSettings.Directories;
    if (!dirs.LogDir.isEmpty())
        MakePrivateDirs(dirs.LogDir);
    const QString logName = LastPathElement(ReplaceExtension(IniFileName, QStringLiteral("log")));
    ProgramLogName = (dirs.LogDir.isEmpty() || XlDirectoryExists(dirs.LogDir, true)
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
    MakePrivateDirs(TaskFolder);
    Settings.TaskDirUnavailable = false;

    if (BackupPage)
        BackupPage->SelectCurrentBackupTask();
    if (OnSettingsEdited)
        OnSettingsEdited(VlSettings.ViewSettings.WindowActions.Contains(TWindowAction::waToolTips));
}

} // namespace vl
