// The account dialog: a user name and a password, with confirmation.
#pragma once

#include "ui/DialogLogic.h"

#include <QString>

#include <functional>

namespace vl {

class TAccountDialog : public TDialogLogic {
public:
    TAccountDialog();

    TControlState laHint;
    TEditState edtName;
    TEditState edtPwd;     // shown as "*" unless btnShow is down
    TEditState edtRepPwd;  // the repeat field, shown only with confirmation
    TCheckBoxState btnShow; // down: both passwords in clear
    TButtonState OKBtn;
    TButtonState CancelBtn;
    // The grey texts of the empty edits.
    QString edtNameTextHint;
    QString edtPwdTextHint;
    QString edtRepPwdTextHint;

    // Gives a control the keyboard focus (set by the view).
    std::function<void(TControlState &AControl)> OnFocusControl;

    // True on OK, and only then are AUsername and APwd changed.
    bool Execute(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd, bool AConfirm,
                 bool AShow, int AMinLen);

    // The steps of Execute, for the view and for tests.
    void Setup(const QString &ATitle, const QString &AHint, const QString &AUsername, const QString &APwd,
               bool AConfirm, bool AShow, int AMinLen);
    bool Confirm() const { return FConf; }
    int MinLen() const { return FMinLen; }
    // OK: with confirmation the passwords must match and have at least
    // MinLen characters; otherwise an error box says why, the edit to
    // correct gets the focus and the dialog stays open.
    void OkClick();

private:
    bool FConf = false;
    int FMinLen = 0;
};

// True on OK with AUsername and APwd changed.
bool EditAccount(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd, bool AConfirm,
                 bool AShow, int AMinLen);

} // namespace vl
