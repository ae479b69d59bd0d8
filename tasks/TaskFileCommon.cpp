/*
 * Provides the steps that task windows share: reading and checking stored values, translating the
 * age filter between controls and a mode number, and the sequence of asking, loading and saving.
 * Callers pass in their controls, values and callbacks, and no window state is kept here. The edit
 * functions work on copies and write them back after the dialog was accepted, so a cancel leaves
 * the caller's values alone. AgeModeOf and ShowAgeMode are inverse to each other and must use the
 * same numbering. Loading first runs AskToSaveTask, which in turn may save through
 * SaveTaskCommand.
 */
#include "tasks/TaskFileCommon.h"

#include "backup/editor/AccountDialog.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/host/TaskHost.h"
#include "backup/editor/MailDialog.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/StoredDates.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "engine/PasswordCipher.h"
#include "ui/InputDialogs.h"
#include "ui/ValueDialogViews.h"

#include <algorithm>

namespace vl {

namespace {

constexpr int kAgeAll = 0;
constexpr int kAgeBefore = 1;
constexpr int kAgeSince = 2;
// A period mode is 3 + 2 * unit for older and one more for newer. Four units, days to years, fill
// 3 to 10, so mode 8 means newer with unit 2, months; a fifth unit would run into kAgeOnDate.
constexpr int kAgeFirstPeriod = 3;
constexpr int kAgeLastPeriod = 10;
constexpr int kAgeOnDate = 11;
constexpr int kAgePagePeriod = 0;
constexpr int kAgePageDate = 1;

} // namespace

QString StoredTaskPassword(const QString &APassword)
{
    return StoredPasswordText(PasswordToAnsi(APassword));
}

QString LoadedTaskPassword(const QString &AStored)
{
    // Undoes the steps of StoredTaskPassword in reverse order. An empty entry means no password
    // and is not decoded.
    return AStored.isEmpty() ? QString() : AnsiToPassword(PasswordFromStoredText(AStored));
}

// Returns no value for an empty name, a missing file or a file that cannot be read; just the last
// case shows a message. Callers must test the result before using it.
std::optional<TUnicodeIniFile> ReadBackupTaskFile(const QString &ABuTask)
{
    std::optional<TUnicodeIniFile> ini;
    if (!ABuTask.isEmpty() && XlFileExists(ABuTask, true)) {
        try {
            ini.emplace(TUnicodeIniFile::CreateForRead(ABuTask));
        } catch (const Exception &e) {
            ShowErrorBox(e.Message(), 0);
        }
    }
    return ini;
}

TUnicodeIniFile ReadWindowSettings(const QString &AIniName)
{
    // Settings come from AIniName once it exists, before that from ProgDirIniName. If that name is
    // empty, AIniName is tried all the same.
    const QString readName = XlFileExists(AIniName, true) || ProgDirIniName.isEmpty() ? AIniName : ProgDirIniName;
    try {
        return TUnicodeIniFile::CreateForRead(readName);
    } catch (const Exception &) {
        return TUnicodeIniFile::CreateForRead(QString());
    }
}

QString TaskDocumentsFolder()
{
    return DocumentsDir.isEmpty() ? WithTrailingDelimiter(DocumentsDirectory()) : DocumentsDir;
}

QString NearestExistingFolder(const QString &APath, const QString &ADefault)
{
    QString dir = APath;
    // Climbs one folder at a time: for /mnt/a/b/c with nothing below /mnt/a existing, /mnt/a is
    // returned. A relative or empty path skips the loop and gives ADefault.
    while (dir.startsWith(QLatin1Char('/')) && !XlDirectoryExists(dir, true)) {
        const QString parent = ParentDirectory(dir);
        // A folder that is its own parent is the top; without this test the loop could not end
        // there.
        if (parent == dir)
            break;
        dir = parent;
    }
    return dir.startsWith(QLatin1Char('/')) && XlDirectoryExists(dir, true) ? dir : ADefault;
}

void SetTaskNameFilter(TTextFilter &AFilter, bool ARegular, int AMode, const QString &AText)
{
    AFilter.SetRegular(ARegular);
    AFilter.SetMode(AMode < int(TFilterMode::fmOff) || AMode > int(TFilterMode::fmExclude) ? TFilterMode::fmOff
                                                                                           : TFilterMode(AMode));
    try {
        AFilter.SetFilter(AText.isEmpty() ? AFilter.GetMatchAll() : AText);
    } catch (const EFilterError &) {
        // SetFilter has put the match-all text in place.
    }
}

QString TaskFilterText(const TTextFilter &AFilter)
{
    const QString text = AFilter.GetFilter();
    switch (AFilter.Mode()) {
    case TFilterMode::fmInclude: return GuardedFormat(Tr("only %s"), text);
    case TFilterMode::fmExclude: return GuardedFormat(Tr("all except %s"), text);
    default: return Tr("All files");
    }
}

TDateTime ReadTaskDate(const TMemIniFile &AIni, const QString &ASection)
{
    TDateTime date = 0;
    // A missing or unreadable date becomes today, so the caller gets a usable date in either case.
    // CheckTaskDate is the strict counterpart that throws.
    if (!TryStoredTextToDate(AIni.ReadString(ASection, QStringLiteral("Date"), QString()), date))
        date = Today();
    return date;
}

void CheckTaskDate(const TMemIniFile &AIni, const QString &ASection, bool AUsed)
{
    const QString text = AIni.ReadString(ASection, QStringLiteral("Date"), QString());
    TDateTime date = 0;
    // An unreadable date matters only if it is used: a damaged entry beside an age mode without a
    // date is let through.
    if (AUsed && !TryStoredTextToDate(text, date))
        throw ETaskConfigError(UnreadableDateKeyText(ASection, QStringLiteral("Date"), text));
}

bool AgeModeUsesDate(int AMode)
{
    return AMode == kAgeBefore || AMode == kAgeSince || AMode == kAgeOnDate;
}

// A stored mode counts only together with a mail server and recipients. If either is empty, or the
// number lies outside the enum's range, mail is off whatever mode was stored.
TMailMode LoadedMailMode(int AMode, const TMailData &AMailData)
{
    return AMode > int(TMailMode::mmNone) && AMode <= int(TMailMode::mmError) && !AMailData.SMTP.isEmpty()
                   && !AMailData.Recipients.isEmpty()
               ? TMailMode(AMode)
               : TMailMode::mmNone;
}

QString SecCopyChoiceText(const TSecSettings &ASettings)
{
    QStringList lines;
    if (ASettings.Selection.Contains(TSecSelection::ssDirs))
        lines << GuardedFormat(Tr("Directories with prefix \"%s\""), ASettings.DirPrefix);
    if (ASettings.Selection.Contains(TSecSelection::ssFiles))
        lines << GuardedFormat(Tr("Files with suffix \"%s\""), ASettings.FileSuffix);
    return lines.isEmpty() ? Tr("none") : lines.join(QLatin1Char('\n'));
}

bool EnterDriveIdent(QPoint APos, QString &AMask)
{
    QString mask = AMask;
    if (!mask.contains(QLatin1Char('?')))
        mask += QLatin1Char('?');
    // A path would make the drive folders of the backup lie elsewhere; the
    // task file refuses one too.
    for (;;) {
        // mask keeps the refused text, so the user corrects it instead of typing it anew. AMask is
        // set after the check has passed, and a cancel leaves it alone.
        if (!EnterText(APos, Tr("Drive identifier"), Tr("Use ? as placeholder for the drive name"), mask))
            return false;
        if (TBackupTaskModel::IsValidDriveId(mask))
            break;
        ShowErrorBoxAt(APos, Tr("The drive identifier must be a folder name: \"/\", \".\" and \"..\" are not allowed!"),
                       TDefaultMonitor::dmActiveForm);
    }
    AMask = mask;
    return true;
}

bool EditTaskAccount(const QString &ATitle, const QString &ALocation, QString &AUser, QString &APwd)
{
    QString user = AUser;
    QString password = APwd;
    const QString hint = Tr("User account for connection to") + QLatin1Char('\n') + ALocation;
    if (!EditAccount(ATitle, hint, user, password, false, false, 0))
        return false;
    AUser = user;
    APwd = password;
    return true;
}

bool EditTaskMail(const QString &AKind, const QString &AJobName, TMailData &AData, TMailMode &AMode)
{
    TMailData data = AData;
    TMailMode mode = AMode;
    const QString task = AKind + QStringLiteral(": ") + StripExtension(LastPathElement(AJobName));
    if (!EditMailSettings(BuMainForm().Mailer(), task, data, mode))
        return false;
    AData = data;
    AMode = mode;
    return true;
}

bool SendMailBoxClicked(TCheckBoxState &ABox, TMailMode &AMode, const std::function<bool()> &ARunDialog)
{
    // Only the user's tick asks; code sets the box to the mode it has.
    if (!ABox.UserChange())
        return false;
    if (ABox.Checked()) {
        // The dialog is opened with a mode that sends mail, as mmNone would contradict the fresh
        // tick.
        if (AMode == TMailMode::mmNone)
            AMode = TMailMode::mmAlways;
        // An accepted dialog can still hold mmNone; that counts like a cancel, so box and mode
        // agree in the end.
        if (!ARunDialog() || AMode == TMailMode::mmNone) {
            AMode = TMailMode::mmNone;
            ABox.SetChecked(false);
        }
    } else {
        AMode = TMailMode::mmNone;
    }
    return true;
}

bool EditTaskLog(QPoint APos, TLogKind AKind, bool AWithName, int &AMode, QString &AName)
{
    int mode = AMode;
    QString name = AName;
    if (!(AWithName ? EditLogSettings(APos, AKind, mode, name) : EditLogMode(APos, AKind, mode)))
        return false;
    AMode = mode;
    AName = name;
    return true;
}

bool TaskFileForSchedule(QPoint APos, const std::function<bool()> &ALoad, const std::function<bool()> &ASave)
{
    // Yes needs a file holding the current settings, so it saves; No picks another task. The
    // result tells whether a task file is ready.
    switch (ConfirmYesNoBoxAt(APos, Tr("Use current settings?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)) {
    case mrYes:
        return ASave();
    case mrNo:
        return ALoad();
    default:
        return false;
    }
}

int ShowAgeMode(int AMode, const TAgeControls &AControls, bool &ASettingControls)
{
    if (AMode < kAgeAll || AMode > kAgeOnDate)
        AMode = kAgeAll;
    const bool period = AMode >= kAgeFirstPeriod && AMode <= kAgeLastPeriod;
    const bool date = AMode == kAgeBefore || AMode == kAgeSince || AMode == kAgeOnDate;
    TRadioButtonState *button = &AControls.All;
    // Example: mode 6 is 3 above the first period mode; the odd distance picks Newer, and 3 / 2
    // gives unit 1 below.
    if (period)
        button = (AMode - kAgeFirstPeriod) % 2 == 0 ? &AControls.Older : &AControls.Newer;
    else if (AMode == kAgeBefore)
        button = &AControls.Before;
    else if (AMode == kAgeSince)
        button = &AControls.Since;
    else if (AMode == kAgeOnDate)
        button = &AControls.OnDate;
    {
        const TFlagGuard setting(ASettingControls);
        button->SetChecked(true);
    }
    AControls.PeriodPage.SetVisible(period);
    AControls.DatePage.SetVisible(date);
    AControls.Pages.SetVisible(period || date);
    if (period) {
        const int unit = (AMode - kAgeFirstPeriod) / 2;
        // The button is ticked before the unit is set, so a change handler that calls AgeModeOf at
        // this point finds the new button and arrives at the same mode.
        AControls.Unit.SetItemIndex(unit);
        AControls.Pages.SetActivePage(kAgePagePeriod);
        AControls.Count.SetHint(Tr("Enter number of ") + AControls.Unit.Items().value(unit));
    } else if (date) {
        AControls.Pages.SetActivePage(kAgePageDate);
    }
    return AMode;
}

int AgeModeOf(const TRadioButtonState &AOlder, const TRadioButtonState &ANewer, const TRadioButtonState &ABefore,
              const TRadioButtonState &ASince, const TRadioButtonState &AOnDate, const TComboBoxState &AUnit)
{
    // A box without a selection gives -1, which counts as the first unit. Unclamped, it would turn
    // older into 3 - 2 = 1, which is kAgeBefore.
    const int unit = std::max(0, AUnit.ItemIndex());
    if (AOlder.Checked())
        return kAgeFirstPeriod + 2 * unit;
    if (ANewer.Checked())
        return kAgeFirstPeriod + 1 + 2 * unit;
    if (ABefore.Checked())
        return kAgeBefore;
    if (ASince.Checked())
        return kAgeSince;
    if (AOnDate.Checked())
        return kAgeOnDate;
    return kAgeAll;
}

QString TaskFileFilter(const QString &AKindFormat, const QString &AExt)
{
    return GuardedFormat(AKindFormat, AExt) + QLatin1Char('|') + Tr("all|*.*");
}

bool ChooseTaskFileToOpen(const QString &ATitle, const QString &AInitialDir, const QString &ACurrent,
                          const QString &AFilter, QString &AFile)
{
    TOpenFileRequest request;
    request.Title = ATitle;
    request.InitialDir = AInitialDir;
    request.FileName = LastPathElement(ACurrent);
    request.Filter = AFilter;
    return ValueDialogViews().OpenFile(request, AFile);
}

bool ChooseTaskFileToSave(const QString &ATitle, const QString &ACurrent, const QString &AExt,
                          const QString &AFilter, QString &AFile)
{
    TOpenFileRequest request;
    request.Title = ATitle;
    request.InitialDir = TaskFolder;
    request.FileName = ACurrent.isEmpty() ? QString() : TaskListName(ACurrent);
    request.Filter = AFilter;
    return BackupDialogViews().SaveFile(request, AExt, AFile);
}

// Results: 0 means go on, 1 go on although an unnamed task was not saved, 2 stop because the user
// cancelled or the save did not succeed.
int AskToSaveTask(const TTaskFileCommands &ACommands)
{
    if (ACommands.Status != TEditStatus::esChanged)
        return 0;
    const QString question = ACommands.JobName.isEmpty()
                                 ? ACommands.NewTaskQuestion + QLatin1Char('?')
                                 : GuardedFormat(Tr("Save changed task to \"%s\"?"), LastPathElement(ACommands.JobName));
    switch (ConfirmYesNoBoxAt(ACommands.QuestionAt, question, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)) {
    case mrYes:
        SaveTaskCommand(ACommands);
        // SaveTaskCommand gives no result, so the status is read again. Status has to follow the
        // window's own status, or a successful save would still give 2.
        return ACommands.Status == TEditStatus::esSaved ? 0 : 2;
    case mrNo:
        if (ACommands.JobName.isEmpty())
            return 1;
        ACommands.MarkSaved();
        return 0;
    default:
        return 2;
    }
}

// The unsaved task is dealt with before a file is chosen, because Load replaces it. Load reports
// failure by throwing, and the caption changes after success alone.
bool LoadTaskThroughDialog(const TTaskFileCommands &ACommands)
{
    if (AskToSaveTask(ACommands) >= 2)
        return false;
    QString file;
    if (!ChooseTaskFileToOpen(ACommands.LoadTitle, ACommands.LoadFolder, ACommands.JobName, ACommands.Filter, file))
        return false;
    try {
        ACommands.Load(file);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return false;
    }
    ACommands.SetCaption(file);
    return true;
}

bool SaveTaskThroughDialog(const TTaskFileCommands &ACommands)
{
    QString file;
    if (!ChooseTaskFileToSave(ACommands.SaveTitle, ACommands.JobName, ACommands.Ext, ACommands.Filter, file))
        return false;
    if (!ACommands.Save(file))
        return false;
    ACommands.SetCaption(file);
    return true;
}

void SaveTaskCommand(const TTaskFileCommands &ACommands)
{
    // A task without a file goes through the dialog. The result of either way is dropped, so
    // callers that need it must look at the status.
    if (ACommands.JobName.isEmpty())
        SaveTaskThroughDialog(ACommands);
    else
        ACommands.Save(ACommands.JobName);
}

} // namespace vl
