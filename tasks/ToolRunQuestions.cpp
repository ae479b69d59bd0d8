#include "tasks/ToolRunQuestions.h"

#include "backup/host/TaskHost.h"

namespace vl {

TToolRunQuestions::TToolRunQuestions(TTaskHost &AForm, TInteraction AIaMode) : FQuestions(AIaMode)
{
    FSink = [this, &AForm](const QString &ALine) {
        if (AForm.LastRun().CurrentLogMode() > 0) {
            AForm.LastRun().WriteToLog(1, TBackupRun::ServiceLogLine(ALine));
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
