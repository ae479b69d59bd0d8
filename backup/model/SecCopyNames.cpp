/*
 * Turns the suffix settings of security copies into names when copies are made, and into masks,
 * fixed name parts and dates when copies are recognised later. New names take their times from
 * ExpandPlaceholders, and the masks come from SuffixToMask, so the formats of the two must agree.
 * ParseBakSuffix and ComposeBakSuffix convert between a stored suffix with history numbers and the
 * separate values. Defaults come from the shared VlSettings.SecCopySettings; nothing else is kept
 * between calls.
 */
#include "backup/model/SecCopyNames.h"

#include "core/FileTimes.h"
#include "core/Masks.h"
#include "core/PathUtils.h"

#include <QStringView>

#include <cmath>

namespace vl {

namespace {

const QString kFDate = QStringLiteral("%fdate%");
const QString kBDate = QStringLiteral("%bdate%");
const QString kBTime = QStringLiteral("%btime%");

// A "[" of the suffix is a plain character of file names, not the start of
// a set: as a set holding only itself it matches just that character.
QString EscapeMaskSets(const QString &AText)
{
    QString s = AText;
    return s.replace(QLatin1Char('['), QStringLiteral("[[]"));
}

QString SuffixToMask(const QString &ASuffix)
{
    QString s = EscapeMaskSets(ASuffix);
    s.replace(kFDate, QStringLiteral("?\?\?\?-?\?-?\?-?\?-?\?"), Qt::CaseInsensitive);
    s.replace(kBDate, QStringLiteral("?\?\?\?-?\?-?\?"), Qt::CaseInsensitive);
    s.replace(kBTime, QStringLiteral("?\?-?\?-?\?"), Qt::CaseInsensitive);
    return s;
}

// The current date and time placeholders; %fdate% too when WithFileTime.
QString ExpandPlaceholders(const QString &ASuffix, bool WithFileTime, int64_t AFileTime)
{
    QString s = ASuffix;
    // Without a file time %fdate% stays in the text as it is.
    if (WithFileTime && s.contains(kFDate, Qt::CaseInsensitive)) {
        // The caller's time as it stands, without time-zone conversion.
        const TDateTime ft = FileTimeToUtcDateTime(TFileTime(AFileTime));
        s.replace(kFDate, FormatDateTime(QStringLiteral("yyyy-mm-dd-hh-nn"), ft), Qt::CaseInsensitive);
    }
    if (s.contains(kBDate, Qt::CaseInsensitive) || s.contains(kBTime, Qt::CaseInsensitive)) {
        // The clock is read once, so that date and time belong to the same moment even when
        // midnight passes in between.
        const TDateTime now = Now();
        s.replace(kBDate, FormatDateTime(QStringLiteral("yyyy-mm-dd"), now), Qt::CaseInsensitive);
        s.replace(kBTime, FormatDateTime(QStringLiteral("hh-nn-ss"), now), Qt::CaseInsensitive);
    }
    return s;
}

// AFirst is the lowest digit accepted: '1' refuses a leading zero. QChar::isDigit would also take
// digits of other scripts, which the arithmetic on '0' in the callers cannot handle.
bool IsAsciiDigit(QChar c, char AFirst)
{
    return c >= QLatin1Char(AFirst) && c <= QLatin1Char('9');
}

// A number of the stored suffix; ADefault when the text is none.
int ReadNumber(const QString &AText, int ADefault)
{
    // The whole text must be a number that fits an int: " 4 " gives 4, while "4x", an empty text
    // or an overflow gives ADefault.
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok ? v : ADefault;
}

// Only the digits 0-9, exactly ALength of them, at APos.
bool ReadDigits(const QString &AName, int APos, int ALength, int &AValue)
{
    // A range that reaches past the name is refused before at() is used. After a false result
    // AValue may hold the digits read so far.
    if (APos < 0 || APos + ALength > AName.size())
        return false;
    AValue = 0;
    for (int i = APos; i < APos + ALength; ++i) {
        if (!IsAsciiDigit(AName.at(i), '0'))
            return false;
        AValue = AValue * 10 + (AName.at(i).unicode() - '0');
    }
    return true;
}

} // namespace

// The fixed text in front of the first "%"; "#" counts only when there is no "%". Both
// "bak%bdate%" and "bak#" give "bak", and a suffix that starts with a placeholder gives an empty
// base.
QString GetSecSuffixBase(const QString &ASuffix)
{
    qsizetype p = ASuffix.indexOf(QLatin1Char('%'));
    if (p < 0)
        p = ASuffix.indexOf(QLatin1Char('#'));
    return p < 0 ? ASuffix : ASuffix.left(p);
}

QString BakSuffixToMask(const QString &ASuffix)
{
    return ASuffix.isEmpty() ? QString() : SuffixToMask(ASuffix);
}

// An empty suffix stands for the settings' SyncSuffix, returned as it is, whereas BakSuffixToMask
// keeps empty as empty.
QString SyncSuffixToMask(const QString &ASuffix)
{
    return ASuffix.isEmpty() ? VlSettings.SecCopySettings.SyncSuffix : SuffixToMask(ASuffix);
}

QStringList BakSuffixFileMasks(const QString &ASuffix)
{
    QStringList masks;
    for (const QString &part : ASuffix.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype hash = part.indexOf(QLatin1Char('#'));
        masks << QStringLiteral("*.") + (hash >= 0 ? part.left(hash) : BakSuffixToMask(part)) + QLatin1Char('*');
    }
    return masks;
}

bool HasSecSuffix(const QString &AName, const QString &ASuffix, bool NoExt)
{
    const QString base = GetSecSuffixBase(ASuffix);
    // An empty base would reduce the search below to a single ".", which nearly every name with an
    // extension contains.
    if (base.isEmpty())
        return false;
    const QString name = NoExt ? StripExtension(AName) : AName;
    return name.contains(QLatin1Char('.') + base, Qt::CaseInsensitive);
}

QString StripSecSuffix(const QString &AName, const QString &ASuffix)
{
    const QString base = GetSecSuffixBase(ASuffix);
    const qsizetype p = AName.indexOf(QLatin1Char('.') + base, 0, Qt::CaseInsensitive);
    if (p < 0)
        return AName;
    // The search starts behind the "." and the base, so the part removed runs up to the next "."
    // or the end of the name. With base "bak", "a.bak2024-01-02.txt" has p = 1 and q = 15 and
    // becomes "a.txt".
    qsizetype q = AName.indexOf(QLatin1Char('.'), p + base.size() + 1);
    if (q < 0)
        q = AName.size();
    QString s = AName;
    return s.remove(p, q - p);
}

// One copy without an age limit, the same numbers ParseBakSuffix starts from. Fields not assigned
// here, such as Selection, keep their values.
void InitBakSecSettings(TSecSettings &BakSec)
{
    const TVlSecCopySettings &cs = VlSettings.SecCopySettings;
    BakSec.DirMode = TSecDirMode::sdNone;
    BakSec.DirPrefix = cs.BakPrefix;
    BakSec.DirSuffix = cs.BakSuffix;
    BakSec.FileSuffix = cs.BakSuffix;
    BakSec.MaxHist = 1;
    BakSec.MinHist = 1;
    BakSec.AgeInWeeks = 0;
}

void InitSyncSecSettings(TSecSettings &SyncSec)
{
    const TVlSecCopySettings &cs = VlSettings.SecCopySettings;
    SyncSec.DirMode = TSecDirMode::sdNone;
    SyncSec.DirPrefix = cs.SyncPrefix;
    SyncSec.DirSuffix.clear();
    SyncSec.FileSuffix = cs.SyncSuffix;
    SyncSec.MaxHist = 1;
    SyncSec.MinHist = 1;
    SyncSec.AgeInWeeks = 0;
}

// The three numbers are set first, so a suffix without them gives 1, 1 and 0. "bak#5/4/2" gives
// MaxHist 5, AgeInWeeks 4, MinHist 2 and leaves "bak#"; "bak/4/2" gives only AgeInWeeks 4 and
// leaves "bak".
void ParseBakSuffix(QString &ASuffix, int &MaxHist, int &MinHist, int &AgeInWeeks)
{
    MaxHist = 1;
    MinHist = 1;
    AgeInWeeks = 0;
    const QString s = ASuffix;
    const qsizetype h = s.indexOf(QLatin1Char('#'));
    if (h < 0) {
        // "suffix/age/min": only the age is read.
        const qsizetype a = s.indexOf(QLatin1Char('/'));
        if (a >= 0) {
            const qsizetype b = s.indexOf(QLatin1Char('/'), a + 1);
            if (b >= 0)
                AgeInWeeks = ReadNumber(s.mid(a + 1, b - a - 1), 0);
            ASuffix = s.left(a);
        }
        return;
    }
    // "suffix#<count>[/<age>/<min>]": one or two digits, the first not 0.
    qsizetype i = h + 1;
    if (i < s.size() && IsAsciiDigit(s.at(i), '1')) {
        MaxHist = s.at(i).unicode() - '0';
        ++i;
        if (i < s.size() && IsAsciiDigit(s.at(i), '0')) {
            MaxHist = MaxHist * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        if (i < s.size() && s.at(i) >= QLatin1Char('/')) {
            const qsizetype j = s.indexOf(QLatin1Char('/'), i + 1);
            if (j >= 0) {
                AgeInWeeks = ReadNumber(s.mid(i + 1, j - i - 1), 0);
                if (j + 1 < s.size())
                    MinHist = ReadNumber(s.mid(j + 1), 1);
            }
        }
    }
    // The "#" stays in the suffix, as ComposeBakSuffix appends the count directly to it.
    ASuffix = s.left(h + 1);
}

// Counterpart of ParseBakSuffix: "bak#" with 5, 2 and 4 gives "bak#5/4/2". A MaxHist of 1 is not
// written, because reading yields 1 when no count is there.
QString ComposeBakSuffix(const QString &ASuffix, int MaxHist, int MinHist, int AgeInWeeks)
{
    QString s = ASuffix;
    if (MaxHist >= 2)
        s += QString::number(MaxHist);
    if (AgeInWeeks > 0)
        s += QLatin1Char('/') + QString::number(AgeInWeeks) + QLatin1Char('/') + QString::number(MinHist);
    return s;
}

TImportedSecTexts ImportedSecTexts(const TUnicodeIniFile &AIniFile)
{
    const TVlSecCopySettings &cs = VlSettings.SecCopySettings;
    const QString global = QStringLiteral("Global");
    TImportedSecTexts t;
    // Only the prefix can come from the task file; the directory suffix behind it is taken from
    // the current program settings.
    t.BakPrefix = AIniFile.ReadString(global, QStringLiteral("BakPrefix"), cs.BakPrefix) + cs.BakSuffix;
    // The stored suffix carries "<count>/<age>/<min>" after its "#": a
    // restore matches the name part only.
    QString suffix = AIniFile.ReadString(global, QStringLiteral("BakSuffix"), cs.BakSuffix);
    const qsizetype slash = suffix.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        suffix.truncate(slash);
    } else {
        const qsizetype hash = suffix.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            suffix.truncate(hash + 1);
    }
    t.BakSuffix = suffix;
    t.SyncPrefix = AIniFile.ReadString(global, QStringLiteral("SyncPrefix"), cs.SyncPrefix) + cs.SyncSuffix;
    t.SyncSuffix = AIniFile.ReadString(global, QStringLiteral("SyncSuffix"), cs.SyncSuffix);
    return t;
}

void ReadTaskSecSettings(const TUnicodeIniFile &AIniFile, TSecSettings &ABakSec, TSecSettings &ASyncSec)
{
    const TImportedSecTexts t = ImportedSecTexts(AIniFile);
    for (TSecSettings *sec : {&ABakSec, &ASyncSec}) {
        sec->DirMode = TSecDirMode::sdNone;
        sec->Selection = TSecSelections();
    }
    ABakSec.DirPrefix = t.BakPrefix;
    ABakSec.FileSuffix = t.BakSuffix;
    ASyncSec.DirPrefix = t.SyncPrefix;
    ASyncSec.FileSuffix = t.SyncSuffix;
}

// An empty suffix gives the settings' BakSuffix without expanding placeholders in it.
QString ExpandBakSuffix(const QString &ASuffix, int64_t AFileTime)
{
    if (ASuffix.isEmpty())
        return VlSettings.SecCopySettings.BakSuffix;
    return ExpandPlaceholders(ASuffix, true, AFileTime);
}

// Like ExpandBakSuffix but without a file time, so only %bdate% and %btime% are replaced.
QString ExpandRemoteBakSuffix(const QString &ASuffix)
{
    if (ASuffix.isEmpty())
        return VlSettings.SecCopySettings.BakSuffix;
    return ExpandPlaceholders(ASuffix, false, 0);
}

// The separator is part of the result, so an empty suffix adds nothing to a name, not even the
// ".". The directory variants below do the same with "-".
QString ExpandSyncSuffix(const QString &ASuffix, int64_t AFileTime)
{
    if (ASuffix.isEmpty())
        return QString();
    return QLatin1Char('.') + ExpandPlaceholders(ASuffix, true, AFileTime);
}

QString ExpandSyncDirSuffix(const QString &ASuffix, int64_t ADirTime)
{
    if (ASuffix.isEmpty())
        return QString();
    return QLatin1Char('-') + ExpandPlaceholders(ASuffix, true, ADirTime);
}

QString ExpandFtpSyncDirSuffix(const QString &ASuffix)
{
    if (ASuffix.isEmpty())
        return QString();
    return QLatin1Char('-') + ExpandPlaceholders(ASuffix, false, 0);
}

// A leading "+" puts the suffix behind the whole name: "a.txt" with "+old" becomes "a.txt.old".
// IsNoSyncCopy must recognise both forms, so change the two together.
QString MakeSyncCopyName(const QString &AName, const QString &ASuffix, int64_t AFileTime)
{
    if (ASuffix.startsWith(QLatin1Char('+')))
        return AName + ExpandSyncSuffix(ASuffix.mid(1), AFileTime);
    return InsertNameSuffix(AName, ExpandSyncSuffix(ASuffix, AFileTime));
}

bool IsNoSyncCopy(const QString &AName, const QString &ASuffix, bool IsZip, bool IsGz, bool IsEnc)
{
    if (ASuffix.startsWith(QLatin1Char('+'))) {
        // The suffix has to end the name here, except for the extension of a packed or encrypted
        // copy: "+old" with IsZip gives "*.old.zip". When several flags are set, zip goes before
        // gz and gz before enc.
        QString mask = QStringLiteral("*.") + SyncSuffixToMask(ASuffix.mid(1));
        if (IsZip)
            mask += QStringLiteral(".zip");
        else if (IsGz)
            mask += QStringLiteral(".gz*");
        else if (IsEnc)
            mask += QStringLiteral(".enc");
        return !TMask(mask).Matches(AName);
    }
    const QString mask = QLatin1Char('.') + SyncSuffixToMask(ASuffix);
    const QString ext = ExtensionOf(AName);
    // The suffix may be the last extension ("a.old") or stand before another one ("a.old.txt").
    // The second mask accepts any extension behind it, so the three flags are not needed in this
    // form.
    const bool isCopy = (!ext.isEmpty() && TMask(mask).Matches(QLatin1Char('.') + ext))
                        || TMask(QLatin1Char('*') + mask + QStringLiteral(".*")).Matches(AName);
    return !isCopy;
}

// Year, month and day are read at offsets 0, 5 and 8: in "a.bak2024-03-05" with APos 5 they start
// at 5, 10 and 13. TryEncodeDate then refuses impossible dates such as 2023-02-30, and ADate stays
// 0 until all checks have passed.
bool ParseSecCopyDate(const QString &AName, int APos, TDateTime &ADate)
{
    ADate = 0;
    int year = 0, month = 0, day = 0;
    if (!ReadDigits(AName, APos, 4, year) || !ReadDigits(AName, APos + 5, 2, month)
        || !ReadDigits(AName, APos + 8, 2, day))
        return false;
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        return false;
    ADate = d;
    return true;
}

// Midnight of 1970-01-01 is 0 as well, so only the return value tells a failure from that date.
bool GetSecCopyUnixDate(const QString &AName, int APos, int64_t &ATime)
{
    TDateTime d = 0;
    ATime = 0;
    if (!ParseSecCopyDate(AName, APos, d))
        return false;
    ATime = DateTimeToUnixSeconds(d);
    return true;
}

} // namespace vl
