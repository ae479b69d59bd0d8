// Where Morvane keeps its settings and finds the main program's task
// folder: the choices of its start-up, as functions of their inputs so
// that they can be tested without starting the program.
#pragma once

#include <QString>

namespace vl::MvMain {

// AName unchanged when it is absolute (starts with "/") or empty, else a
// full path against the current folder.
QString ExpandUnlessAbsolute(const QString &AName);

// The settings folder (trailing "/"): the program folder when there is no
// application-data folder or the program lies on a USB drive, else the
// registry value IniPath, else the default folder; created, and AppPath
// when it cannot be.
QString MorvaneSettingsFolder(bool ProgramOnUsb, const QString &AppPath);

// Morvane's own settings file. IniArg: the "ini:" value (empty when none
// was given); its folder placeholders are expanded. Without a value:
// SettingsFolder + ExeBase + ".ini", fetched from the per-user folder or
// the previous version's when missing. An absolute value that ends with
// "/" or has no extension is a folder holding ExeBase + ".ini"; a value
// without any "/" is a file in SettingsFolder (".ini" added when it has no
// extension); any other value gets the extension ".ini" and a full path.
QString ChooseMorvaneIni(const QString &IniArg, const QString &SettingsFolder, const QString &ExeBase);

// The task folder (trailing "/") and the log folder of the main program.
struct TTaskFolderChoice {
    QString JobDir;
    QString LogDir;       // [Config] ProtDir of the main program's settings, or empty
    bool MainIniRead = false;
};
// TaskDirArg: the "taskdir:" value (placeholders expanded, full path).
// When it is empty or names no folder: DocsDir + "Velkor/", replaced by
// [Config] JobDir of MainIniName when that file exists and the folder
// does; the file's [Config] ProtDir is then the log folder. A "taskdir:"
// folder that exists leaves the main program's settings unread.
TTaskFolderChoice ChooseTaskFolder(const QString &TaskDirArg, const QString &DocsDir, const QString &MainIniName);

// The main program's drive-id mask setting ([Config] DriveId of
// MainIniName), with the main program's own default when the file or the
// key is missing: Morvane's backups get the drive folders that the main
// program's tasks get, whatever language Morvane runs in.
QString MainProgramDriveIdSetting(const QString &MainIniName);

} // namespace vl::MvMain
