/*
 * Turns the program's arguments into pre-scan flags and into the fields of TMainCommandLine. Raw
 * arguments first go through ExpandArgumentFiles; each resulting item is then looked up with
 * MatchSwitchArgument in kSwitchKeywords, where PreScanArgument collects bits and ParseArgument
 * stores values, task names and warnings. The passes share CmdLineValid: a file that cannot be
 * read during the pre-scan also makes a later ParseCommandLine return without touching a field.
 * SwitchRequested is the exception, as it puts the flag back after its own look at the files.
 */
#include "app/CommandLine.h"

#include "core/CommandLine.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "engine/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace vl {

// Goes from true to false in ReadArgumentFile; no successful read sets it back, so one failure
// holds for the rest of the run.
bool CmdLineValid = true;

namespace {

// The check order of the full parse; the first match wins.
constexpr TSwitchKeyword kSwitchKeywords[] = {
    {"portable", false, TSwitch::swPortable},
    {"end", true, TSwitch::swEnd},
    {"suspend", true, TSwitch::swSuspend},
    {"sched", false, TSwitch::swSched},
    {"startapp", true, TSwitch::swStartApp},
    {"speed", true, TSwitch::swSpeed},
    {"ini", true, TSwitch::swIni},
    {"zipname", true, TSwitch::swZipName},
    {"taskdir", true, TSwitch::swTaskDir},
    {"backupdir", true, TSwitch::swBackupDir},
    {"directory", true, TSwitch::swDirectory},
    {"tempdir", true, TSwitch::swTempDir},
    {"delay", true, TSwitch::swDelay},
    {"timeslot", true, TSwitch::swTimeSlot},
    {"gap", true, TSwitch::swGap},
    {"status", true, TSwitch::swStatus},
    {"wait", true, TSwitch::swWait},
    {"xinst", true, TSwitch::swXInst},
    {"mode", true, TSwitch::swMode},
    {"lang", true, TSwitch::swLang},
    {"logmode", true, TSwitch::swLogMode},
    {"logdir", true, TSwitch::swLogDir},
    {"noaction", false, TSwitch::swNoAction},
    {"erractions", true, TSwitch::swErrActions},
    {"edit", false, TSwitch::swEdit},
    {"prompt", true, TSwitch::swPrompt},
    {"quiet", false, TSwitch::swQuiet},
    {"hide", false, TSwitch::swHide},
    {"nosound", false, TSwitch::swNoSound},
    {"noupdate", false, TSwitch::swNoUpdate},
    {"dark", false, TSwitch::swDark},
    {"noscale", false, TSwitch::swNoScale},
    {"stay", false, TSwitch::swStay},
    {"disable", false, TSwitch::swDisable},
    {"parallel", false, TSwitch::swParallel},
    {"user", true, TSwitch::swUser},
    {"auto", false, TSwitch::swAuto},
    {"showlog", false, TSwitch::swShowLog},
    {"force", false, TSwitch::swForce},
    {"clean", false, TSwitch::swClean},
    {"verify", false, TSwitch::swVerify},
    {"restore", false, TSwitch::swRestore},
    {"repldrive", true, TSwitch::swReplDrive},
    {"retain", false, TSwitch::swRetain},
    {"reset", false, TSwitch::swReset},
    {"elevate", false, TSwitch::swElevate},
};

// The index of the first keyword that Value abbreviates (lower-cased), or
// -1: the values of "end:", "prompt:" and the others follow the switch rule.
template <size_t N>
int MatchValue(const QString &Value, const char *const (&Keywords)[N])
{
    // An empty value abbreviates every keyword: it names none ("/end:"
    // must not power the computer off).
    if (Value.isEmpty())
        return -1;
    // Array order decides between keywords with the same beginning: among the values of "end:",
    // "s" gives shutdown (0) and "st" gives standby (7). Callers switch on the index, so
    // reordering an array means changing its case numbers too.
    for (size_t i = 0; i < N; ++i)
        if (IsOptionAbbrev(Value, QLatin1String(Keywords[i])))
            return int(i);
    return -1;
}

// Compares with "0" to "9" directly, so signs, blanks and digits of other scripts are refused,
// some of which the Qt number conversions would let through.
bool IsAllDigits(const QString &s)
{
    // Without this test the loop would have nothing to refuse and an empty text would count as a
    // number.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A switch's number: digits only, within int.
bool ReadSwitchNumber(const QString &Value, uint32_t &Number)
{
    // Blanks around the number are tolerated, blanks inside it are not: " 5 " reads as 5, "1 5"
    // fails.
    const QString v = Value.trimmed();
    if (!IsAllDigits(v))
        return false;
    bool ok = false;
    const uint n = v.toUInt(&ok);
    // ReadNumber casts the result to int, so 2147483647 is the largest value taken; 2147483648
    // fits a uint but is refused here. Number is written only on success.
    if (!ok || n > uint(INT_MAX))
        return false;
    Number = n;
    return true;
}

// Days as written after "D" and "O": digits only.
bool ReadDays(const QString &Text, int &Days)
{
    if (!IsAllDigits(Text))
        return false;
    bool ok = false;
    // Too many digits make toInt fail and leave 0 in Days, so the caller has to go by the result
    // and not by Days.
    Days = Text.toInt(&ok);
    return ok;
}

} // namespace

// Walks the table from the top and stops at the first row that fits, so the row order is part of
// the behaviour: "re" is restore, "ret" is retain and "rese" is reset. A new keyword placed above
// others can take over abbreviations that used to reach them.
TSwitch MatchSwitch(const QString &Text, QString &Value)
{
    // An empty name abbreviates every switch: it names none (a lone "/"
    // or "-" must not be taken for the first of them).
    if (Text.isEmpty() || Text.startsWith(QLatin1Char(':'))) {
        Value.clear();
        return TSwitch::swNone;
    }
    for (const TSwitchKeyword &k : kSwitchKeywords) {
        // IsOptionWithValue leaves the switch's value in v, so every row starts from a fresh copy
        // of Text.
        QString v = Text;
        if (k.WithValue ? IsOptionWithValue(v, QLatin1String(k.Keyword)) : IsOptionAbbrev(v, QLatin1String(k.Keyword))) {
            // For a switch without a value v still holds the name; Value is emptied instead, so
            // that no caller mistakes the name for a value.
            Value = k.WithValue ? v : QString();
            return k.Switch;
        }
    }
    Value.clear();
    return TSwitch::swNone;
}

// Cuts off exactly one character without looking at it, so callers must have checked
// IsSwitchArgument first.
TSwitch MatchSwitchArgument(const QString &Arg, QString &Value)
{
    // Only these two exact spellings are held back; "/v" and "-ve" still go through the table and
    // give verify.
    if (Arg == QLatin1String("-v") || Arg == QLatin1String("-V")) {
        Value.clear();
        return TSwitch::swNone;
    }
    return MatchSwitch(Arg.mid(1), Value);
}

// ---- Argument files and pre-scan ------------------------------------------------

QString ReadArgumentFile(const QString &FileName)
{
    QString name = FileName;
    // A name that exists as given is used before one in the program folder. When the fallback is
    // taken, name changes too, so the error box shows the path that was really tried.
    if (!PathExists(name, true) && !HasAbsolutePath(name))
        name = ProgramPath + name;
    QByteArray data;
    // Every non-zero result ends here, so a file that exists but cannot be read is reported as not
    // found as well.
    if (ReadFileBytes(name, data) != 0) {
        if (CmdLineValid)
            ShowErrorBox(QStringLiteral("Velkor\r\n") + GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), name), 0);
        CmdLineValid = false;
        return QString();
    }
    QStringList entries;
    const QStringList lines = DecodeText(data).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        // The first semicolon ends the entry wherever it stands: "/end:shutdown ; nightly" gives
        // "/end:shutdown". A task name holding a semicolon therefore cannot come from an argument
        // file.
        const qsizetype semi = line.indexOf(QLatin1Char(';'));
        const QString entry = (semi < 0 ? line : line.left(semi)).trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    // ExpandArgumentFiles splits at the same character, so a line "a|b" in the file ends up as two
    // arguments.
    return entries.join(QLatin1Char('|'));
}

