// Interim: the window's commands come with the window logic.
#include "starter/StarterMain.h"

namespace vl::StarterMain {

void TMainForm::FormShow() {}
void TMainForm::FormHelp() {}
void TMainForm::ShowGroup(int) {}
void TMainForm::StoreGroup() {}
void TMainForm::UpdateDelayControls() {}
void TMainForm::AddGroupClick() {}
void TMainForm::EditGroupsClick() {}
void TMainForm::GroupCloseUp(int) {}
void TMainForm::PasswordClick() {}
void TMainForm::PromptClick() {}
void TMainForm::FixedClick() {}
void TMainForm::AddTaskClick() {}
void TMainForm::RemoveTaskClick() {}
void TMainForm::UpClick() {}
void TMainForm::DownClick() {}
void TMainForm::EditTaskClick() {}
void TMainForm::ShowLogClick() {}
void TMainForm::ShowStarterLogClick() {}
void TMainForm::LogDirClick() {}
void TMainForm::StartClick() {}
void TMainForm::ShortcutClick() {}
void TMainForm::NewSchedClick() {}
void TMainForm::EditSchedClick() {}
void TMainForm::MailCheckClick() {}
void TMainForm::MailSettingsClick() {}
void TMainForm::AppClick() {}
void TMainForm::InfoClick() {}
void TMainForm::QuitClick() {}
void TMainForm::UpdateRunState() {}
void TMainForm::InitControls() {}
void TMainForm::ShowHint(const QString &) {}
QString TMainForm::TaskLogFileName(const QString &) const { return QString(); }

} // namespace vl::StarterMain
