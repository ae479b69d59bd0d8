// Synchronisation, security copies, mail and external programs of the task
// window ("Other options" page).
//
// Switching synchronisation on deletes files at the destination, so the
// user is asked first, on this page only: a task loaded with
// synchronisation, or one switched on by code, asks nothing. Source
// deletion and synchronisation exclude each other; whichever is switched
// on second asks to switch the other off.
#include "backup/editor/BackupForm.h"

#include "backup/run/MainServices.h"
#include "core/MessageService.h"
#include "core/Settings.h"
#include "core/Translate.h"

namespace vl {

namespace {

QString SyncQuestion()
{
    const QString crlf = QStringLiteral("\r\n");
    const QChar quote = QLatin1Char('"');
    return Tr("Enabling synchronization will delete files at your backup directory.") + crlf
           + Tr("To retain a copy of these files you can check either the option") + crlf + quote
           + Tr("Security backup on synchronization") + quote + Tr(" to rename these files") + crlf + Tr("to ")
           + quote + QStringLiteral("<name>.sync.<ext>") + quote + Tr(" instead of deleting them or,") + crlf
           + Tr("if the destination is on a local drive, the option ") + quote + Tr("Use Trash") + quote
           + QLatin1Char('.') + crlf + Tr("=> Enable synchronization?");
}

// Sets a box in code with its Tag raised, so its own handler lets the
// change pass.
void SetCheckedQuietly(TCheckBoxState &ABox, bool AValue)
{
    const int tag = ABox.Tag();
    ABox.SetTag(1);
    ABox.SetChecked(AValue);
    ABox.SetTag(tag);
}

} // namespace

void TBackupForm::InitSyncMailControls()
{
    cbSync.OnChange = [this](TControlState &) { cbSyncCloseUp(); };
    rbSyncBefore.OnClick = [this](TControlState &) { rbSyncClick(); };
    rbSyncAfter.OnClick = [this](TControlState &) { rbSyncClick(); };
    cbSyncRecycle.OnClick = [this](TControlState &) { OptionBoxChanged(); };
    BakNameBtn.OnClick = [this](TControlState &) { BakNameBtnClick(); };
    SyncNameBtn.OnClick = [this](TControlState &) { SyncNameBtnClick(); };
    cbMail.OnClick = [this](TControlState &) { cbMailClick(); };
    MailBtn.OnClick = [this](TControlState &) { MailBtnClick(); };
    cbPreC.OnClick = [this](TControlState &) { cbPreCClick(); };
    cbPostC.OnClick = [this](TControlState &) { cbPostCClick(); };
    ExtBtn.OnClick = [this](TControlState &) { ExtBtnClick(); };
}

// ---- Synchronisation ----

bool TBackupForm::ConfirmSyncOn()
{
    // Asked on the "Other options" page only, never while a task is loaded.
    if (pcMain.ActivePage() != kMainPageOptions || UpdateBusy)
        return true;
    return ConfirmBoxAt(BottomLeftOf(cbSync), SyncQuestion(), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
}

void TBackupForm::cbSyncCloseUp()
{
    int entry = cbSync.ItemIndex();
    if (cbSourceDelete.Checked() && entry > 0) {
        if (ConfirmBox(Tr("Deleting of files at source and synchronization are incompatible!")
                       + QStringLiteral("\r\n")
                       + Tr("Deleting of files at source will be disabled by the program - continue?")))
            cbSourceDelete.SetChecked(false);
        else
            entry = 0;
    }
    if (entry > 0) {
        if (SyncMode != entry)
            SetSyncMode(entry);
    } else if (SyncMode != 0) {
        SetSyncMode(0);
    }
    cbSync.SetItemIndex(SyncMode);
    rbSyncBefore.SetEnabled(SyncMode != 0);
    rbSyncAfter.SetEnabled(SyncMode != 0);
    UpdateTaskCaption();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::rbSyncClick()
{
    SyncBefore = rbSyncBefore.Checked();
    SetEditStatus(TEditStatus::esChanged);
}

// ---- Security copies ----

void TBackupForm::BakNameBtnClick()
{
    if (!OnEditBakSecSettings)
        return;
    const TBakOptions options = BuFtp ? TBakOptions::boFTP
                                : DestMethod() == TDestMethod::dmOneZip ? TBakOptions::boZip
                                                                        : TBakOptions::boDefault;
    TSecSettings settings = BakSec;
    if (!OnEditBakSecSettings(options, DestMethod() == TDestMethod::dmDrives, settings))
        return;
    BakSec = settings;
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::SyncNameBtnClick()
{
    if (!OnEditSyncSecSettings)
        return;
    TSecSettings settings = SyncSec;
    if (!OnEditSyncSecSettings(BuFtp, DestMethod() == TDestMethod::dmDrives, settings))
        return;
    SyncSec = settings;
    SetEditStatus(TEditStatus::esChanged);
}

// ---- Mail ----

bool TBackupForm::RunMailDialog()
{
    if (!OnEditMailSettings)
        return false;
    TMailData data = MailData;
    TMailMode mode = MailMode;
    if (!OnEditMailSettings(BuMainForm().Mailer(), laTaskName.Caption(), data, mode))
        return false;
    MailData = data;
    MailMode = mode;
    return true;
}

void TBackupForm::SwitchMailOn()
{
    if (MailMode == TMailMode::mmNone)
        MailMode = TMailMode::mmAlways;
    if (!RunMailDialog())
        MailMode = TMailMode::mmNone;
    SetCheckedQuietly(cbMail, MailMode != TMailMode::mmNone);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbMailClick()
{
    // Tag: a change made here. Loading and resetting set the box as the
    // mode says, which needs nothing more.
    if (cbMail.Tag() == 1 || UpdateBusy || pcMain.ActivePage() != kMainPageOptions)
        return;
    if (cbMail.Checked() && MailMode == TMailMode::mmNone) {
        SwitchMailOn();
        return;
    }
    // Cleared, or set while mail was on already (box and mode out of
    // step): mail goes off, and the box shows it.
    MailMode = TMailMode::mmNone;
    SetCheckedQuietly(cbMail, false);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::MailBtnClick()
{
    if (!cbMail.Checked()) {
        SwitchMailOn();
        return;
    }
    if (!RunMailDialog())
        return;
    SetCheckedQuietly(cbMail, MailMode != TMailMode::mmNone);
    SetEditStatus(TEditStatus::esChanged);
}

// ---- External programs ----

void TBackupForm::ShowProgramBoxes()
{
    SetCheckedQuietly(cbPreC, (BuPreCmd.Wait & kWaitRun) != 0);
    SetCheckedQuietly(cbPostC, (BuPostCmd.Wait & kWaitRun) != 0);
    cbPreC.SetHint(cbPreC.Checked() ? BuPreCmd.Command : QString());
    cbPostC.SetHint(cbPostC.Checked() ? BuPostCmd.Command : QString());
}

void TBackupForm::ProgramBoxClick(TCheckBoxState &ABox, TExternalProg &AProg)
{
    if (ABox.Checked()) {
        AProg.Wait |= kWaitRun;
        // Tag: the boxes are being set from the dialog's result.
        if (AProg.Command.isEmpty() && ABox.Tag() == 0 && Visible && !UpdateBusy) {
            if (EditExternalPrograms(TaskFolder, BuPreCmd, BuPostCmd, CmdEnc)) {
                ShowProgramBoxes();
            } else {
                ABox.SetChecked(false);
                return;
            }
        }
        if (ABox.Checked())
            ABox.SetHint(AProg.Command);
    } else {
        // The command and its other flags stay for when the box is set
        // again.
        AProg.Wait &= ~kWaitRun;
        ABox.SetHint(QString());
    }
    if (Visible)
        SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbPreCClick()
{
    ProgramBoxClick(cbPreC, BuPreCmd);
}

void TBackupForm::cbPostCClick()
{
    ProgramBoxClick(cbPostC, BuPostCmd);
}

void TBackupForm::ExtBtnClick()
{
    if (!EditExternalPrograms(TaskFolder, BuPreCmd, BuPostCmd, CmdEnc))
        return;
    ShowProgramBoxes();
    SetEditStatus(TEditStatus::esChanged);
}

} // namespace vl