// Expands one level only: an entry that itself starts with "@" is passed on as it stands. A file
// that cannot be read adds nothing and the remaining arguments still follow, so the failure shows
// only in CmdLineValid.
QStringList ExpandArgumentFiles(const QStringList &Args)
{
    QStringList result;
    for (const QString &arg : Args) {
        if (!arg.startsWith(QLatin1Char('@'))) {
            result << arg;
            continue;
        }
        const QString entries = ReadArgumentFile(arg.mid(1));
        if (!entries.isEmpty())
            result << entries.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }
    return result;
}

// Bits are only added, never taken back, so "/auto /force" sets both kPreScanAuto and
// kPreScanBatch, whereas in ParseArgument the later of the two start modes replaces the earlier
// one.
QString PreScanArgument(const QString &Arg, uint8_t &Flags)
{
    if (!IsSwitchArgument(Arg))
        return Arg;
    QString value;
    switch (MatchSwitchArgument(Arg, value)) {
    case TSwitch::swForce:
    case TSwitch::swClean:
    case TSwitch::swRestore:
    case TSwitch::swVerify:
    case TSwitch::swShowLog:
    // Counts as a batch start because ParseArgument sets ForceTask for this switch.
    case TSwitch::swDirectory:
        Flags |= kPreScanBatch;
        break;
    case TSwitch::swAuto:
        Flags |= kPreScanAuto;
        break;
    case TSwitch::swEdit:
        Flags |= kPreScanEdit;
        break;
    case TSwitch::swIni:
    case TSwitch::swPortable:
        Flags |= kPreScanOwnIni;
        break;
    case TSwitch::swEnd:
        // Any other text sets the flag, even one that names no mode; the mode itself is looked up
        // only in ParseArgument.
        if (!value.isEmpty()) // an empty value names no action
            Flags |= kPreScanEnd;
        break;
    case TSwitch::swElevate:
        Flags |= kPreScanElevate;
        // Empty is the sign for the callers to drop the argument. An argument that was empty from
        // the start comes back empty too and is dropped the same way.
        return QString();
    default:
        break;
    }
    return Arg;
}

