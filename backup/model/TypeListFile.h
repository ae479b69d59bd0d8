// Type list files (".but"): one named preset of file types in a UTF-16LE
// INI file, [Filter] Name, Mode (0 only these types, 1 all except these)
// and the keys of that mode as comma text.
#pragma once

#include "backup/model/BackupTypes.h"

#include <QString>
#include <QStringList>

namespace vl {

// The keys joined by ","; a key holding a blank, a control character, a
// comma or a double quote is written in double quotes with inner double
// quotes doubled.
QString TypeKeysToCommaText(const QStringList &AKeys);
// Splits at commas and, outside double quotes, at blanks and control
// characters; quotes are removed again. Empty keys are dropped.
QStringList TypeKeysFromCommaText(const QString &AText);

// Writes the file anew (through a temporary file that replaces it): the
// program's [Unicode] lines, then AName, AList's mode and the keys of its
// active list. Raises the INI file's exceptions (an unreadable old file,
// "Error writing to ...").
void SaveTypeListFile(const QString &AFileName, const QString &AName, const TExtensionList &AList);

// What a type list file holds; keys absent from the file are left empty.
struct TTypeListFileData {
    QString Name;
    bool HasMode = false;
    int Mode = 1;
    QString IncludeText;
    QString ExcludeText;
};

// Reads the file. False with AError set when it does not exist, cannot be
// read, or holds no [Filter] section with a non-empty Name.
bool ReadTypeListFile(const QString &AFileName, TTypeListFileData &AData, QString &AError);

// Takes the file's mode (ADefaultMode when it has none; any value but 0
// means "all except") and the keys of that mode into APreset, whose other
// list is emptied; every counter is zero.
void ApplyTypeListFile(const TTypeListFileData &AData, TIncludeMode ADefaultMode, TExtensionList &APreset);

} // namespace vl
