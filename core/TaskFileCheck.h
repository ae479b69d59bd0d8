// Task files cut short, and task files without a key a run needs: what
// every kind of task refuses before it reads a file for a run or a window.
#pragma once

#include "core/Exceptions.h"
#include "core/IniFile.h"

#include <QString>

namespace vl {

// Reads the task file AFileName whole into AText and makes sure it is not
// cut short: the program writes its task files whole, as UTF-16 with every
// line ending in CR LF, so a UTF-16 file with an odd byte count or an
// unfinished last line was cut. Files in other encodings are hand-written
// and need no final line break; in any encoding a NUL character, or a file
// without ASection when one is named, is damaged. False with AError, the
// text to show, when the file cannot be read or is damaged.
bool ReadTaskFileText(const QString &AFileName, const QString &ASection, QString &AText, QString &AError);

// A task file that must not run: damaged, or without a key the task needs.
// Its message is "Invalid task configuration: " + file + " - " + cause.
class ETaskFileInvalid : public Exception {
public:
    ETaskFileInvalid(const QString &AFileName, const QString &ACause);
};

// The task file AFileName loaded for reading, checked by ReadTaskFileText
// (ASection may be empty: the keys a run needs are checked by the caller);
// raises ETaskFileInvalid when it is damaged (EFOpenError when unreadable).
// A missing file reads as empty.
TUnicodeIniFile ReadCheckedTaskFile(const QString &AFileName, const QString &ASection);
// Raises ETaskFileInvalid naming AKey when ASection of the task file
// AFileName (loaded in AIni) lacks it.
void RequireTaskKey(const TMemIniFile &AIni, const QString &AFileName, const QString &ASection, const QString &AKey);

// The rule every kind of task (backup, restore, verify, cleanup) applies to
// its file before a run: each key that narrows what the run selects,
// overwrites or deletes, or decides how, must stand in the file. A file cut
// at a line boundary or edited by hand would otherwise run on defaults that
// widen it. The writers write every such key, whatever its value.
//
// The keys of AKeys that ASection of AIni lacks, named "Key" when
// ASection is AMainSection and "Section/Key" otherwise.
QStringList MissingTaskKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                            const QStringList &AKeys);
// The keys of a name filter stored with APrefix in ASection (Regular,
// FilterMode, and Filter when the mode selects by names), as far as they
// are missing; named as MissingTaskKeys does.
QStringList MissingFilterKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                              const QString &APrefix = QString());
// The refusal of a task file AFileName for AMissing keys (ETaskFileInvalid
// "... - missing or invalid key: ..."); nothing when none is missing.
void RefuseMissingTaskKeys(const QString &AFileName, const QStringList &AMissing);
// The text of that refusal's cause.
QString MissingTaskKeysText(const QStringList &AMissing);

} // namespace vl
