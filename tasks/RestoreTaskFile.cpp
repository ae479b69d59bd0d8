// The restore task file (".rsj"), the program's restore defaults and the
// snapshot that keeps interactive settings while a task file is loaded.
#include "tasks/RestoreDialog.h"

#include "core/IniFile.h"

namespace vl {

void TRestoreDialog::Init(const QString &) {}
void TRestoreDialog::SaveToIni() {}
void TRestoreDialog::LoadTaskFile(const QString &) {}
bool TRestoreDialog::SaveTaskFile(const QString &) { return false; }
void TRestoreDialog::TakeSnapshot() {}
void TRestoreDialog::RestoreSnapshot() {}
int TRestoreDialog::QuerySaveTask() { return 0; }
bool TRestoreDialog::LoadTask() { return false; }
bool TRestoreDialog::SaveTaskAs() { return false; }
void TRestoreDialog::SaveClick() {}
void TRestoreDialog::ReadSecSettings(const TMemIniFile &, TSecSettings &, TSecSettings &) {}
void TRestoreDialog::WriteSecSettings(TMemIniFile &, const TSecSettings &, const TSecSettings &) {}
QString TRestoreDialog::RestoreDir(const QString &) { return QString(); }
QString TRestoreDialog::RestoreTask(const QString &) { return QString(); }

} // namespace vl
