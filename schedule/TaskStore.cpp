/*
 * Keeps the scheduler's data on disk: task definitions as XML files in a store at most one folder
 * deep, and credentials and run state in two ini files. Task and folder names are checked first
 * and then mapped to the spelling already on disk, so a path finds its file whatever its case.
 * Writes make and tighten the folder chain before the file itself is written with mode 0600.
 * Credentials are changed by reading the whole file, editing one section and writing it all back,
 * whereas the run state is written anew each time. Functions returning uint32_t give 0 on success
 * and otherwise an error code.
 */
#include "schedule/TaskStore.h"

#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "engine/PasswordCipher.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"

#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// Run times are stored in whole seconds without a zone, so fractions are lost and the text is read
// back as local time. Reading and writing must use the same format.
constexpr const char *kIsoFormat = "yyyy-MM-ddTHH:mm:ss";

QString StateFile()
{
    return SchedulerStateFolder() + QStringLiteral("/state.ini");
}

QString CredentialsFile()
{
    return SchedulerConfigFolder() + QStringLiteral("/credentials.ini");
}

// The stored spelling of Name among the entries of Dir (files or folders),
// or Name itself when none matches.
QString StoredSpelling(const QString &Dir, const QString &Name, bool Folders)
{
    std::vector<TDirEntry> entries;
    // A folder that cannot be listed, for instance because it does not exist yet, leaves the
    // caller's spelling in force. That is how a new task or folder gets its name.
    if (ListDirectory(Dir, entries, Folders) != 0)
        return Name;
    const QString wanted = Folders ? Name : Name + QStringLiteral(".xml");
    // For tasks the whole file name is compared, and the four characters of ".xml" are cut off
    // again: "backup" finds "Backup.xml" and returns "Backup". The type check keeps a folder from
    // matching a task, or a file from matching a folder.
    for (const TDirEntry &e : entries)
        if ((Folders ? e.Stat.IsDir() : e.Stat.IsRegular()) && e.Name.compare(wanted, Qt::CaseInsensitive) == 0)
            return Folders ? e.Name : e.Name.chopped(4);
    return Name;
}

QStringList SortedNoCase(QStringList List)
{
    // Names that differ only in case compare as equal, so their order among themselves is not
    // fixed.
    std::sort(List.begin(), List.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return List;
}

// Makes the chain of folders from the scheduler's base down to Path with
// mode 0700 each.
uint32_t MakePrivateDirChain(const QString &Path)
{
    // The recursion climbs until it meets a path that exists, then makes the folders on the way
    // back down, parents first. It is not bounded by the scheduler's base, so a missing
    // configuration home is made with 0700 as well.
    if (PathExists(Path, true))
        return 0;
    const QString parent = QFileInfo(Path).path();
    // The root is its own parent, which ends the climb.
    if (parent != Path) {
        if (uint32_t err = MakePrivateDirChain(parent))
            return err;
    }
    // The folder may have been made by another process since the check above, so "already exists"
    // counts as success.
    const uint32_t err = MakeDir(Path, 0700);
    return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? 0 : err;
}

// A folder of ours below the scheduler's folders is private whatever mode
// it was given before (by hand, by an older version): 0700. Folders of
// other owners are left alone.
void TightenFolder(const QString &Path)
{
    const QByteArray name = EncodeFileName(Path);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not taken for a folder and its target
    // keeps its mode. The mask 07777 covers the setuid, setgid and sticky bits too. A failed chmod
    // is not reported.
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != 0700)
        ::chmod(name.constData(), 0700);
}

// Writes a file of the scheduler (definitions, credentials, run state):
// always 0600, also when the file existed with a wider mode. The mode is
// set before the write, so the new contents are never readable by others.
uint32_t WritePrivateFile(const QString &Path, const QByteArray &Bytes)
{
    const QByteArray name = EncodeFileName(Path);
    struct stat st {};
    // A file without the owner's write bit stays as it is; the write then
    // refuses it.
    if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & S_IWUSR) != 0 && (st.st_mode & 07777) != 0600)
        ::chmod(name.constData(), 0600);
    // On a first write there is no file to tighten above, so the wanted mode is passed here as
    // well.
    return WriteFileAtomically(Path, Bytes, 0600);
}

} // namespace

QString SchedulerConfigFolder()
{
    return XdgConfigHome() + QStringLiteral("/velkor/scheduler");
}

