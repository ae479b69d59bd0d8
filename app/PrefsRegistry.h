// The two registry entries the preferences dialog manages: the per-user
// folder context-menu entry that backs a folder up with the default task,
// and the per-user value that moves the settings folder.
#pragma once

#include <QString>

namespace vl {

// The context-menu key and its command subkey.
inline constexpr const char *kFolderMenuKey = "Software\\Classes\\Folder\\shell\\Velkor";
inline constexpr const char *kFolderMenuCommandKey = "Software\\Classes\\Folder\\shell\\Velkor\\command";

// Whether the context-menu key exists machine-wide or for the user.
bool HasMachineContextMenu();
bool HasUserContextMenu();
// ARemove false: writes the per-user entry for the running executable
// (ProgramPath + ProgramName) and the file managers' entries
// (app/FolderMenus.h); true: removes them. Failures leave the entry as it
// was and are not reported.
void UpdateFolderContextMenu(bool ARemove);
// The command of the context-menu entry for the executable AExe.
QString FolderMenuCommand(const QString &AExe);

// The per-user value IniPath; empty when the key or value is missing.
QString GetRegistryIniPath();
// A non-empty APath is stored as IniPath and becomes the settings folder
// (relative to the application-data folder when relative, as at start);
// an empty one deletes the whole key with its other values, and the
// default settings folder becomes the settings folder again. Either way
// the program INI becomes that folder + the program's name + ".ini". When
// the registry cannot be changed, neither can the folder (a start would
// not find the settings there) and the result is false.
bool SetRegistryIniPath(const QString &APath);

} // namespace vl
