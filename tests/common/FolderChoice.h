// A stand-in for the folder dialog: installs itself while it lives, keeps
// how it was opened last and chooses Choice (empty: Cancel).
#pragma once

#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"

#include <QString>

namespace vl::test {

class TFolderChoice : public THeadlessDirDialogViews {
public:
    TFolderChoice() { SetDirDialogViews(this); }
    ~TFolderChoice() override
    {
        SetDirDialogViews(nullptr);
        // The dialog is kept between openings: none outlives its test.
        FreeShellDirDialog();
    }
    TFolderChoice(const TFolderChoice &) = delete;
    TFolderChoice &operator=(const TFolderChoice &) = delete;

    QString Choice;
    QString Title, Start, Home; // caption, start folder, home folder of the last opening
    int Calls = 0;

    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        ++Calls;
        Title = D.Form.Caption();
        Start = D.cbxSelectedDir.Text();
        Home = D.DefaultDir();
        if (Choice.isEmpty()) {
            D.btbCancel.UserClick();
            return;
        }
        D.cbxSelectedDir.UserEdit(Choice);
        D.btbOK.UserClick();
    }
};

} // namespace vl::test
