// Task files cut short, and task files without a key a run needs: what
// every kind of task refuses before it reads a file for a run or a window.
#pragma once

#include "core/Exceptions.h"
#include "core/IniFile.h"

#include <QString>

namespace vl {

// Reads the task file AFileName whole into AText and makes sure it is not
// cut short: a file the program saved carries in [Unicode] the number of
// lines it holds (kIniLineCountKey) and ends with kIniEndMarkLine; without
// that last line it was cut, unless (saved before the end mark existed) it
// still holds as many whole lines as it says. A UTF-16 file with an odd
// byte count was cut inside a character. The refusal of a cut says so and
// what the user can do. In any
// encoding a NUL character, or a file without ASection when one is named,
// is damaged. Files without the count (written by hand, by scripts or by
// older builds) need no final line break. False with AError, the text to
// show, when the file cannot be read or is damaged.
bool ReadTaskFileText(const QString &AFileName, const QString &ASection, QString &AText, QString &AError);
// The same check of AData, the bytes read from AFileName.
bool CheckTaskFileData(const QString &AFileName, const QByteArray &AData, const QString &ASection, QString &AText,
                       QString &AError);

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

// The keys a task cannot do without. A key that is missing takes the
// default of the format; only what gives a task its meaning (where it reads
// and writes) and, for the kinds that overwrite or delete, what decides how
// much, must stand in the file. A file cut short is caught by its line
// count (ReadTaskFileText), not by asking for every key.
//
// The keys of AKeys that ASection of AIni lacks, named "Key" when
// ASection is AMainSection and "Section/Key" otherwise.
QStringList MissingTaskKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                            const QStringList &AKeys);
// A key that must hold a whole number from Min to Max.
struct TRangedTaskKey {
    QString Key;
    int Min = 0;
    int Max = 0;
};
// The keys of AKeys that ASection of AIni lacks or whose value is no number
// in its range; named as MissingTaskKeys does.
QStringList MissingRangedTaskKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                                  const QList<TRangedTaskKey> &AKeys);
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
