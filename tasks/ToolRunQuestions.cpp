#include "tasks/ToolRunQuestions.h"

#include "backup/BackupForm.h"

namespace vl {

TToolRunQuestions::TToolRunQuestions(TBackupForm &AForm, TInteraction AIaMode) : FQuestions(AIaMode)
{
    FSink = [this, &AForm](const QString &ALine) {
        if (AForm.CurrentLogMode() > 0) {
            AForm.WriteToLog(1, TBackupForm::ServiceLogLine(ALine));
            return;
        }
        // No log open yet: the line goes where it goes without a run.
        SetServiceLogSink({});
        WriteServiceLog(ALine);
        SetServiceLogSink(FSink);
    };
    SetServiceLogSink(FSink);
}

TToolRunQuestions::~TToolRunQuestions()
{
    SetServiceLogSink({});
}

} // namespace vl
