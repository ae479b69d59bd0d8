// The commands of Morvane's window: controls and their handlers, backup
// folder, profile choice, encryption, mail, exclusion lists, desktop
// shortcut, scheduled task, files, log, information and quit.
#include "mailprofile/MvCommands.h"
#include "mailprofile/MvMain.h"

#include "backup/editor/DesktopIconDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/run/MainServices.h"
#include "core/CommandLine.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/Mailer.h"
#include "schedule/CommandLines.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirectoryDialog.h"
#include "ui/FilesDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogs.h"
#include "ui/StringList.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>

namespace vl::MvMain {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The program shortcuts and scheduled tasks start: this one.
QString OwnProgram()
{
    // Qt knows this path only once the application object exists, so the function is for handlers
    // and not for static initialisers.
    return QCoreApplication::applicationFilePath();
}

} // namespace

// Only the name, the description and the options come back to the caller. Whatever ends up in
// runAs and autoTask is dropped with the call.
bool EditDesktopShortcutSimple(const QString &ACaption, const QString &ATasks, QString &AShortcut,
                               QString &ADescription, QString &AOptions)
{
    int runAs = -1;
    int autoTask = -1;
    return EditDesktopShortcut(ACaption, ATasks, QString(), AShortcut, ADescription, AOptions, runAs, autoTask);
}

HRESULT WriteProfileShortcut(const QString &LinkName, const QString &Program, const QString &AProfile,
                             const QString &Options, const QString &WorkDir, const QString &ADescription)
{
    // The profile name stays one argument whatever it holds: a name with a
    // blank must not reach the run as two words.
    QStringList args{AProfile};
    // The options are split so that each switch becomes an argument of its own: " /prompt:delay
    // /wait:5 /status:normal /hide /force" adds five entries after the profile name. The leading
    // blank that StartOptions writes is lost here without harm, because JoinLinkArguments puts the
    // line together again.
    args += SplitCommandLine(Options);
    // The icon by the name the program installs it under, as its menu entry
    // shows it; the program file is no picture.
    return CreateShellLink(LinkName, Program, QStringLiteral("morvane"), JoinLinkArguments(args), WorkDir,
                           ADescription, 0, false);
}

QString ScheduledTaskOptions(const QString &AProfile, const QString &Options)
{
    // No separator is added, so Options must begin with a blank, as the result of StartOptions
    // does. Without it the quoted name and the first switch would run together.
    return QuoteArgument(AProfile) + Options;
}

// ---------------------------------------------------------------------------
// Controls

