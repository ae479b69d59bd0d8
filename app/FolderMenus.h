// The folder context-menu entry "Backup this folder using Velkor .." in the
// places the common file managers read, all below $XDG_DATA_HOME:
// - a service menu of KDE's file managers: kio/servicemenus/velkor-backup-folder.desktop
//   (a desktop entry with an action for folders; executable, as they require),
// - a script of GNOME Files and of Nemo: nautilus/scripts/<label> and
//   nemo/scripts/<label> (executable; the menu shows the file name), which
//   gets the chosen items as its arguments.
// Each starts the program once per chosen folder as `<exe> /hide /dir:<folder>`.
// Thunar keeps its custom actions in one file shared with the user's own,
// so it gets no entry.
//
// Every file carries a mark, and only marked files are replaced or removed:
// a file of the user's under the same name stays as it is.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vl {

// The entry files Velkor writes for the label (the menu text).
QString KdeServiceMenuFile();
QString NautilusScriptFile(const QString &ALabel);
QString NemoScriptFile(const QString &ALabel);

// The service menu for AExe; empty when AExe or ALabel cannot be stored in
// a desktop entry (not UTF-8).
QByteArray KdeServiceMenu(const QString &AExe, const QString &ALabel);
// The script for AExe: the program's path is a quoted literal, and the
// chosen items reach it only as quoted arguments, never as code.
QByteArray FolderMenuScript(const QString &AExe);

// Writes the entries for AExe, replacing marked ones written before (also
// under another label). Failures leave that file manager without the entry
// and are not reported.
void WriteFolderMenus(const QString &AExe, const QString &ALabel);
// Removes every marked entry file; the user's own files stay.
void RemoveFolderMenus();

} // namespace vl
