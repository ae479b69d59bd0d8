#include "app/PrefsRegistry.h"

#include "app/FolderMenus.h"

#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/Translate.h"

namespace vl {

namespace {

QString Key(const char *AKey)
{
    return QString::fromUtf8(AKey);
}

} // namespace

bool HasMachineContextMenu()
{
    return RegistryKeyExists(TRegistryRoot::rrLocalMachine, Key(kFolderMenuKey));
}

bool HasUserContextMenu()
{
    return RegistryKeyExists(TRegistryRoot::rrCurrentUser, Key(kFolderMenuKey));
}

QString FolderMenuCommand(const QString &AExe)
{
    return QLatin1Char('"') + AExe + QStringLiteral("\" /hide \"/dir:%1\"");
}

void UpdateFolderContextMenu(bool ARemove)
{
    const auto root = TRegistryRoot::rrCurrentUser;
    if (ARemove) {
        DeleteRegistryKey(root, Key(kFolderMenuCommandKey));
        DeleteRegistryKey(root, Key(kFolderMenuKey));
        RemoveFolderMenus();
        return;
    }
    const QString exe = ProgramPath + ProgramName;
    // The command first: an entry without it would be a dead menu item.
    if (!WriteRegistryString(root, Key(kFolderMenuCommandKey), QString(), FolderMenuCommand(exe)))
        return;
    const QString label = Tr("Backup this folder using Velkor ..");
    WriteRegistryString(root, Key(kFolderMenuKey), QString(), label);
    WriteRegistryString(root, Key(kFolderMenuKey), QStringLiteral("Icon"),
                        QLatin1Char('"') + exe + QStringLiteral("\",7"));
    // The registry entry is Velkor's own record; file managers read these.
    WriteFolderMenus(exe, label);
}

QString GetRegistryIniPath()
{
    return ReadRegistryString(TRegistryRoot::rrCurrentUser, Key(kIniPathKey), Key(kIniPathValue), QString());
}

bool SetRegistryIniPath(const QString &APath)
{
    const auto root = TRegistryRoot::rrCurrentUser;
    // The next start finds the settings only where the registry points: a
    // value that could not be written leaves the folder as it was.
    if (!APath.isEmpty()) {
        if (!WriteRegistryString(root, Key(kIniPathKey), Key(kIniPathValue), APath))
            return false;
        // Read back the way the next start reads it.
        SettingsFolder = WithTrailingDelimiter(AbsolutePath(AppDataDirectory(), APath));
    } else {
        if (!DeleteRegistryKey(root, Key(kIniPathKey)))
            return false;
        QString settings, docs, progFiles;
        GetDefaultFolders(settings, docs, progFiles);
        SettingsFolder = settings;
    }
    IniFileName = SettingsFolder + ProgramName + QStringLiteral(".ini");
    return true;
}

} // namespace vl