void TMainForm::InitControls()
{
    // Texts and start values are set before any handler is attached further down, so on the first
    // call filling the controls can neither run a handler nor set Changed.
    Form.SetCaption(Tr("Backup and restore Thunderbird mail data"));
    laProfile.SetCaption(Tr("Mail profile"));
    edProfile.SetHint(Tr("Thunderbird profile to back up"));
    btnProfile.SetHint(Tr("Select another Thunderbird profile"));
    laMailDir.SetCaption(Tr("Mail directory"));
    btnShowFiles.SetCaption(Tr("Show files"));
    btnMove.SetCaption(Tr("Move mail data"));
    btnMove.SetHint(Tr("Move the profile's mail data to another folder"));
    laDestDir.SetCaption(Tr("Destination"));
    edDestDir.SetHint(Tr("Folder of the backup"));
    btnDestDir.SetHint(Tr("Select destination directory"));
    btnVolume.SetHint(Tr("Switch between drive and volume name"));
    btnPlaceholder.SetHint(Tr("Insert placeholder"));
    cbCalendar.SetCaption(Tr("Include calendar data"));
    cbNoCompress.SetCaption(Tr("No compression"));
    cbEncrypt.SetCaption(Tr("Encrypt files"));
    cbFixedPwd.SetCaption(Tr("Use fixed password"));
    // Boxes and buttons that depend on another option start disabled. EncryptClick, FixedPwdClick,
    // SyncClick, LoadTaskSettings and UpdateRunState enable them when their option is on.
    cbFixedPwd.SetEnabled(false);
    btnFixedPwd.SetHint(Tr("Enter fixed password for this task"));
    btnFixedPwd.SetEnabled(false);
    cbSync.SetCaption(Tr("Synchronize backup directory"));
    cbRecycler.SetCaption(Tr("Use Trash"));
    cbRecycler.SetEnabled(false);
    laLogFile.SetCaption(Tr("Log file"));
    // The order is tied to the task file: WriteBackupTask stores the index plus 1 and
    // LoadTaskSettings subtracts it again, so "Short" is 1 and "Long" is 2.
    cbLogFile.SetItems({Tr("Short"), Tr("Long")});
    cbLogFile.SetItemIndex(0);
    laStatus.SetCaption(Tr("Status window"));
    // In the order of TStatusChoice (the "/prompt:" values).
    cbStatus.SetItems({Tr("Wait for prompt"), Tr("Close automatically"), Tr("Not visible"), Tr("Wait only on error"),
                       Tr("Not visible except on errors")});
    // The index itself is the status mode: StartOptions takes it from the box without a
    // translation.
    cbStatus.SetItemIndex(scDelay);
    laWait.SetCaption(Tr("Status display time"));
    edWait.SetMinValue(1);
    edWait.SetMaxValue(99);
    // StartOptions does not rely on the limits set above but clamps the stored value itself: 150
    // would be passed on as /wait:99 and 0 as /wait:1.
    edWait.SetRangeCheck(false);
    edWait.SetValue(5);
    edWait.SetHint(Tr("Time the status window is shown after the backup (1 to 99 s)"));
    cbOnTop.SetCaption(Tr("Show always on top"));
    cbMail.SetCaption(Tr("Send mail after backup"));
    btnMail.SetCaption(Tr("Edit"));
    btnMail.SetHint(Tr("Mail settings"));
    laExclFiles.SetCaption(Tr("Excluded files"));
    // The field only shows the list. WriteBackupTask takes ExcludedFiles, so both have to be set
    // together, as ExclFilesClick does.
    edExclFiles.SetText(ExcludedFiles);
    btnExclFiles.SetHint(Tr("Edit the excluded files"));
    laExclTypes.SetCaption(Tr("Excluded file types"));
    edExclTypes.SetText(ExcludedTypes);
    btnExclTypes.SetHint(Tr("Edit the excluded file types"));
    btnBackup.SetCaption(Tr("Start backup"));
    btnRestore.SetCaption(Tr("Start restore"));
    btnShortcut.SetCaption(Tr("Desktop shortcut"));
    btnShortcut.SetHint(Tr("Create a desktop shortcut for an unattended backup of this profile"));
    btnSchedule.SetCaption(Tr("Scheduled task"));
    btnSchedule.SetHint(Tr("Create or edit a scheduled task for an unattended backup of this profile"));
    btnShowLog.SetCaption(Tr("Show log file"));
    btnInfo.SetHint(Tr("Program information"));
    btnHelp.SetCaption(Tr("Help"));
    btnQuit.SetCaption(Tr("Quit"));
    // Called directly because no OnChange handler is attached to the status box yet.
    UpdateWaitControls();

    // Every handler shows its errors instead of ending the program.
    const auto bind = [this](TNotifyEvent &AEvent, void (TMainForm::*AMethod)()) {
        // The method pointer is copied into the handler, as bind has long returned when the event
        // fires. The inner lambda may capture by reference because it is run within the event. The
        // handlers hold this, so the form must stay at its address as long as its controls can
        // fire.
        AEvent = [this, AMethod](TControlState &) { ShowErrorsOf([&] { (this->*AMethod)(); }, DialogPos()); };
    };
    // The commands that wait for the main program keep the window's
    // commands disabled meanwhile; one cannot start while another runs.
    const auto bindRun = [this](TNotifyEvent &AEvent, void (TMainForm::*AMethod)()) {
        AEvent = [this, AMethod](TControlState &) {
            // RunMainProgram processes messages about every 100 ms while it waits, so a click can
            // arrive here in the middle of a run. Returning at once keeps a second run from
            // starting inside the first.
            if (Running)
                return;
            // The scope stands outside ShowErrorsOf, so it still holds while an error message of
            // the command is on screen, and it ends when the handler returns.
            TRunScope scope(*this);
            ShowErrorsOf([&] { (this->*AMethod)(); }, DialogPos());
        };
    };
    const auto changes = [this](TNotifyEvent &AEvent) { AEvent = [this](TControlState &) { Changed = true; }; };
    bind(edDestDir.OnChange, &TMainForm::DestDirChange);
    bind(btnDestDir.OnClick, &TMainForm::DestDirClick);
    bind(btnVolume.OnClick, &TMainForm::VolumeClick);
    bind(btnPlaceholder.OnClick, &TMainForm::PlaceholderClick);
    bind(btnProfile.OnClick, &TMainForm::ProfileClick);
    bind(btnShowFiles.OnClick, &TMainForm::ShowFilesClick);
    bindRun(btnMove.OnClick, &TMainForm::MoveClick);
    bind(cbEncrypt.OnClick, &TMainForm::EncryptClick);
    bind(cbFixedPwd.OnClick, &TMainForm::FixedPwdClick);
    bind(btnFixedPwd.OnClick, &TMainForm::FixedPwdButtonClick);
    bind(cbSync.OnClick, &TMainForm::SyncClick);
    bind(cbMail.OnClick, &TMainForm::MailClick);
    bind(btnMail.OnClick, &TMainForm::MailButtonClick);
    bind(cbStatus.OnChange, &TMainForm::StatusChange);
    bind(btnExclFiles.OnClick, &TMainForm::ExclFilesClick);
    bind(btnExclTypes.OnClick, &TMainForm::ExclTypesClick);
    bindRun(btnBackup.OnClick, &TMainForm::BackupClick);
    bindRun(btnRestore.OnClick, &TMainForm::RestoreClick);
    bind(btnShortcut.OnClick, &TMainForm::ShortcutClick);
    bind(btnSchedule.OnClick, &TMainForm::ScheduleClick);
    bind(btnShowLog.OnClick, &TMainForm::ShowLogClick);
    bind(btnInfo.OnClick, &TMainForm::InfoClick);
    bind(btnHelp.OnClick, &TMainForm::FormHelp);
    bind(btnQuit.OnClick, &TMainForm::QuitClick);
    // The other options go into the task file.
    changes(cbCalendar.OnClick);
    changes(cbNoCompress.OnClick);
    changes(cbRecycler.OnClick);
    // The always-on-top box, like the status mode and the display time, is read by StartOptions
    // for the command line and not by WriteBackupTask. A change still sets Changed, so
    // SaveChangedTask writes the task again.
    changes(cbOnTop.OnClick);
    changes(cbLogFile.OnChange);
    changes(edWait.OnChange);
}

