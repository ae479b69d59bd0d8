// The small dialogs behind a task window's buttons, answered for tests: the
// folder dialog, the drive identifier's text dialog and the FTP settings.
#pragma once

#include "backup/editor/FtpDialogs.h"
#include "core/PathUtils.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vl::test {

// The folder dialog: keeps "title|start folder" and chooses the next
// folder of its queue (none left: Cancel).
class TDirDialogs : public THeadlessDirDialogViews {
public:
    TDirDialogs() { SetDirDialogViews(this); }
    ~TDirDialogs() override
    {
        SetDirDialogViews(nullptr);
        FreeShellDirDialog();
    }
    QStringList Choices;
    QStringList Asked;
    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        Asked << D.Form.Caption() + u'|' + WithoutTrailingDelimiter(D.cbxSelectedDir.Text());
        if (Choices.isEmpty())
            return;
        D.cbxSelectedDir.UserEdit(Choices.takeFirst());
        D.btbOK.UserClick();
    }
};

// The text dialog of the drive identifier: types Typed, then OK (Cancel
// while Typed is null).
struct TDriveIdDialogs : THeadlessInputDialogViews {
    TDriveIdDialogs() { SetInputDialogViews(this); }
    ~TDriveIdDialogs() override { SetInputDialogViews(nullptr); }
    QString Typed;
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        if (Typed.isNull()) {
            D.CancelBtn.UserClick();
            return;
        }
        D.TextFeld1.UserEdit(Typed);
        D.OKBtn.UserClick();
    }
};

// The FTP settings dialog filled in as a user would (AHost, user "ann",
// folder "backup"), then OK or Cancel.
inline std::function<void(TFtpDialog &)> AnswerFtp(bool AOk, const QString &AHost = QStringLiteral("ftp.example.org"))
{
    return [AOk, AHost](TFtpDialog &D) {
        D.cbServer.SetText(AHost);
        D.cbUser.SetText(QStringLiteral("ann"));
        D.cbDir.SetText(QStringLiteral("backup"));
        (AOk ? D.OKBtn : D.CancelBtn).UserClick();
    };
}

} // namespace vl::test
