/*
 * Asks for a user name and password using control state objects, so its rules work without a
 * window. Execute fills the controls through Setup, passes the dialog to the current views and
 * copies the texts back if the modal result is mrOk. In between, the OK button runs OkClick, which
 * closes the dialog or keeps it open.
 */
#include "backup/editor/AccountDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/Translate.h"

namespace vl {

TAccountDialog::TAccountDialog()
{
    edtName.SetCaption(TrDomain(kDialogsDomain, "Name:"));
    edtPwd.SetCaption(TrDomain(kDialogsDomain, "Password:"));
    edtRepPwd.SetCaption(TrDomain(kDialogsDomain, "Repeat password:"));
    edtNameTextHint = TrDomain(kDialogsDomain, "User name");
    edtPwdTextHint = TrDomain(kDialogsDomain, "Password");
    edtRepPwdTextHint = TrDomain(kDialogsDomain, "Confirm password");
    btnShow.SetHint(TrDomain(kDialogsDomain, "Show password"));
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));
    // The handlers capture this, so a copied dialog's buttons would still act on the original
    // object.
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TAccountDialog::Setup(const QString &ATitle, const QString &AHint, const QString &AUsername,
                           const QString &APwd, bool AConfirm, bool AShow, int AMinLen)
{
    Form.SetCaption(ATitle);
    laHint.SetCaption(AHint);
    edtName.SetText(AUsername);
    edtPwd.SetText(APwd);
    // Both fields start equal, so a password left unchanged passes the match check without being
    // retyped.
    edtRepPwd.SetText(APwd);
    FConf = AConfirm;
    FMinLen = AMinLen;
    btnShow.SetChecked(false);
    btnShow.SetVisible(AShow);
    // Without confirmation the repeat field takes no room.
    edtRepPwd.SetVisible(AConfirm);
}

bool TAccountDialog::Execute(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd,
                             bool AConfirm, bool AShow, int AMinLen)
{
    Setup(ATitle, AHint, AUsername, APwd, AConfirm, AShow, AMinLen);
    BackupDialogViews().ExecuteAccount(*this);
    if (ModalResult() != mrOk)
        return false;
    AUsername = edtName.Text();
    APwd = edtPwd.Text();
    return true;
}

void TAccountDialog::OkClick()
{
    if (FConf) {
        const QString pwd = edtPwd.Text();
        // Zero or a negative minimum turns the length check off. When both checks fail, length
        // wins: with a minimum of 8, "abc" repeated as "abd" reports the length and focuses
        // edtPwd.
        const bool tooShort = FMinLen > 0 && pwd.size() < FMinLen;
        if (pwd != edtRepPwd.Text() || tooShort) {
            TEditState &edit = tooShort ? edtPwd : edtRepPwd;
            ShowErrorBox(tooShort ? GuardedFormat(TrDomain(kDialogsDomain, "Minimum length of password is %u characters"),
                                                  FMinLen)
                                  : TrDomain(kDialogsDomain, "Passwords do not match!"),
                         0);
            // Calling an empty std::function throws, and no view may have set this one.
            if (OnFocusControl)
                OnFocusControl(edit);
            return;
        }
    }
    CloseModal(mrOk);
}

bool EditAccount(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd, bool AConfirm,
                 bool AShow, int AMinLen)
{
    TAccountDialog dialog;
    return dialog.Execute(ATitle, AHint, AUsername, APwd, AConfirm, AShow, AMinLen);
}

} // namespace vl