void TMainForm::UpdateWaitControls()
{
    const int status = cbStatus.ItemIndex();
    // The same two modes get a /wait: switch in StartOptions. The conditions must stay in step, or
    // the window would offer a time that is not passed on, or pass on one it hides.
    const bool wait = status == scDelay || status == scError;
    laWait.SetVisible(wait);
    edWait.SetVisible(wait);
}

void TMainForm::UpdateRunState()
{
    const bool idle = !Running;
    // The list type is spelled out because the controls are of different classes and are handled
    // through their common base. A new command that must not be used during a run has to be added
    // here. btnInfo and btnHelp are not in the list, so a run leaves them as they are.
    for (TControlState *control : std::initializer_list<TControlState *>{
             &btnProfile,  &btnShowFiles, &btnMove,     &edDestDir,    &btnDestDir,   &btnVolume,   &btnPlaceholder,
             &cbCalendar,  &cbNoCompress, &cbEncrypt,   &cbSync,       &cbLogFile,    &cbStatus,    &edWait,
             &cbOnTop,     &cbMail,       &btnMail,     &btnExclFiles, &btnExclTypes, &btnBackup,   &btnRestore,
             &btnShortcut, &btnSchedule,  &btnShowLog,  &btnQuit})
        control->SetEnabled(idle);
    // These follow the option they belong to.
    cbFixedPwd.SetEnabled(idle && cbEncrypt.Checked());
    // Both options count: with encryption on and no fixed password, the end of a run enables the
    // box but leaves this button disabled.
    btnFixedPwd.SetEnabled(idle && cbEncrypt.Checked() && cbFixedPwd.Checked());
    cbRecycler.SetEnabled(idle && cbSync.Checked());
}