// Uses PreScanArgument only to recognise "elevate"; passing that switch on would hand the
// restarted program the same request again.
QString ElevatedParameters(const QStringList &Args)
{
    QString params;
    for (const QString &a : ExpandArgumentFiles(Args)) {
        uint8_t ignored = 0;
        if (PreScanArgument(a, ignored).isEmpty())
            continue;
        const QFileInfo file(a);
        // Only an argument that exists as a file or folder right now is made absolute; a plain
        // task name stays as typed. Switches are left alone, so a relative path inside a switch's
        // value is passed on unchanged.
        const bool relativeFile = !IsSwitchArgument(a) && file.isRelative() && file.exists();
        params += QLatin1Char(' ') + ChildCommandWord(relativeFile ? file.absoluteFilePath() : a);
    }
    return params.trimmed();
}

bool SwitchRequested(const QStringList &Args, TSwitch ASwitch)
{
    // A missing argument file is reported by the full parse, once a box
    // can show.
    const bool valid = CmdLineValid;
    // Clearing the flag beforehand keeps ReadArgumentFile from showing its box, since it shows one
    // only while the flag is set.
    CmdLineValid = false;
    const QStringList all = ExpandArgumentFiles(Args);
    // Restoring the saved value matters: otherwise a missing file met here, or the clearing above,
    // would make ParseCommandLine return without doing anything.
    CmdLineValid = valid;
    QString value;
    return std::any_of(all.cbegin(), all.cend(), [&value, ASwitch](const QString &AArg) {
        // The prefix test has to come first, because MatchSwitchArgument drops the first character
        // unseen: a task named "xdark" would otherwise be read as "dark".
        return IsSwitchArgument(AArg) && MatchSwitchArgument(AArg, value) == ASwitch;
    });
}

bool NoScaleRequested(const QStringList &Args)
{
    return SwitchRequested(Args, TSwitch::swNoScale);
}

// The names in Joined are not quoted, so a task name with a blank cannot be told from two
// arguments there. Reading the files here may show the error box and clear CmdLineValid.
uint8_t PreScanCommandLine(const QStringList &Args, QString &Joined)
{
    uint8_t flags = 0;
    Joined.clear();
    for (const QString &arg : ExpandArgumentFiles(Args)) {
        const QString kept = PreScanArgument(arg, flags);
        if (!kept.isEmpty())
            Joined += QLatin1Char(' ') + kept;
    }
    return flags;
}

// Works on the raw arguments, so no file is read and CmdLineValid cannot change.
QString FirstTaskArgument(const QStringList &Args)
{
    for (const QString &arg : Args)
        if (!arg.isEmpty() && !arg.startsWith(QLatin1Char('@')) && !IsSwitchArgument(arg))
            return arg;
    return QString();
}

