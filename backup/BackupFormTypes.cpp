// The file type lists of the current source entry and the preconfigured type lists.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitTypesPage()
{
}

// Placeholders: filled in as the page is built.
void TBackupForm::FillTypeViews() {}
void TBackupForm::FilterListeChange() {}
TBackupForm::TTypeGauge TBackupForm::TypeGauge(int64_t) { return {}; }
void TBackupForm::IncludeRBClick() {}
void TBackupForm::AnBtnClick() {}
void TBackupForm::AusBtnClick() {}
void TBackupForm::AlleAnBtnClick() {}
void TBackupForm::AlleAusBtnClick() {}
void TBackupForm::ExtFilterBtnClick() {}
void TBackupForm::lvColumnClick(TTypeViewState &, int) {}
void TBackupForm::NeuFilterBtnClick() {}
void TBackupForm::UpdateFilterBtnClick() {}
void TBackupForm::UseFilterClick() {}
void TBackupForm::DelFilterClick() {}
void TBackupForm::LoadFilterBtnClick() {}
void TBackupForm::SaveFilterBtnClick() {}
void TBackupForm::TypenListeDblClick() {}
void TBackupForm::TypBtnClick() {}
void TBackupForm::SortTypeView(TTypeViewState &, int) {}
void TBackupForm::DeleteTypeEntry(TTypeList &, int) {}
void TBackupForm::UpdateTypeListPreset(int) {}

} // namespace vl