QPoint TMainForm::BelowOf(const TControlState &AControl) const
{
    // ScreenRectOf is a callback that may be unset. Dialogs then open at the default position.
    if (!ScreenRectOf)
        return kDefaultPos;
    const QRect r = ScreenRectOf(AControl);
    // For a QRect the bottom edge is top + height - 1, so a control at top 100 with height 25
    // gives y = 124. An invalid rectangle falls back to the default position as well.
    return r.isValid() ? r.bottomLeft() : kDefaultPos;
}

// ---------------------------------------------------------------------------
// Backup folder

void TMainForm::DestDirChange()
{
    // DestDirClick has already set both folder members when it writes the text, so its own change
    // must not be taken for typing and resolved again.
    if (FSettingDest)
        return;
    DestDir = edDestDir.Text();
    // DestDir keeps the text as entered, possibly with a volume name, and goes into the task file.
    // RealDir is the path found for it now, which an attended backup uses. An empty text leaves
    // RealDir empty, and BackupProfile then reports that no directory is given.
    RealDir = DestDir.isEmpty() ? QString() : ResolvedVolumePath(DestDir, true);
    Changed = true;
}

void TMainForm::DestDirClick()
{
    // The selection starts from the part before the first placeholder, since the rest is not yet
    // the name of a real folder.
    QString dir = PathBeforePlaceHolder(RealDir);
    if (!SelectDirectory(Tr("Select destination directory"), false, false, QString(), dir) || dir.isEmpty())
        return;
    // The chosen folder replaces both forms of the path, so a volume name or placeholder in the
    // former text is gone afterwards.
    RealDir = dir;
    DestDir = dir;
    // The flag must be cleared right after SetText. Left set, it would make DestDirChange ignore
    // everything typed later.
    FSettingDest = true;
    edDestDir.SetText(dir);
    FSettingDest = false;
    Changed = true;
}

void TMainForm::VolumeClick()
{
    // An empty result means there is nothing to switch to, and the path stays as it is.
    const QString toggled = ToggleVolumeLabelPath(DestDir);
    if (toggled.isEmpty())
        return;
    // FSettingDest stays clear here, unlike in DestDirClick, so DestDirChange takes the new text
    // over into DestDir and RealDir.
    edDestDir.SetText(toggled);
    Changed = true;
}

void TMainForm::PlaceholderClick()
{
    const QString placeholder = SelectPlaceholder(BelowOf(btnPlaceholder), TPhType::ptTime, QString());
    if (placeholder.isEmpty())
        return;
    // This placeholder needs the label of the volume holding the mail data. It is refused without
    // a mail directory, when the lookup fails, or when the label is empty. The label only serves
    // this check; what goes into the text is the placeholder itself.
    if (placeholder.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) == 0) {
        QString label;
        if (MailDir.isEmpty() || !GetVolumeLabel(MailDir, label) || label.isEmpty()) {
            ShowError(Tr("Placeholder for volume name is only available for source directories on same drive!"));
            return;
        }
    }
    QString text = edDestDir.Text();
    int caret = DestDirCaret ? DestDirCaret() : -1;
    // An unknown caret (-1) or one beyond the text appends. In "/mnt/bu", with 7 characters, 0 to
    // 7 are used as they are, and 9 becomes 7.
    if (caret < 0 || caret > text.size())
        caret = int(text.size());
    text.insert(caret, placeholder);
    edDestDir.SetText(text);
    Changed = true;
}

// ---------------------------------------------------------------------------
// Profile

