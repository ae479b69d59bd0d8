/*
 * Builds the utility list editor from its form and binds its widgets to the states of the dialog
 * logic, all in the constructor; the view itself keeps only a reference to that logic.
 */
#include "app/qt/AppListDialogView.h"

#include "ui_AppListDialogView.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <tuple>

namespace vl {

TAppListDialogView::TAppListDialogView(TAppListDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    // The Ui object is a temporary, but the widgets it makes belong to this dialog and stay. They
    // are bound by name below, so this has to come first.
    Ui::AppListDialogView().setupUi(this);
    BindForm<QListWidget>("lbApps", FLogic.lbApps);
    BindForm<QLabel>("laPath", FLogic.laPath);
    auto *path = BindForm<QLineEdit>("edPath", FLogic.edPath);
    // F11 on the path shows its label when it has no hint of its own.
    if (FLogic.edPath.Hint().isEmpty())
        path->setToolTip(FLogic.laPath.Caption());
    // The tuples carry pointers so that the states themselves are bound, not copies. The arrows
    // are tool buttons and need a loop of their own.
    for (const auto &[name, state, glyph] :
         {std::tuple{"btnAdd", &FLogic.btnAdd, QStyle::SP_FileDialogNewFolder},
          std::tuple{"btnRename", &FLogic.btnRename, QStyle::SP_FileDialogDetailedView},
          std::tuple{"btnChange", &FLogic.btnChange, QStyle::SP_BrowserReload},
          std::tuple{"btnRemove", &FLogic.btnRemove, QStyle::SP_TrashIcon},
          std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}})
        BindForm<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    for (const auto &[name, state, glyph] : {std::tuple{"UpBtn", &FLogic.UpBtn, QStyle::SP_ArrowUp},
                                             std::tuple{"DownBtn", &FLogic.DownBtn, QStyle::SP_ArrowDown}})
        BindForm<QToolButton>(name, *state)->setIcon(style()->standardIcon(glyph));
}

} // namespace vl