QString TaskStoreFolder()
{
    // Lies inside the configuration folder, so EnsureStoreFolder tightens it as part of that
    // chain.
    return SchedulerConfigFolder() + QStringLiteral("/tasks");
}

QString SchedulerStateFolder()
{
    return XdgStateHome() + QStringLiteral("/velkor/scheduler");
}

bool IsValidTaskName(const QString &Name)
{
    // The name becomes a file or folder name, and "." or ".." would point to the folder itself or
    // its parent.
    return !Name.isEmpty() && Name != u"." && Name != u".." && HasValidFileNameChars(Name);
}

bool SplitTaskPath(const QString &TaskPath, QString &Folder, QString &Name)
{
    QString path = TaskPath;
    // One leading backslash is optional. With two, an empty first part remains and the path is
    // refused.
    if (path.startsWith(u'\\'))
        path.remove(0, 1);
    // "\Backup\Nightly" gives the folder Backup and the name Nightly, while "Nightly" alone gives
    // an empty folder, meaning the top level. Empty parts are kept by split, so "Backup\" fails
    // the name check.
    const QStringList parts = path.split(u'\\');
    if (parts.size() > 2)
        return false;
    for (const QString &part : parts)
        if (!IsValidTaskName(part))
            return false;
    // The outputs are set only once every part has passed, so on false the caller's values are
    // unchanged.
    Folder = parts.size() == 2 ? parts[0] : QString();
    Name = parts.last();
    return true;
}

QString JoinTaskPath(const QString &Folder, const QString &Name)
{
    return Folder.isEmpty() ? u'\\' + Name : u'\\' + Folder + u'\\' + Name;
}

QString StoreFolderPath(const QString &FolderPath)
{
    QString folder = FolderPath;
    // More lenient than SplitTaskPath: any number of backslashes at either end is dropped, so both
    // an empty path and "\" mean the top folder.
    while (folder.startsWith(u'\\'))
        folder.remove(0, 1);
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    if (folder.isEmpty())
        return TaskStoreFolder();
    if (!IsValidTaskName(folder))
        return QString();
    // An empty result is the sign for an invalid name. TaskFilePath and the two list functions
    // check for it before using the path.
    return TaskStoreFolder() + u'/' + StoredSpelling(TaskStoreFolder(), folder, true);
}

QString TaskFilePath(const QString &Folder, const QString &Name)
{
    const QString dir = StoreFolderPath(Folder);
    if (dir.isEmpty() || !IsValidTaskName(Name))
        return QString();
    // The file need not exist. An existing one is found whatever the case of Name, so saving under
    // another case goes to the same file instead of making a second one.
    return dir + u'/' + StoredSpelling(dir, Name, false) + QStringLiteral(".xml");
}

QStringList ListStoredTasks(const QString &FolderPath)
{
    QStringList names;
    const QString dir = StoreFolderPath(FolderPath);
    std::vector<TDirEntry> entries;
    // An invalid or unreadable folder gives an empty list, the same as a folder without tasks.
    if (dir.isEmpty() || ListDirectory(dir, entries) != 0)
        return names;
    // The name is checked without its ending, so a file called just ".xml" is left out because its
    // task name would be empty.
    for (const TDirEntry &e : entries)
        if (e.Stat.IsRegular() && e.Name.endsWith(QStringLiteral(".xml")) && IsValidTaskName(e.Name.chopped(4)))
            names << e.Name.chopped(4);
    return SortedNoCase(names);
}

QStringList ListStoredFolders(const QString &FolderPath)
{
    QStringList names;
    const QString dir = StoreFolderPath(FolderPath);
    std::vector<TDirEntry> entries;
    if (dir.isEmpty() || ListDirectory(dir, entries, true) != 0)
        return names;
    for (const TDirEntry &e : entries)
        if (e.Stat.IsDir() && IsValidTaskName(e.Name))
            names << e.Name;
    return SortedNoCase(names);
}