// ---- Value parsers --------------------------------------------------------------

bool ParseDate8(QString &Text, TDateTime &Date)
{
    // The part is removed before it is checked, so the caller can go on with what follows:
    // "20240131-20240229" gives 31 January 2024 and leaves "-20240229" in Text. A shorter text is
    // used up completely and fails.
    const QString part = Text.left(8);
    Text.remove(0, part.size());
    if (part.size() < 8 || !IsAllDigits(part))
        return false;
    return TryEncodeDate(part.left(4).toInt(), part.mid(4, 2).toInt(), part.mid(6, 2).toInt(), Date);
}

// First fills every field with a default, then cuts off an optional C or B and lets the next
// character choose the form. Errors are reported only through Mode as tmError; the other fields
// may then hold defaults or partly read values.
void ParseTimePeriod(const QString &Value, TTimePeriod &Period)
{
    // A TDateTime counts days, so floor drops the time of day and subtracting 1 gives yesterday.
    const TDateTime today = std::floor(Now());
    Period.Mode = TTimeMode::tmOff;
    Period.TmRef = TTimeRef::trModify;
    Period.Dat1 = today - 1;
    Period.Dat2 = today;
    Period.DayTime = 0.25;
    Period.Days = 1;
    if (Value.isEmpty())
        return;
    QString s = Value;
    const QChar ref = s[0].toUpper();
    // Example: "CD7" sets trCreate, leaves "D7" and ends as tmLastDays with Days 7. A lone "C" is
    // an error, while an entirely empty value has already returned as tmOff.
    if (ref == QLatin1Char('C') || ref == QLatin1Char('B')) {
        Period.TmRef = ref == QLatin1Char('C') ? TTimeRef::trCreate : TTimeRef::trBoth;
        s.remove(0, 1);
        if (s.isEmpty()) {
            Period.Mode = TTimeMode::tmError;
            return;
        }
    }
    const QChar c = s[0].toUpper();
    bool ok = true;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps those out of the date
    // branch, and they fall through to tmPrompt.
    if (c.isDigit() && c.unicode() < 128) {
        ok = ParseDate8(s, Period.Dat1);
        if (ok) {
            if (s.isEmpty()) {
                // A single date means a span of that one day.
                Period.Dat2 = Period.Dat1;
            } else {
                // The separator can be any one character, as it is dropped without a look. Text
                // after the second date is not examined.
                s.remove(0, 1);
                ok = ParseDate8(s, Period.Dat2);
            }
        }
        Period.Mode = TTimeMode::tmSpan;
    } else if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('T')) {
        s.remove(0, 1);
        // Only "-" fills Dat2; "+" and "T" fill Dat1. The other date keeps its default, so
        // "+20240101" leaves Dat2 at today.
        ok = ParseDate8(s, c == QLatin1Char('-') ? Period.Dat2 : Period.Dat1);
        Period.Mode = c == QLatin1Char('+') ? TTimeMode::tmNewer
                      : c == QLatin1Char('-') ? TTimeMode::tmOlder
                                              : TTimeMode::tmToday;
    } else if (c == QLatin1Char('D') || c == QLatin1Char('O')) {
        // The number is required: "D" alone fails in ReadDays and becomes tmError.
        ok = ReadDays(s.mid(1), Period.Days);
        Period.Mode = c == QLatin1Char('D') ? TTimeMode::tmLastDays : TTimeMode::tmPrevDays;
    } else if (c == QLatin1Char('U')) {
        Period.Mode = TTimeMode::tmUpdate;
    } else {
        Period.Mode = TTimeMode::tmPrompt;
    }
    // Has to stay last, because the branches above set their Mode even when a date or number could
    // not be read.
    if (!ok)
        Period.Mode = TTimeMode::tmError;
}

