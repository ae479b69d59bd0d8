/*
 * Defines the settings and run variables shared by the whole program, fills a settings record with
 * the built-in defaults, and derives date patterns and weekday names. The pattern variables start
 * out usable and are replaced together once InitTimeFormats has looked at the locale. The
 * variables are plain globals without locking.
 */
#include "core/Settings.h"

#include "core/Destinations.h"

#include "core/FormatSettings.h"
#include "core/Language.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

#include <QSysInfo>

namespace vl {

namespace {

bool KernelIs64Bit()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    // Names such as "x86_64" and "arm64" show the width in their digits; "s390x" is 64-bit without
    // saying so and is tested by name.
    return arch.contains(QStringLiteral("64")) || arch == QStringLiteral("s390x");
}

} // namespace

TVlSettings VlSettings;

bool IsWin64 = KernelIs64Bit();
bool Is64BitProgram = sizeof(void *) == 8;
bool KeyboardPreferred = false;
bool EventLogAvailable = false;
bool TaskSchedulerReady = false;
int StartedBy = 0;
QStringList CommandLineWarnings;
int ErrorCount = 0;
int ProgExitCode = 0;
QString SettingsFolder;
QString ProgDirIniName;
QString IniFileName;
QString ProgramTempDir;
QString WorkTempDir;
QString DocumentsDir;
QString TaskFolder;
QString ProgramLogName;
QString CurrentUserName;

QString DispDateFormat = QStringLiteral("yyyy-mm-dd");
// Minutes are "nn" in the display patterns, where "mm" is the month. The picker patterns below use
// "mm" for minutes and "MM" for months, so time patterns cannot be swapped between the two groups.
QString DispTimeSecFormat = QStringLiteral("hh:nn:ss");
QString DispTimeFormat = QStringLiteral("hh:nn");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString PickerTimeFormat = QStringLiteral("HH:mm");

void TSecSettings::GetBDateSeparator()
{
    const int p = TextPos(QStringLiteral("%bdate%"), FileSuffix);
    // p counts from 1 and the placeholder has 7 characters. In "_%bdate%-x" p is 2, the size 10
    // exceeds 9, and index 8 gives "-". In "_%bdate%-" the size is only 9, so there is no
    // separator.
    if (p > 0 && FileSuffix.size() > p + 7)
        BDateSeparator = FileSuffix.at(p + 7 - 1);
    else
        BDateSeparator = QChar();
}

void TPrinterSettings::Init()
{
    PrtName.clear();
    Margins.Left = 200;
    Margins.Top = 150;
    Margins.Right = 100;
    Margins.Bottom = 150;
    FontName = QStringLiteral("Courier New");
    FontSize = 10;
    FontStyle = TFontStyles();
    Orientation = TPrinterOrientation::poPortrait;
}

QString DefaultTaskDir()
{
    QString docs = WithTrailingDelimiter(DocumentsDirectory());
    // Tested after the delimiter was added, so this relies on an empty path staying empty there.
    if (docs.isEmpty())
        docs = ProgramPath;
    return docs + QStringLiteral("Velkor/");
}

// Works field by field, so a new setting needs a line here or a reset leaves its old value. A
// freshly constructed record does not hold these defaults: PlaySound, for one, is false there and
// true here.
void SetDefaultSettings(TVlSettings &ASettings)
{
    TVlCopySettings &copy = ASettings.CopySettings;
    // The two literals join into one list. Without the comma that ends the first, "ott" and "pdf"
    // would become the single entry "ottpdf".
    copy.NoCompress = QStringLiteral(
        "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,"
        "pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");
    copy.CompMode = 1;
    copy.BufferSize = 4 * 1024 * 1024;
    copy.FTPBufferSize = 256 * 1024;

    TVlSecCopySettings &sec = ASettings.SecCopySettings;
    sec.BakPrefix = QStringLiteral("~");
    sec.SyncPrefix = QStringLiteral("_");
    sec.BakSuffix = QStringLiteral("bak");
    sec.SyncSuffix = QStringLiteral("sync");

    TVlViewSettings &view = ASettings.ViewSettings;
    view.WindowActions = TWindowActions();
    view.SizeProgress = false;
    view.InstantShowTask = false;
    view.StatusOnTop = false;
    view.PlaySound = true;
    view.ShowNotifications = true;
    view.ShowToolTips = true;
    view.DarkMode = false;
    view.AutoWaitTime = 5;
    // Blue is the highest byte: 0xA0FFFF is a light yellow, and 0x0000FF below is pure red.
    view.ComBgCol = 0xA0FFFF;
    view.ComFgCol = 0x0000FF;
    view.CustomCols.clear();

    TVlStartSettings &start = ASettings.StartSettings;
    start.NoSplashScreen = false;
    start.FailNotification = true;
    start.ScanOnStart = true;
    start.UpdateChg = false;
    start.CheckUpdates = true;
    start.ProxySettings = TProxyParams();
    // Must follow the reset of the whole proxy record, which clears server and login data and sets
    // the port to 0.
    start.ProxySettings.Port = 80;
    start.StartupDelay = 10;

    TVlShutdownSettings &down = ASettings.ShutdownSettings;
    down.DownMode = TDownMode::dmShutdown;
    down.LockComputer = false;
    down.ShutdownDelay = 0;

    ASettings.PrinterSettings.Init();

    TVlLogSettings &log = ASettings.LogSettings;
    // 57 is 1 + 8 + 16 + 32: short level, with logging during verification, restore and cleanup.
    log.LogMode = 57;
    log.LogSize = 1000;
    log.DecimalSizes = false;
    log.MailLogPrefix = QStringLiteral("VL");

    TVlOtherSettings &other = ASettings.OtherSettings;
    other.DefaultTask.clear();
    other.DefDriveId = GetDefaultDriveId();
    other.MinPwdLength = 8;
    other.MaxWaitTime = 2;
    other.ContextMenu = false;
    other.UseWizard = true;
    other.VssLog = false;
    other.SMTPLog = false;

    TVlDirectories &dirs = ASettings.Directories;
    dirs.TaskDir = DefaultTaskDir();
    dirs.LogDir.clear();
    dirs.TempDir.clear();
    dirs.IniLoc = TIniLoc::ilNormal;
    dirs.UseTaskDir = true;
    dirs.UseLogDir = true;
    dirs.UseTempDir = true;
}