void TMainForm::ProfileClick()
{
    // What was changed for the profile shown so far is kept in its task.
    if (!SaveChangedTask())
        return;
    // The profiles are read anew on each click, so one added or removed since the last reading is
    // taken into account.
    ProfFound = ReadProfiles();
    if (!ProfFound) {
        ShowError(Tr("No Thunderbird profiles found!"));
        // Without any profile the window has nothing to work on and is closed. The changes of the
        // former profile were already saved above.
        if (OnClose)
            OnClose();
        return;
    }
    // The selection works on a copy, so cancelling leaves the current profile and its settings in
    // place.
    QString profile = MailProfile;
    if (!SelectProfile(profile))
        return;
    // The order counts: ShowProfile works with the new MailProfile, and BuTaskName must belong to
    // that profile before LoadTaskSettings reads it.
    MailProfile = profile;
    ShowProfile();
    LoadTaskSettings(BuTaskName);
    Changed = false;
}

// ---------------------------------------------------------------------------
// Encryption

void TMainForm::EncryptClick()
{
    const bool on = cbEncrypt.Checked();
    cbFixedPwd.SetEnabled(on);
    // Switching encryption off does not reset CryptMode. A task loaded with mode 2 gets mode 2
    // back when the box is ticked again; only a task that had none starts with 1. WriteBackupTask
    // writes 0 while the box is off.
    if (on && CryptMode == 0)
        CryptMode = 1;
    btnFixedPwd.SetEnabled(on && cbFixedPwd.Checked());
    Changed = true;
}

void TMainForm::FixedPwdClick()
{
    if (cbFixedPwd.Checked()) {
        // Only a tick by the user asks for a password. One set in code keeps the CryptPwd already
        // there.
        if (cbFixedPwd.UserChange()) {
            QString pwd;
            // Cancelling and an empty entry count alike: the box never stays ticked by the user
            // without a password behind it.
            if (!EnterNewPasswordAt(DialogPos(), Tr("File encryption"), pwd, true, false, 8) || pwd.isEmpty()) {
                // Unticking runs this handler again and forgets the password.
                cbFixedPwd.SetChecked(false);
                // The nested run has already cleared CryptPwd, disabled the button and set
                // Changed, so nothing is left to do.
                return;
            }
            CryptPwd = pwd;
        }
    } else {
        // With CryptPwd empty, the next WriteBackupTask writes an empty password and so removes
        // the old one from the file.
        CryptPwd.clear();
    }
    btnFixedPwd.SetEnabled(cbFixedPwd.Checked() && cbFixedPwd.Enabled());
    Changed = true;
}

void TMainForm::FixedPwdButtonClick()
{
    QString pwd;
    // Cancelling here keeps the former password and the tick, unlike cancelling after ticking the
    // box.
    if (!EnterNewPasswordAt(DialogPos(), Tr("File encryption"), pwd, true, false, 8) || pwd.isEmpty())
        return;
    CryptPwd = pwd;
    Changed = true;
}

// ---------------------------------------------------------------------------
// Synchronisation and mail

void TMainForm::SyncClick()
{
    const bool on = cbSync.Checked();
    // A tick always means mode 1. A loaded mode 2 or 3 is therefore not restored by switching off
    // and on again, other than with CryptMode.
    SyncMode = on ? 1 : 0;
    cbRecycler.SetEnabled(on);
    // Disabling the box is not enough: WriteBackupTask reads its tick without looking at SyncMode.
    if (!on)
        cbRecycler.SetChecked(false);
    Changed = true;
}

void TMainForm::EditMail(bool ASwitchedOn)
{
    // The mailer is made on first use and kept for later calls of the dialog.
    if (!mMailer) {
        mMailer = CreateProgramMailer();
        mMailer->ContentType = TContentType::ctUtf8;
    }
    // The dialog edits copies, so cancelling leaves the settings of the task untouched.
    TMailData data = MailData;
    TMailMode mode = MailMode;
    if (EditMailSettings(*mMailer, Tr("Backup mail data"), data, mode)) {
        MailData = data;
        MailMode = mode;
        Changed = true;
    } else if (ASwitchedOn) {
        // Cancelling right after switching mail on takes the switch back. Cancelling an edit of
        // mail that was already on keeps the former mode.
        MailMode = TMailMode::mmNone;
    }
    // The box follows the mode, also when the dialog was confirmed with mail turned off. Should
    // this run MailClick, it finds the mode already matching the box and opens no second dialog.
    cbMail.SetChecked(MailMode != TMailMode::mmNone);
}

