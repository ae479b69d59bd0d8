/*
 * Turns a set of options into the INI keys of a backup task with two sources: a mail profile and
 * the calendar folder below it. The writer fills [Global], then the numbered folder masks, then
 * one section per source; the masks cleaned on the way serve again as the first source's own
 * folder filter. It returns no status and does not check that the profile folder exists.
 */
#include "backup/model/ThunderbirdTask.h"

#include "core/IniFile.h"
#include "core/TaskFiles.h"

#include <initializer_list>
#include <utility>

namespace vl {

namespace {

const QString kGlobal = QStringLiteral("Global");

// Writes the pairs in list order. Key names go through fromLatin1, so they must stay within
// Latin-1.
void WriteIntegers(TUnicodeIniFile &AIni, const QString &ASection,
                   std::initializer_list<std::pair<const char *, int>> AKeys)
{
    for (const auto &[key, value] : AKeys)
        AIni.WriteInteger(ASection, QString::fromLatin1(key), value);
}

QString WithoutTrailingSlashes(QString APath)
{
    // The size test keeps a lone "/" from becoming an empty path; "/home/u/p//" becomes
    // "/home/u/p".
    while (APath.size() > 1 && APath.endsWith(QLatin1Char('/')))
        APath.chop(1);
    return APath;
}

} // namespace

QString ThunderbirdDirFilter(const QString &AMore)
{
    QStringList items = QString::fromLatin1(kTbDirFilter).split(QLatin1Char(','));
    // An empty AMore splits into one empty item, which is dropped, so the result is then just the
    // built-in list. With "a, ,b" the items "a" and "b" are appended; repeated names are kept.
    for (const QString &item : AMore.split(QLatin1Char(','))) {
        const QString name = item.trimmed();
        if (!name.isEmpty())
            items << name;
    }
    return items.join(QLatin1Char(','));
}

void WriteThunderbirdTaskFile(TUnicodeIniFile &AIni, const TThunderbirdTaskOptions &O)
{
    AIni.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
    AIni.WriteProgramInfo(QStringLiteral("Version"), O.Version);

    AIni.WriteInteger(kGlobal, QStringLiteral("FtpBackup"), 0);
    AIni.WriteString(kGlobal, QStringLiteral("Destination"), O.Destination);
    // Free texts keep their double quotes as "#".
    AIni.WriteString(kGlobal, QStringLiteral("Note"), QString(O.Note).replace(QLatin1Char('"'), QLatin1Char('#')));
    AIni.WriteString(kGlobal, QStringLiteral("DriveId"), O.DriveId);
    AIni.WriteInteger(kGlobal, QStringLiteral("SendMail"), int(O.MailMode));
    if (O.MailData)
        SaveMailDataToIni(AIni, QStringLiteral("Mail"), *O.MailData);
    // CompressAsZip is 1 even with Compress off; only the Compress key follows the option.
    WriteIntegers(AIni, kGlobal,
                  {{"DeleteFile", 0}, {"DeleteDirs", 0}, {"Verify", 0}, {"UseVss", 0}, {"Compress", O.Compress ? 1 : 0},
                   {"CompressAsZip", 1}});
    AIni.WriteStoredText(kGlobal, QStringLiteral("NoCompTypes"), QString::fromLatin1(kTbNoCompTypes));
    WriteIntegers(AIni, kGlobal, {{"Encrypt", O.Encrypt}, {"FixPassword", O.FixPassword ? 1 : 0}});
    if (O.WritePassword)
        AIni.WriteStoredText(kGlobal, QStringLiteral("Password"), O.StoredPassword);
    AIni.WriteInteger(kGlobal, QStringLiteral("LogFile"), O.LogFile);
    AIni.WriteString(kGlobal, QStringLiteral("LogName"), O.LogName);
    WriteIntegers(AIni, kGlobal,
                  {{"Timespan", 2},        {"IgnoreDst", 1},       {"AllowJunctions", 0},
                   {"FollowJunctions", 0}, {"ScanDirectories", 0}, {"NoWriteCache", 0},
                   {"TimestampFile", 0},   {"SkipUnavailDir", 0},  {"DestMode", 0},
                   {"SyncMode", O.SyncMode}, {"UseRecycler", O.UseRecycler ? 1 : 0}, {"CopySummary", 0},
                   {"CopyPermissions", 0}, {"CreationTime", 1},    {"EmptyDirs", 1},
                   {"ClearDest", 0},       {"ArchBit", 0},         {"UseArch", 0},
                   {"OnlyArch", 0}});

    const QString kDirFilter = QStringLiteral("DirFilter");
    // Blank masks are dropped before numbering, so the indexes have no gaps and Count equals the
    // number of masks written: "*cache*, ,log*" gives two masks and Count 2.
    QStringList masks;
    for (const QString &m : O.DirFilter.split(QLatin1Char(',')))
        if (!m.trimmed().isEmpty())
            masks << m.trimmed();
    AIni.EraseSectionValues(kDirFilter);
    for (int i = 0; i < masks.size(); ++i)
        AIni.WriteString(kDirFilter, NumberedKey(QStringLiteral("Mask"), i), masks.at(i));
    AIni.WriteInteger(kDirFilter, QStringLiteral("Count"), int(masks.size()));
    // Must match the number of entries below and the bound of the loop that writes them.
    AIni.WriteInteger(kGlobal, QStringLiteral("DirCount"), 2);

    struct TEntry {
        bool Enabled;
        QString Source;
        int FilterMode;
        QString Filter; // written only with a filter mode
        QString Exclude;
        QString DirFilter;
    };
    // The slashes go before the calendar folder is appended: "/home/u/p/" leads to
    // "/home/u/p/calendar-data", with a single separator.
    const QString profile = WithoutTrailingSlashes(O.ProfileDir);
    // The order fixes the section index of each source. The file filter is separated by "|", so
    // the comma list "a.lock,b.sqlite" is stored as "a.lock|b.sqlite". The default folder masks
    // contain calendar-data, which keeps that folder out of the first source and leaves it to the
    // second.
    const TEntry entries[] = {
        {true, profile, 2, QString(O.ExcludedFiles).replace(QLatin1Char(','), QLatin1Char('|')), O.ExcludedTypes,
         masks.join(QLatin1Char(','))},
        {O.IncludeCalendar, profile + QLatin1Char('/') + QLatin1String(kTbCalendarFolder), 0, QString(), QString(),
         QString::fromLatin1(kTbCalendarDirFilter)},
    };
    for (int i = 0; i < 2; ++i) {
        const TEntry &e = entries[i];
        const QString section = NumberedKey(QStringLiteral("Dir"), i);
        // A calendar that is switched off still gets its full section, with Enabled 0, so DirCount
        // does not change.
        AIni.WriteInteger(section, QStringLiteral("Enabled"), e.Enabled ? 1 : 0);
        AIni.WriteString(section, QStringLiteral("Source"), e.Source);
        AIni.WriteString(section, QStringLiteral("Volume"), QString());
        WriteIntegers(AIni, section, {{"Regular", 0}, {"FilterMode", e.FilterMode}});
        // In mode 0 the key is not touched, so a Filter value already in AIni stays there.
        if (e.FilterMode != 0)
            AIni.WriteString(section, QStringLiteral("Filter"), e.Filter);
        WriteIntegers(AIni, section, {{"ExtRegular", 0}, {"ExtFilterMode", 0}});
        AIni.WriteString(section, QStringLiteral("ExtFilter"), QStringLiteral("*"));
        WriteIntegers(AIni, section,
                      {{"TimeMode", 0}, {"SizeMode", 0}, {"Attributes", 0}, {"SyncCount", 0}, {"BackupMode", 1}});
        AIni.WriteStoredText(section, QStringLiteral("Exclude"), e.Exclude);
        AIni.WriteStoredText(section, QStringLiteral("DirFilter"), e.DirFilter);
        WriteIntegers(AIni, section, {{"IncludeDirs", 0}, {"SubCount", 0}});
    }
}

} // namespace vl
