// The restore window's control rules and buttons.
#include "tasks/RestoreDialog.h"

namespace vl {

void TRestoreDialog::FormCreate() {}
void TRestoreDialog::FormShow() {}
bool TRestoreDialog::FormCloseQuery() { return true; }
void TRestoreDialog::FormClose() {}
void TRestoreDialog::ResetPosition() { WindowPos = QPoint(50, 50); }
void TRestoreDialog::UpdateControls() {}
void TRestoreDialog::SetRestMode(int AMode, bool) { RestMode = AMode; }
void TRestoreDialog::SetFtpSource(bool AFtp) { RsFtp = AFtp; }
void TRestoreDialog::SetAgeMode(int AMode) { AgeMode = AMode; }
void TRestoreDialog::UpdateSecTexts() {}
void TRestoreDialog::UpdateFilterText() {}
void TRestoreDialog::UpdateLogModeText() {}
void TRestoreDialog::UpdatePasswordButton() {}
void TRestoreDialog::MarkChanged() { EditStatus = TEditStatus::esChanged; }

} // namespace vl