void TMainForm::MailClick()
{
    Changed = true;
    if (!cbMail.Checked()) {
        MailMode = TMailMode::mmNone;
        return;
    }
    // A mode already chosen is kept, as when EditMail ticks the box to match it.
    if (MailMode != TMailMode::mmNone)
        return;
    MailMode = TMailMode::mmAlways;
    // Only the user's tick asks; the task's settings tick it in code.
    if (cbMail.UserChange())
        EditMail(true);
}

void TMainForm::MailButtonClick()
{
    // The former state must be read before the box is ticked. From off, the tick in code makes
    // MailClick set mmAlways without asking; if the dialog is then cancelled, EditMail(true) goes
    // back to mmNone and unticks the box.
    const bool wasOn = cbMail.Checked();
    if (!wasOn)
        cbMail.SetChecked(true);
    EditMail(!wasOn);
}

// ---------------------------------------------------------------------------
// Status window and exclusion lists

void TMainForm::StatusChange()
{
    UpdateWaitControls();
    Changed = true;
}

bool TMainForm::EditExcludeList(const QString &ATitle, QString &AList)
{
    // Empty parts are dropped, so "*.tmp,,*.bak" gives two entries.
    TStringList entries(AList.split(QLatin1Char(','), Qt::SkipEmptyParts));
    QPoint pos = kDefaultPos;
    if (ScreenRectOf) {
        const QRect r = ScreenRectOf(Form);
        // The list opens beside the window, level with its top: a window at left 200 with width
        // 600 gives x = 800.
        if (r.isValid())
            pos = QPoint(r.left() + r.width(), r.top());
    }
    QString focused;
    const TSelectOptions options{TSelectOption::soEdit};
    if (!SelectFromList(pos, ATitle, Tr("Filter expressions:"), QString(), options, 1, TTextChange::tcNone, QString(),
                        entries, focused))
        return false;
    QStringList items;
    for (int i = 0; i < entries.Count(); ++i) {
        // Blanks around an entry are removed and blank entries left out. The comma joins the list
        // again and so cannot be part of an expression. Removing all entries gives an empty list,
        // which counts as a valid result.
        const QString item = entries.Strings(i).trimmed();
        if (!item.isEmpty())
            items << item;
    }
    AList = items.join(QLatin1Char(','));
    return true;
}

void TMainForm::ExclFilesClick()
{
    QString list = ExcludedFiles;
    if (!EditExcludeList(laExclFiles.Caption(), list))
        return;
    ExcludedFiles = list;
    edExclFiles.SetText(list);
    Changed = true;
}

void TMainForm::ExclTypesClick()
{
    QString list = ExcludedTypes;
    if (!EditExcludeList(laExclTypes.Caption(), list))
        return;
    ExcludedTypes = list;
    edExclTypes.SetText(list);
    Changed = true;
}

// ---------------------------------------------------------------------------
// Desktop shortcut and scheduled task

bool TMainForm::SaveChangedTask()
{
    // Without a task name there is no file to write to. That counts as success, so changing the
    // profile or quitting is not blocked.
    if (!Changed || BuTaskName.isEmpty())
        return true;
    if (!WriteBackupTask(BuTaskName, false))
        return false;
    Changed = false;
    return true;
}

bool TMainForm::CheckUnattendedProfileName()
{
    // The run reads its first plain argument as the profile: a name it
    // would take for a switch would back up the default profile instead.
    if (!IsSwitchArgument(MailProfile))
        return true;
    ShowError(GuardedFormat(Tr("The profile \"%s\" cannot be backed up unattended: a name beginning with \"-\" or "
                               "\"/\" would be read as a switch. Rename the profile in Thunderbird first."),
                            MailProfile));
    return false;
}

