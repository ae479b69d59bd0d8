// The backup task file (.buj) of the task host: reading a task (for the
// editor and for a run without one), writing it, and writing the run
// statistics back after a run.
//
// The file is UTF-16LE INI text written by TUnicodeIniFile, which saves
// through a temporary file and a rename: a failed save leaves the previous
// file. A file that is cut short or holds binary data is refused as a
// whole rather than read as far as it goes, so a damaged task never
// replaces the settings in the editor nor gets overwritten by a statistics
// update.
#include "backup/host/TaskHost.h"

#include "backup/model/BackupTaskKeys.h"
#include "backup/model/FtpSettings.h"
#include "backup/model/SecCopyNames.h"
#include "backup/run/RunContext.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/StoredDates.h"
#include "core/StringUtils.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/PasswordCipher.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <vector>

namespace vl {

namespace {

// Translates a backup task between the controls and fields of the task host and the sections of an
// INI text. Loading checks the text first, resets the options, reads the option keys, and then
// builds one TExtensionList per source section; saving goes the opposite way. Both directions
// share StoredSecrets, which pairs each decoded secret with its stored text, and the SectionName
// of every entry, which ties the entry to its section. After a run, WriteTaskStatistics uses that
// name to put the counts back. The order inside LoadTask matters, since later keys depend on
// values read earlier.
const QString kGlobal = QStringLiteral("Global");
const QString kFtp = QStringLiteral("Ftp");
const QString kMail = QStringLiteral("Mail");
const QString kUser = QStringLiteral("User");
const QString kDirFilter = QStringLiteral("DirFilter");
const QString kProgramName = QStringLiteral("Velkor");

// Pads the number to at least three digits: 7 gives "Dir007", 1000 gives "Dir1000". Reading,
// checking and saving all build the name here, so the three agree on how a section is spelled.
QString DirSectionName(int AIndex)
{
    return QStringLiteral("Dir") + QStringLiteral("%1").arg(AIndex, 3, 10, QLatin1Char('0'));
}

QString ProgramVersionText()
{
    return ProgramInfo.Version;
}

// ---- Value forms ----

// Double quotes of free texts are kept as "#" in the file.
QString QuotesToHash(const QString &S)
{
    return ReplaceChar(S, QLatin1Char('"'), QLatin1Char('#'));
}

// Inverse of QuotesToHash, used for the note and for commands stored in plain text: #my tool# -x
// becomes "my tool" -x. Quotes already in the text pass through unchanged.
QString HashToQuotes(const QString &S)
{
    return ReplaceChar(S, QLatin1Char('#'), QLatin1Char('"'));
}

// Marked subfolders and folder masks holding a blank have always been
// stored in double quotes; the INI file quotes the rest when they need it.
void WriteQuotedIfBlank(TUnicodeIniFile &AIni, const QString &ASection, const QString &AKey, const QString &AValue)
{
    if (AValue.contains(QLatin1Char(' ')))
        AIni.WriteQuotedString(ASection, AKey, AValue);
    else
        AIni.WriteString(ASection, AKey, AValue);
}

// A decimal (or "0x"/"$" hexadecimal) 64-bit number up to a "|"; ADefault
// when it is empty or no number.
int64_t ReadSizeText(const QString &AText, int64_t ADefault)
{
    // A value such as "1024|x" is cut to "1024". "0x10" is turned into "$10" and so read as 16;
    // the length test leaves a bare "0x" alone, as it has no digits to convert.
    QString s = FirstTokenTrimmed(AText, QLatin1Char('|'));
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')))
        s = QLatin1Char('$') + s.mid(2);
    if (s.isEmpty())
        return ADefault;
    return FirstTokenInt64(s, QLatin1Char('|'), ADefault);
}

// Extensions never compressed: sorted, each once (case ignored).
QStringList NoCompressList(const QString &ACommaText)
{
    // For "zip,JPG,Zip,jpg" the sorted list is JPG, jpg, zip, Zip, and the result is JPG, zip.
    QStringList items = CommaTextToItems(ACommaText);
    // Stable: of names that differ only in case the first one stays.
    std::stable_sort(items.begin(), items.end(),
                     [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QStringList out;
    // Sorting has put equal names next to each other, so comparing with the last name taken is
    // enough to drop repeats. Empty items are left out as well.
    for (const QString &item : items)
        if (!item.isEmpty() && (out.isEmpty() || out.last().compare(item, Qt::CaseInsensitive) != 0))
            out.append(item);
    return out;
}

// ---- Source entries ----

void ReadFilter(const TUnicodeIniFile &AIni, const QString &ASection, const QString &APrefix,
                TFilterMode ADefaultMode, TTextFilter &AFilter, bool AOffWhenAll, QString &AError)
{
    // The kind of the filter is set before anything else, because GetMatchAll and SetFilter below
    // work on the filter in its final kind. APrefix selects the key set: an empty prefix reads
    // "FilterMode", the prefix "Ext" reads "ExtFilterMode".
    AFilter.SetRegular(AIni.ReadBool(ASection, APrefix + QStringLiteral("Regular"), false));
    // A mode outside the enum's range falls back to the caller's default, so that the cast below
    // cannot produce a value no switch knows.
    int mode = AIni.ReadInteger(ASection, APrefix + QStringLiteral("FilterMode"), int(ADefaultMode));
    if (mode < int(TFilterMode::fmOff) || mode > int(TFilterMode::fmExclude))
        mode = int(ADefaultMode);
    AFilter.SetMode(TFilterMode(mode));
    QString text = AIni.ReadString(ASection, APrefix + QStringLiteral("Filter"), AFilter.GetMatchAll());
    // For wildcard filters "*.*" is taken as the match-all text. Read literally it would ask for a
    // dot in the name and miss files such as "README".
    if (!AFilter.Regular() && text == QStringLiteral("*.*"))
        text = AFilter.GetMatchAll();
    try {
        // SetFilter throws EFilterError for a text it cannot use. The error is reported through
        // AError only when the filter is in use, and only the first one is kept, so the caller
        // must clear AError before the first of several calls.
        AFilter.SetFilter(text);
    } catch (const EFilterError &e) {
        // An invalid stored filter keeps the filter as it was; a run says so.
        if (AFilter.Mode() != TFilterMode::fmOff && AError.isEmpty())
            AError = GuardedFormat(Tr("Filter \"%s\": %s"), text, e.Message());
    }
    // A caller can have a plain "*" turn the filter off. ReadDirKeys asks for this with the
    // unprefixed filter, whose default mode is include, and not with the "Ext" filter, which is
    // off by default.
    if (AOffWhenAll && !AFilter.Regular() && text == QStringLiteral("*"))
        AFilter.SetMode(TFilterMode::fmOff);
}

// Writes the three keys ReadFilter reads, under the same prefix. A key renamed here must be
// renamed there too.
void WriteFilter(TUnicodeIniFile &AIni, const QString &ASection, const QString &APrefix, const TTextFilter &AFilter)
{
    AIni.WriteBool(ASection, APrefix + QStringLiteral("Regular"), AFilter.Regular());
    AIni.WriteInteger(ASection, APrefix + QStringLiteral("FilterMode"), int(AFilter.Mode()));
    AIni.WriteString(ASection, APrefix + QStringLiteral("Filter"), AFilter.GetFilter());
}

// Every key of a Dir section but Enabled, Source, Volume and FileMode,
// which decide whether and how the entry is created. ALastBackupUnread:
// the task's [Global] LastBackup is there but cannot be read.
void ReadDirKeys(const TUnicodeIniFile &AIni, const QString &ASection, TExtensionList &AList, bool ALastBackupUnread)
{
    // ReadFilter keeps the first error it meets, so the text is emptied once before both calls:
    // when both filters are invalid, the error of the unprefixed one is shown.
    AList.FilterError.clear();
    ReadFilter(AIni, ASection, QString(), TFilterMode::fmInclude, AList.FFilter, true, AList.FilterError);
    ReadFilter(AIni, ASection, QStringLiteral("Ext"), TFilterMode::fmOff, AList.EFilter, false, AList.FilterError);

    TTimePeriod &tp = AList.TmPeriod;
    int timeMode = AIni.ReadInteger(ASection, QStringLiteral("TimeMode"), 0);
    // The stored number is the position in TTimeMode. Anything outside 0 to 7 becomes 0 before the
    // cast below.
    if (timeMode < 0 || timeMode > 7)
        timeMode = 0;
    const int ref = AIni.ReadInteger(ASection, QStringLiteral("UseCreationTime"), 0);
    tp.TmRef = ref >= 0 && ref <= int(TTimeRef::trBoth) ? TTimeRef(ref) : TTimeRef::trModify;
    tp.Days = AIni.ReadInteger(ASection, QStringLiteral("Days"), 1);
    // What the time mode selects by must read: a run never widens the
    // selection to all files for a date it cannot read. A value the mode
    // does not use keeps the default when it does not read.
    const TTimeMode mode = TTimeMode(timeMode);
    // Reads one date or time key into AValue. Text that does not read leaves AValue alone, or
    // throws ETaskConfigError when the current mode selects by it. LoadTask does not catch this,
    // so loading ends there and the caller gets the exception.
    const auto readTime = [&](const QString &AKey, const QString &ADefault, bool ATime, bool AUsed, TDateTime &AValue) {
        const QString text = AIni.ReadString(ASection, AKey, ADefault);
        TDateTime value = 0;
        if (ATime ? TryStoredTextToTime(text, value) : TryStoredTextToDate(text, value))
            AValue = value;
        else if (AUsed)
            throw ETaskConfigError(UnreadableDateKeyText(ASection, AKey, text, ATime));
    };
    // AUsed says which modes need the value: the time of day counts for tmToday, DateFrom for
    // tmNewer and tmSpan, DateTo for tmOlder and tmSpan. A broken DateTo in a task that uses
    // tmNewer therefore does no harm.
    readTime(QStringLiteral("DayTime"), QStringLiteral("06:00"), true, mode == TTimeMode::tmToday, tp.DayTime);
    readTime(QStringLiteral("DateFrom"), QString(), false, mode == TTimeMode::tmNewer || mode == TTimeMode::tmSpan,
             tp.Dat1);
    readTime(QStringLiteral("DateTo"), QString(), false, mode == TTimeMode::tmOlder || mode == TTimeMode::tmSpan,
             tp.Dat2);
    // tmUpdate selects by the time of the last backup, which is a value of the whole task and not
    // of this section. LoadTask has already tried to read it and passes the outcome in; an empty
    // LastBackup does not count as unreadable.
    if (mode == TTimeMode::tmUpdate && ALastBackupUnread)
        throw ETaskConfigError(UnreadableDateKeyText(kGlobal, QStringLiteral("LastBackup"),
                                                     AIni.ReadString(kGlobal, QStringLiteral("LastBackup"), QString())));
    // Assigned after all the checks above, so an entry whose dates were refused does not carry the
    // new mode.
    tp.Mode = mode;

    int sizeMode = AIni.ReadInteger(ASection, QStringLiteral("SizeMode"), 0);
    if (sizeMode < 0 || sizeMode > int(TSizeMode::szBetween))
        sizeMode = 0;
    AList.SizeLimits.Mode = TSizeMode(sizeMode);
    // The value already in the entry is the default, so a missing or unreadable limit keeps what
    // the constructor set. Both limits are read whatever the size mode is, so switching the mode
    // in the editor brings them back.
    AList.SizeLimits.MinSize = ReadSizeText(AIni.ReadString(ASection, QStringLiteral("MinSize"), QString()), AList.SizeLimits.MinSize);
    AList.SizeLimits.MaxSize = ReadSizeText(AIni.ReadString(ASection, QStringLiteral("MaxSize"), QString()), AList.SizeLimits.MaxSize);
    AList.Attributes = UnpackAttributes(AIni.ReadInteger(ASection, QStringLiteral("Attributes"), 0));

    // Missing counts read as -1. LoadTask takes a negative count as not known and has the entry
    // counted again.
    AList.ICount = AIni.ReadInteger(ASection, QStringLiteral("FileCount"), -1);
    const int high = AIni.ReadInteger(ASection, QStringLiteral("ByteCountH"), -1);
    const int low = AIni.ReadInteger(ASection, QStringLiteral("ByteCountL"), -1);
    // Joins two signed 32-bit keys into one 64-bit count. The casts to uint32_t come first because
    // a negative low half would otherwise fill the high half with ones. High 1 and low -2147483648
    // give 4294967296 + 2147483648 = 6442450944; both halves missing give -1.
    AList.IBytes = int64_t((uint64_t(uint32_t(high)) << 32) | uint64_t(uint32_t(low)));
    // The counter is an unsigned 32-bit number, so it is read as 64 bits: a value above 2147483647
    // would not fit the plain integer form.
    AList.SyncCount = uint32_t(AIni.ReadInt64(ASection, QStringLiteral("SyncCount"), 0));

    // The program always writes BackupMode. An entry written by hand that
    // names no file types at all (neither BackupMode nor Include) means
    // its whole folder: it takes every type but those of Exclude, and is
    // saved so.
    const bool noTypeChoice = !AIni.ValueExists(ASection, QStringLiteral("BackupMode"))
                              && !AIni.ValueExists(ASection, QStringLiteral("Include"));
    // Only the lowest bit of BackupMode decides. A section that has an Include key but no
    // BackupMode reads 0 here and so takes just the listed types.
    AList.InclMode = noTypeChoice || (AIni.ReadInteger(ASection, QStringLiteral("BackupMode"), 0) & 1)
                         ? TIncludeMode::buExclude
                         : TIncludeMode::buInclude;
    // Every name gets fresh counters with Index = its position.
    AList.Include.SetCommaText(AIni.ReadStoredText(ASection, QStringLiteral("Include"), QString()));
    // Both lists are read whatever the mode is, although WriteDirSection stores only the one in
    // use; the other is then empty.
    AList.Exclude.SetCommaText(AIni.ReadStoredText(ASection, QStringLiteral("Exclude"), QString()));
    AList.DirMask = CommaTextToItems(AIni.ReadStoredText(ASection, QStringLiteral("DirFilter"), QString()));
    AList.IncludeDirs = AIni.ReadBool(ASection, QStringLiteral("IncludeDirs"), false);

    const int subCount = AIni.ReadInteger(ASection, QStringLiteral("SubCount"), 0);
    // The loop runs over the numbers PresentNumbers returns for the keys of the section instead of
    // counting blindly from 0 to SubCount - 1. SubCount in a hand-written file need not match the
    // keys that are there.
    for (const int i : PresentNumbers(AIni.ReadSection(ASection), QStringLiteral("SubDir"), subCount)) {
        const QString sub = AIni.ReadString(ASection, NumberedKey(QStringLiteral("SubDir"), i), QString());
        // Only paths below the source are taken.
        if (sub.isEmpty() || HasAbsolutePath(sub))
            continue;
        // The run and the tree look marks up as folders with a trailing
        // "/"; files of older versions and hand-written ones may lack it.
        AList.AddSubDir(WithTrailingDelimiter(JoinPath(AList.SPath, sub)));
    }
}

// The keys a backup task cannot do without, as far as they are missing or
// hold no usable value (MissingTaskKeys): where it writes (Destination, or
// the server of an FTP task) and what it reads (DirCount, and the section
// and Source of every entry the count names). Every other key takes the
// format's default; a file cut short is caught by its line count.
QStringList MissingBackupKeys(const TMemIniFile &AIni)
{
    // An empty destination is the run's to refuse ("no destination").
    QStringList missing = AIni.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false)
                              ? MissingTaskKeys(AIni, kGlobal, kFtp, {QStringLiteral("Host")})
                              : MissingTaskKeys(AIni, kGlobal, kGlobal, {QStringLiteral("Destination")});
    // A sentinel no sensible file holds, so that a missing or unreadable DirCount can be told from
    // a stored 0. A count of 0 passes: a task without entries is not damaged in this sense.
    constexpr int kNone = std::numeric_limits<int>::min();
    const int count = AIni.ReadInteger(kGlobal, QStringLiteral("DirCount"), kNone);
    if (count == kNone || count < 0)
        return missing << QStringLiteral("DirCount");
    // Checks each number from 0 up to the count, so a gap in the numbering is reported here, while
    // LoadTask passes over it. The search ends once ten names are collected, Destination or Host
    // included: a DirCount of 5000 over three sections gives a short message instead of thousands
    // of names.
    for (int n = 0; n < count && missing.size() < 10; ++n) {
        const QString section = DirSectionName(n);
        if (!AIni.SectionExists(section))
            missing << QLatin1Char('[') + section + QLatin1Char(']');
        else
            missing << MissingTaskKeys(AIni, kGlobal, section, {QStringLiteral("Source")});
    }
    return missing;
}

// Counterpart of ReadDirKeys together with the four keys LoadTask reads itself: Enabled, Source,
// Volume and FileMode. ASection is the section's new name, which may differ from the one the entry
// was loaded from.
void WriteDirSection(TUnicodeIniFile &AIni, const QString &ASection, const TExtensionList &AList)
{
    // The section is emptied first. Otherwise a shorter list of subfolders would leave the higher
    // SubDir keys of a longer one behind.
    AIni.EraseSection(ASection);
    AIni.WriteBool(ASection, QStringLiteral("Enabled"), AList.Selected);
    // The path is stored as entered, with its placeholders. SPath, the expanded form, is worked
    // out again by each load and would tie the task to the values of today.
    AIni.WriteString(ASection, QStringLiteral("Source"), AList.VPath);
    AIni.WriteString(ASection, QStringLiteral("Volume"), AList.VName);
    AIni.WriteInteger(ASection, QStringLiteral("FileMode"), int(AList.SubDirMode));
    WriteFilter(AIni, ASection, QString(), AList.FFilter);
    WriteFilter(AIni, ASection, QStringLiteral("Ext"), AList.EFilter);
    const TTimePeriod &tp = AList.TmPeriod;
    AIni.WriteInteger(ASection, QStringLiteral("TimeMode"), int(tp.Mode));
    AIni.WriteInteger(ASection, QStringLiteral("UseCreationTime"), int(tp.TmRef));
    AIni.WriteInteger(ASection, QStringLiteral("Days"), tp.Days);
    AIni.WriteString(ASection, QStringLiteral("DayTime"), StoredTimeText(tp.DayTime));
    AIni.WriteString(ASection, QStringLiteral("DateFrom"), StoredDateText(tp.Dat1));
    AIni.WriteString(ASection, QStringLiteral("DateTo"), StoredDateText(tp.Dat2));
    AIni.WriteInteger(ASection, QStringLiteral("SizeMode"), int(AList.SizeLimits.Mode));
    AIni.WriteString(ASection, QStringLiteral("MinSize"), QString::number(qlonglong(AList.SizeLimits.MinSize)));
    AIni.WriteString(ASection, QStringLiteral("MaxSize"), QString::number(qlonglong(AList.SizeLimits.MaxSize)));
    AIni.WriteInteger(ASection, QStringLiteral("Attributes"), PackAttributes(AList.Attributes));
    AIni.WriteInteger(ASection, QStringLiteral("FileCount"), AList.ICount);
    // Splits the 64-bit count into two signed 32-bit keys, the form ReadDirKeys joins again:
    // 6442450944 is written as 1 and -2147483648, and an unknown count of -1 as -1 and -1.
    AIni.WriteInteger(ASection, QStringLiteral("ByteCountH"), int32_t(uint64_t(AList.IBytes) >> 32));
    AIni.WriteInteger(ASection, QStringLiteral("ByteCountL"), int32_t(uint32_t(uint64_t(AList.IBytes))));
    // Written as text because the upper half of the unsigned range would turn negative as an
    // integer key.
    AIni.WriteString(ASection, QStringLiteral("SyncCount"), QString::number(AList.SyncCount));
    AIni.WriteInteger(ASection, QStringLiteral("BackupMode"), int(AList.InclMode));
    // Only the list that belongs to the mode is stored. BackupMode is written above in either
    // case, so a section saved with an empty list is not mistaken for a hand-written one that
    // names no types.
    if (AList.InclMode == TIncludeMode::buInclude) {
        AIni.WriteStoredText(ASection, QStringLiteral("Include"), AList.Include.CommaText());
        AIni.DeleteKey(ASection, QStringLiteral("Exclude"));
    } else {
        AIni.WriteStoredText(ASection, QStringLiteral("Exclude"), AList.Exclude.CommaText());
        AIni.DeleteKey(ASection, QStringLiteral("Include"));
    }
    AIni.WriteStoredText(ASection, QStringLiteral("DirFilter"), ItemsToCommaText(AList.DirMask));
    AIni.WriteBool(ASection, QStringLiteral("IncludeDirs"), AList.IncludeDirs);
    // Counts the subfolders really written, apart from the list index i. If the second of three
    // marks comes from a filter, the other two become numbers 0 and 1 and SubCount is 2, without a
    // gap.
    int n = 0;
    for (int i = 0; i < AList.SubDirList.Count(); ++i) {
        // Marks set by a directory filter are made again on load.
        if (AList.IsFilterMarked(i))
            continue;
        const QString &dir = AList.SubDirList.Strings(i);
        if (!XlDirectoryExists(dir, true))
            continue;
        // Stored relative to SPath, the base ReadDirKeys joins it with. The marks stay valid when
        // the source resolves to another place on the next load, and ReadDirKeys ignores absolute
        // paths.
        WriteQuotedIfBlank(AIni, ASection, NumberedKey(QStringLiteral("SubDir"), n), RelativePathTo(AList.SPath, dir));
        ++n;
    }
    AIni.WriteInteger(ASection, QStringLiteral("SubCount"), n);
}

// Writes just the counters of a section, in the same form as WriteDirSection. WriteTaskStatistics
// uses it so that the other keys of a section, possibly written by hand, are not touched.
void WriteStatistics(TUnicodeIniFile &AIni, const QString &ASection, const TExtensionList &AList)
{
    AIni.WriteInteger(ASection, QStringLiteral("FileCount"), AList.ICount);
    AIni.WriteInteger(ASection, QStringLiteral("ByteCountH"), int32_t(uint64_t(AList.IBytes) >> 32));
    AIni.WriteInteger(ASection, QStringLiteral("ByteCountL"), int32_t(uint32_t(uint64_t(AList.IBytes))));
    AIni.WriteString(ASection, QStringLiteral("SyncCount"), QString::number(AList.SyncCount));
}

// Clears UpdateBusy however loading ends.
class TBusyGuard {
public:
    // The guard holds a reference, so the flag must outlive it. At the end the flag becomes false
    // and not what it was before; a second guard on the same flag inside the first would clear it
    // too early.
    explicit TBusyGuard(bool &AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TBusyGuard() { FFlag = false; }
    // A copy would clear the flag when it goes out of scope, while loading is still under way.
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;

private:
    bool &FFlag;
};

} // namespace

// ---- Secrets ----

namespace {

// Returns the stored text only if both the key and the plain value match, and an empty string when
// there is none. The key matters because two secrets of a task may have the same plain value and
// still keep separate texts.
QString FindStoredCipher(const std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey,
                         const QByteArray &APlain)
{
    for (const TTaskHost::TStoredSecret &s : AStore)
        if (s.Key == AKey && s.Plain == APlain)
            return s.Cipher;
    return QString();
}

// Keeps one record per key: a new value replaces the old one, so the store does not grow with each
// change of a password and a former secret does not stay in it.
void RememberCipher(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QByteArray &APlain,
                    const QString &ACipher)
{
    for (TTaskHost::TStoredSecret &s : AStore)
        if (s.Key == AKey) {
            s.Plain = APlain;
            s.Cipher = ACipher;
            return;
        }
    AStore.push_back({AKey, APlain, ACipher});
}

// APlain as stored under AKey: the text it was last loaded from or stored
// as, so an unchanged secret keeps its text; else a new one by AEncipher.
QString StoreSecret(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QByteArray &APlain,
                    QString (*AEncipher)(const QByteArray &))
{
    // An empty result means that the secret is new or has changed. It is then enciphered once and
    // remembered, and saving again without a change writes the same text.
    QString cipher = FindStoredCipher(AStore, AKey, APlain);
    if (cipher.isEmpty()) {
        cipher = AEncipher(APlain);
        RememberCipher(AStore, AKey, APlain, cipher);
    }
    return cipher;
}

// The secret ACipher holds (ADecipher); one that reads is remembered with
// its text under AKey.
QByteArray LoadSecret(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QString &ACipher,
                      QByteArray (*ADecipher)(const QString &))
{
    // An empty result stands for a text that could not be read. It is not remembered, so a later
    // save cannot match it with an empty secret.
    const QByteArray plain = ADecipher(ACipher);
    if (!plain.isEmpty())
        RememberCipher(AStore, AKey, plain, ACipher);
    return plain;
}

// A password as stored: empty for an empty password.
QString StorePassword(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QByteArray &APlain)
{
    // An empty password never reaches the cipher. The empty value in the file is what LoadPassword
    // reads back as no password.
    if (APlain.isEmpty())
        return QString();
    return StoreSecret(AStore, AKey, APlain, StoredPasswordText);
}

QByteArray LoadPassword(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QString &ACipher)
{
    if (ACipher.isEmpty())
        return QByteArray();
    return LoadSecret(AStore, AKey, ACipher, PasswordFromStoredText);
}

QString StoreCommand(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QString &ACommand,
                     bool AEnciphered)
{
    // With AEnciphered off the command is readable in the file, its quotes turned into "#". With
    // it on, the bytes of the command go through the same store as the passwords, and the quotes
    // need no replacement.
    if (!AEnciphered)
        return QuotesToHash(ACommand);
    const QByteArray plain = PasswordToAnsi(ACommand);
    // An empty command is stored as an empty value and not as the enciphered form of nothing;
    // LoadCommand treats an empty value the same way.
    if (plain.isEmpty())
        return QString();
    return StoreSecret(AStore, AKey, plain, StoredCommandText);
}

// AValue as read with ReadStoredText: a command line written by hand with
// its program in double quotes keeps them, as the "#" form the program
// writes does.
QString LoadCommand(std::vector<TTaskHost::TStoredSecret> &AStore, const QString &AKey, const QString &AValue,
                    bool AEnciphered)
{
    // AEnciphered must be the setting the value was written with, so LoadTask reads
    // EncryptCommands before it reads the commands.
    if (!AEnciphered)
        return HashToQuotes(AValue);
    if (AValue.isEmpty())
        return QString();
    return AnsiToPassword(LoadSecret(AStore, AKey, AValue, CommandFromStoredText));
}

} // namespace

// ---- Edit status and new tasks ----

void TTaskHost::SetEditStatus(TEditStatus AStatus)
{
    EditStatus = AStatus;
}

// Puts the options and their controls into the state of a new task, partly from the program
// settings and partly from fixed values. LoadTask runs it before reading a whole task, because
// some keys are applied only if they are there: CompressAsZip, for example, leaves the value set
// here when it is missing. The source entries are not cleared here.
void TTaskHost::ResetTaskOptions()
{
    const TVlSettings &vs = VlSettings;

    TaskNote.clear();
    TaskPwd.clear();

    // Destination and account.
    BuFtp = false;
    rbWin.SetChecked(true);
    ResetFtpParams(FtpPar);
    ForgetFtpSessionPasswords();
    edtFtp.SetText(QString());
    // An account given on the command line takes precedence. LoadTask reads the [User] section
    // only when this name is empty, and WriteTaskFile does not store such an account.
    UserAccount = CmdAltUser.Username;
    UserPwd = CmdAltUser.Password;
    DriveId = ProgramDriveId();
    ShowDriveIdentifier();

    // Method and mode.
    DestMode = 0;
    ShowDestMode();
    // A name already set is kept, so the user's zip name carries over to the next new task; the
    // default fills in only when there is none.
    if (UserZipName.isEmpty())
        UserZipName = DefaultZipName();
    ZipNameEdit.SetText(UserZipName);
    MaxZipSize = 0;
    cbZipSize.SetItemIndex(0);
    ClearDest = false;
    UseArchivCB.SetChecked(false);
    ResArchivCB.SetChecked(false);

    // File processing.
    cbCompress.SetChecked(vs.CopySettings.CompMode != 0);
    cbZipCompress.SetChecked(vs.CopySettings.CompMode == 1);
    AktNoComp = NoCompressList(vs.CopySettings.NoCompress);
    NoCompList.SetItems(AktNoComp);
    cbEncrypt.SetChecked(false);
    LastCrypt = 0;
    rbEncAuto.SetChecked(true);
    EncChg = false;
    cbFixPwd.SetChecked(false);
    CryptPwd.clear();
    UseVss = false;
    VssWanted = false;
    cbUseVss.SetChecked(false);

    // Copy options.
    cbVerify.SetChecked(false);
    cbSourceDelete.SetChecked(false);
    DelSourceDelDir = 0;
    cbCopySummary.SetChecked(false);
    cbAltStreams.SetChecked(false);
    cbCopyPerms.SetChecked(false);
    cbCreationTime.SetChecked(true);
    cbNoAttributes.SetChecked(false);
    cbDelDir.SetChecked(false);
    FnMode = TTextChange::tcNone;
    ReplMode = TCharRepl::cpNot;
    ReplChar = QLatin1Char('~');
    TaskBufferSize = vs.CopySettings.BufferSize;
    CopyTimeout = 60;
    TimeOutMax = 5;
    MaxRate = 0;
    FullSpeed = true;
    TaskPriority = TThreadPriority::tpNormal;
    NoWriteCache = false;
    DeltaTime = 2;
    DstIgnore = 2;
    CompareMode = 0;
    IgnoreJunctions = true;
    UseJunctions = false;
    FollowJunctions = false;
    ScanDirs = false;
    WriteTsFile = false;
    SkipDir = false;
    DisplayOff = false;
    NoVolCheck = false;

    // Synchronisation and security copies.
    SyncMode = 0;
    cbSync.SetItemIndex(0);
    SyncBefore = false;
    rbSyncAfter.SetChecked(true);
    cbSyncRecycle.SetChecked(false);
    cbSyncRecycle.SetEnabled(false);
    KeepBakCB.SetChecked(false);
    InitBakSecSettings(BakSec);
    KeepSyncCB.SetChecked(false);
    KeepSyncCB.SetEnabled(false);
    InitSyncSecSettings(SyncSec);
    // These two follow the check boxes set a few lines above, so they must come after them.
    BakNameBtn.SetEnabled(KeepBakCB.Checked());
    SyncNameBtn.SetEnabled(KeepSyncCB.Checked());

    // External programs, log, mail, statistics.
    ResetExternalProg(1, BuPreCmd);
    ResetExternalProg(1, BuPostCmd);
    cbPreC.SetChecked(false);
    cbPostC.SetChecked(false);
    CmdEnc = 0;
    // Only the bits 0x47 of the program's log mode pass to the task; bit 0x200 decides on a log of
    // its own. A LogMode of 0x247 gives the task mode 0x47 and the name "%taskname%.log", while
    // 0x47 gives the same mode and an empty name, which LoadTask takes as the program's log.
    TaskProtMode = vs.LogSettings.LogMode & 0x47;
    TaskLogName = (vs.LogSettings.LogMode & 0x200) ? QStringLiteral("%taskname%.log") : QString();
    ShowErrors = false;
    ErrorSummary = false;
    MailMode = TMailMode::mmNone;
    cbMail.SetChecked(false);
    ResetMailData(MailData);
    BackupCount = 1;
    LastBuTime.SetCaption(QString());
    lblLastSave.SetVisible(false);
    // 0 stands for a task that never ran, for which every file counts as newer.
    LastBackupTime = 0;
    MaskExprs.clear();
    DirFilterList.Clear();
    FilterBtn.SetEnabled(false);
    lblSum.SetCaption(QString());
    IncludeSumme.SetCaption(QString());
    ExcludeSumme.SetCaption(QString());

    SelectedDirBox.SetSorted(false);
    SortDirs = false;
    // The remembered texts belong to the previous task. LoadTask fills the store while reading, so
    // this has to happen before the first secret is loaded.
    StoredSecrets.clear();
    // Called once the encryption fields above have their new values, so that the controls are
    // brought in line with these and not with those of the former task.
    UpdateCryptControls();
    SetEditStatus(TEditStatus::esNew);
}

// ---- Loading ----

bool BackupTaskHasRunKeys(const QString &AFileName)
{
    // Shows a message and returns false only for a file that reads well but lacks keys a run
    // needs. A file that cannot be read at all returns true: LoadTask reads it the same way and
    // reports that error itself, so the user does not see it twice. True therefore does not mean
    // that the task will load.
    QString text, error;
    if (!ReadTaskFileText(AFileName, kGlobal, text, error))
        return true;
    TMemIniFile ini;
    ini.SetText(text);
    const QStringList missing = MissingBackupKeys(ini);
    if (missing.isEmpty())
        return true;
    ShowErrorBox(ETaskFileInvalid(AFileName, MissingTaskKeysText(missing)).Message(), 0);
    return false;
}

// With ARun the file replaces the whole task, options and entries alike. Without it only the
// source entries of the file are added to those in the list, and the options stay as they are. An
// empty or missing file name returns false without a message; the caller has to deal with that.
bool TTaskHost::LoadTask(const QString &AFileName, bool ARun, TInteraction AInterAct)
{
    if (AFileName.isEmpty() || !XlFileExists(AFileName, true))
        return false;

    // The whole file is checked before anything changes: a damaged file
    // leaves the editor as it was.
    QString text, error;
    if (!ReadTaskFileText(AFileName, kGlobal, text, error)) {
        ShowErrorBox(error, 0);
        return false;
    }
    // Parses the text that was just checked instead of opening the file again, so what is loaded
    // is exactly what passed the check.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    ini.SetText(text);

    TBusyGuard busy(UpdateBusy);
    if (ARun) {
        // From here on the editor changes: a caller that must tell a
        // refused file from a load stopped midway sees this name set.
        // Appending another file's entries leaves the task this one.
        LoadedTaskName = AFileName;
        // The whole task replaces the entries too (ResetTaskOptions also
        // forgets the session's FTP passwords).
        ClearDirList();
        // The remembered positions pointed into the list that was just cleared.
        IncludeItem = -1;
        ExcludeItem = -1;
        ResetTaskOptions();
    }

    const TVlSettings &vs = VlSettings;
    bool lastBackupUnread = false;
    if (ARun) {
        // ---- [Global], [Ftp], [Proxy], [Mail], [User], [DirFilter] ----
        BuFtp = ini.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false);
        BuZiel.SetText(ini.ReadString(kGlobal, QStringLiteral("Destination"), QString()));
        UpdateComboHistory(BuZiel);
        // Derived from the destination text set above, so the order of these lines matters. An
        // empty destination has no file system to ask for.
        TargetType = BuZiel.Text().isEmpty() ? TFileSystem::fsNotAvail : GetFileSystemType(BuZiel.Text());
        TaskNote = HashToQuotes(ini.ReadString(kGlobal, QStringLiteral("Note"), QString()));
        TaskPwd = LoadPassword(StoredSecrets, QStringLiteral("TaskPwd"), ini.ReadStoredText(kGlobal, QStringLiteral("TaskPwd"), QString()));
        DriveId = ini.ReadString(kGlobal, QStringLiteral("DriveId"), ProgramDriveId());
        // An identifier that is no single folder name would put the drive
        // folders outside the destination.
        if (!IsValidDriveId(DriveId))
            DriveId = ProgramDriveId();
        ShowDriveIdentifier();
        LoadFtpParamsFromIni(ini, kFtp, FtpPar);
        edtFtp.SetText(FtpDestinationUrl(FtpPar));

        // The speed can stand in [Ftp] or in [Global]. A positive [Ftp] value fills in when the
        // [Global] one is missing or 0: 500 and 0 give 500, but 500 and 200 give 200. Saving
        // writes the [Global] key from MaxRate.
        const int ftpSpeed = ini.ReadInteger(kFtp, QStringLiteral("Speed"), 0);
        MaxRate = ini.ReadInteger(kGlobal, QStringLiteral("Speed"), ftpSpeed);
        if (MaxRate == 0 && ftpSpeed > 0)
            MaxRate = ftpSpeed;
        FullSpeed = ini.ReadBool(kGlobal, QStringLiteral("MaxLoad"), true);
        int prio = ini.ReadInteger(kGlobal, QStringLiteral("Priority"), int(TThreadPriority::tpNormal));
        if (prio < int(TThreadPriority::tpIdle) || prio > int(TThreadPriority::tpTimeCritical))
            prio = int(TThreadPriority::tpNormal);
        TaskPriority = TThreadPriority(prio);
        int mailMode = ini.ReadInteger(kGlobal, QStringLiteral("SendMail"), 0);
        LoadMailDataFromIni(ini, kMail, MailData);
        // Without a server or a recipient no mail can be sent, so the mode is turned off on load.
        // MailData must be read before this test; its values stay for the mail settings.
        if (mailMode < int(TMailMode::mmNone) || mailMode > int(TMailMode::mmError) || MailData.SMTP.isEmpty()
            || MailData.Recipients.isEmpty())
            mailMode = int(TMailMode::mmNone);
        MailMode = TMailMode(mailMode);
        cbMail.SetChecked(MailMode != TMailMode::mmNone);

        cbSourceDelete.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("DeleteFile"), false));
        DelSourceDelDir = ini.ReadInteger(kGlobal, QStringLiteral("DeleteDirs"), 0);
        cbVerify.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("Verify"), false));
        UseVss = ini.ReadBool(kGlobal, QStringLiteral("UseVss"), false);
        // Keeps what the file asks for apart from UseVss.
        VssWanted = UseVss;
        cbCompress.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("Compress"), vs.CopySettings.CompMode != 0));
        // cbCompress must be set by now: the zip form without compression is not allowed. When the
        // key is missing, the value from ResetTaskOptions stays.
        if (ini.ValueExists(kGlobal, QStringLiteral("CompressAsZip")))
            cbZipCompress.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CompressAsZip"), false) && cbCompress.Checked());
        const QString noComp = ini.ReadStoredText(kGlobal, QStringLiteral("NoCompTypes"), QString());
        // A lone "#" says that the list is empty on purpose; WriteTaskFile stores an empty list
        // this way. A missing or empty value means that nothing was chosen, and the list of the
        // program settings is taken.
        if (noComp == QStringLiteral("#"))
            AktNoComp.clear();
        else
            AktNoComp = NoCompressList(noComp.isEmpty() ? vs.CopySettings.NoCompress : noComp);
        NoCompList.SetItems(AktNoComp);

        DestMode = ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0);
        if (DestMode < 0 || DestMode > 7)
            DestMode = 0;
        int crypt = ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0);
        if (crypt < 0 || crypt > 3)
            crypt = 0;
        // 0 is off, 1 automatic, 2 selects 128 and 3 selects 256. LastCrypt keeps the loaded
        // value, against which saving tests whether encryption was switched on or off since.
        LastCrypt = crypt;
        cbEncrypt.SetChecked(crypt > 0);
        (crypt == 2 ? rbEnc128 : crypt == 3 ? rbEnc256 : rbEncAuto).SetChecked(true);
        // Two spellings of this key are read, and "EncrypFilenames" wins where it exists.
        // WriteTaskFile uses "EncryptFilenames".
        const QString encNamesKey = ini.ValueExists(kGlobal, QStringLiteral("EncrypFilenames")) ? QStringLiteral("EncrypFilenames")
                                                                                                : QStringLiteral("EncryptFilenames");
        // From here on the encryption options depend on cbEncrypt, which was set above: without
        // encryption there are no hidden names, no fixed password and no password in memory.
        cbEncNames.SetChecked(ini.ReadBool(kGlobal, encNamesKey, false) && cbEncrypt.Checked() && IsZipMethod());
        EncChg = ini.ReadBool(kGlobal, QStringLiteral("ChangedEnc"), false);
        bool fixPwd = ini.ReadBool(kGlobal, QStringLiteral("FixPassword"), false) && cbEncrypt.Checked();
        QByteArray pwd = LoadPassword(StoredSecrets, QStringLiteral("Password"), ini.ReadStoredText(kGlobal, QStringLiteral("Password"), QString()));
        if (!cbEncrypt.Checked())
            pwd.clear();
        // A fixed password that is missing or does not decode leaves encryption on and drops only
        // the fixed flag. The task thus neither turns into an unencrypted one nor counts an empty
        // password as its fixed one.
        if (fixPwd && pwd.isEmpty()) {
            cbEncrypt.SetChecked(true);
            fixPwd = false;
        }
        CryptPwd = pwd;
        cbFixPwd.SetChecked(fixPwd);
        UpdateCryptControls();

        int fnMode = ini.ReadInteger(kGlobal, QStringLiteral("ChangeNames"), 0);
        FnMode = fnMode >= 0 && fnMode <= int(TTextChange::tcUpper) ? TTextChange(fnMode) : TTextChange::tcNone;
        // The default depends on BuFtp, which was read at the start of this block.
        TaskBufferSize = ini.ReadInteger(kGlobal, QStringLiteral("BufferSize"),
                                         BuFtp ? vs.CopySettings.FTPBufferSize : vs.CopySettings.BufferSize);
        CopyTimeout = ini.ReadInteger(kGlobal, QStringLiteral("Timeout"), 60);
        TimeOutMax = ini.ReadInteger(kGlobal, QStringLiteral("TimeoutMax"), 5);
        TaskProtMode = ini.ReadInteger(kGlobal, QStringLiteral("LogFile"), vs.LogSettings.LogMode & 0x47);
        // Bit 0x400 of LogFile carries this option. WriteTaskFile sets or clears the bit again
        // from ShowErrors: mode 0x7 with the option on is stored as 0x407.
        ShowErrors = (TaskProtMode & 0x400) != 0;
        TaskLogName = ini.ReadString(kGlobal, QStringLiteral("LogName"), QString());
        DeltaTime = ini.ReadInteger(kGlobal, QStringLiteral("Timespan"), 2);
        DstIgnore = ini.ReadInteger(kGlobal, QStringLiteral("IgnoreDst"), 2);
        // CompareMode has precedence. Without it the two flags CompareExact and CompareSize are
        // combined: exact alone gives 1, exact with size gives 2, and CompareSize without
        // CompareExact has no effect and gives 0.
        if (ini.ValueExists(kGlobal, QStringLiteral("CompareMode"))) {
            CompareMode = ini.ReadInteger(kGlobal, QStringLiteral("CompareMode"), 0);
        } else if (ini.ReadBool(kGlobal, QStringLiteral("CompareExact"), false)) {
            CompareMode = ini.ReadBool(kGlobal, QStringLiteral("CompareSize"), false) ? 2 : 1;
        } else {
            CompareMode = 0;
        }
        if (CompareMode < 0 || CompareMode > 3)
            CompareMode = 0;
        IgnoreJunctions = ini.ReadBool(kGlobal, QStringLiteral("IgnoreJunctions"), true);
        // Ignoring junctions rules out both other ways of treating them, so a file that asks for
        // contradicting options ends up with IgnoreJunctions alone.
        UseJunctions = !IgnoreJunctions && ini.ReadBool(kGlobal, QStringLiteral("AllowJunctions"), false);
        FollowJunctions = !IgnoreJunctions && ini.ReadBool(kGlobal, QStringLiteral("FollowJunctions"), false);
        ScanDirs = ini.ReadBool(kGlobal, QStringLiteral("ScanDirectories"), false);
        NoWriteCache = ini.ReadBool(kGlobal, QStringLiteral("NoWriteCache"), false);
        WriteTsFile = ini.ReadBool(kGlobal, QStringLiteral("TimestampFile"), false);
        SkipDir = ini.ReadBool(kGlobal, QStringLiteral("SkipUnavailDir"), false);
        DisplayOff = ini.ReadBool(kGlobal, QStringLiteral("AllowDisplayOff"), false);
        NoVolCheck = ini.ReadBool(kGlobal, QStringLiteral("NoVolumeCheck"), false);
        ReplMode = ini.ReadInteger(kGlobal, QStringLiteral("ReplMode"), 0) == int(TCharRepl::cpSimple) ? TCharRepl::cpSimple
                                                                                                      : TCharRepl::cpNot;
        // A character no file name can hold would put path separators or
        // NULs into destination names, a "." could make a name "..": such
        // a task replaces nothing.
        const int replChar = ini.ReadInteger(kGlobal, QStringLiteral("ReplChar"), 126);
        // Numbers outside 1 to 0xFFFF do not fit one QChar and become the null character instead
        // of being cut to some other one. The default 126 is "~". A 95 is kept as "_", while a 47,
        // the "/", turns the replacement off.
        const QChar repl = replChar > 0 && replChar <= 0xFFFF ? QChar(char16_t(replChar)) : QChar();
        if (!IsUsableReplChar(repl)) {
            ReplMode = TCharRepl::cpNot;
            ReplChar = QLatin1Char('~');
        } else {
            ReplChar = repl;
        }

        if (CmdAltUser.Username.isEmpty()) {
            const QString user = ini.ReadString(kUser, QStringLiteral("Username"), QString());
            if (!user.isEmpty()) {
                UserAccount = user;
                UserPwd = AnsiToPassword(LoadPassword(StoredSecrets, QStringLiteral("UserPwd"),
                                                      ini.ReadStoredText(kUser, QStringLiteral("Password"), QString())));
            }
        }

        // ZipDefault is read first because it is the default for ZipName and also stands in below
        // when the name is empty.
        UserZipName = ini.ReadString(kGlobal, QStringLiteral("ZipDefault"), DefaultZipName());
        QString zipName = ini.ReadString(kGlobal, QStringLiteral("ZipName"), UserZipName);
        // In this mode the file holds only the part from the dash on. A stored "-full.zip" is
        // shown with "<root directory>" in front, and WriteTaskFile cuts the shown text at its
        // first dash again.
        if (IsZipPerRoot())
            zipName = Tr("<root directory>") + zipName;
        ZipNameEdit.SetText(zipName.isEmpty() ? UserZipName : zipName);
        MaxZipSize = ini.ReadInt64(kGlobal, QStringLiteral("ZipSize"), 0);
        // Sizes up to and including the constant count as no limit and are replaced by 0, the
        // value of a new task.
        if (MaxZipSize <= kMaxRefusedZipSize)
            MaxZipSize = 0;

        SyncMode = ini.ReadInteger(kGlobal, QStringLiteral("SyncMode"), 0);
        if (SyncMode < 0 || SyncMode > 3)
            SyncMode = 0;
        cbSync.SetItemIndex(SyncMode);
        SyncBefore = ini.ReadBool(kGlobal, QStringLiteral("SyncBefore"), false);
        (SyncBefore ? rbSyncBefore : rbSyncAfter).SetChecked(true);
        cbSyncRecycle.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("UseRecycler"), false));
        KeepBakCB.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("BakFiles"), false));
        int secMode = ini.ReadInteger(kGlobal, QStringLiteral("BakSecMode"), 0);
        BakSec.DirMode = secMode >= 0 && secMode <= int(TSecDirMode::sdRootDrive) ? TSecDirMode(secMode) : TSecDirMode::sdNone;
        BakSec.DirPrefix = ini.ReadString(kGlobal, QStringLiteral("BakPrefix"), vs.SecCopySettings.BakPrefix);
        BakSec.FileSuffix = ini.ReadString(kGlobal, QStringLiteral("BakSuffix"), vs.SecCopySettings.BakSuffix);
        // BakSuffix holds several values in one text: the suffix itself, the two history numbers
        // and the age flag. ComposeBakSuffix puts them together again on saving, so the two
        // functions must keep to the same form.
        ParseBakSuffix(BakSec.FileSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks);
        BakSec.GetBDateSeparator();
        KeepSyncCB.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("SyncFiles"), false));
        secMode = ini.ReadInteger(kGlobal, QStringLiteral("SyncSecMode"), 0);
        SyncSec.DirMode = secMode >= 0 && secMode <= int(TSecDirMode::sdRootDrive) ? TSecDirMode(secMode) : TSecDirMode::sdNone;
        SyncSec.DirPrefix = ini.ReadString(kGlobal, QStringLiteral("SyncPrefix"), vs.SecCopySettings.SyncPrefix);
        SyncSec.DirSuffix = ini.ReadString(kGlobal, QStringLiteral("DirSuffix"), vs.SecCopySettings.SyncPrefix);
        SyncSec.FileSuffix = ini.ReadString(kGlobal, QStringLiteral("SyncSuffix"), vs.SecCopySettings.SyncSuffix);
        // Without a folder mode the suffix is what sets a kept copy apart from the file itself, so
        // an empty one is replaced by that of the settings. With a folder mode an empty suffix is
        // allowed.
        if (SyncSec.FileSuffix.isEmpty() && SyncSec.DirMode == TSecDirMode::sdNone)
            SyncSec.FileSuffix = vs.SecCopySettings.SyncSuffix;
        SyncSec.GetBDateSeparator();

        cbCopySummary.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CopySummary"), false));
        cbAltStreams.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CopyAltStreams"), false));
        cbCopyPerms.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CopyPermissions"), false));
        cbCreationTime.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CreationTime"), true));
        cbNoAttributes.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("CopyNoAttributes"), false));
        cbDelDir.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("EmptyDirs"), false));

        CmdEnc = ini.ReadInteger(kGlobal, QStringLiteral("EncryptCommands"), 0);
        const bool enc = CmdEnc == 1;
        BuPreCmd.Command = LoadCommand(StoredSecrets, QStringLiteral("PreCommand"),
                                       ini.ReadStoredText(kGlobal, QStringLiteral("PreCommand"), QString()), enc);
        BuPreCmd.Wait = ini.ReadInteger(kGlobal, QStringLiteral("PreWait"), 0);
        BuPreCmd.ErrorLevel = ini.ReadInteger(kGlobal, QStringLiteral("PreErrorLevel"), 1);
        BuPostCmd.Command = LoadCommand(StoredSecrets, QStringLiteral("PostCommand"),
                                        ini.ReadStoredText(kGlobal, QStringLiteral("PostCommand"), QString()), enc);
        BuPostCmd.Wait = ini.ReadInteger(kGlobal, QStringLiteral("PostWait"), 0);
        BuPostCmd.ErrorLevel = ini.ReadInteger(kGlobal, QStringLiteral("PostConditions"), 1);
        // The bit kWaitRun in Wait says whether the command is to run. The command text is loaded
        // either way, so one that is switched off is not lost on the next save.
        cbPreC.SetChecked((BuPreCmd.Wait & kWaitRun) != 0);
        cbPreC.SetHint(cbPreC.Checked() ? BuPreCmd.Command : QString());
        cbPostC.SetChecked((BuPostCmd.Wait & kWaitRun) != 0);
        cbPostC.SetHint(cbPostC.Checked() ? BuPostCmd.Command : QString());

        ClearDest = ini.ReadBool(kGlobal, QStringLiteral("ClearDest"), false) && IsFileMethod();
        ResArchivCB.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("ArchBit"), false));
        UseArchivCB.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("UseArch"), false));
        cbArchFile.SetChecked(ini.ReadBool(kGlobal, QStringLiteral("OnlyArch"), false));
        // OnlyArch makes sense only along with ClearDest or UseArch and is dropped without them.
        // ArchBit is dropped in that case for file methods alone; other methods keep it.
        if (!ClearDest && !UseArchivCB.Checked()) {
            if (IsFileMethod())
                ResArchivCB.SetChecked(false);
            cbArchFile.SetChecked(false);
        }
        BackupCount = ini.ReadInteger(kGlobal, QStringLiteral("BackupCount"), 1);
        const QString lastBackup = ini.ReadString(kGlobal, QStringLiteral("LastBackup"), QString());
        // The caption takes the text as it stands in the file, even one that does not read as a
        // date. WriteTaskFile stores the caption, so saving does not change the value.
        LastBuTime.SetCaption(lastBackup);
        // Empty: the task never ran, every file is newer.
        if (!TryStoredTextToDateTime(lastBackup, LastBackupTime)) {
            LastBackupTime = 0;
            // Blank text is a task that never ran, other text is a damaged date. ReadDirKeys
            // refuses an entry that selects by the last backup only in the second case.
            lastBackupUnread = !lastBackup.trimmed().isEmpty();
        }
        lblLastSave.SetVisible(true);

        // The log the viewer shows for this task.
        if (TaskLogName.isEmpty()) {
            LastLogFile = ProgramLogName;
        } else {
            // Works out the log name with the destination label and the placeholders filled in.
            // BackupCount, TaskLogName and the destination must be loaded by now. The volume comes
            // straight from the first section, because the entries are read further down.
            QString dest = BuZiel.Text();
            QString label;
            ResolveVolumeLabelPath(dest, label, false);
            dest = ExpandDestPlaceHolders(dest, ini.ReadString(DirSectionName(0), QStringLiteral("Volume"), QString()), BackupCount);
            LastLogFile = ExpandLogName(TaskLogName, AFileName, dest, true);
        }

        MaskExprs.clear();
        const int maskCount = ini.ReadInteger(kDirFilter, QStringLiteral("Count"), 0);
        for (const int i : PresentNumbers(ini.ReadSection(kDirFilter), QStringLiteral("Mask"), maskCount)) {
            QString mask = ini.ReadString(kDirFilter, NumberedKey(QStringLiteral("Mask"), i), QString());
            // Text in front of a "|" is not part of the mask: "x|tmp*" gives "tmp*". Saving writes
            // the masks without it.
            const qsizetype bar = mask.indexOf(QLatin1Char('|'));
            if (bar >= 0)
                mask = mask.mid(bar + 1);
            MaskExprs.append(mask);
        }
        DirFilterList.SetItems(TStringList(MaskExprs));
    }

    // ---- Source entries ----
    int dirCount = ini.ReadInteger(kGlobal, QStringLiteral("DirCount"), 0);
    // A task that puts several entries into one folder does not clear its destination, whatever
    // the file says. The test uses the count of the file, before a replaced source can reduce it.
    if (ARun && IsOneFolder() && dirCount > 1)
        ClearDest = false;
    // With a replacement source the task is run on another folder: one entry is enough, and its
    // counts are made afresh since the stored ones belong to the original folder.
    const bool replace = !ReplSourceDir.isEmpty();
    if (replace && dirCount > 1)
        dirCount = 1;
    // The user is asked for a missing medium only if the interaction allows it and the task does
    // not skip missing folders. SkipDir was read above when a whole task is loaded; when entries
    // are added it is that of the current task.
    const bool prompt = IsPromptInteraction(AInterAct) && !SkipDir;
    bool rescan = replace;
    bool stopped = false;
    for (const int n : PresentNumbers(ini.ReadSections(), QStringLiteral("Dir"), dirCount)) {
        if (stopped)
            break;
        const QString section = DirSectionName(n);
        const QString source = ini.ReadString(section, QStringLiteral("Source"), QString());
        // A section without a source names nothing to back up and is passed over, so the entries
        // in the list may be fewer than DirCount.
        if (source.isEmpty())
            continue;
        int fileMode = ini.ReadInteger(section, QStringLiteral("FileMode"), 0);
        if (fileMode < 0 || fileMode > int(TSubDirMode::sdmPortable))
            fileMode = 0;
        TExtensionList list(NewPeriod, TSubDirMode(fileMode));
        list.VPath = source;
        list.VName = ini.ReadString(section, QStringLiteral("Volume"), QString());
        if (replace) {
            list.VPath = ReplSourceDir;
            list.VName.clear();
        }
        list.SPath = ExpandFolderPlaceHolders(list.VPath);
        // The volume name serves to find a medium again that turns up elsewhere. For a fixed drive
        // it is dropped, before ResolveSourceVolume could look for it.
        if (!IsRemovableDrive(list.SPath))
            list.VName.clear();
        // An entry with a replaced source gets no section name. WriteTaskStatistics skips it then,
        // and the counts of a different folder do not end up in the task file.
        list.SectionName = replace ? QString() : section;

        QString relPath, drive, path;
        const int code = ResolveSourceVolume(list.SPath, list.VName, relPath, drive, path, prompt);
        if (code == ERROR_CANCELLED || code == 1246) {
            // The user gave up on the medium: the entry stays with its
            // paths only, and no later entry is read.
            list.IsAvailable = false;
            // The entry is still added below, with its default filters since ReadDirKeys was not
            // called. The loop ends at its next turn, and LoadTask returns false.
            stopped = true;
        } else {
            uint32_t access = 0;
            // Available means that the volume was found and the folder itself can be accessed. An
            // entry that is not available keeps its settings and stays in the list.
            list.IsAvailable = code == 0 && XlCheckDirAccess(path, access);
            list.Selected = ini.ReadBool(section, QStringLiteral("Enabled"), true);
            ReadDirKeys(ini, section, list, lastBackupUnread);
            // Once set, rescan stays set: every entry after one without usable counts is marked
            // for counting too, whereas those before it keep their stored counts.
            if (list.ICount < 0 || list.IBytes < 0)
                rescan = true;
            list.DoUpdate = rescan;
        }
        QString entryText;
        // The text is built before the entry is moved into the list on the next line; after that
        // the local object must not be read.
        GetDirEntryText(list, true, entryText, false);
        SelectedDirBox.Add(entryText, std::move(list));
        FilterBtn.SetEnabled(true);
    }
    // Loading stopped midway: the entries read so far are in the list, but the directory filters
    // and the final update of the editor are left out. With ARun the caller can tell this from a
    // refused file by LoadedTaskName.
    if (stopped)
        return false;

    // ---- Directory filters of the entries ----
    bool anyFilters = false;
    // Looks for one ticked entry with a directory mask first, so that no status window flashes up
    // for tasks without such masks.
    for (int i = 0; i < SelectedDirBox.Count() && !anyFilters; ++i)
        anyFilters = SelectedDirBox.Checked(i) && !SelectedDirBox.Objects(i).DirMask.isEmpty();
    if (anyFilters) {
        OpenStatusWindow(QStringLiteral("Velkor - ") + Tr("Backup task") + QStringLiteral(": ")
                             + StripExtension(LastPathElement(AFileName)),
                         QString(), 0, false);
        StatusWindow().SetInfo(Tr("Applying directory filters"));
        for (int i = 0; i < SelectedDirBox.Count(); ++i) {
            TExtensionList &list = SelectedDirBox.Objects(i);
            if (!SelectedDirBox.Checked(i) || list.DirMask.isEmpty())
                continue;
            StatusWindow().SetStatus(list.SPath);
            // Makes the marks again that WriteDirSection leaves out of the file. Folders added
            // since the last save are thus judged by the masks as well.
            ApplyDirFilters(list, true, false);
        }
        CloseStatusWindow();
    }

    // ---- The editor ----
    for (int i = 0; i < SelectedDirBox.Count(); ++i)
        if (SelectedDirBox.Objects(i).IsAvailable) {
            // Selects the first entry that is available; if there is none, the selection stays as
            // it was.
            SelectedDirBox.SetItemIndex(i);
            break;
        }
    if (ARun) {
        // The structure button before the page, so that the page takes it.
        // Their clicks run only for buttons that change: the structure's
        // rules run once more whatever the window showed before, and so
        // does the mode, with the fields brought in line with what the
        // combo shows, which is what the run does.
        ShowDestMode();
        ApplyDestMode();
        cbZipSize.SetText(ZipSizeText());
        (BuFtp ? rbFtp : rbWin).SetChecked(true);
        UpdateOptionControls();
        // The option rules leave a server's settings page disabled where the
        // destination page enables what a server allows.
        UpdateDestinationPage();
        // UseVss keeps the value of the file even where the option cannot be used here. The check
        // box takes it only when the rules applied above leave it enabled, which is why this comes
        // last.
        if (cbUseVss.Enabled())
            cbUseVss.SetChecked(UseVss);
    }
    SetEditStatus(TEditStatus::esSaved);
    return true;
}

