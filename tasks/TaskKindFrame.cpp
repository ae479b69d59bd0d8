#include "tasks/TaskKindFrame.h"

#include "tasks/TaskFileCommon.h"

namespace vl {

TTaskKindFrame::TTaskKindFrame(TBackupForm &ABackupForm) : BuForm(ABackupForm) {}

TTaskKindFrame::~TTaskKindFrame() = default;

bool TTaskKindFrame::SaveTaskAs()
{
    return SaveTaskThroughDialog(FileCommands());
}

void TTaskKindFrame::SaveClick()
{
    SaveTaskCommand(FileCommands());
}

int TTaskKindFrame::AskToSaveChanges()
{
    return AskToSaveTask(FileCommands());
}

bool TTaskKindFrame::LoadThroughDialog()
{
    return LoadTaskThroughDialog(FileCommands());
}

} // namespace vl