// The result lies between 0 and INT_MAX. Without leading digits it is 0, which is why
// ParseArgument checks the first character before calling.
int ParseStartDelay(const QString &Value, const TRandomSource &Random)
{
    qsizetype n = 0;
    while (n < Value.size() && Value[n] >= QLatin1Char('0') && Value[n] <= QLatin1Char('9'))
        ++n;
    // Digits beyond what a delay can sensibly be are held at the maximum.
    int64_t delay = 0;
    // Limiting after each digit keeps the next step at no more than ten times INT_MAX plus 9, well
    // within int64_t, however many digits are given.
    for (qsizetype i = 0; i < n; ++i)
        delay = std::min<int64_t>(delay * 10 + (Value[i].unicode() - '0'), INT_MAX);
    // Only two characters after the digits count: "5mr" is a random delay of 1 to 300 seconds, but
    // "5 mr" is a fixed 300, because the blank uses up one of the two.
    const QString unit = Value.mid(n, 2).toLower();
    if (unit.contains(QLatin1Char('m')))
        delay = std::min<int64_t>(delay * 60, INT_MAX);
    // Comes after the change to seconds, so the random value is spread over seconds and not whole
    // minutes. A delay of 0 stays 0, as there is no range to draw from.
    if (unit.contains(QLatin1Char('r')) && delay > 0) {
        const int max = int(delay);
        // bounded gives 0 to max - 1, hence the added 1; a Random function must already return 1
        // to max itself.
        delay = Random ? Random(max) : QRandomGenerator::global()->bounded(max) + 1;
    }
    return int(delay);
}

// ---- Full parse -----------------------------------------------------------------

void TMainCommandLine::ParseCommandLine(const QStringList &Args)
{
    // The flag may have been cleared by the pre-scan already; the second test below catches a file
    // that fails only in this pass.
    if (!CmdLineValid)
        return;
    // All files are read first, so a missing one leaves every field alone.
    const QStringList args = ExpandArgumentFiles(Args);
    if (!CmdLineValid)
        return;
    for (const QString &arg : args)
        ParseArgument(arg);
}