void InitTimeFormats()
{
    InitTimeFormats(FormatLocale());
}

void InitTimeFormats(const QLocale &ALocale)
{
    bool hours24 = true; // what counts when the locale says nothing
    int dateOrder = 2;
    if (ALocale.language() != QLocale::C) {
        const QString time = ALocale.timeFormat(QLocale::ShortFormat);
        // Qt marks a 12-hour clock with an AM/PM letter: "h:mm AP" contains an "a" when case is
        // ignored, "HH:mm" does not.
        hours24 = !time.contains(QLatin1Char('a'), Qt::CaseInsensitive);
        const QString date = ALocale.dateFormat(QLocale::ShortFormat);
        const qsizetype d = date.indexOf(QLatin1Char('d'));
        const qsizetype m = date.indexOf(QLatin1Char('M'));
        const qsizetype y = date.indexOf(QLatin1Char('y'));
        // Only the order of the letters counts, not their separators: "M/d/yy" has them at 0, 2
        // and 4 and gives order 0, "dd.MM.yy" gives 1. Any other order, or a missing letter, keeps
        // 2, the year first.
        if (d >= 0 && m >= 0 && y >= 0) {
            if (m < d && d < y)
                dateOrder = 0;
            else if (d < m && m < y)
                dateOrder = 1;
        }
    }
    if (hours24) {
        PickerTimeFormat = QStringLiteral("HH:mm");
        DispTimeFormat = QStringLiteral("hh:nn");
        DispTimeSecFormat = QStringLiteral("hh:nn:ss");
    } else {
        PickerTimeFormat = QStringLiteral("hh:mm tt");
        DispTimeFormat = QStringLiteral("hh:nn am/pm");
        DispTimeSecFormat = QStringLiteral("hh:nn:ss am/pm");
    }
    switch (dateOrder) {
    case 0:
        PickerDateFormat = QStringLiteral("MM/dd/yyyy");
        break;
    case 1:
        PickerDateFormat = QStringLiteral("dd.MM.yyyy");
        break;
    default:
        PickerDateFormat = QStringLiteral("yyyy-MM-dd");
        break;
    }
    // Both date patterns are the same from here on, so the display pattern now has "MM" for the
    // month where its initial value had "mm".
    DispDateFormat = PickerDateFormat;
}

// The names shown are those of the program's language, which need not be
// the session's (a German window on an English desktop says "Dienstag").
QString LongWeekDayName(int Day)
{
    static const char *const kNames[] = {VL_TR_NOOP("Monday"), VL_TR_NOOP("Tuesday"),  VL_TR_NOOP("Wednesday"),
                                         VL_TR_NOOP("Thursday"), VL_TR_NOOP("Friday"), VL_TR_NOOP("Saturday"),
                                         VL_TR_NOOP("Sunday")};
    // The table holds the source texts and each call translates anew, so a change of language
    // takes effect at once. Day 2 reads entry 1, "Tuesday".
    return Day < 1 || Day > 7 ? QString() : Tr(kNames[Day - 1]);
}

QString ShortWeekDayName(int Day)
{
    static const char *const kNames[] = {VL_TR_NOOP("Mon"), VL_TR_NOOP("Tue"), VL_TR_NOOP("Wed"), VL_TR_NOOP("Thu"),
                                         VL_TR_NOOP("Fri"), VL_TR_NOOP("Sat"), VL_TR_NOOP("Sun")};
    return Day < 1 || Day > 7 ? QString() : Tr(kNames[Day - 1]);
}

bool IsQuietInteraction(TInteraction I)
{
    return I == TInteraction::iaQuiet || I == TInteraction::iaQuietError;
}

bool IsPromptInteraction(TInteraction I)
{
    // Not the opposite of IsQuietInteraction: iaQuietError satisfies both, iaDelay and iaNone
    // neither.
    return I == TInteraction::iaPrompt || I == TInteraction::iaErrorPrompt || I == TInteraction::iaQuietError;
}

} // namespace vl
