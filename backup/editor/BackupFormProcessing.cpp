// File processing and copy options of the task window: compression,
// encryption with the task's fixed password, the copy options and the
// snapshot box of the "Task settings" page.
//
// The fixed password is guarded: only the user's own toggle of "Use fixed
// password" (mouse or keyboard) asks for a new one or for the current one
// before removing it; a change made in code (loading, the rules clearing
// the box with encryption) asks nothing and leaves the password alone.
#include "backup/editor/BackupForm.h"

#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/Settings.h"
#include "core/Translate.h"

namespace vl {

namespace {

QString CurrentPasswordPrompt(const char *AQuestion)
{
    return Tr(AQuestion) + QStringLiteral("\r\n") + Tr("Type the current password to confirm the change!");
}

// Asks the current fixed password at APos; true when it was typed right
// (a wrong one has been reported).
bool ConfirmCurrentPassword(QPoint APos, const QString &APrompt, const QByteArray &ACurrent)
{
    QByteArray typed;
    if (!QueryAnsiPasswordAt(APos, Tr("Use fixed password"), APrompt, typed))
        return false;
    if (typed != ACurrent) {
        ShowErrorBoxAt(APos, Tr("The entered password is invalid!"), TDefaultMonitor::dmActiveForm);
        return false;
    }
    return true;
}

// A new fixed password, entered twice, hidden; empty when cancelled (an
// empty password is no fixed password).
QByteArray AskNewFixedPassword(QPoint APos)
{
    QByteArray pwd;
    if (!EnterNewAnsiPasswordAt(APos, Tr("File encryption"), pwd, true, false,
                                VlSettings.OtherSettings.MinPwdLength))
        return QByteArray();
    return pwd;
}

} // namespace

void TBackupForm::InitProcessingControls()
{
    cbEncrypt.OnClick = [this](TControlState &) { cbEncryptClick(); };
    for (TRadioButtonState *rb : {&rbEnc128, &rbEnc256, &rbEncAuto})
        rb->OnClick = [this](TControlState &) { rbEncClick(); };
    cbFixPwd.OnClick = [this](TControlState &) { cbFixPwdClick(); };
    btnCryptPassword.OnClick = [this](TControlState &) { btnCryptPasswordClick(); };
    cbSourceDelete.OnClick = [this](TControlState &) { cbSourceDeleteClick(); };
    cbCompress.OnClick = [this](TControlState &) { cbCompressClick(); };
    cbZipCompress.OnClick = [this](TControlState &) { cbZipCompressClick(); };
    for (TCheckBoxState *box : {&cbCreationTime, &cbDelDir, &cbVerify, &cbCopyPerms, &cbAltStreams, &cbEncNames})
        box->OnClick = [this](TControlState &) { OptionBoxChanged(); };
}

void TBackupForm::OptionBoxChanged()
{
    if (!Visible || UpdateBusy)
        return;
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbEncryptClick()
{
    // Tag: the box is being set back after a refusal; nothing changed.
    if (cbEncrypt.Tag() == 1)
        return;
    if (!cbEncrypt.Checked() && !CryptPwd.isEmpty()) {
        // Only the user is asked; clearing in code (a reset, a load) drops
        // the password with the encryption.
        if (cbEncrypt.UserChange()
            && !ConfirmBoxAt(TopRightOf(btnCryptPassword), Tr("Do you really want to disable the encryption?"),
                             TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)) {
            cbEncrypt.SetTag(1);
            cbEncrypt.SetChecked(true);
            cbEncrypt.SetTag(0);
            return;
        }
        CryptPwd.clear();
    }
    UpdateCryptControls();
    // Size comparisons cannot work on encrypted compressed files of an FTP
    // destination.
    if (cbEncrypt.Checked() && BuFtp && cbCompress.Checked() && CompareMode > 1)
        CompareMode = 0;
    EncChg = cbZipCompress.Checked() && cbEncrypt.Checked() != (LastCrypt != 0);
    UpdateCompressionControls();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::rbEncClick()
{
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbFixPwdClick()
{
    if (!cbFixPwd.UserChange())
        return;
    const QPoint pos = TopRightOf(btnCryptPassword);
    if (cbFixPwd.Checked()) {
        const QByteArray pwd = AskNewFixedPassword(pos);
        if (pwd.isEmpty()) {
            cbFixPwd.SetChecked(false);
            btnCryptPassword.SetEnabled(false);
            return;
        }
        CryptPwd = pwd;
    } else if (!CryptPwd.isEmpty()) {
        if (!ConfirmCurrentPassword(pos, CurrentPasswordPrompt(VL_TR_NOOP("Do you really want to remove the password?")),
                                    CryptPwd)) {
            cbFixPwd.SetChecked(true);
            return;
        }
        CryptPwd.clear();
    }
    btnCryptPassword.SetEnabled(cbFixPwd.Checked());
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::btnCryptPasswordClick()
{
    const QPoint pos = TopRightOf(btnCryptPassword);
    if (!ConfirmCurrentPassword(pos, CurrentPasswordPrompt(VL_TR_NOOP("Do you really want to change the password?")), CryptPwd))
        return;
    const QByteArray pwd = AskNewFixedPassword(pos);
    if (pwd.isEmpty())
        return;
    CryptPwd = pwd;
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbSourceDeleteClick()
{
    // Tag guards against the box's own changes below.
    if (cbSourceDelete.Tag() == 1)
        return;
    cbSourceDelete.SetTag(1);
    // The user changes the box on its page; loading and the rules change
    // it in code and ask nothing.
    if (pcMain.ActivePage() == kMainPageSettings && !UpdateBusy) {
        if (cbSourceDelete.Checked()) {
            int delDirs = DelSourceDelDir;
            bool refused = !OnConfirmSourceDeletion || !OnConfirmSourceDeletion(Form.Caption(), delDirs);
            if (!refused && SyncMode != 0)
                refused = !ConfirmBox(Tr("Deleting of files at source and synchronization are incompatible!")
                                      + QStringLiteral("\r\n")
                                      + Tr("Synchronization will be disabled by the program - continue?"));
            if (refused) {
                cbSourceDelete.SetChecked(false);
                DelSourceDelDir = 0;
                cbSourceDelete.SetTag(0);
                return;
            }
            DelSourceDelDir = delDirs;
            // Files are deleted only after their copy was checked.
            cbVerify.SetChecked(true);
            if (SyncMode != 0) {
                cbSync.SetItemIndex(0);
                SetSyncMode(0);
            }
        }
        SetEditStatus(TEditStatus::esChanged);
    }
    cbSourceDelete.SetTag(0);
}

void TBackupForm::cbCompressClick()
{
    UpdateCompressionControls();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbZipCompressClick()
{
    if (!UpdateBusy)
        ApplyDestMode();
}

} // namespace vl
