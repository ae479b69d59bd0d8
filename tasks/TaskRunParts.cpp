#include "tasks/TaskRunParts.h"

#include "backup/BackupForm.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/WindowServices.h"
#include "engine/ExtFileTools.h"

namespace vl {

namespace {

// How often the speed text is refreshed while a thread works.
constexpr int64_t kEveryHalfSecondMs = 500;
// How often the windows get their events while a thread works.
constexpr int kEventsEveryMs = 10;

int64_t Tick() { return TBackupForm::CurrentTick(); }

} // namespace

int RunWorkerThread(TCopyThread &AThread, const std::function<void(TFileAction, int64_t)> &AProgress,
                    const std::function<void()> &AEveryHalfSecond, QString &AErrorText)
{
    // The thread leaves its progress in the box; this wait hands it on.
    const auto box = std::make_shared<TCopyProgressBox>();
    AThread.SetProgressBox(box);
    if (ProgressWindow().Paused())
        AThread.SetPaused(true);
    AThread.Start();
    uint64_t seenStep = 0;
    int64_t halfSecond = Tick();
    int64_t eventsDone = 0;
    for (;;) {
        const bool done = AThread.Done();
        TCopyProgress p;
        if (box->Take(p)) {
            if (p.Step != seenStep) {
                seenStep = p.Step;
                AProgress(p.Action, -p.Amount);
            }
            if (p.Count >= 0)
                AProgress(p.Action, p.Count);
        }
        if (done)
            break;
        const int64_t now = Tick();
        if (AEveryHalfSecond && now - halfSecond >= kEveryHalfSecondMs) {
            AEveryHalfSecond();
            halfSecond = now;
        }
        if (now - eventsDone >= kEventsEveryMs) {
            eventsDone = now;
            ProcessMessages();
        }
        AThread.WaitFor(kEventsEveryMs);
    }
    const int code = AThread.ErrorCode();
    if (code != 0)
        AErrorText = AThread.SysErrorMsg();
    return code;
}

TModalResult AskRunPassword(const QString &ADefPwd, const QString &ATitle, const QString &APrompt,
                            const QString &AFileName, QString &ACryptPwd)
{
    if (!ADefPwd.isEmpty()) {
        ACryptPwd = ADefPwd;
        return mrOk;
    }
    QByteArray pwd;
    const TModalResult answer =
        ProgressWindow().GetPassword(ATitle, GuardedFormat(APrompt, ShortenPath(AFileName, 50)), true, pwd);
    if (answer == mrOk)
        ACryptPwd = AnsiToPassword(pwd);
    return answer == mrOk || answer == mrYes ? answer : mrCancel;
}

} // namespace vl
