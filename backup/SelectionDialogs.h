// Picking a folder with placeholders and files of a folder, and the
// confirmations of removing a source folder and deleting source files.
#pragma once

#include "core/MessageService.h"

#include <QPoint>
#include <QString>
#include <QStringList>

namespace vl {

// A folder, typed or picked, placeholders allowed; true on OK with ADir set.
bool SelectDirWithPlaceholders(QPoint APos, const QString &ACaption, QString &ADir);
// Names of files in ADir (AExcept: all but those); true on OK.
bool SelectFilesAt(QPoint APos, const QString &ADir, QStringList &ANames, bool &AExcept);
// Removing the source folder ASource: mrYes also deletes its backup
// ABackupDir, mrNo keeps it, mrCancel keeps the entry.
TModalResult ConfirmDirectoryRemoval(QPoint APos, const QString &ASource, const QString &ABackupDir);
// "Delete source files after backup" under ATitle; ADelDirs: bit 0 empty
// subfolders, bit 1 the roots. True on Yes.
bool ConfirmSourceDeletion(const QString &ATitle, int &ADelDirs);

} // namespace vl
