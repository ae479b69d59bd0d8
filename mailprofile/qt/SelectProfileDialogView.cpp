/*
 * Shows the profile list of a TSelectProfileDialog and passes the user's choice back to it. The
 * constructor binds the label, list and buttons to the logic's states, and a double click updates
 * the selection before the logic handles it. The choice stays in the logic, so the view can be a
 * local object that ends with Run.
 */
#include "mailprofile/qt/SelectProfileDialogView.h"

#include "core/MessageService.h"
#include "ui/qt/Binding.h"

#include "ui_SelectProfileDialogView.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <tuple>

namespace vl::MvMain {

TSelectProfileDialogQtView::TSelectProfileDialogQtView(TSelectProfileDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::MorvaneSelectProfileDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    TSelectProfileDialog &d = FLogic;
    Register(BindNamed<QLabel>(this, "laProfiles", d.laProfiles), d.laProfiles);
    FList = BindNamed<QListWidget>(this, "lbProfiles", d.lbProfiles);
    Register(FList, d.lbProfiles);
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &d.OKBtn, QStyle::SP_DialogOkButton}, {"CancelBtn", &d.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    // The entry under the mouse is the one taken, whatever was selected.
    connect(FList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *AItem) {
        const int row = FList->row(AItem);
        if (row < 0 || !FLogic.lbProfiles.Enabled())
            return;
        // The selection has to move first, so that ProfileDblClick finds the clicked entry as the
        // current one.
        if (row != FLogic.lbProfiles.ItemIndex())
            FLogic.lbProfiles.UserSelect(row);
        ShowErrorsOf([this] { FLogic.ProfileDblClick(); });
    });
    // A list without a current entry returns null here and stays unscrolled.
    if (FList->currentItem())
        FList->scrollToItem(FList->currentItem());
}

void RunSelectProfileDialogView(TSelectProfileDialog &ADialog)
{
    TSelectProfileDialogQtView view(ADialog);
    view.Run();
}

} // namespace vl::MvMain