// Arguments act in the order given: a later value overwrites an earlier one in the same field,
// while CmdTasks and Warnings grow. A second parse into the same object would therefore add its
// tasks to those already there.
void TMainCommandLine::ParseArgument(const QString &Arg)
{
    // Empty items would only give empty task names; argument files are
    // expanded by ParseCommandLine and not nested.
    if (Arg.isEmpty() || Arg.startsWith(QLatin1Char('@')))
        return;
    if (!IsSwitchArgument(Arg)) {
        // The comma separates the items, so a name containing one must be quoted: the arguments
        // "my task" and "b" give "my task",b with the quotes around the first only.
        if (!CmdTasks.isEmpty())
            CmdTasks += QLatin1Char(',');
        // Quotes inside are doubled, so SplitNextQuotedToken gives the name
        // back as it was.
        CmdTasks += QuoteIfContainsChar(Arg, QStringLiteral(" ,\""));
        return;
    }
    QString value;
    const TSwitch sw = MatchSwitchArgument(Arg, value);
    // There is no default branch, so a new TSwitch value needs its own case here; without one the
    // switch would be accepted and have no effect, with no line in Warnings.
    switch (sw) {
    case TSwitch::swNone:
        // A typo must not go unnoticed: "/end:shutdwon" would drop the
        // after-run action without a word.
        Warnings << GuardedFormat(Tr("Unknown switch \"%s\" ignored (--help lists the switches)"), Arg);
        break;
    // Known switches that set no field in this parse; their own case keeps them from being
    // reported as unknown.
    case TSwitch::swLang:
    case TSwitch::swElevate:
        break;
    // Fills only names that are still empty, so an explicit ini, taskdir or logdir wins whether it
    // stands before or after this switch. The placeholder %progpath% is stored as it is and not
    // expanded here.
    case TSwitch::swPortable: {
        IsPortable = true;
        const QString prog = QStringLiteral("%progpath%");
        if (IniName.isEmpty())
            IniName = prog + QLatin1Char('/') + ProgramName + QStringLiteral(".ini");
        if (DirName.isEmpty())
            DirName = prog + QStringLiteral("/tasks");
        if (LDir.isEmpty())
            LDir = prog + QStringLiteral("/logs");
        break;
    }
    case TSwitch::swEnd: {
        // The positions correspond to the case numbers below. The last two set SuspendMode, the
        // same field as the suspend switch, and leave LogOffMode as it was.
        static const char *const modes[] = {"shutdown", "lockdown", "logoff",  "hybrid",   "restart",
                                            "poweroff", "idleoff",  "standby", "hibernate"};
        switch (MatchValue(value, modes)) {
        case 0: LogOffMode = TDownMode::dmShutdown; break;
        case 1: LogOffMode = TDownMode::dmShutdown; LockDown = true; break;
        case 2: LogOffMode = TDownMode::dmLogOff; break;
        case 3: LogOffMode = TDownMode::dmHybrid; break;
        case 4: LogOffMode = TDownMode::dmRestart; break;
        case 5: LogOffMode = TDownMode::dmPowerOff; break;
        case 6: LogOffMode = TDownMode::dmIdleOff; break;
        case 7: SuspendMode = TSuspendMode::smStandby; break;
        case 8: SuspendMode = TSuspendMode::smHibernate; break;
        default: WarnUnknownValue(Arg, value); break;
        }
        break;
    }
    case TSwitch::swSuspend: {
        static const char *const modes[] = {"standby", "hibernate"};
        const int m = MatchValue(value, modes);
        if (m >= 0)
            SuspendMode = m == 0 ? TSuspendMode::smStandby : TSuspendMode::smHibernate;
        else
            WarnUnknownValue(Arg, value);
        break;
    }
    // Gives the same number as "startapp:scheduler", which is at index 0 and stored as 0 + 1.
    case TSwitch::swSched:
        StartedBy = 1;
        break;
    case TSwitch::swStartApp: {
        static const char *const apps[] = {"scheduler", "morvane", "vlstarter", "zuvivaze", "vavuz"};
        const int a = MatchValue(value, apps);
        if (a >= 0)
            StartedBy = a + 1;
        else
            WarnUnknownValue(Arg, value);
        break;
    }
    case TSwitch::swSpeed: {
        static const char *const speeds[] = {"fast", "slow"};
        const int s = MatchValue(value, speeds);
        if (s >= 0)
            BuThPr = s == 0 ? TThreadPriority::tpHigher : TThreadPriority::tpLowest;
        else
            WarnUnknownValue(Arg, value);
        break;
    }
    case TSwitch::swIni: IniName = ExpandEnvVariables(value); break;
    case TSwitch::swZipName: AltZip = ExpandEnvVariables(value); break;
    case TSwitch::swTaskDir: DirName = ExpandEnvVariables(value); break;
    case TSwitch::swBackupDir: SubDir = ExpandEnvVariables(value); break;
    case TSwitch::swDirectory:
        SDir = ExpandEnvVariables(value);
        // Naming a directory alone is enough to force a run. StartTask and the other start modes
        // are not reset here, so an earlier "/auto" stays set beside it.
        ForceTask = true;
        break;
    case TSwitch::swTempDir: TDir = ExpandEnvVariables(value); break;
    case TSwitch::swDelay:
        // Without a leading number the delay would silently be none.
        if (value.isEmpty() || value[0] < QLatin1Char('0') || value[0] > QLatin1Char('9'))
            WarnNotANumber(Arg, value, sw);
        else
            StartDelay = ParseStartDelay(value, Random);
        break;
    // Both names write the same field, so the later one wins. A value that cannot be read adds no
    // warning; it shows as tmError in tp.Mode.
    case TSwitch::swTimeSlot:
    case TSwitch::swGap:
        ParseTimePeriod(value, tp);
        break;
    case TSwitch::swStatus: {
        static const char *const styles[] = {"normal", "behind", "ontop"};
        switch (MatchValue(value, styles)) {
        case 0: StatusStyle = TStatusStyle::ssNormal; break;
        case 1: StatusStyle = TStatusStyle::ssBehind; break;
        case 2: StatusStyle = TStatusStyle::ssOnTop; break;
        default: WarnUnknownValue(Arg, value); break;
        }
        break;
    }
    // A number that does not read leaves the setting as it is, with a
    // warning: "/log:DIR" is "/logmode:DIR", and a silent 0 would turn the
    // log off.
    case TSwitch::swWait: ReadNumber(Arg, value, sw, Wt); break;
    case TSwitch::swXInst: ReadNumber(Arg, value, sw, VlInstance); break;
    case TSwitch::swMode: {
        static const char *const modes[] = {"full", "differential", "incremental"};
        const int m = MatchValue(value, modes);
        // Shifted by one because 0 stands for not given: full is 1, differential 2, incremental 3.
        if (m >= 0)
            BuM = m + 1;
        else
            WarnUnknownValue(Arg, value);
        break;
    }
    case TSwitch::swLogMode: ReadNumber(Arg, value, sw, Pm); break;
    case TSwitch::swLogDir: LDir = ExpandEnvVariables(value); break;
    case TSwitch::swNoAction: AllowAction = false; break;
    case TSwitch::swErrActions:
        // NoActionOnError is unsigned and cannot be passed to ReadNumber as an int reference, so
        // the same check and warning are written out here.
        if (!ReadSwitchNumber(value, NoActionOnError))
            WarnNotANumber(Arg, value, sw);
        break;
    case TSwitch::swEdit: DoEdit = true; break;
    case TSwitch::swPrompt: {
        // "delay" is named, so a typo ("quite") is not taken for it; an
        // empty value would abbreviate "wait" and have a scheduled run wait
        // for somebody: both keep the task's own mode, with a warning.
        static const char *const modes[] = {"wait", "quiet", "error", "silent", "delay"};
        switch (value.isEmpty() ? -1 : MatchValue(value, modes)) {
        case 0: InterActiveMode = TInteraction::iaPrompt; break;
        case 1: InterActiveMode = TInteraction::iaQuiet; break;
        case 2: InterActiveMode = TInteraction::iaErrorPrompt; break;
        case 3: InterActiveMode = TInteraction::iaQuietError; break;
        case 4: InterActiveMode = TInteraction::iaDelay; break;
        default: WarnUnknownValue(Arg, value); break;
        }
        break;
    }
    // Same effect as "prompt:quiet"; whichever of the two switches comes last decides.
    case TSwitch::swQuiet: InterActiveMode = TInteraction::iaQuiet; break;
    case TSwitch::swHide: NoSplash = true; break;
    case TSwitch::swNoSound: SoundOn = false; break;
    case TSwitch::swNoUpdate: UpdateCheck = false; break;
    case TSwitch::swDark: UseDarkMode = true; break;
    case TSwitch::swNoScale: AppTag = 1; break;
    case TSwitch::swStay: StayRun = true; break;
    case TSwitch::swDisable: NoAutoMenu = true; break;
    case TSwitch::swParallel: BuParallel = true; break;
    case TSwitch::swUser: {
        // Splits at the first colon only, so the password may contain more of them: "name:a:b"
        // gives User "name" and Pwd "a:b". Without a colon Pwd keeps what it had.
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        User = colon < 0 ? value : value.left(colon);
        if (colon >= 0)
            Pwd = value.mid(colon + 1);
        break;
    }
    case TSwitch::swAuto:
    case TSwitch::swShowLog:
    case TSwitch::swForce:
    case TSwitch::swClean:
    case TSwitch::swVerify:
    case TSwitch::swRestore:
        // A later start mode replaces an earlier one.
        StartTask = sw == TSwitch::swAuto;
        ProtTask = sw == TSwitch::swShowLog;
        // This also clears a ForceTask that an earlier directory switch had set, while SDir keeps
        // its folder.
        ForceTask = sw == TSwitch::swForce;
        CleanTask = sw == TSwitch::swClean;
        VerifyTask = sw == TSwitch::swVerify;
        RestTask = sw == TSwitch::swRestore;
        break;
    case TSwitch::swReplDrive: ReplSDrv = value; break;
    case TSwitch::swRetain: DelTemp = false; break;
    case TSwitch::swReset: ResetForm = true; break;
    }
}