uint32_t EnsureStoreFolder(const QString &Path)
{
    if (const uint32_t err = MakePrivateDirChain(Path))
        return err;
    // Existing folders from the scheduler's own folder down to Path.
    for (const QString &base : {SchedulerConfigFolder(), SchedulerStateFolder()}) {
        // Only the base that contains Path is handled. The added slash keeps a sibling whose name
        // merely begins like the base from matching.
        if (Path != base && !Path.startsWith(base + u'/'))
            continue;
        TightenFolder(base);
        // The search starts behind the slash that follows the base. For base/tasks/Backup the loop
        // tightens base/tasks, and the call after it tightens the full path. When Path is the base
        // itself, no slash is found and the loop does not run.
        for (qsizetype slash = Path.indexOf(u'/', base.size() + 1); slash > 0; slash = Path.indexOf(u'/', slash + 1))
            TightenFolder(Path.left(slash));
        TightenFolder(Path);
    }
    return 0;
}

uint32_t WriteTaskFile(const QString &FilePath, const QByteArray &Bytes)
{
    // The folder comes first, since the file can only be written into one that exists.
    if (uint32_t err = EnsureStoreFolder(QFileInfo(FilePath).path()))
        return err;
    return WritePrivateFile(FilePath, Bytes);
}

// ---- Credentials -----------------------------------------------------------

uint32_t StoreTaskCredentials(const QString &TaskPath, const QString &User, const QString &Password)
{
    if (uint32_t err = EnsureStoreFolder(SchedulerConfigFolder()))
        return err;
    TMemIniFile ini;
    QByteArray bytes;
    // On the first store there is no file yet, and the ini starts out empty. Otherwise the other
    // tasks' sections are loaded so that they survive the rewrite.
    if (ReadFileBytes(CredentialsFile(), bytes) == 0)
        ini.SetText(QString::fromUtf8(bytes));
    // Sections are keyed by the path in lower case, so "\Backup\Nightly" and "\backup\nightly"
    // share one entry. Reading and removing must fold the path in the same way.
    const QString section = TaskPath.toLower();
    // Clears the old entry first, so no key of it is left beside the new ones.
    ini.EraseSection(section);
    ini.WriteString(section, QStringLiteral("User"), User);
    // The password is encoded as UTF-8 and passed through StoredPasswordText. ReadTaskCredentials
    // undoes these steps in reverse order, so both must change together.
    ini.WriteStoredText(section, QStringLiteral("Password"), StoredPasswordText(Password.toUtf8()));
    return WritePrivateFile(CredentialsFile(), ini.Text().toUtf8());
}

bool ReadTaskCredentials(const QString &TaskPath, QString &User, QString &Password)
{
    QByteArray bytes;
    if (ReadFileBytes(CredentialsFile(), bytes) != 0)
        return false;
    TMemIniFile ini;
    ini.SetText(QString::fromUtf8(bytes));
    const QString section = TaskPath.toLower();
    // Without a file or a section the result is false and User and Password keep the caller's
    // values. A section that lacks the User key still succeeds, with an empty User.
    if (!ini.SectionExists(section))
        return false;
    User = ini.ReadString(section, QStringLiteral("User"), QString());
    Password = QString::fromUtf8(PasswordFromStoredText(ini.ReadStoredText(section, QStringLiteral("Password"), QString())));
    return true;
}

uint32_t RemoveTaskCredentials(const QString &TaskPath)
{
    QByteArray bytes;
    if (ReadFileBytes(CredentialsFile(), bytes) != 0)
        return 0;
    TMemIniFile ini;
    ini.SetText(QString::fromUtf8(bytes));
    const QString section = TaskPath.toLower();
    // With no entry for the task, the file is not rewritten and the call counts as a success.
    if (!ini.SectionExists(section))
        return 0;
    ini.EraseSection(section);
    return WritePrivateFile(CredentialsFile(), ini.Text().toUtf8());
}

// ---- Run state -------------------------------------------------------------

