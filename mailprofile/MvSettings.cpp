/*
 * Works out at start-up which settings file, task folder, log folder and drive id Morvane uses.
 * Each function takes its inputs as arguments and returns its choice, without state shared between
 * them. Values given by the user come first, then the main program's settings, then defaults.
 * Relative names are resolved against the current folder, so a change of that folder between calls
 * changes the result.
 */
#include "mailprofile/MvSettings.h"

#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"

#include <QDir>

namespace vl::MvMain {

QString ExpandUnlessAbsolute(const QString &AName)
{
    if (AName.isEmpty() || AName.startsWith(QLatin1Char('/')))
        return AName;
    return CanonicalPath(QDir::currentPath(), AName);
}

QString MorvaneSettingsFolder(bool ProgramOnUsb, const QString &AppPath)
{
    TIniLoc loc = TIniLoc::ilNormal;
    const QString folder = ChooseSettingsFolder(ProgramOnUsb, loc);
    return WithTrailingDelimiter(ChooseFolder(folder, AppPath));
}

QString ChooseMorvaneIni(const QString &IniArg, const QString &SettingsFolder, const QString &ExeBase)
{
    const QString folder = WithTrailingDelimiter(SettingsFolder);
    const QString ownName = ExeBase + QStringLiteral(".ini");
    if (IniArg.isEmpty()) {
        const QString file = folder + ownName;
        // The import is tried only when the per-user copy brought nothing; the path is returned
        // even if both fail, so the file need not exist.
        if (!PathExists(file, true) && !CopyIniFromUserFolder(file)) {
            const QString appData = AppDataDirectory();
            if (!appData.isEmpty())
                ImportPreviousVersionFile(WithTrailingDelimiter(appData), file);
        }
        return file;
    }
    const QString value = ExpandFolderPlaceHolders(IniArg);
    // With ExeBase "mv", "/opt/cfg" gives "/opt/cfg/mv.ini", while "/opt/cfg/a.txt" falls through
    // to the last line and gives "/opt/cfg/a.ini".
    if (value.startsWith(QLatin1Char('/')) && (value.endsWith(QLatin1Char('/')) || ExtensionOf(value).isEmpty()))
        return JoinPath(QDir::cleanPath(value), ownName);
    if (!value.contains(QLatin1Char('/')))
        return folder + (ExtensionOf(value).isEmpty() ? value + QStringLiteral(".ini") : value);
    return ExpandUnlessAbsolute(ReplaceExtension(value, QStringLiteral("ini")));
}

TTaskFolderChoice ChooseTaskFolder(const QString &TaskDirArg, const QString &DocsDir, const QString &MainIniName)
{
    TTaskFolderChoice choice;
    if (!TaskDirArg.isEmpty())
        choice.JobDir = WithTrailingDelimiter(ExpandUnlessAbsolute(ExpandFolderPlaceHolders(TaskDirArg)));
    // A given folder that does not exist is dropped here, not created.
    if (choice.JobDir.isEmpty() || !XlDirectoryExists(choice.JobDir, true)) {
        choice.JobDir = DocsDir.isEmpty() ? QString() : WithTrailingDelimiter(DocsDir) + QStringLiteral("Velkor/");
        if (!MainIniName.isEmpty() && PathExists(MainIniName, true)) {
            choice.MainIniRead = true;
            const QString section = QStringLiteral("Config");
            const QString jobDir =
                ExpandFolderPlaceHolders(ReadIniString(MainIniName, section, QStringLiteral("JobDir"), QString()));
            // A JobDir that is missing leaves the documents default, which is not checked for
            // existence; ProtDir is taken over either way.
            if (!jobDir.isEmpty() && XlDirectoryExists(jobDir, true))
                choice.JobDir = WithTrailingDelimiter(jobDir);
            choice.LogDir = ReadIniString(MainIniName, section, QStringLiteral("ProtDir"), QString());
        }
    }
    choice.JobDir = WithTrailingDelimiter(ExpandUnlessAbsolute(choice.JobDir));
    return choice;
}

QString MainProgramDriveIdSetting(const QString &MainIniName)
{
    if (MainIniName.isEmpty() || !PathExists(MainIniName, true))
        return GetDefaultDriveId();
    return ReadIniString(MainIniName, QStringLiteral("Config"), QStringLiteral("DriveId"), GetDefaultDriveId());
}

} // namespace vl::MvMain