bool TMainForm::PrepareUnattendedTask()
{
    // The fixed part of the backup folder: folders named by a date
    // placeholder are made by each run.
    const QString folder = PathBeforePlaceHolder(ExpandFolderPlaceHolders(RealDir.isEmpty() ? DestDir : RealDir));
    // An empty folder passes this test and gets its message from the next one.
    if (!folder.isEmpty() && !folder.startsWith(QLatin1Char('/'))) {
        // A volume label that was not found: the folder must not appear
        // below the current folder instead.
        ShowError(GuardedFormat(Tr("The backup folder \"%s\" is not available: its volume was not found."), folder));
        return false;
    }
    // Unlike in BackupProfile, nothing is caught here. An exception goes up to the ShowErrorsOf
    // wrapper that InitControls puts around both calling handlers.
    if (folder.isEmpty() || !XlForceDirectories(folder)) {
        ShowError(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), folder));
        return false;
    }
    // The task is written even if nothing was changed, because the file may not exist yet and the
    // unattended run needs it. The false writes the window's own destination and log choice.
    return WriteBackupTask(BuTaskName, false);
}

void TMainForm::ShortcutClick()
{
    if (BuTaskName.isEmpty())
        return;
    if (DestDir.isEmpty()) {
        ShowError(Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return;
    }
    if (!CheckUnattendedProfileName())
        return;
    const QString display = ProfileList.GetProfileName(MailProfile);
    // The suggestion comes from the task file and not from the display name: mv-work.buj gives
    // "mv-work" after the translated word for backup.
    QString name = Tr("Backup") + QLatin1Char(' ') + StripExtension(LastPathElement(BuTaskName));
    QString description = Tr("Thunderbird mail backup") + QStringLiteral(": ") + display;
    QString options = StartOptions(false);
    // The dialog reads its task text as quoted items: the profile is one.
    if (!EditDesktopShortcutSimple(Tr("Backup mail data"), QuoteArgument(display), name, description, options))
        return;
    // Checked after the dialog, since the user may have changed the suggested name there, and
    // before it becomes part of a path.
    const QString nameError = ShortcutNameError(name);
    if (!nameError.isEmpty()) {
        ShowError(nameError);
        return;
    }
    QString error;
    const QString desktop = DesktopShortcutFolder(error);
    if (desktop.isEmpty()) {
        ShowError(error);
        return;
    }
    const QString link = JoinPath(desktop, name + QStringLiteral(".desktop"));
    if (XlFileExists(link, false)
        && !ConfirmBoxAt(DialogPos(), GuardedFormat(Tr("Replace existing desktop shortcut \"%s\"?"), name),
                         TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    // The task is written only after all questions are answered, so cancelling leaves the file
    // alone, and before the link, so a new link does not start a run without its task.
    if (!PrepareUnattendedTask())
        return;
    // The link gets MailProfile and not the display name, as the run takes its first plain
    // argument for the profile.
    const HRESULT rc = WriteProfileShortcut(link, OwnProgram(), MailProfile, options, JobDir, description);
    // An HRESULT reports failure by a negative value; zero and positive values are success.
    if (rc < 0) {
        ShowError(Tr("Error creating desktop shortcut!") + kCrLf + SystemErrorText(uint32_t(rc)));
        return;
    }
    NotifyShellOfChanges();
}

void TMainForm::ScheduleClick()
{
    if (BuTaskName.isEmpty())
        return;
    if (DestDir.isEmpty()) {
        ShowError(Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return;
    }
    if (!CheckUnattendedProfileName())
        return;
    // Tested before PrepareUnattendedTask, so no folder or task file is written when nothing can
    // be scheduled.
    if (!TaskScheduleDialog->IsAvailable()) {
        ShowError(TaskSchedulerErrorText(TaskSchedStatus));
        return;
    }
    if (!PrepareUnattendedTask())
        return;
    const QString options = ScheduledTaskOptions(MailProfile, StartOptions(false));
    int index = -1;
    // Only a number above 0 stands for an existing task. Otherwise index stays -1 and the dialog
    // below creates a new one.
    if (const int existing = TaskScheduleDialog->GetUserTask(TVlAction::paMorvane, MailProfile); existing > 0) {
        const QStringList buttons{Tr("Run"), Tr("Edit"), Tr("Remove")};
        const int choice =
            SelectChoiceAt(DialogPos(), Tr("Scheduled task for mail profile: ") + MailProfile,
                           TaskScheduleDialog->GetStatus(existing), TMsgDlgType::mtConfirmation, TFontStyles{}, buttons,
                           QString(), 0, int(buttons.size()));
        // The low byte is the button in the order of the list above, so 0x101 would mean "Edit". A
        // negative choice is sorted out before masking, because a value such as -256 would
        // otherwise turn into 0 and run the task.
        switch (choice < 0 ? -1 : choice & 0xff) {
        // This starts the task as it is registered: the options put together above are not passed.
        // The task file, however, was just written anew.
        case 0: TaskScheduleDialog->RunTask(existing); return;
        case 1: index = existing; break;
        case 2: TaskScheduleDialog->DeleteTask(existing); return;
        default: return;
        }
    }
    // Both numbers are declared outside the loop, so whatever the dialog leaves in them is handed
    // back to it on a retry.
    int taskNr = -1, trgNr = 0;
    bool retry = false;
    TModalResult result;
    do {
        result = TaskScheduleDialog->Execute(index, TVlAction::paMorvane, QString(), MailProfile, options, taskNr,
                                             trgNr, retry);
        // The first call gets false and each repetition true. Any result other than mrRetry ends
        // the loop.
        retry = true;
    } while (result == mrRetry);
}

// ---------------------------------------------------------------------------
// Files, log, information, quit

void TMainForm::ShowFilesClick()
{
    if (MailDir.isEmpty())
        return;
    ShowDirectoryFiles(laProfile.Caption() + QStringLiteral(": ") + edProfile.Text(), MailDir);
}

void TMainForm::ShowLogClick()
{
    // Without a task there is no log name either, and the message below then ends after its colon.
    const QString name = BuTaskName.isEmpty() ? QString() : GetTaskLogFileName(BuTaskName);
    if (name.isEmpty() || !XlFileExists(name, true)) {
        ShowError(Tr("Log file not found: ") + name);
        return;
    }
    // The program name with " -" and the text "  *** " are the marks that go with the section and
    // error captions. They must match the text of the log for jumping to work.
    ShowTextFileEx(WindowCaption(Tr("Show log file"), QString()), name, Tr("Previous section"), Tr("Next section"),
                   QString::fromUtf8(kMainProgramName) + QStringLiteral(" -"), Tr("Previous error"),
                   Tr("Next error"), QStringLiteral("  *** "),
                   GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")), kDefaultPos, 0,
                   TShowDlgType::stModal,
                   ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbPrint, TShowDlgBtn::sbSearch,
                                   TShowDlgBtn::sbSection, TShowDlgBtn::sbError, TShowDlgBtn::sbFont,
                                   TShowDlgBtn::sbCodepage}),
                   MainPrinterSettings(MainIniName), 0);
}

void TMainForm::InfoClick()
{
    QString text;
    GetPackageInfoText(VlPath, ProgVersDate, 3, text);
    QPoint pos = kDefaultPos;
    if (ScreenRectOf) {
        const QRect r = ScreenRectOf(btnInfo);
        // The box opens 30 pixels to the right of the button's upper left corner: (400, 300)
        // becomes (430, 300).
        if (r.isValid())
            pos = r.topLeft() + QPoint(30, 0);
    }
    ShowInfoBoxAt(pos, text, TDefaultMonitor::dmActiveForm);
}

void TMainForm::QuitClick()
{
    // A task that could not be written keeps the window open, so the
    // changes are not lost unseen.
    if (!SaveChangedTask())
        return;
    // OnClose is a callback that may be unset; the click then saves the task and leaves the window
    // open.
    if (OnClose)
        OnClose();
}

} // namespace vl::MvMain
