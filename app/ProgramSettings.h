// The main program's settings file: reading it at start, the folders derived
// from it, and writing it back (all of it, or one value).
//
// The preferences themselves live in the program-wide VlSettings and the
// globals of core/Settings.h (IniFileName, TaskFolder, ProgramLogName,
// WorkTempDir, ErrorCount); TProgramSettings holds what belongs to the main
// window: its placement, states, schedule entries and task lists.
//
// Not kept here: the progress window's own sections, [Utilities] and
// [Printer] belong to their owners and are left untouched in the file. The
// backup task's sections (and its window's, where there is one) are its own
// too; reading and writing the file hands them to it (BackupForm). Of the
// configuration file (ConfigFileName) only
// [Config] DarkMode is read and written here.
#pragma once

#include "app/OwnSchedules.h"
#include "core/IniFile.h"
#include "core/Settings.h"

#include <QList>
#include <QString>

#include <functional>

namespace vl {

class TTaskHost;
struct TMainCommandLine;

// One line of a task list: a task file name as the list shows it, or a
// comment line.
struct TTaskListEntry {
    QString Name;
    bool Comment = false;
    bool operator==(const TTaskListEntry &) const = default;
};
using TTaskList = QList<TTaskListEntry>;

// A TTaskList seen as the string list the task-list functions of
// core/TaskFiles.h work on. A comment line shows with its leading "&", as
// the file keeps it, so no task name matches it, and carries an object.
class TTaskListStrings {
public:
    explicit TTaskListStrings(TTaskList &AList) : FList(AList) {}
    int Count() const { return int(FList.size()); }
    QString Strings(int I) const { return FList[I].Comment ? QLatin1Char('&') + FList[I].Name : FList[I].Name; }
    const TTaskListEntry *Objects(int I) const { return FList[I].Comment ? &FList[I] : nullptr; }
    void Delete(int I) { FList.removeAt(I); }
    void InsertObject(int I, const QString &AName, bool AComment) { FList.insert(I, {AName, AComment}); }

private:
    TTaskList &FList;
};

// Clears AItems and reads ASection ("Count", "Task<n>"): empty values are
// skipped, "&text" is a comment line, any other value is kept only when its
// task file (expanded with ADefaultExt) exists.
void ReadTaskList(const TMemIniFile &AIni, const QString &ASection, const QString &ADefaultExt, TTaskList &AItems);
// Replaces ASection with AItems (comment lines with a leading "&").
void WriteTaskList(TUnicodeIniFile &AIni, const QString &ASection, const TTaskList &AItems);

// "$" + at least four hexadecimal digits of the log-deletion setting, and back
// (bits 0-11 Count, 12-15 Mode, bit 16 Auto = 2; Date := ADate).
// [Config] DarkMode of the configuration file: the windows follow the
// desktop's dark theme (the default, also when the file cannot be read).
bool ConfiguredDarkMode();

int EncodeLogDelSettings(const TDateSelection &ASel);
TDateSelection DecodeLogDelSettings(int AValue, TDateTime ADate);

struct TProgramSettings {
    // ---- Inputs set before reading ----
    QString DefTaskDir = DefaultTaskDir();
    int DefWidth = 800, DefHeight = 600, MinWidth = 400, MinHeight = 300;
    int CurLeft = 0, CurTop = 0, CurDpi = 96; // the window's and monitor's current values
    // The backup task (the task window where there is a display), which
    // reads and writes its own sections with the file; null: those
    // sections are left as they are.
    TTaskHost *BackupForm = nullptr;

    // ---- Values of the file ----
    TFormPos FormPos;
    int LastError = 0;
    QString LastExpDir;
    bool KeepRunning = false; // "Keep running in background"
    int OldIcon = 0;
    TAutoTaskArray AutoTasks;
    bool AutoActive = false, WaitActive = false, LogOffActive = false;
    TTaskList BackupList, RestoreList, VerifyList, CleanupList;
    QString BackupLast, RestoreLast, VerifyLast, CleanupLast;

    // The stored task folder could not be created at reading (a drive not
    // attached): the default one is in use, but the stored choice is written
    // back. Whoever lets the user confirm the folders clears it.
    bool TaskDirUnavailable = false;
    // Whether windows may save tasks in this start (a display): only then
    // is the default task folder made in the documents.
    bool WindowsSaveTasks = true;
    // True after ReadFromIni when the file read exists.
    bool FileExisted = false;
    // The file exists but could not be read: the defaults are in use and
    // every writer refuses, so the user's file is never replaced by them.
    bool ReadFailed = false;

    // Reads AIniName (or the fallback beside the program when AIniName does
    // not exist), derives the task, log and temporary folders taking the
    // command line's folders into account, and fills the fields above and
    // VlSettings. AIniName becomes IniFileName. True when a file was read.
    bool ReadFromIni(const QString &AIniName, const TMainCommandLine &ACmd);
    // Writes everything into IniFileName, then DarkMode into the
    // configuration file; raises EWriteError when a file cannot be written. False (nothing written) after ReadFailed.
    // Other instances write the file too (the error count, a run state):
    // only values that differ from what this object last read or wrote are
    // written, every other value stays as the file has it now.
    bool SaveToIni();
    // A failed run: [Config] ErrorCount as the file has it now, plus 1,
    // written at once and taken into ErrorCount. ErrorCount grows even when
    // there is no file to write (then false) or it cannot be read or
    // written (then EFOpenError, EWriteError or another stream error).
    bool AddFailedRun();
    // The user saw the errors: [Config] ErrorCount := 0 at once, in the file
    // and in what this object last wrote, so a later SaveToIni keeps a count
    // another instance adds meanwhile. ErrorCount is 0 even when the file
    // cannot be written (then false).
    bool ResetErrorCount();
    // [Config] ErrorCount as the file has it now (child runs count there),
    // taken into ErrorCount; unchanged when the file cannot be read.
    int ReadErrorCount();
    // [Config] LastError alone.
    bool SaveLastError();
    // [Config] DefaultTask alone.
    bool SaveDefaultTask();
    // Entry AIndex as it is now (a schedule added, set or renamed).
    bool SaveAutoTask(int AIndex);
    // The run state of entry AIndex (exit code AExitCode; the last-run times
    // and cycle only when ASucceeded).
    bool SaveAutoTaskState(int AIndex, int AExitCode, bool ASucceeded);

    // Applies "/reset": default positions and size.
    void ResetFormPos();

private:
    void ReadConfig(const TMemIniFile &AIni);
    void ReadAutoTasks(TMemIniFile &AIni);
    // [BackupList], [RestoreList], [VerifyList], [CleanupList].
    void ReadOlderLists(const TMemIniFile &AIni);
    void DeriveFolders(const TMainCommandLine &ACmd);
    void WriteConfig(TUnicodeIniFile &AIni);
    bool CanWrite() const { return !ReadFailed && !IniFileName.isEmpty(); }
    // Applies AWrite to the file as it is now and saves it; AWrite's values
    // are then what this object last wrote.
    bool WriteKeys(const std::function<void(TUnicodeIniFile &)> &AWrite);

    // The file as this object last read or wrote it: what differs from it
    // is what this object changed.
    TUnicodeIniFile FSynced = TUnicodeIniFile::CreateForRead(QString());

    // The stored folders, written back unchanged while a command-line
    // folder is in use for this run.
    QString FStoredJobDir, FStoredProtDir, FStoredTempDir;
    // The folders as given on the command line, made absolute.
    QString FCmdLogDir, FCmdTempDir;
};

} // namespace vl
