/*
 * Asks for passwords with dialogs run through InGuiThread, which hands each dialog's result back
 * to the caller. The lambdas capture by reference, so they must finish before the call returns:
 * they work on the caller's own Pwd and EncMode.
 */
#include "ui/qt/QtPasswordService.h"

#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/PasswordDialogsView.h"

namespace vl {

TModalResult TQtPasswordService::AskPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                                             bool Enc, QString &Pwd, int32_t &EncMode)
{
    return InGuiThread([&]() -> TModalResult {
        TPasswordDialog logic;
        logic.Prepare(Title, Prompt, Skip, Enc, EncMode);
        // Declared after logic, so it is destroyed first and never outlives the object it was
        // built on.
        TPasswordDialogView view(logic);
        const TModalResult result = view.Run(APos);
        // Runs whatever the result, so Finish has to tell a cancelled dialog from an accepted one.
        logic.Finish(result, Pwd, EncMode);
        return result;
    });
}

bool TQtPasswordService::AskNewPassword(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show,
                                        int32_t MinLen)
{
    return InGuiThread([&]() -> bool {
        TNewPwdDialog logic;
        logic.Prepare(Title, Pwd, Confirm, Show, MinLen);
        TNewPwdDialogView view(logic);
        // Run is an argument, so the dialog has closed before Finish starts; Finish's verdict, not
        // the modal result, is returned.
        return logic.Finish(view.Run(APos), Pwd);
    });
}

bool TQtPasswordService::AskCryptPassword(const QString &Title, const QString &Prompt, QString &Pwd, int32_t MinLen)
{
    return InGuiThread([&]() -> bool {
        TCryptPwdDialog dialog;
        return dialog.Execute(Title, Prompt, Pwd, MinLen);
    });
}

std::unique_ptr<IPasswordService> CreateQtPasswordService()
{
    return std::make_unique<TQtPasswordService>();
}

} // namespace vl