// ---- Saving ----

bool TTaskHost::SaveTask(const QString &AFileName, const std::vector<int> &DirOrder)
{
    // Receives the section name of every entry, indexed by its position in the list and not by its
    // place in the file.
    std::vector<QString> written;
    if (!WriteTaskFile(AFileName, DirOrder, nullptr, written))
        return false;
    // Only a file written whole becomes the task's file. From now on the
    // entries' statistics belong to the sections just written; entries
    // left out are not in this file.
    ActTaskName = AFileName;
    LoadedTaskName = AFileName;
    for (int i = 0; i < SelectedDirBox.Count(); ++i)
        SelectedDirBox.Objects(i).SectionName = written[size_t(i)];
    return true;
}

// Writes the task to AFileName without making it the current file; SaveTask does that. DirOrder
// names the entries to write and their order, and an empty one means all in list order. APassword,
// if given, replaces the fixed flag and password of the editor for this file alone.
bool TTaskHost::WriteTaskFile(const QString &AFileName, const std::vector<int> &DirOrder,
                                const TFixedPassword *APassword, std::vector<QString> &ASections)
{
    UpdateComboHistory(BuZiel);
    const bool fixPwd = APassword ? APassword->Fixed : cbFixPwd.Checked();
    const QByteArray &cryptPwd = APassword ? APassword->Password : CryptPwd;

    std::vector<int> order = DirOrder;
    if (order.empty())
        for (int i = 0; i < SelectedDirBox.Count(); ++i)
            order.push_back(i);
    // One slot per entry of the list. Entries that DirOrder leaves out keep an empty name.
    std::vector<QString> written(size_t(SelectedDirBox.Count()));

    bool saved = false;
    try {
        // The keys below are collected in memory. An exception before Save leads to the error
        // message with nothing written.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFileName, true);
        ini.WriteProgramInfo(QStringLiteral("Program"), kProgramName);
        ini.WriteProgramInfo(QStringLiteral("Version"), ProgramVersionText());

        const bool zipCompress = cbZipCompress.Checked() && cbCompress.Checked();
        // Mode 5 shows "<root directory>" in front of the name.
        QString zipName = ZipNameEdit.Text();
        if (IsZipPerRoot()) {
            // The shown name "<root directory>-full.zip" is stored as "-full.zip". Without a dash
            // nothing of the text belongs to the user, and an empty name is stored.
            const qsizetype dash = zipName.indexOf(QLatin1Char('-'));
            zipName = dash < 0 ? QString() : zipName.mid(dash);
        }

        // Without entries a short form is written: destination, compression, method, zip names,
        // last backup and a DirCount of 0. The other options are not part of such a file.
        if (SelectedDirBox.Count() == 0) {
            ini.WriteString(kGlobal, QStringLiteral("Destination"), BuZiel.Text());
            ini.WriteBool(kGlobal, QStringLiteral("Compress"), cbCompress.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CompressAsZip"), zipCompress);
            ini.WriteStoredText(kGlobal, QStringLiteral("NoCompTypes"), ItemsToCommaText(AktNoComp));
            ini.WriteInteger(kGlobal, QStringLiteral("DestMode"), DestMode);
            ini.WriteString(kGlobal, QStringLiteral("ZipDefault"), UserZipName);
            ini.WriteString(kGlobal, QStringLiteral("ZipName"), zipName);
            ini.WriteString(kGlobal, QStringLiteral("LastBackup"), LastBuTime.Caption());
            ini.WriteInteger(kGlobal, QStringLiteral("DirCount"), 0);
        } else {
            ini.WriteBool(kGlobal, QStringLiteral("FtpBackup"), BuFtp);
            ini.WriteString(kGlobal, QStringLiteral("Destination"), BuZiel.Text());
            ini.WriteString(kGlobal, QStringLiteral("Note"), QuotesToHash(TaskNote));
            ini.WriteStoredText(kGlobal, QStringLiteral("TaskPwd"), StorePassword(StoredSecrets, QStringLiteral("TaskPwd"), TaskPwd));
            ini.WriteString(kGlobal, QStringLiteral("DriveId"), DriveId);
            SaveFtpParamsToIni(ini, kFtp, FtpPar);
            ini.WriteInteger(kGlobal, QStringLiteral("Speed"), MaxRate);
            ini.WriteBool(kGlobal, QStringLiteral("MaxLoad"), FullSpeed);
            ini.WriteInteger(kGlobal, QStringLiteral("Priority"), int(TaskPriority));
            ini.WriteInteger(kGlobal, QStringLiteral("SendMail"), int(MailMode));
            SaveMailDataToIni(ini, kMail, MailData);
            ini.WriteBool(kGlobal, QStringLiteral("DeleteFile"), cbSourceDelete.Checked());
            ini.WriteInteger(kGlobal, QStringLiteral("DeleteDirs"), DelSourceDelDir);
            ini.WriteBool(kGlobal, QStringLiteral("Verify"), cbVerify.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("UseVss"), UseVss);
            ini.WriteBool(kGlobal, QStringLiteral("Compress"), cbCompress.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CompressAsZip"), zipCompress);
            // An empty value would read back as the list of the program settings, so a list
            // emptied by the user is stored as "#".
            ini.WriteStoredText(kGlobal, QStringLiteral("NoCompTypes"),
                            AktNoComp.isEmpty() ? QStringLiteral("#") : ItemsToCommaText(AktNoComp));
            const int crypt = !cbEncrypt.Checked() ? 0 : rbEnc128.Checked() ? 2 : rbEnc256.Checked() ? 3 : 1;
            ini.WriteInteger(kGlobal, QStringLiteral("Encrypt"), crypt);
            ini.WriteBool(kGlobal, QStringLiteral("EncryptFilenames"), cbEncNames.Checked() && cbEncrypt.Checked());
            // Records that encryption was switched on or off since the last run. A change from 128
            // to 256 does not count, as only zero and non-zero are compared. The flag stays set
            // over several saves until WriteTaskStatistics clears it.
            ini.WriteBool(kGlobal, QStringLiteral("ChangedEnc"), EncChg || cbEncrypt.Checked() != (LastCrypt > 0));
            ini.WriteBool(kGlobal, QStringLiteral("FixPassword"), fixPwd);
            // A password that is not fixed is not written; the empty value also clears one stored
            // earlier.
            ini.WriteStoredText(kGlobal, QStringLiteral("Password"),
                            fixPwd ? StorePassword(StoredSecrets, QStringLiteral("Password"), cryptPwd) : QString());
            ini.WriteInteger(kGlobal, QStringLiteral("ChangeNames"), int(FnMode));
            ini.WriteInteger(kGlobal, QStringLiteral("BufferSize"), TaskBufferSize);
            ini.WriteInteger(kGlobal, QStringLiteral("Timeout"), CopyTimeout);
            ini.WriteInteger(kGlobal, QStringLiteral("TimeoutMax"), TimeOutMax);
            ini.WriteInteger(kGlobal, QStringLiteral("LogFile"), ShowErrors ? (TaskProtMode | 0x400) : (TaskProtMode & ~0x400));
            ini.WriteString(kGlobal, QStringLiteral("LogName"), TaskLogName);
            ini.WriteInteger(kGlobal, QStringLiteral("Timespan"), DeltaTime);
            ini.WriteInteger(kGlobal, QStringLiteral("IgnoreDst"), DstIgnore);
            ini.WriteInteger(kGlobal, QStringLiteral("CompareMode"), CompareMode);
            ini.WriteBool(kGlobal, QStringLiteral("IgnoreJunctions"), IgnoreJunctions);
            ini.WriteBool(kGlobal, QStringLiteral("AllowJunctions"), UseJunctions);
            ini.WriteBool(kGlobal, QStringLiteral("FollowJunctions"), FollowJunctions);
            ini.WriteBool(kGlobal, QStringLiteral("ScanDirectories"), ScanDirs);
            ini.WriteBool(kGlobal, QStringLiteral("NoWriteCache"), NoWriteCache);
            ini.WriteBool(kGlobal, QStringLiteral("TimestampFile"), WriteTsFile);
            ini.WriteBool(kGlobal, QStringLiteral("SkipUnavailDir"), SkipDir);
            ini.WriteBool(kGlobal, QStringLiteral("AllowDisplayOff"), DisplayOff);
            ini.WriteBool(kGlobal, QStringLiteral("NoVolumeCheck"), NoVolCheck);
            ini.WriteInteger(kGlobal, QStringLiteral("ReplMode"), int(ReplMode));
            ini.WriteInteger(kGlobal, QStringLiteral("ReplChar"), ReplChar.unicode());
            // A command-line account is never stored.
            if (CmdAltUser.Username.isEmpty()) {
                ini.WriteString(kUser, QStringLiteral("Username"), UserAccount);
                ini.WriteStoredText(kUser, QStringLiteral("Password"),
                                StorePassword(StoredSecrets, QStringLiteral("UserPwd"), PasswordToAnsi(UserPwd)));
            }
            ini.WriteInteger(kGlobal, QStringLiteral("DestMode"), DestMode);
            ini.WriteString(kGlobal, QStringLiteral("ZipDefault"), UserZipName);
            ini.WriteString(kGlobal, QStringLiteral("ZipName"), zipName);
            ini.WriteInt64(kGlobal, QStringLiteral("ZipSize"), MaxZipSize);
            // Clearing the destination and synchronising it exclude each other. The editor is
            // changed along with the file, so that both show the same mode after the save.
            if (ClearDest) {
                SyncMode = 0;
                cbSync.SetItemIndex(0);
            }
            ini.WriteInteger(kGlobal, QStringLiteral("SyncMode"), SyncMode);
            ini.WriteBool(kGlobal, QStringLiteral("SyncBefore"), SyncBefore);
            ini.WriteBool(kGlobal, QStringLiteral("UseRecycler"), cbSyncRecycle.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("BakFiles"), KeepBakCB.Checked());
            ini.WriteInteger(kGlobal, QStringLiteral("BakSecMode"), int(BakSec.DirMode));
            ini.WriteString(kGlobal, QStringLiteral("BakPrefix"), BakSec.DirPrefix);
            ini.WriteString(kGlobal, QStringLiteral("BakSuffix"),
                            ComposeBakSuffix(BakSec.FileSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks));
            ini.WriteBool(kGlobal, QStringLiteral("SyncFiles"), KeepSyncCB.Checked());
            ini.WriteInteger(kGlobal, QStringLiteral("SyncSecMode"), int(SyncSec.DirMode));
            ini.WriteString(kGlobal, QStringLiteral("SyncPrefix"), SyncSec.DirPrefix);
            ini.WriteString(kGlobal, QStringLiteral("DirSuffix"), SyncSec.DirSuffix);
            ini.WriteString(kGlobal, QStringLiteral("SyncSuffix"), SyncSec.FileSuffix);
            ini.WriteBool(kGlobal, QStringLiteral("CopySummary"), cbCopySummary.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CopyAltStreams"), cbAltStreams.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CopyPermissions"), cbCopyPerms.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CreationTime"), cbCreationTime.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("CopyNoAttributes"), cbNoAttributes.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("EmptyDirs"), cbDelDir.Checked());
            const bool enc = CmdEnc == 1;
            ini.WriteInteger(kGlobal, QStringLiteral("EncryptCommands"), CmdEnc);
            ini.WriteString(kGlobal, QStringLiteral("PreCommand"),
                            StoreCommand(StoredSecrets, QStringLiteral("PreCommand"), BuPreCmd.Command, enc));
            ini.WriteInteger(kGlobal, QStringLiteral("PreWait"), BuPreCmd.Wait);
            ini.WriteInteger(kGlobal, QStringLiteral("PreErrorLevel"), BuPreCmd.ErrorLevel);
            ini.WriteString(kGlobal, QStringLiteral("PostCommand"),
                            StoreCommand(StoredSecrets, QStringLiteral("PostCommand"), BuPostCmd.Command, enc));
            ini.WriteInteger(kGlobal, QStringLiteral("PostWait"), BuPostCmd.Wait);
            ini.WriteInteger(kGlobal, QStringLiteral("PostConditions"), BuPostCmd.ErrorLevel);
            ini.WriteBool(kGlobal, QStringLiteral("ClearDest"), ClearDest);
            ini.WriteBool(kGlobal, QStringLiteral("ArchBit"), ResArchivCB.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("UseArch"), UseArchivCB.Checked());
            ini.WriteBool(kGlobal, QStringLiteral("OnlyArch"), cbArchFile.Checked());
            ini.WriteInteger(kGlobal, QStringLiteral("BackupCount"), BackupCount);
            ini.WriteString(kGlobal, QStringLiteral("LastBackup"), LastBuTime.Caption());

            // Empty masks are dropped before numbering, so Count matches the number of keys and
            // the keys have no gaps.
            QStringList masks;
            for (const QString &mask : MaskExprs)
                if (!mask.isEmpty())
                    masks.append(mask);
            ini.WriteInteger(kDirFilter, QStringLiteral("Count"), int(masks.size()));
            for (int i = 0; i < masks.size(); ++i)
                WriteQuotedIfBlank(ini, kDirFilter, NumberedKey(QStringLiteral("Mask"), i), masks.at(i));

            int n = 0;
            for (int index : order) {
                // Positions outside the list are skipped and do not use up a section number.
                if (index < 0 || index >= SelectedDirBox.Count())
                    continue;
                // Sections are numbered by the order of writing. With three entries and the order
                // 2, 0 the third entry becomes Dir000, the first becomes Dir001, the second keeps
                // an empty name, and DirCount is 2.
                const QString section = DirSectionName(n);
                WriteDirSection(ini, section, SelectedDirBox.Objects(index));
                written[size_t(index)] = section;
                ++n;
            }
            ini.WriteInteger(kGlobal, QStringLiteral("DirCount"), n);
        }

        ini.Save();
        // Reached only when Save did not throw. Every earlier failure ends in the one message
        // below.
        saved = true;
    } catch (const std::exception &) {
    }
    if (!saved) {
        ShowErrorBox(GuardedFormat(Tr("Error saving task \"%s\"!"), AFileName), 0);
        return false;
    }
    // Handed over on success only: after a failure the caller's names still describe the file that
    // was there before.
    ASections = std::move(written);
    return true;
}

// ---- Run statistics ----

QString TBackupTaskModel::WriteTaskStatistics(const QString &AFileName, TDateTime AStartTime)
{
    // Returns an empty text when the file was updated or the task has no file, and otherwise a
    // line for the log. Problems are reported this way and not in a message box, as a run may have
    // nobody watching.
    if (AFileName.isEmpty())
        return QString();
    const QString failed = QStringLiteral("  *** ") + GuardedFormat(Tr("Could not update task file: \"%s\""), AFileName);
    if (!XlFileExists(AFileName, true))
        return failed;
    // The task files of an installation (the example in
    // <prefix>/share/doc/velkor) belong to its package: a run, root's too,
    // leaves them as they are.
    if (const QString share = InstallationShareFolder(); !share.isEmpty()) {
        // The canonical path resolves symbolic links, so a link elsewhere that leads into the
        // installation is recognised too. It is empty for a file that does not exist.
        const QString real = QFileInfo(AFileName).canonicalFilePath();
        if (!real.isEmpty() && real.startsWith(share))
            return QStringLiteral("  ")
                   + GuardedFormat(Tr("The task file \"%s\" belongs to the installation and is not updated."),
                                   AFileName);
    }
    // The log says why, in the user's words for the system's reason.
    const auto failedBecause = [&failed](uint32_t ACode) {
        // A code without a known text is shown as its number, so the log line still carries the
        // cause.
        const char *reason = SysErrorText(ACode);
        return failed + QStringLiteral(": ") + (reason ? Tr(reason) : QString::number(ACode));
    };
    try {
        // The raw bytes are kept beside the decoded text: UpdateFileKeepingForm needs them at the
        // end to write the file in its original form.
        QByteArray data;
        if (const uint32_t code = ReadRegularFileBytes(AFileName, data); code != ERROR_SUCCESS)
            return failedBecause(code);
        QString text, error;
        if (!CheckTaskFileData(AFileName, data, kGlobal, text, error)) {
            // Rewriting a damaged file would lose what it still holds.
            return QStringLiteral("  *** ") + error;
        }
        // Only the keys below change: the file keeps its encoding, line
        // breaks, comments and order (one written by hand stays so).
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
        ini.SetText(text);
        ini.WriteProgramInfo(QStringLiteral("Program"), kProgramName);
        ini.WriteProgramInfo(QStringLiteral("Version"), ProgramVersionText());
        // Program and version are written by WriteProgramInfo above; copies of them in [Global]
        // are removed so that the two cannot disagree.
        ini.DeleteKey(kGlobal, QStringLiteral("Program"));
        ini.DeleteKey(kGlobal, QStringLiteral("Version"));

        EncChg = false;
        // The run has dealt with the change of encryption, so the present state becomes the one
        // the next save compares with. 1 stands for any strength, because only zero and non-zero
        // matter there.
        LastCrypt = cbEncrypt.Checked() ? 1 : 0;
        ini.WriteBool(kGlobal, QStringLiteral("ChangedEnc"), false);
        // The model's count goes up along with the file's. A later save from the editor then
        // writes the new number and not the one from before the run.
        ++BackupCount;
        ini.WriteInteger(kGlobal, QStringLiteral("BackupCount"), BackupCount);
        // The editor keeps the same text, so a later save does not undo it.
        LastBackupTime = AStartTime;
        LastBuTime.SetCaption(StoredDateTimeText(AStartTime));
        ini.WriteString(kGlobal, QStringLiteral("LastBackup"), LastBuTime.Caption());

        // Each entry goes to the section it came from, and only while that
        // section still holds its source: a gap in the numbering, an entry
        // added since the last save or a file edited elsewhere never puts
        // one entry's counts into another's section.
        std::set<QString> done;
        for (int i = 0; i < SelectedDirBox.Count(); ++i) {
            const TExtensionList &list = SelectedDirBox.Objects(i);
            const QString &section = list.SectionName;
            // Skips entries without a section, such as those with a replaced source or left out of
            // the last save. The names are compared in upper case, so a section is filled once
            // even if two entries name it in different case.
            if (section.isEmpty() || !ini.SectionExists(section) || done.count(section.toUpper()) != 0)
                continue;
            // Compares with VPath, the form WriteDirSection stores, and not with the expanded
            // SPath, which would differ for each source with a placeholder.
            if (ini.ReadString(section, QStringLiteral("Source"), QString()) != list.VPath)
                continue;
            WriteStatistics(ini, section, list);
            done.insert(section.toUpper());
        }
        // Counts are no reason to change who may read or write the file:
        // it keeps exactly its rights (read-only too), and a kill leaves
        // the whole old or new file.
        if (const uint32_t code = ini.UpdateFileKeepingForm(AFileName, data); code != ERROR_SUCCESS)
            return failedBecause(code);
    } catch (const Exception &e) {
        // Exceptions of these two kinds end as a log line and do not reach the run, whose own
        // result should not hang on its statistics.
        return QStringLiteral("  *** ") + e.Message();
    } catch (const std::exception &e) {
        return QStringLiteral("  *** ") + QString::fromUtf8(e.what());
    }
    // An empty text tells the caller that the counts are in the file.
    return QString();
}

} // namespace vl
