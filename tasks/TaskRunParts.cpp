/*
 * Takes one copy thread from start to end in a polling loop that passes on its progress and lets
 * the windows handle their events. The pause and cancel buttons are served from inside that loop,
 * so the run control looks up the current thread and reader at each call instead of keeping them.
 * The password half works on a string the caller owns: ArchivePasswordState tells whether a
 * question is needed, and AskRunPassword puts it.
 */
#include "tasks/TaskRunParts.h"

#include "backup/BackupForm.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace vl {

namespace {

// How often the speed text is refreshed while a thread works.
constexpr int64_t kEveryHalfSecondMs = 500;
// How often the windows get their events while a thread works.
constexpr int kEventsEveryMs = 10;

int64_t Tick() { return TBackupForm::CurrentTick(); }

} // namespace

TWorkerRunControl::TWorkerRunControl(TBackupForm &AForm, std::function<std::shared_ptr<TCopyThread>()> AThread,
                                     std::function<TZipRead *()> AReader)
    : FForm(AForm), FThread(std::move(AThread)), FReader(std::move(AReader))
{
}

void TWorkerRunControl::PauseRun(bool APause)
{
    // Between two files there may be no thread; RunWorkerThread then picks the pause up from the
    // progress window. The local shared_ptr keeps the thread alive during the call.
    if (const std::shared_ptr<TCopyThread> thread = FThread(); thread && !thread->Done())
        thread->SetPaused(APause);
}

void TWorkerRunControl::CancelRun(bool ACancelAll)
{
    ProgressWindow().SetStopped(true);
    FForm.BuStatus = ACancelAll ? TBuStatus::bsCancelAll : TBuStatus::bsCanceled;
    if (const std::shared_ptr<TCopyThread> thread = FThread()) {
        // Resumed first, so that the cancel does not meet a thread still held by a pause.
        thread->SetPaused(false);
        if (!thread->Done())
            thread->CancelThread();
    }
    if (TZipRead *reader = FReader())
        reader->Cancel();
}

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
        // Read before the box is emptied: a report left just before the thread ended is still
        // taken in this last pass. Asked afterwards, it could be lost.
        const bool done = AThread.Done();
        TCopyProgress p;
        if (box->Take(p)) {
            // A new step of 1000 bytes with 300 done gives -1000, then 300. Step 0 counts as seen
            // already and is not announced.
            if (p.Step != seenStep) {
                seenStep = p.Step;
                AProgress(p.Action, -p.Amount);
            }
            // A negative count is held back, since the receiver would take it for the announcement
            // of a step.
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
    // Whatever is neither OK nor Skip counts as a cancel, and ACryptPwd keeps its old value.
    return answer == mrOk || answer == mrYes ? answer : mrCancel;
}

int ArchivePasswordState(const QString &APath, const QString &ADefPwd, QString &ACryptPwd, int &AKeyMode)
{
    AKeyMode = 0;
    TStatInfo st;
    if (StatPath(APath, true, st) != ERROR_SUCCESS || !st.IsRegular())
        return 3;
    int32_t keyMode = -1;
    bool encrypted = false;
    try {
        encrypted = IsZipEncrypted(APath, keyMode);
    } catch (const std::exception &) {
        // An archive that cannot be read fails at its directory, with its
        // error message.
        return 1;
    }
    // The -1 set above, if no key mode was found, becomes the 0 promised to the caller.
    AKeyMode = std::max(keyMode, 0);
    if (!encrypted || !ACryptPwd.isEmpty())
        return 1;
    if (!ADefPwd.isEmpty()) {
        ACryptPwd = ADefPwd;
        return 1;
    }
    return 0;
}

} // namespace vl
