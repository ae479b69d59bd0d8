// Morvane's choice of one Thunderbird profile among several, without
// widgets (view: mailprofile/qt/SelectProfileDialogView).
#pragma once

#include "mailprofile/ProfileList.h"
#include "ui/DialogLogic.h"

#include <QPoint>
#include <QString>

#include <functional>

namespace vl::MvMain {

class TSelectProfileDialog;

// Shows the dialog modally (outcome: ModalResult). Installed by a GUI
// program; without one Execute answers false.
using TSelectProfileDialogView = std::function<void(TSelectProfileDialog &ADialog)>;
void SetSelectProfileDialogView(TSelectProfileDialogView AView);

class TSelectProfileDialog : public TDialogLogic {
public:
    TSelectProfileDialog();

    TControlState laProfiles;  // "Select Thunderbird profile:"
    TListBoxState lbProfiles;  // the display names in list order
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Caption "Multiple profiles found"; at APos (kept on the screen) when
    // both coordinates are 0 or more, else centred. An empty AProfile
    // starts at the default profile; its entry is selected, else the
    // first. OK or a double click takes the selected entry (the first when
    // none): AProfile := its name, true. Cancel: false.
    bool Execute(QPoint APos, TProfileList &AList, QString &AProfile);

    // The steps of Execute, for the view and tests.
    void Setup(TProfileList &AList, const QString &AProfile);
    void OKClick();
    void ProfileDblClick();
    // The profile name chosen by OK (empty before).
    const QString &Chosen() const { return FChosen; }

private:
    TProfileList *FList = nullptr;
    QString FChosen;
};

} // namespace vl::MvMain
