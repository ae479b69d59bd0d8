/*
 * Answers questions about a task from its INI file alone: which log it writes, how its sources and
 * backup mode read as text, and how its file name is completed or shortened. The log functions
 * take a template through the same stages: put in the task name, expand the placeholders, then put
 * the log folder in front of a relative result if the caller wants that. They load the task file
 * on each call, while the summaries work on an INI object the caller has already loaded.
 * NumberedKey and PresentNumbers belong together: one builds names such as "Dir007", the other
 * accepts only names built that way.
 */
#include "core/TaskFiles.h"

#include "core/Destinations.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"

#include <QStringList>

#include <climits>
#include <set>

namespace vl {

namespace {

const QString kGlobal = QStringLiteral("Global");
const QString kTaskName = QStringLiteral("%taskname%");
const QString kDest = QStringLiteral("%dest%");
const QString kCrLf = QStringLiteral("\r\n");

// The task's name: its file name without folder and extension.
QString TaskNameOf(const QString &TaskFile)
{
    return StripExtension(LastPathElement(TaskFile));
}

QString ReplaceTaskName(const QString &s, const QString &TaskFile)
{
    // Works on a copy, so the template stays as it was. For "Jobs\Daily.rsj" each "%taskname%", in
    // whatever case, becomes "Daily".
    return QString(s).replace(kTaskName, TaskNameOf(TaskFile), Qt::CaseInsensitive);
}

bool StartsWithDest(const QString &s)
{
    return s.startsWith(kDest, Qt::CaseInsensitive);
}

QString InLogFolder(const QString &name)
{
    return HasAbsolutePath(name) ? name : JoinPath(GetLogFolder(), name);
}

} // namespace

QString ExpandedTaskLogName(const QString &TaskFile)
{
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(TaskFile);
    QString name = ini.ReadString(kGlobal, QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return name;
    name = ReplaceTaskName(name, TaskFile);
    const QString dest = ini.ReadString(kGlobal, QStringLiteral("Destination"), QString());
    // The order of the tests matters: the destination's volume is looked up only for a name that
    // still starts with "%dest%" once the task name is in. Only this branch resolves the volume
    // and expands the destination's own placeholders, which need the volume of the first source
    // and the backup count.
    if (StartsWithDest(name) && IsVolumeLabelPathAvailable(dest)) {
        const int count = ini.ReadInteger(kGlobal, QStringLiteral("BackupCount"), 1);
        const QString volume = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
        name = ExpandLogPlaceHolders(name, ExpandDestPlaceHolders(ResolvedVolumePath(dest, false), volume, count));
    } else {
        // Here the destination goes in as stored, so a "%dest%" that cannot be filled may remain
        // in front; GetTaskLogFileName looks for that.
        name = ExpandLogPlaceHolders(name, dest);
    }
    return name;
}

QString GetTaskLogFileName(const QString &TaskFile)
{
    if (TaskFile.isEmpty() || !XlFileExists(TaskFile, true))
        return ProgramLogName;
    const QString name = ExpandedTaskLogName(TaskFile);
    if (name.isEmpty())
        return ProgramLogName;
    // A name that still starts with "%dest%" is relative by its looks. Joining it to the log
    // folder would bury the placeholder inside a path, so it is handed back unexpanded.
    if (StartsWithDest(name))
        return name;
    return InLogFolder(name);
}

QString ReadLogFileName(const QString &Section, const QString &TaskFile)
{
    if (TaskFile.isEmpty() || !XlFileExists(TaskFile, true))
        return ProgramLogName;
    const QString name =
        TUnicodeIniFile::CreateForRead(TaskFile).ReadString(Section, QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return ProgramLogName;
    // The task name goes in last here, so placeholder text within the name itself is not expanded.
    // ExpandedTaskLogName does it the other way round.
    return InLogFolder(ReplaceTaskName(ExpandLogPlaceHolders(name, QString()), TaskFile));
}

QString ExpandLogName(const QString &Template, const QString &TaskFile, const QString &Dest, bool MakeAbsolute)
{
    if (Template.isEmpty())
        return QString();
    QString name = Template;
    if (name.contains(kTaskName, Qt::CaseInsensitive)) {
        // Without a task file there is no name to put in, and the caller gets an empty string
        // instead of a log name with a gap in it.
        if (TaskFile.isEmpty())
            return QString();
        name = ReplaceTaskName(name, TaskFile);
    }
    // Only a template that starts with "%dest%" depends on the destination being available; one
    // with it elsewhere is expanded with Dest as given. The ProgramLogName fallback also passes
    // through the MakeAbsolute step below.
    if (!StartsWithDest(name))
        name = ExpandLogPlaceHolders(name, Dest);
    else if (IsVolumeLabelPathAvailable(Dest))
        name = ExpandLogPlaceHolders(name, ResolvedVolumePath(Dest, false));
    else
        name = ProgramLogName;
    if (MakeAbsolute && !HasAbsolutePath(name))
        name = JoinPath(GetLogFolder(), name);
    return name;
}

QString ExpandTaskLogName(const QString &Template, const QString &TaskFile)
{
    return ExpandLogName(Template, TaskFile, QString(), false);
}

QString ExpandTaskLogNameForDest(const QString &Template, const QString &TaskFile, const QString &Dest)
{
    return ExpandLogName(Template, TaskFile, Dest, false);
}

QString ExpandTaskLogNameAbs(const QString &Template, const QString &TaskFile, bool MakeAbsolute)
{
    return ExpandLogName(Template, TaskFile, QString(), MakeAbsolute);
}

QString NumberedKey(const QString &APrefix, int AIndex)
{
    // Three digits are a minimum width, not a limit: 7 gives "007", 1000 gives "1000".
    return APrefix + QStringLiteral("%1").arg(AIndex, 3, 10, QLatin1Char('0'));
}

std::vector<int> PresentNumbers(const QStringList &ANames, const QString &APrefix, int ACount)
{
    // The set sorts the numbers and drops repeats, such as names that differ only in case.
    std::set<int> found;
    for (const QString &name : ANames) {
        if (!name.startsWith(APrefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = QStringView(name).mid(APrefix.size()).toInt(&ok);
        // Building the name again from the number refuses other spellings: "Dir7" parses as 7 but
        // is not "Dir007", so it is skipped. Callers can therefore rebuild the section name with
        // NumberedKey and find what was present.
        if (ok && n >= 0 && n < ACount && name.compare(NumberedKey(APrefix, n), Qt::CaseInsensitive) == 0)
            found.insert(n);
    }
    return std::vector<int>(found.begin(), found.end());
}

QString TaskSourcesSummary(const TUnicodeIniFile &IniFile)
{
    const int count = IniFile.ReadInteger(kGlobal, QStringLiteral("DirCount"), 0);
    if (count < 1)
        return Tr("No directory specified!");
    QStringList lines;
    int64_t files = 0;
    int64_t bytes = 0;
    // Only the sections present: a damaged count may be any number.
    for (const int i : PresentNumbers(IniFile.ReadSections(), QStringLiteral("Dir"), count)) {
        const QString section = NumberedKey(QStringLiteral("Dir"), i);
        // A disabled source is left out of the totals as well as the list.
        if (!IniFile.ReadBool(section, QStringLiteral("Enabled"), false))
            continue;
        const QString source = PathWithVolumeLabel(IniFile.ReadString(section, QStringLiteral("Source"), QString()),
                                                   IniFile.ReadString(section, QStringLiteral("Volume"), QString()));
        lines << QStringLiteral("  ") + WithoutTrailingDelimiter(source);
        files += IniFile.ReadInt64(section, QStringLiteral("FileCount"), 0);
        const int64_t high = IniFile.ReadInt64(section, QStringLiteral("ByteCountH"), 0);
        // The low half may be stored as a negative 32-bit number, and the mask makes it unsigned
        // again. With ByteCountH 1 and ByteCountL -1 the low half is 4294967295 and the sum
        // 8589934591; without the mask it would be 4294967295.
        const int64_t low = IniFile.ReadInt64(section, QStringLiteral("ByteCountL"), 0) & 0xFFFFFFFF;
        bytes += high * (int64_t(1) << 32) + low;
    }
    QString text = lines.join(kCrLf);
    // The totals need a line of their own after the last source. With no source enabled, the text
    // is the totals line alone.
    if (!lines.isEmpty())
        text += kCrLf;
    // The count text takes an int, so a larger 64-bit sum is held at INT_MAX instead of wrapping
    // to a wrong number.
    const int n = files > INT_MAX ? INT_MAX : int(files);
    return text + QStringLiteral("  ")
        + CountTextWithArg(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"), n,
                           ByteSizeText(false, bytes), true);
}

QString TaskModeSummary(const TUnicodeIniFile &IniFile)
{
    const QString backupMode = Tr("Backup mode") + QStringLiteral(": ");
    // Zip methods (DestMode 4 and up) write new archives on every run,
    // whatever the file method's keys say: the task window and the run
    // take them as "Full (new)".
    if (IniFile.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0) >= 4)
        return backupMode + Tr("Full (new)");
    if (IniFile.ReadBool(kGlobal, QStringLiteral("ClearDest"), false)) {
        // Packs the two flags into one number, ArchBit as 1 and UseArch as 2, so both set give 3,
        // "Incremental", and neither gives "Update". SyncMode has no say while ClearDest is set.
        const int mode = (IniFile.ReadBool(kGlobal, QStringLiteral("ArchBit"), false) ? 1 : 0)
            + (IniFile.ReadBool(kGlobal, QStringLiteral("UseArch"), false) ? 2 : 0);
        switch (mode) {
        case 1: return backupMode + Tr("Full (new)");
        case 2: return backupMode + Tr("Differential");
        case 3: return backupMode + Tr("Incremental");
        default: return backupMode + Tr("Update");
        }
    }
    const int sync = IniFile.ReadInteger(kGlobal, QStringLiteral("SyncMode"), 0);
    if (sync == 0)
        return backupMode + Tr("Update");
    QString syncText;
    switch (sync) {
    case 1: syncText = Tr("All files"); break;
    case 2: syncText = Tr("Selected files, retain other"); break;
    case 3: syncText = Tr("Selected files, delete other"); break;
    // Zero has already returned above, so this takes negative values and those over 3.
    default: syncText = Tr("Off"); break;
    }
    return Tr("Update") + QLatin1Char('/') + Tr("Synchronize") + QStringLiteral(" - ") + syncText;
}

QString ExpandTaskFileName(const QString &Name, const QString &DefaultExt)
{
    if (Name.isEmpty())
        return QString();
    // The placeholders must be expanded before the name is made absolute, since one may stand for
    // a full folder path that TaskFolder must not precede.
    return ForceExtension(AbsolutePath(TaskFolder, ExpandFolderPlaceHolders(Name)), DefaultExt, 0);
}

QString TaskKindText(const QString &TaskFile)
{
    // Only the first field decides: "a.vfj,b.rsj" is a verify task. An unknown or absent extension
    // counts as a backup task.
    const QString ext = ExtensionOf(CommaFieldAt(TaskFile, 0));
    if (ext.compare(QLatin1String("vfj"), Qt::CaseInsensitive) == 0)
        return Tr("Verify task");
    if (ext.compare(QLatin1String("rsj"), Qt::CaseInsensitive) == 0)
        return Tr("Restore task");
    if (ext.compare(QLatin1String("cuj"), Qt::CaseInsensitive) == 0)
        return Tr("Cleanup task");
    return Tr("Backup task");
}

QString CommaFieldAt(const QString &Text, int Position)
{
    // 0-based index of the character at Position, kept inside the text.
    const qsizetype at = qBound(qsizetype(0), qsizetype(Position) - 1, Text.size());
    // A comma belongs to the field before it, as the search to the left starts one character
    // earlier. In "ab,cd" Position 3 gives "ab" and Position 4 gives "cd". Index 0 is handled
    // apart because lastIndexOf takes -1 as the last character and would search the whole text.
    const qsizetype start = at == 0 ? 0 : Text.lastIndexOf(QLatin1Char(','), at - 1) + 1;
    qsizetype end = Text.indexOf(QLatin1Char(','), at);
    if (end < 0)
        end = Text.size();
    return Text.mid(start, end - start);
}

QString DefaultZipName()
{
    return QStringLiteral("VL-Zip-%date%");
}

QString TaskListName(const QString &TaskFile)
{
    return RelativePathTo(TaskFolder, TaskFile);
}

} // namespace vl
