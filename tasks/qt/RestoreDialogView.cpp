#include "tasks/qt/RestoreDialogView.h"

#include "tasks/RestoreDialog.h"

namespace vl {

TRestoreDialogView::TRestoreDialogView(TRestoreDialog &ALogic, QWidget *AParent) : QDialog(AParent), FLogic(ALogic) {}

} // namespace vl