TSchedulerState ReadSchedulerState()
{
    TSchedulerState state;
    QByteArray bytes;
    // Without a readable file the caller gets a default state, as on a first run.
    if (ReadFileBytes(StateFile(), bytes) != 0)
        return state;
    TMemIniFile ini;
    ini.SetText(QString::fromUtf8(bytes));
    const QString agent = QStringLiteral("Agent");
    for (const QString &section : ini.ReadSections()) {
        // Every section but this one is a task. Paths built by JoinTaskPath begin with a
        // backslash, so they cannot clash with the name "Agent".
        if (section == agent) {
            state.CheckedUntil = ini.ReadString(section, QStringLiteral("CheckedUntil"), QString()).toLongLong();
            state.CanWake = ini.ReadBool(section, QStringLiteral("CanWake"), false);
            continue;
        }
        TTaskState t;
        const QString run = ini.ReadString(section, QStringLiteral("State"), QString());
        // A missing or unknown word reads as ready.
        t.State = run == u"running"  ? TTaskRunState::rsRunning
                  : run == u"queued" ? TTaskRunState::rsQueued
                                     : TTaskRunState::rsReady;
        // Empty or malformed text gives an invalid date, which matches the empty text
        // WriteSchedulerState stores for one.
        t.LastRun = QDateTime::fromString(ini.ReadString(section, QStringLiteral("LastRun"), QString()),
                                          QString::fromLatin1(kIsoFormat));
        t.LastResult = ini.ReadInteger(section, QStringLiteral("LastResult"), kTaskHasNotRun);
        t.MissedRuns = ini.ReadInteger(section, QStringLiteral("MissedRuns"), 0);
        t.NextRun = QDateTime::fromString(ini.ReadString(section, QStringLiteral("NextRun"), QString()),
                                          QString::fromLatin1(kIsoFormat));
        for (const QString &key : ini.ReadSection(section)) {
            // The key "State" does not begin with "Start", so it is passed over here.
            if (!key.startsWith(QStringLiteral("Start")))
                continue;
            bool ok = false;
            // The digits after the five letters are the index: "Start2" fills LastStarts[2]. Keys
            // whose rest is not a number from 0 up are ignored.
            const int index = key.mid(5).toInt(&ok);
            if (ok && index >= 0)
                t.LastStarts[index] = ini.ReadString(section, key, QString()).toLongLong();
        }
        state.Tasks[section] = t;
    }
    return state;
}

uint32_t WriteSchedulerState(const TSchedulerState &State)
{
    if (uint32_t err = EnsureStoreFolder(SchedulerStateFolder()))
        return err;
    // The file is built from State alone, without reading the old one, so a task that is not in
    // State.Tasks disappears from it. To change one task, a caller has to pass the complete state.
    TMemIniFile ini;
    const QString agent = QStringLiteral("Agent");
    // Written as text because it is read back with toLongLong, which covers the full 64-bit range.
    ini.WriteString(agent, QStringLiteral("CheckedUntil"), QString::number(State.CheckedUntil));
    ini.WriteBool(agent, QStringLiteral("CanWake"), State.CanWake);
    for (auto it = State.Tasks.cbegin(); it != State.Tasks.cend(); ++it) {
        const TTaskState &t = it.value();
        const QString &s = it.key();
        ini.WriteString(s, QStringLiteral("State"),
                        t.State == TTaskRunState::rsRunning  ? QStringLiteral("running")
                        : t.State == TTaskRunState::rsQueued ? QStringLiteral("queued")
                                                             : QStringLiteral("ready"));
        ini.WriteString(s, QStringLiteral("LastRun"),
                        t.LastRun.isValid() ? t.LastRun.toString(QString::fromLatin1(kIsoFormat)) : QString());
        ini.WriteInteger(s, QStringLiteral("LastResult"), t.LastResult);
        ini.WriteInteger(s, QStringLiteral("MissedRuns"), t.MissedRuns);
        ini.WriteString(s, QStringLiteral("NextRun"),
                        t.NextRun.isValid() ? t.NextRun.toString(QString::fromLatin1(kIsoFormat)) : QString());
        // One key per index, in the form that ReadSchedulerState takes apart again.
        for (auto st = t.LastStarts.cbegin(); st != t.LastStarts.cend(); ++st)
            ini.WriteString(s, QStringLiteral("Start%1").arg(st.key()), QString::number(st.value()));
    }
    return WritePrivateFile(StateFile(), ini.Text().toUtf8());
}

TTaskState ReadTaskState(const QString &TaskPath)
{
    // Reads and parses the whole state file on each call, so for several tasks one
    // ReadSchedulerState is cheaper.
    const TSchedulerState state = ReadSchedulerState();
    // Keys keep the spelling they were stored with, so each one is compared without case instead
    // of being looked up directly.
    for (auto it = state.Tasks.cbegin(); it != state.Tasks.cend(); ++it)
        if (it.key().compare(TaskPath, Qt::CaseInsensitive) == 0)
            return it.value();
    // A task with no stored section gets the default state, not an error.
    return TTaskState();
}

} // namespace vl