// Only records the line; callers use it in place of the assignment, so the field keeps its earlier
// value.
void TMainCommandLine::WarnUnknownValue(const QString &Arg, const QString &Value)
{
    Warnings << GuardedFormat(Tr("Unknown value \"%s\" of switch \"%s\" ignored"), Value, Arg);
}

void TMainCommandLine::WarnNotANumber(const QString &Arg, const QString &Value, TSwitch Switch)
{
    // The switch's whole name: an abbreviation may stand for another
    // switch than the one meant.
    QString name;
    // Each switch has a single row, so going on after the hit changes nothing. A switch without a
    // row would leave the name empty in the message.
    for (const TSwitchKeyword &k : kSwitchKeywords)
        if (k.Switch == Switch)
            name = QLatin1String(k.Keyword);
    Warnings << GuardedFormat(Tr("Value \"%s\" of switch \"%s\" ignored: /%s takes a number"), Value, Arg, name);
}

// Target is written only when the number reads, so the -1 for not given in Wt and Pm survives a
// bad value. It cannot be typed either, as the minus sign is refused.
void TMainCommandLine::ReadNumber(const QString &Arg, const QString &Value, TSwitch Switch, int &Target)
{
    uint32_t n = 0;
    if (ReadSwitchNumber(Value, n))
        Target = int(n);
    else
        WarnNotANumber(Arg, Value, Switch);
}

} // namespace vl
