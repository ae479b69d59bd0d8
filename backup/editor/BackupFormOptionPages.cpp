// The option pages of the task window ("Other options", "Miscellaneous").
// Unlike the other pages they do not change the task as the user edits:
// showing a page fills it from the task, edits only enable "Apply
// changes", and Apply writes the shown page back.
#include "backup/editor/BackupForm.h"

#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/InputDialogs.h"

#include <algorithm>

namespace vl {

namespace {

// The placeholder is stored unexpanded in the task. ShowLogFilePage expands it only to find out
// whether the name leads to an absolute path.
const QString kDefaultTaskLogName = QStringLiteral("%taskname%.log");
const QChar kLineFeed = QLatin1Char('\n');

// The value of a range edit, held in its range whatever the text says.
int64_t RangeValue(TRangeEdit &AEdit)
{
    // With the range 0 to 3600 of reTimeout, a value of 5000 gives 3600. std::clamp requires a
    // minimum no greater than the maximum, so a range must not be set the wrong way round.
    return std::clamp(AEdit.Value(), AEdit.MinValue(), AEdit.MaxValue());
}

void SetRange(TRangeEdit &AEdit, const char *AName, int64_t AMin, int64_t AMax)
{
    AEdit.Name = QString::fromLatin1(AName);
    AEdit.SetMinValue(AMin);
    AEdit.SetMaxValue(AMax);
}

// Empty parts are dropped, so a leading or doubled slash adds no element: "/a//b" gives "a" and
// "b".
QStringList PathElements(const QString &APath)
{
    return APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Order of rgPriority's items.
constexpr TThreadPriority kPriorities[] = {TThreadPriority::tpNormal, TThreadPriority::tpLowest,
                                           TThreadPriority::tpLower, TThreadPriority::tpHigher,
                                           TThreadPriority::tpHighest};

} // namespace

// Sets captions, ranges and starting values first and connects the handlers afterwards, so the
// values set here run none of them. The task's own values come later, with ShowOptionPage.
void TBackupForm::InitOptionPages()
{
    // The position of an entry is its page number: ShowOptionPage uses one index for this list,
    // for pcOptions and for the kOpt constants, and the help menu passes the same numbers.
    lbOptions.SetItems({Tr("Task description"), Tr("Task security"), Tr("Log file"), Tr("Log settings"),
                        Tr("Filename processing"), Tr("Links"), Tr("Copy settings"), Tr("Copy time out"),
                        Tr("Copy priority"), Tr("Transfer speed"), Tr("Timestamp file"), Tr("Skip directories"),
                        Tr("Scan directories"), Tr("Status display"), Tr("Removable media")});
    btnApply.SetCaption(Tr("Apply changes"));
    btnApply.SetEnabled(false);

    edTaskPwd.SetHint(Tr("Password"));
    edConfPwd.SetHint(Tr("Confirm password"));

    JoinRadioButtons({&rbDefLog, &rbTaskLog});
    rbDefLog.SetCaption(Tr("Use default log file"));
    rbTaskLog.SetCaption(Tr("Use following log file for current task"));
    edLogname.SetHint(Tr("Name of log file"));
    btLogPh.SetCaption(Tr("Insert placeholder"));
    btLogReset.SetCaption(Tr("Set to name of task"));
    cbDelLog.SetCaption(Tr("Delete previous log entries"));
    laLogDirTitle.SetCaption(Tr("Directory:"));

    rgMode.SetCaption(Tr("Mode:"));
    // The position is the log level itself, as stored in the kLogLevelBits of the mode: 0 for
    // "Off" up to 3 for "Verbose".
    rgMode.SetItems({Tr("Off"), Tr("Short"), Tr("Long"), Tr("Verbose")});
    gbLogOptions.SetCaption(Tr("Options:"));
    cbPrint.SetCaption(Tr("Print automatically after backup"));
    cbErrSummary.SetCaption(Tr("Error summary"));
    bbLogReset.SetCaption(Tr("Set values to global preferences"));

    // Two separate groups on one page: replacing characters and changing case are chosen
    // independently.
    JoinRadioButtons({&rbNoRepl, &rbRepl});
    JoinRadioButtons({&rbChgLower, &rbChgNot, &rbChgUpper});
    rbNoRepl.SetCaption(Tr("Do not replace"));
    rbRepl.SetCaption(Tr("Replace with"));
    edReplChar.SetText(QStringLiteral("-"));
    rbChgLower.SetCaption(Tr("To lower case"));
    rbChgNot.SetCaption(Tr("No"));
    rbChgUpper.SetCaption(Tr("To UPPER CASE"));

    cbFollowJunction.SetCaption(Tr("Use link paths"));
    cbJunctions.SetCaption(Tr("Include files from links"));
    cbIgnoreJunctions.SetCaption(Tr("Ignore links"));

    laBuffer.SetCaption(Tr("Size of copy buffer:"));
    // The upper limit is provisional. ShowOptionPage and btnRestBufClick set it again for the kind
    // of destination the task has.
    SetRange(reBuffer, "reBuffer", kMinBufferKiB, kMaxCopyBufferKiB);
    reBuffer.SetHint(Tr("Size of the internal buffer used to copy files during backup."));
    btnRestBuf.SetCaption(Tr("Reset to default value"));
    cbUseCache.SetCaption(Tr("Use write cache"));
    cbNoAttributes.SetCaption(Tr("Do not copy file attributes"));
    cbNoAttributes.SetHint(Tr("Enable only for NAS systems not supporting file attributes"));

    // 0 is allowed here and means no time out; reTimeoutChange then disables reTimeoutMax, whose
    // own range starts at 1.
    SetRange(reTimeout, "reTimeout", 0, 3600);
    SetRange(reTimeoutMax, "reTimeoutMax", 1, 1000);

    rgPriority.SetCaption(Tr("Process priority for file copying:"));
    // Must stay in the order of kPriorities, which turns the position into a priority: "Very low"
    // at 1 is tpLowest.
    rgPriority.SetItems({Tr("Normal"), Tr("Very low"), Tr("Low"), Tr("High"), Tr("Very high")});
    rgPriority.SetColumns(2);
    cbReduceLoad.SetCaption(Tr("Reduce CPU usage"));

    SetRange(reSpeed, "reSpeed", 0, 500000);
    cbTimestamp.SetCaption(Tr("Create timestamp file in destination directory at all backup modes"));
    cbSkipDir.SetCaption(Tr("Skip directories on unavailable drives"));
    cbScanDirs.SetCaption(Tr("Scan directories before backup"));
    cbNoDisplay.SetCaption(Tr("Allow the display to be switched off during backup"));
    cbErrorList.SetCaption(Tr("Show list of errors during backup"));
    cbNoVolume.SetCaption(Tr("Do not use volume names for source directories"));

    lbOptions.OnClick = [this](TControlState &) { lbOptionsClick(); };
    btnApply.OnClick = [this](TControlState &) { btnApplyClick(); };
    // Has a handler of its own, since a change must also enable or disable the maximum; that is
    // why reTimeout is absent from the shared list below.
    reTimeout.OnChange = [this](TControlState &) { reTimeoutChange(); };
    btnRestBuf.OnClick = [this](TControlState &) { btnRestBufClick(); };
    rgMode.OnClick = [this](TControlState &) { rgModeClick(); };
    bbLogReset.OnClick = [this](TControlState &) { bbLogResetClick(); };
    rbDefLog.OnClick = [this](TControlState &) { rbDefLogClick(); };
    rbTaskLog.OnClick = [this](TControlState &) { rbTaskLogClick(); };
    btLogPh.OnClick = [this](TControlState &) { btLogPhClick(); };
    btLogReset.OnClick = [this](TControlState &) { btLogResetClick(); };
    rbNoRepl.OnClick = [this](TControlState &) { rbNoReplClick(); };
    rbRepl.OnClick = [this](TControlState &) { rbReplClick(); };
    cbIgnoreJunctions.OnClick = [this](TControlState &) { cbIgnoreJunctionsClick(); };
    cbJunctions.OnClick = [this](TControlState &) { cbJunctionsClick(); };
    cbNoAttributes.OnClick = [this](TControlState &) { cbNoAttributesClick(); };

    // Shared by the controls whose change does nothing but enable Apply.
    const TNotifyEvent change = [this](TControlState &) { OptionsChange(); };
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (TEditState *edit : {static_cast<TEditState *>(&meDesc), static_cast<TEditState *>(&edTaskPwd),
                             static_cast<TEditState *>(&edConfPwd), static_cast<TEditState *>(&edLogname),
                             static_cast<TEditState *>(&edReplChar), static_cast<TEditState *>(&reBuffer),
                             static_cast<TEditState *>(&reTimeoutMax), static_cast<TEditState *>(&reSpeed)})
        edit->OnChange = change;
    // cbIgnoreJunctions, cbJunctions and cbNoAttributes are left out on purpose: they got their
    // own handlers above, and an assignment here would replace them.
    for (TCheckBoxState *box : {&cbDelLog, &cbWarning, &cbPrint, &cbErrSummary, &cbFollowJunction, &cbUseCache,
                                &cbReduceLoad, &cbTimestamp, &cbSkipDir, &cbScanDirs, &cbNoDisplay, &cbErrorList,
                                &cbNoVolume})
        box->OnClick = change;
    for (TRadioButtonState *button : {&rbChgLower, &rbChgNot, &rbChgUpper})
        button->OnClick = change;
    rgPriority.OnClick = change;
}

// ---- Showing a page ----

void TBackupForm::ShowOptionPage(int AIndex)
{
    // Catches the -1 of a list without a selection as well as a number beyond the last page; both
    // show the description.
    if (AIndex < 0 || AIndex >= kOptPageCount)
        AIndex = kOptDescription;
    // Keeps the list in step when the page was chosen elsewhere, as from the help menu.
    lbOptions.SetItemIndex(AIndex);
    pcOptions.SetActivePage(AIndex);

    switch (AIndex) {
    case kOptSecurity: {
        // Both edits get the current password, so an Apply without any edit finds them equal and
        // has no change to confirm.
        const QString pwd = AnsiToPassword(TaskPwd);
        edTaskPwd.SetText(pwd);
        edConfPwd.SetText(pwd);
        break;
    }
    case kOptLogFile:
        ShowLogFilePage();
        break;
    case kOptLogSettings:
        ShowLogOptions(TaskProtMode);
        break;
    case kOptFilenames: {
        // A server destination keeps its case mode in FtpPar, others in FnMode. SetCaseMode writes
        // by the same test, so the two must be changed together.
        const TTextChange mode = BuFtp ? FtpPar.CaseMode : FnMode;
        (mode == TTextChange::tcLower ? rbChgLower : mode == TTextChange::tcUpper ? rbChgUpper : rbChgNot)
            .SetChecked(true);
        (ReplMode != TCharRepl::cpNot ? rbRepl : rbNoRepl).SetChecked(true);
        edReplChar.SetText(QString(ReplChar));
        // The character stays visible while replacing is off, but can be edited only with "Replace
        // with".
        edReplChar.SetEnabled(rbRepl.Checked());
        break;
    }
    case kOptLinks: {
        // Must be filled first: its handler clears cbJunctions and cbFollowJunction, which would
        // undo values set before it.
        cbIgnoreJunctions.SetChecked(IgnoreJunctions);
        cbJunctions.SetEnabled(!IgnoreJunctions);
        cbJunctions.SetChecked(UseJunctions);
        // Link paths can be used only with links included, in structure 0 or 6, and not on a
        // server. cbJunctionsClick tests the same condition.
        const bool follow = UseJunctions && (DestMode == 0 || DestMode == 6) && !BuFtp;
        cbFollowJunction.SetEnabled(follow);
        // A stored FollowJunctions that does not apply at present is shown as off; the field
        // itself changes only with Apply.
        cbFollowJunction.SetChecked(follow && FollowJunctions);
        break;
    }
    case kOptCopyBuffer: {
        laBuffer.SetCaption(BuFtp ? Tr("Size of FTP buffer:") : Tr("Size of copy buffer:"));
        const int maxKiB = BuFtp ? kMaxFtpBufferKiB : kMaxCopyBufferKiB;
        // The limit goes in before the value, because it may still be that of the other
        // destination kind.
        reBuffer.SetMaxValue(maxKiB);
        // The task holds bytes and the edit KiB: 65536 is shown as 64. A size above the limit is
        // shown as the limit, while the task keeps its own until Apply.
        reBuffer.SetValue(std::min(TaskBufferSize / 1024, maxKiB));
        cbUseCache.SetVisible(!BuFtp);
        // The box says the opposite of the field; btnApplyClick turns it round again.
        cbUseCache.SetChecked(!NoWriteCache);
        break;
    }
    case kOptTimeout:
        reTimeout.SetValue(CopyTimeout);
        reTimeoutMax.SetValue(TimeOutMax);
        reTimeoutMax.SetEnabled(CopyTimeout != 0);
        nudTimeOutMax.SetEnabled(CopyTimeout != 0);
        break;
    case kOptPriority: {
        // Finds the position of the task's priority in the group. A priority missing from the
        // table is shown as "Normal".
        const auto *it = std::find(std::begin(kPriorities), std::end(kPriorities), TaskPriority);
        rgPriority.SetItemIndex(it == std::end(kPriorities) ? 0 : int(it - std::begin(kPriorities)));
        cbReduceLoad.SetChecked(!FullSpeed);
        break;
    }
    case kOptSpeed:
        reSpeed.SetValue(MaxRate);
        break;
    case kOptTimestamp:
        cbTimestamp.SetChecked(WriteTsFile);
        break;
    case kOptSkipDirs:
        cbSkipDir.SetChecked(SkipDir);
        break;
    case kOptScanDirs:
        cbScanDirs.SetChecked(ScanDirs);
        break;
    case kOptPower:
        cbNoDisplay.SetChecked(DisplayOff);
        cbErrorList.SetChecked(ShowErrors);
        break;
    case kOptMedia:
        cbNoVolume.SetChecked(NoVolCheck);
        break;
    default:
        // The note is kept as one comma text with an item for each line; btnApplyClick splits the
        // lines and packs them again.
        meDesc.SetText(CommaTextToItems(TaskNote).join(kLineFeed));
        break;
    }
    // Filling ran the controls' handlers, which enabled Apply: nothing is
    // changed yet.
    btnApply.SetEnabled(false);
}

// An empty TaskLogName stands for the default log, so no separate flag is needed. The folder is
// shown only where the name does not already say it.
void TBackupForm::ShowLogFilePage()
{
    QString dir;
    const bool taskLog = !TaskLogName.isEmpty();
    edLogname.SetEnabled(taskLog);
    btLogPh.SetEnabled(taskLog);
    if (taskLog) {
        // Checked before the name is set: rbTaskLogClick puts the default name into an empty edit,
        // and the task's own name then replaces it.
        rbTaskLog.SetChecked(true);
        edLogname.SetText(TaskLogName);
        cbDelLog.SetEnabled(true);
        cbDelLog.SetChecked((TaskProtMode & kLogStartAnew) != 0);
        // With a server destination, dir stays empty for a task log and the folder line is hidden.
        if (!BuFtp) {
            const QString expanded =
                ExpandLogPlaceHolders(TaskLogName, ResolvedVolumePath(GetLogDestination(), false));
            // A relative name is placed under the log folder, so that folder is shown; an absolute
            // one already tells where the log goes.
            if (!HasAbsolutePath(expanded))
                dir = GetLogFolder();
        }
    } else {
        rbDefLog.SetChecked(true);
        edLogname.SetText(QString());
        cbDelLog.SetEnabled(false);
        cbDelLog.SetChecked(false);
        dir = GetLogFolder();
    }
    // The view elides the folder to its width and then shows it in full as
    // the hint.
    laLogDirTitle.SetVisible(!dir.isEmpty());
    laLogDir.SetVisible(!dir.isEmpty());
    laLogDir.SetCaption(dir);
}

// Shows the boxes that have a meaning at ALevel. A box hidden here is also cleared, because
// ApplyLogSettings reads the checks without asking whether the box is visible.
void TBackupForm::ShowLogLevel(int ALevel)
{
    gbLogOptions.SetVisible(ALevel != 0);
    if (ALevel == 3) {
        cbWarning.SetChecked(false);
        cbWarning.SetVisible(false);
    } else {
        // One box serves two purposes: at level 1 it stands for warnings, at level 2 for skipped
        // files. That is why rgModeClick clears it when the level changes.
        cbWarning.SetCaption(ALevel == 1 ? Tr("Show warnings and detailed error messages")
                                         : Tr("Show skipped files in log"));
        cbWarning.SetVisible(true);
    }
    // The error summary exists from level 2 on. At level 1 the warnings box is shown and the
    // summary is hidden and cleared.
    if (ALevel < 2) {
        cbErrSummary.SetChecked(false);
        cbErrSummary.SetVisible(false);
    } else {
        cbErrSummary.SetVisible(true);
    }
}

// Fills the log page from a mode value: the task's own, or the global one when bbLogResetClick
// asks for it.
void TBackupForm::ShowLogOptions(int tpm)
{
    const int level = tpm & kLogLevelBits;
    // A new level runs rgModeClick, which shows that level's boxes; the
    // bits are set after it.
    rgMode.SetItemIndex(level);
    // Needed even after SetItemIndex: if the level was already selected, no handler runs and the
    // boxes would still be laid out for the state before.
    ShowLogLevel(level);
    cbPrint.SetChecked((tpm & kLogPrint) != 0);
    // ShowLogLevel has cleared the box at level 3, and a leftover bit must not check it again
    // while hidden. The summary below level 2 is treated alike.
    if (level != 3)
        cbWarning.SetChecked((tpm & kLogWarnings) != 0);
    if (level >= 2)
        cbErrSummary.SetChecked((tpm & kLogSummary) != 0);
}

// Writes only the field of the present destination kind; the other keeps its value for when the
// kind changes back.
void TBackupForm::SetCaseMode(TTextChange AMode)
{
    if (BuFtp)
        FtpPar.CaseMode = AMode;
    else
        FnMode = AMode;
}

// Turns an absolute log name on the log folder's drive into one relative to that folder, so it
// still fits when the folder is mounted elsewhere.
QString TBackupForm::LogNameForTask(const QString &AName)
{
    if (!HasAbsolutePath(AName))
        return AName;
    // The elements are compared below as plain, case-sensitive text, so both paths go through
    // CanonicalPath first.
    const QString folder = CanonicalPath(QString(), GetLogFolder());
    const QString name = CanonicalPath(QString(), AName);
    const QString drive = DriveOfPath(name);
    // A log on another drive (a stick, a share) keeps its full path: the
    // log folder's drive says nothing about where that one is mounted.
    if (drive.isEmpty() || drive != DriveOfPath(folder))
        return AName;
    const QStringList from = PathElements(folder);
    const QStringList to = PathElements(name);
    // Counts the leading elements both paths share. The limit to.size() - 1 keeps the file name
    // out of the count, so the result always ends with it.
    qsizetype common = 0;
    while (common < from.size() && common < to.size() - 1 && from.at(common) == to.at(common))
        ++common;
    // One step up for each folder element not shared, then the rest of the name. Folder D:, Logs,
    // Vl and name D:, Logs, Old, a.log share two elements, which gives "../Old/a.log"; a file
    // directly in the log folder gives just its name.
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i)
        parts << QStringLiteral("..");
    parts << to.mid(common);
    return parts.join(QLatin1Char('/'));
}

// ---- Handlers ----

void TBackupForm::lbOptionsClick()
{
    ShowOptionPage(lbOptions.ItemIndex());
}

void TBackupForm::OptionsChange()
{
    // Values set while the window is not shown are no edits by the user, so Apply stays as it is.
    if (Visible)
        btnApply.SetEnabled(true);
}

// A time out of 0 leaves nothing for the maximum to limit, so its edit and its up-down control are
// disabled together.
void TBackupForm::reTimeoutChange()
{
    const bool timeout = reTimeout.Value() != 0;
    reTimeoutMax.SetEnabled(timeout);
    nudTimeOutMax.SetEnabled(timeout);
    btnApply.SetEnabled(true);
}

void TBackupForm::btnRestBufClick()
{
    // Copying and FTP have separate global sizes and limits. Only the edit is changed; the task
    // takes the value with Apply.
    const int maxKiB = BuFtp ? kMaxFtpBufferKiB : kMaxCopyBufferKiB;
    const int bytes = BuFtp ? VlSettings.CopySettings.FTPBufferSize : VlSettings.CopySettings.BufferSize;
    reBuffer.SetMaxValue(maxKiB);
    reBuffer.SetValue(bytes / 1024);
    btnApply.SetEnabled(true);
}

void TBackupForm::rgModeClick()
{
    // No selection counts as level 0.
    const int level = std::max(rgMode.ItemIndex(), 0);
    ShowLogLevel(level);
    // The box may mean something else at the new level, so its check must not carry over. At level
    // 3 ShowLogLevel has already cleared it.
    if (level != 3)
        cbWarning.SetChecked(false);
    btnApply.SetEnabled(true);
}

// Only the page takes the global values. Starting the log anew is not among them: ApplyLogSettings
// keeps the task's own bit for that.
void TBackupForm::bbLogResetClick()
{
    ShowLogOptions(VlSettings.LogSettings.LogMode);
    btnApply.SetEnabled(true);
}

void TBackupForm::rbDefLogClick()
{
    // The default log has neither a name nor a fresh start to set here, so both are emptied as
    // well as disabled.
    edLogname.SetText(QString());
    edLogname.SetEnabled(false);
    btLogPh.SetEnabled(false);
    cbDelLog.SetEnabled(false);
    cbDelLog.SetChecked(false);
    btnApply.SetEnabled(true);
}

void TBackupForm::rbTaskLogClick()
{
    btLogPh.SetEnabled(true);
    cbDelLog.SetEnabled(true);
    edLogname.SetEnabled(true);
    // Only an empty edit gets the default name; a name already there stays.
    if (edLogname.Text().isEmpty())
        edLogname.SetText(kDefaultTaskLogName);
    btnApply.SetEnabled(true);
}

void TBackupForm::btLogPhClick()
{
    const QString placeholder =
        SelectPlaceholder(BottomRightOf(btLogPh), BuFtp ? TPhType::ptOtherLog : TPhType::ptBuLog, QString());
    // An empty result leaves the name and the Apply button as they were.
    if (placeholder.isEmpty())
        return;
    // The placeholder goes to the remembered selection of the edit, since the focus may have left
    // it for the button.
    InsertIntoEdit(edLogname, LogNameSelStart, LogNameSelLength, placeholder);
    FocusControl(edLogname);
    btnApply.SetEnabled(true);
}

void TBackupForm::btLogResetClick()
{
    edLogname.SetText(kDefaultTaskLogName);
    // The handler of this button enables the edit, which is needed before it gets the focus below.
    // It leaves the name alone, as the edit is no longer empty.
    rbTaskLog.SetChecked(true);
    FocusControl(edLogname);
    btnApply.SetEnabled(true);
}

void TBackupForm::rbNoReplClick()
{
    // The character is only locked, not erased, so switching back to "Replace with" offers it
    // again.
    edReplChar.SetEnabled(false);
    btnApply.SetEnabled(true);
}

void TBackupForm::rbReplClick()
{
    edReplChar.SetEnabled(true);
    btnApply.SetEnabled(true);
}

void TBackupForm::cbIgnoreJunctionsClick()
{
    // Both boxes below it are cleared whichever way this one changes, so links have to be included
    // again after "Ignore links" is switched off.
    cbJunctions.SetEnabled(!cbIgnoreJunctions.Checked());
    cbJunctions.SetChecked(false);
    cbFollowJunction.SetChecked(false);
    cbFollowJunction.SetEnabled(false);
    btnApply.SetEnabled(true);
}

void TBackupForm::cbJunctionsClick()
{
    const bool follow = cbJunctions.Checked() && (DestMode == 0 || DestMode == 6) && !BuFtp;
    cbFollowJunction.SetEnabled(follow);
    // Including links only makes this box available; the user has to check it. It is cleared as
    // soon as it no longer applies.
    if (!follow)
        cbFollowJunction.SetChecked(false);
    btnApply.SetEnabled(true);
}

void TBackupForm::cbNoAttributesClick()
{
    // The box is the setting itself: the task file stores it as shown,
    // Apply or not.
    OptionsChange();
    // Both tests keep a value set by the program, while a task is being loaded for instance, from
    // marking the task as changed.
    if (Visible && !UpdateBusy)
        SetEditStatus(TEditStatus::esChanged);
}

// ---- Apply ----

bool TBackupForm::ApplyTaskPassword()
{
    // False stops btnApplyClick before it marks the task or disables the button, so the user can
    // correct the input and apply again.
    const QString text = edTaskPwd.Text();
    if (text != edConfPwd.Text()) {
        ShowErrorBoxAt(BottomRightOf(btnApply), Tr("Passwords do not match!"), TDefaultMonitor::dmActiveForm);
        FocusControl(edTaskPwd);
        return false;
    }
    const QByteArray pwd = PasswordToAnsi(text);
    // Compares in the stored form. The current password is asked for only when there is one and it
    // would change; a first password or an unchanged one passes without a question.
    if (!TaskPwd.isEmpty() && TaskPwd != pwd) {
        QByteArray current;
        // Needs both the dialog closed with OK and the right password; cancelling counts as a
        // refusal.
        const bool confirmed =
            EnterAnsiPasswordAt(BottomRightOf(btnApply), Tr("Password protection of task file"),
                                Tr("Type the current password to confirm the change!"), false, current)
                == mrOk
            && current == TaskPwd;
        if (!confirmed) {
            ShowErrorBoxAt(BottomRightOf(btnApply), Tr("Unauthorized attempt to change the password!"),
                           TDefaultMonitor::dmActiveForm);
            return false;
        }
    }
    TaskPwd = pwd;
    return true;
}

void TBackupForm::ApplyLogFile()
{
    // An emptied name is the default log: starting that anew would wipe
    // the log every other task shares.
    if (rbDefLog.Checked() || edLogname.Text().trimmed().isEmpty()) {
        TaskLogName.clear();
        TaskProtMode &= ~kLogStartAnew;
        return;
    }
    // The extension is set first, then the path is made relative where it can be. The edit keeps
    // the typed text until the page is shown again.
    TaskLogName = LogNameForTask(ForceExtension(edLogname.Text(), QStringLiteral("log"), 0));
    if (cbDelLog.Checked())
        TaskProtMode |= kLogStartAnew;
    else
        TaskProtMode &= ~kLogStartAnew;
}

void TBackupForm::ApplyLogSettings()
{
    // Builds the mode from the boxes. Of the old value only the "start anew" bit is kept, because
    // it belongs to the log file page and has no box here.
    int mode = (TaskProtMode & kLogStartAnew) | (std::max(rgMode.ItemIndex(), 0) & kLogLevelBits);
    if (cbWarning.Checked())
        mode |= kLogWarnings;
    if (cbPrint.Checked())
        mode |= kLogPrint;
    if (cbErrSummary.Checked())
        mode |= kLogSummary;
    TaskProtMode = mode;
    UpdateOptionControls();
}

bool TBackupForm::ApplyFilenameProcessing()
{
    // Works on a copy until the input is accepted, so a refused character leaves the case mode and
    // the replacement of the task untouched.
    QChar repl = ReplChar;
    if (rbRepl.Checked()) {
        const QString text = edReplChar.Text();
        QString error;
        if (text.isEmpty()) {
            error = Tr("Enter the character that replaces illegal characters in filenames!");
        } else {
            // Only the first character counts: "ab" is taken as "a".
            repl = text.at(0);
            if (!IsUsableReplChar(repl))
                error = GuardedFormat(Tr("\"%s\" cannot replace illegal characters in filenames!"), QString(repl));
        }
        if (!error.isEmpty()) {
            ShowErrorBoxAt(BottomRightOf(btnApply), error, TDefaultMonitor::dmActiveForm);
            FocusControl(edReplChar);
            return false;
        }
    }
    SetCaseMode(rbChgLower.Checked() ? TTextChange::tcLower
                : rbChgUpper.Checked() ? TTextChange::tcUpper
                                       : TTextChange::tcNone);
    ReplMode = rbNoRepl.Checked() ? TCharRepl::cpNot : TCharRepl::cpSimple;
    // With "Do not replace" the task keeps its last character, which the page shows again later.
    if (rbRepl.Checked())
        ReplChar = repl;
    return true;
}

// Writes back only the page that is shown; edits on a page the user left are dropped when that
// page is filled again. Returns false if the input was refused.
bool TBackupForm::btnApplyClick()
{
    switch (pcOptions.ActivePage()) {
    case kOptDescription: {
        QString text = meDesc.Text();
        // Without the carriage returns, text with Windows line ends splits into clean lines:
        // "a\r\nb" gives "a" and "b".
        text.remove(QLatin1Char('\r'));
        // Splitting an empty text would give a list with one empty item, so an empty note is
        // stored as an empty string.
        TaskNote = text.isEmpty() ? QString() : ItemsToCommaText(text.split(kLineFeed));
        UpdateTaskCaption();
        break;
    }
    case kOptSecurity:
        if (!ApplyTaskPassword())
            return false;
        break;
    case kOptLogFile:
        ApplyLogFile();
        break;
    case kOptLogSettings:
        ApplyLogSettings();
        break;
    case kOptFilenames:
        if (!ApplyFilenameProcessing())
            return false;
        break;
    case kOptLinks:
        // The order matters: UseJunctions depends on the IgnoreJunctions just set, so the task
        // never both ignores and includes links.
        IgnoreJunctions = cbIgnoreJunctions.Checked();
        UseJunctions = !IgnoreJunctions && cbJunctions.Checked();
        FollowJunctions = cbFollowJunction.Enabled() && cbFollowJunction.Checked();
        // Whether links are taken decides which folders the tree offers.
        if (const int index = SelectedDirBox.ItemIndex(); index >= 0 && index < SelectedDirBox.Count())
            ShowSubDirTree(SelectedDirBox.Objects(index), true);
        break;
    // Turns KiB back into bytes, 64 into 65536. The edit's own limit dates from when the page was
    // filled, and the destination may have changed since, hence the second cap.
    case kOptCopyBuffer:
        // The cap of the destination kind the task has now.
        TaskBufferSize = int(std::min<int64_t>(RangeValue(reBuffer), BuFtp ? kMaxFtpBufferKiB : kMaxCopyBufferKiB)) * 1024;
        NoWriteCache = !cbUseCache.Checked();
        break;
    case kOptTimeout:
        CopyTimeout = int(RangeValue(reTimeout));
        TimeOutMax = int(RangeValue(reTimeoutMax));
        break;
    case kOptPriority: {
        // Index 0 and a missing selection both lead to the normal priority.
        const int index = rgPriority.ItemIndex();
        TaskPriority =
            index > 0 && index < int(std::size(kPriorities)) ? kPriorities[index] : TThreadPriority::tpNormal;
        FullSpeed = !cbReduceLoad.Checked();
        break;
    }
    case kOptSpeed:
        MaxRate = int(RangeValue(reSpeed));
        break;
    case kOptTimestamp:
        WriteTsFile = cbTimestamp.Checked();
        break;
    case kOptSkipDirs:
        SkipDir = cbSkipDir.Checked();
        break;
    case kOptScanDirs:
        ScanDirs = cbScanDirs.Checked();
        break;
    case kOptPower:
        DisplayOff = cbNoDisplay.Checked();
        // A list of errors wants the summary that collects them.
        if (cbErrorList.Checked() && !ShowErrors)
            TaskProtMode |= kLogSummary;
        // Set only after the test above, which needs the old value to see that the list is being
        // switched on. Switching it off leaves the summary bit as it is.
        ShowErrors = cbErrorList.Checked();
        break;
    case kOptMedia:
        NoVolCheck = cbNoVolume.Checked();
        // Runs after the new value is stored, so the folders are judged by the setting just
        // applied.
        UpdateDirAvailability();
        break;
    default:
        break;
    }
    // Reached by every accepted page, whether or not a value differs from before. The button then
    // stays off until the next edit.
    SetEditStatus(TEditStatus::esChanged);
    btnApply.SetEnabled(false);
    return true;
}

} // namespace vl
