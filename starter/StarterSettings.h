// VlStarter's backup groups and its settings file, without widgets.
//
// A group lists backup task files with a check mark each, the account the
// main program runs them under, its password and the start options. The
// settings file (UTF-16LE, atomic writes) holds [Unicode], [Config],
// [Mail], [Task<nn>] (one per group) and [Applications] (the application
// dialog's own).
#pragma once

#include "starter/MailDlg.h"

#include <QString>
#include <QStringList>

namespace vl {
class TUnicodeIniFile;
}

namespace vl::StarterMain {

// One backup group.
class TTaskProperties {
public:
    explicit TTaskProperties(const QString &ADesc);

    QString Desc;      // the group's name
    QString User;      // "name" or "DOMAIN\name"; only the name counts here
    QString Pwd;       // fixed password, clear text in memory
    QString AltLogDir; // "/logdir:" of the main program
    bool PwdPrompt = true;
    bool NoSplash = false;
    bool PlaySound = false;
    bool ParProc = false;
    bool RunAs = false;
    int Index = 0;
    int Delay = 5;      // status display time, s ("/wait:")
    int StartDelay = 0; // start delay step of parallel instances, s
    int Status = 1;     // status-window mode 0..4
    // Task entries: file name + "|" + "1" (enabled) or "0" (disabled). The
    // flag follows the last "|", so a file name may hold "|" itself.
    QStringList Tasks;

    // The values of a new group; Index stays.
    void Reset();
    void ClearTasks();
    // Appends an entry; its position.
    int AddTask(const QString &AFilename, bool AEnabled);
    bool IsChecked(int AIndex) const;
    QString TaskFile(int AIndex) const;
    void RemoveTask(int AIndex);
};

// The prompt value of the main program for a status-window mode ("quiet",
// "delay", "wait", "error", "silent"; "delay" for other numbers), and
// whether "/wait:" goes with it (modes 1 and 3).
QString StatusPromptValue(int Status);
bool StatusAddsWait(int Status);

// Where the settings live, from the "ini:" value (empty: none given).
struct TStarterIniChoice {
    QString IniName;        // the starter's settings file
    QString SettingsFolder; // with trailing "/"
    QString AIniPath;       // folder of IniName for an absolute value, else empty
};
// AppPath: the default settings folder; SettingsFolder: the one of the
// registry value IniPath (created when missing, AppPath when it cannot
// be); ExeBase: the executable's base name ("VlStarter"). The "ini:"
// value has its folder placeholders expanded; it is absolute when it
// starts with "/": a folder when it ends with "/" or has no extension
// (ExeBase + ".ini" in it), else the file; a relative value is a file in
// AppPath (".ini" added without extension) and leaves the settings folder
// alone. Without a value: SettingsFolder + ExeBase + ".ini", fetched by
// CopyIniFromUserFolder or ImportPreviousVersionFile when missing.
TStarterIniChoice ChooseStarterIni(const QString &IniArg, const QString &AppPath, const QString &SettingsFolder,
                                   const QString &ExeBase);

// A group from section [Task<nn>] (Number 0-based); Position becomes
// Index. Entries: TaskFile<nn> from 0 to Count - 1, empty ones skipped, a
// leading "#" makes an entry disabled; an entry is dropped only when its
// folder exists and reports the file missing (TaskFileIsGone), so files
// behind a home folder closed to us or on media not mounted stay.
TTaskProperties ReadGroup(const TUnicodeIniFile &AIni, int Number, int Position);
// Erases and rewrites [Task<nn>]; an empty Desc is replaced by the
// section name first.
void WriteGroup(TUnicodeIniFile &AIni, int Number, TTaskProperties &AGroup);
bool TaskFileIsGone(const QString &AFile);
// "Task" + two digits.
QString GroupSection(int Number);
// One past the highest number N of the names Prefix + N (ignoring case),
// 0 when there is none: the bound of a count read from a file that may be
// damaged.
int NumberedEnd(const QStringList &Names, const QString &Prefix);

// [Mail]: defaults from MailDlg::TMailDialog::DefaultValues and the
// starter's sender and subject; Enabled false while SMTP or Recipients is
// empty. The password is stored enciphered (StoredPasswordText).
void ReadMailSettings(const TUnicodeIniFile &AIni, MailDlg::TMailData &AData);
void WriteMailSettings(TUnicodeIniFile &AIni, const MailDlg::TMailData &AData);

// The log file of a backup task for "Show backup log file": empty when the
// name is empty or the file missing; else [Global] LogName of the task
// with its placeholders expanded as the main program does
// (GetTaskLogFileName's expansion, core/TaskFiles.h); a relative result is
// joined to LogDir when that folder exists, else to GetLogFolder().
QString TaskLogFileName(const QString &TaskFile, const QString &LogDir);

} // namespace vl::StarterMain
