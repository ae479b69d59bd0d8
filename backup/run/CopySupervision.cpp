// Supervision of the copy workers of a run: progress display, speed
// measurement and limit, the waits for copy and FTP threads with their
// watchdog, and the progress window's pause and cancel requests.
//
// Everything here runs on the thread that owns the workers. Workers post
// their progress, or (local copies without a speed limit, run one after
// another by the run's copy worker) leave it in a progress box that the
// waits read on their timer; the waits are timed waits that wake when a
// worker posts or ends. The speed limit holds the worker itself at its
// pause gate: the owner only learns of bytes already written, so slowing
// the owner down would not slow the writer.
#include "backup/run/BackupEngine.h"
#include "backup/run/BackupRun.h"
#include "backup/run/RunContext.h"

#include "core/DateTime.h"
#include "core/FileErrors.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "engine/CopyWait.h"
#include "engine/CopyWorker.h"
#include "engine/Encryption.h"
#include "engine/FtpThreads.h"
#include "engine/FtpUtils.h"
#include "engine/WinExecute.h"
#include "engine/ZipWrite.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace vl {

namespace {

// The progress window's run control: one for the program, answering for
// the run that showed the window last.
class TCurrentRunControl : public IRunControl {
public:
    TBackupRun *Run = nullptr;
    void PauseRun(bool APause) override
    {
        if (Run)
            Run->PauseBackup(APause);
    }
    void CancelRun(bool ACancelAll) override
    {
        if (Run)
            Run->CancelBackup(ACancelAll);
    }
    void MinimizeRun(bool APaused) override
    {
        if (Run && Run->Request.OnMinimizeRun)
            Run->Request.OnMinimizeRun(APaused);
    }
    void StopWaiting() override
    {
        if (Run)
            Run->CancelProgramWait();
    }
};

TCurrentRunControl &CurrentRunControl()
{
    static TCurrentRunControl control;
    return control;
}

} // namespace

IRunControl &TBackupRun::RunControl()
{
    CurrentRunControl().Run = this;
    return CurrentRunControl();
}

void TBackupRun::ReleaseRunControl()
{
    if (CurrentRunControl().Run == this)
        CurrentRunControl().Run = nullptr;
}

namespace {

// Longest sleep of a wait: how often the speed text is refreshed and how
// late the watchdog may notice a time-out.
constexpr int kWaitLatencyMs = 50;
// How long the run's end waits for a worker letting go of its last file
// (removing what was left of it included).
constexpr int kWorkerEndMs = 10000;
// Workers given up after a time-out, with what they use through plain
// pointers: kept until they end, whoever of the run is gone by then. Never
// destroyed, so a worker still running at exit finds its objects.
struct TAbandonedWorker {
    std::shared_ptr<TThread> Thread;
    std::shared_ptr<TEncryption> Encryption;
};

std::mutex &AbandonedLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

std::vector<TAbandonedWorker> &AbandonedWorkers()
{
    static auto *list = new std::vector<TAbandonedWorker>;
    return *list;
}

void KeepAbandoned(TAbandonedWorker AWorker)
{
    std::lock_guard<std::mutex> lock(AbandonedLock());
    auto &list = AbandonedWorkers();
    list.erase(std::remove_if(list.begin(), list.end(), [](const TAbandonedWorker &w) { return w.Thread->Done(); }),
               list.end());
    list.push_back(std::move(AWorker));
}

QString SpeedText(int64_t ASpeed)
{
    return ByteSizeText(false, ASpeed) + QStringLiteral("/s");
}

// Workers held for the speed limit go on once their bytes are due, unless
// the user has paused them meanwhile.
void ReleaseRateHold(TBackupRun &F, int64_t ANow)
{
    if (!F.Run().RateHeld || double(ANow) < F.Run().RateDue)
        return;
    F.Run().RateHeld = false;
    if (F.Run().UserPaused)
        return;
    if (F.Run().CopyThread)
        F.Run().CopyThread->SetPaused(false);
}

// Only a copy thread is held: its waits release it. The zip writer's
// segment copies are waited for without asking us, so a held zip worker
// could never be let go.
void HoldForRate(TBackupRun &F)
{
    F.Run().RateHeld = true;
    if (F.Run().CopyThread && !F.Run().CopyThread->Done())
        F.Run().CopyThread->SetPaused(true);
}

// One turn of a wait while AThread works: the watchdog and the speed
// text. The time until the next turn (ms), or -1 when the watchdog fired.
// Pauses, by the user or for the speed limit, never count as a stall.
int64_t SupervisionTurn(TBackupRun &F, TThread &AThread, int64_t ANow, int64_t &ASpeedShown)
{
    TBackupRun::TRunContext &R = F.Run();
    ReleaseRateHold(F, ANow);
    if (AThread.Paused())
        R.LastProgressTick = ANow;
    if (F.CopyTimedOut())
        return -1;
    if (R.CopySpeed > 0 && ANow - ASpeedShown >= kWaitLatencyMs) {
        ProgressWindow().SetSpeed(SpeedText(R.CopySpeed));
        ASpeedShown = ANow;
    }
    int64_t wake = ANow + kWaitLatencyMs;
    if (R.RateHeld)
        wake = std::clamp<int64_t>(int64_t(std::ceil(R.RateDue)), ANow + 1, wake);
    return wake - ANow;
}

// Runs the wait loop for AThread: until it is done (true) or the watchdog
// fires (false). A copy that reports through ABox posts nothing: it is
// read on every turn of the loop and once more when it is done, and the
// windows get their events now and then meanwhile.
bool SuperviseThread(TBackupRun &F, TThread &AThread, TCopyProgressBox *ABox = nullptr)
{
    TBackupRun::TRunContext &R = F.Run();
    R.WatchdogEnabled = true;
    // Time before the wait (the walk examining files) does not count.
    R.LastProgressTick = TBackupRun::CurrentTick();
    int64_t speedShown = 0;
    if (ABox)
        return WaitForBoxedCopy(
            AThread, *ABox,
            [&F](TFileAction AAction, int64_t ACount, bool ASpeedLimit) { F.CopyProgress(AAction, ACount, ASpeedLimit); },
            [&](int64_t ANow) { return SupervisionTurn(F, AThread, ANow, speedShown); });
    for (;;) {
        const bool done = AThread.Done();
        const int64_t now = TBackupRun::CurrentTick();
        if (done) {
            ReleaseRateHold(F, now);
            return true;
        }
        const int64_t sleep = SupervisionTurn(F, AThread, now, speedShown);
        if (sleep < 0)
            return false;
        const bool held = R.RateHeld;
        const int64_t wake = now + sleep;
        WaitUntil(
            [&] {
                const int64_t t = TBackupRun::CurrentTick();
                // A new hold may be due before the planned wake-up.
                return AThread.Done() || t >= wake || R.RateHeld != held || (R.RateHeld && double(t) >= R.RateDue);
            },
            int(sleep));
    }
}

// A worker that finished ahead of the speed limit: the run goes on once
// its bytes are due (a cancel ends the wait).
void WaitForRateDue(TBackupRun &F)
{
    if (F.Task.MaxRate <= 0)
        return;
    // The copy's reports may still wait in the queue (a fast copy on a busy
    // machine ends before any was handled): its bytes count before the
    // wait, or the limit would let it pass.
    ProcessMessages();
    F.Run().RateHeld = false;
    WaitUntil([&F] { return double(TBackupRun::CurrentTick()) >= F.Run().RateDue || F.Request.BuStatus != TBuStatus::bsOK; },
              kWaitLatencyMs);
}

// The end of every wait (ABoxed: the copy reported through a progress
// box).
void EndWait(TBackupRun &F, bool ABoxed)
{
    F.Run().CopyThread.reset();
    F.Run().RateHeld = false;
    ProgressWindow().SetStepProgress(100);
    // A copy with a handler may have left reports to run; one with a box
    // has none.
    if (ABoxed)
        ProcessMessagesNowAndThen();
    else
        ProcessMessages();
    F.Run().WatchdogEnabled = false;
}

} // namespace

int64_t TBackupRun::CurrentTick()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TBackupRun::CopyProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit)
{
    TRunContext &R = Run();
    IProgressWindow &pw = ProgressWindow();
    const int64_t now = CurrentTick();
    const bool bySize = VlSettings.ViewSettings.SizeProgress;
    // Every report counts as progress.
    R.LastProgressTick = now;
    if (ACount < 0) {
        pw.UpdateView();
        R.FSize = -ACount;
        pw.SetStepAmount(R.FSize);
        if (AAction == TFileAction::acSegmentCopy && bySize && R.TotalSize > 0)
            pw.UpdateTotalProgress(int32_t(double(R.FSize) / double(R.TotalSize) * 100.0));
        pw.SetAction(AAction);
        pw.SetStepProgress(0);
        R.LastCount = 0;
        R.LastTick = now;
        return;
    }
    if (R.FSize <= 0) {
        pw.SetStepProgress(0);
        return;
    }
    pw.SetStepProgress(int32_t(std::lround(double(ACount) / double(R.FSize) * 100.0)));
    if (bySize && R.TotalSize > 0)
        pw.SetTempTotalProgress(int32_t(double(ACount) / double(R.TotalSize) * 100.0));
    pw.SetElapsedTime(Now() - R.StartTime);
    // Reports taken in within one millisecond count too: on a busy machine
    // a fast copy's reports may all come at once, and the limit must see
    // their bytes.
    const int64_t elapsed = now - R.LastTick;
    if (ASpeedLimit) {
        const int64_t bytes = std::max<int64_t>(ACount - R.LastCount, 0);
        if (Task.MaxRate > 0 && Run().CopyThread) {
            // kByte/s = bytes per millisecond; the bytes since the last
            // measurement are due that much after it (or after the bytes
            // before them, when those were not yet due).
            R.RateDue = std::max(R.RateDue, double(R.LastTick)) + double(bytes) / double(Task.MaxRate);
            if (R.RateDue > double(now))
                HoldForRate(*this);
        }
        // Real time, less a pause the user made in this interval.
        R.CopyVol += bytes;
        R.CopyTime += std::max<int64_t>(elapsed - R.SuspTime, 0);
        R.SuspTime = 0;
        if (R.CopyTime > 0)
            R.CopySpeed = std::llround(double(R.CopyVol) * 1000.0 / double(R.CopyTime));
        R.LastTick = now;
        R.LastCount = ACount;
    }
    if (!R.WatchdogEnabled && R.CopySpeed > 0)
        pw.SetSpeed(SpeedText(R.CopySpeed));
}

bool TBackupRun::CopyTimedOut()
{
    TRunContext &R = Run();
    const int64_t now = CurrentTick();
    // Also asked by the zip writer while it waits: a copy thread held for
    // the speed limit goes on when due.
    ReleaseRateHold(*this, now);
    if (!R.WatchdogEnabled || Task.CopyTimeout <= 0)
        return false;
    if (R.UserPaused || R.RateHeld) {
        R.LastProgressTick = now;
        return false;
    }
    return now - R.LastProgressTick > int64_t(Task.CopyTimeout) * 1000;
}

int TBackupRun::WaitForCopyThread(TCopyJob &AJob, QString &ErrMsg, int &CRatio)
{
    ErrMsg.clear();
    const std::shared_ptr<TCopyThread> thread = AJob.Thread;
    // Pause and cancel reach the copy waited for.
    Run().CopyThread = thread;
    if (!thread) {
        EndWait(*this, false);
        return feUndefinedStream | ecError;
    }
    const std::shared_ptr<TCopyProgressBox> box = AJob.Box;
    int result;
    if (SuperviseThread(*this, *thread, box.get())) {
        // A copy on a thread of its own (no worker was free) has ended
        // wholly before the run goes on: none is left running at exit.
        thread->Join(kWorkerEndMs);
        CRatio = thread->Ratio();
        result = thread->ErrorCode();
        if (result != 0)
            ErrMsg = thread->SysErrorMsg();
        else
            WaitForRateDue(*this);
    } else {
        // Never killed: cancelled and left to end on its own; it removes
        // its unfinished destination itself. It holds the run's encryption
        // object by a plain pointer: that object stays with it, and the run
        // goes on with a new one (one object never serves two workers).
        thread->CancelThread();
        thread->Abandon();
        // The copy's worker stays with the hung file; the next file gets
        // another one.
        std::shared_ptr<TCopyWorker> &worker = AJob.Worker;
        if (worker && !worker->Idle()) {
            worker->AbandonWorker();
            worker.reset();
        }
        TAbandonedWorker kept{thread, nullptr};
        if (AJob.Encryption) {
            kept.Encryption = AJob.Encryption;
            AJob.Encryption = std::make_shared<TEncryption>(Request.ActPwd, Task.GetCryptKeyMode(Request.ActPwd), Task.TaskBufferSize);
        }
        KeepAbandoned(std::move(kept));
        result = feCopyTimeout | ecError;
    }
    EndWait(*this, box != nullptr);
    return result;
}

void TBackupRun::WaitForFtpThread(int &Error, QString &ErrText, int64_t &FileSize)
{
    Error = 0;
    ErrText.clear();
    FileSize = 0;
    const std::shared_ptr<TCopyThread> thread = Run().CopyThread;
    if (!thread) {
        EndWait(*this, false);
        Error = feUndefinedStream | ecError;
        return;
    }
    thread->SetOnProgress([this](TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
        CopyProgress(AAction, ACount, ASpeedLimit);
    });
    Run().LastTick = CurrentTick();
    Run().LastCount = 0;
    Run().CopySpeed = 0;
    thread->Start();
    if (SuperviseThread(*this, *thread)) {
        thread->Join(kWorkerEndMs);
        Error = thread->ErrorCode();
        if (Run().FTP)
            ErrText = Run().FTP->GetIndyError();
        if (Error == 0)
            WaitForRateDue(*this);
    } else {
        // The worker uses the run's FTP client, which the run needs next:
        // break its transfer until it has ended (the client's time-outs
        // bound this), then the client is the run's again.
        // (Its own CancelThread would wait for it without breaking the
        // transfer again.)
        thread->Abandon();
        const std::shared_ptr<TExtFtp> ftp = Run().FTP;
        while (!thread->Done()) {
            if (ftp)
                ftp->AbortTransfer();
            thread->WaitFor(100);
        }
        Error = feFtpTimeout | ecError;
    }
    if (const auto *upload = dynamic_cast<const TWriteFtpThread *>(thread.get()))
        FileSize = upload->DestSize();
    else if (const auto *compare = dynamic_cast<const TCompareFtpThread *>(thread.get()))
        FileSize = compare->DestSize();
    EndWait(*this, false);
}

void TBackupRun::WaitForFtpVerify(int &Error)
{
    QString text;
    int64_t size = 0;
    WaitForFtpThread(Error, text, size);
}

void TBackupRun::PauseBackup(bool APause)
{
    Run().UserPaused = APause;
    const auto pause = [this, APause](const std::function<void(bool)> &ASet) {
        if (APause) {
            ASet(true);
            Run().SavedSuspTime = Now();
        } else {
            // A worker held for the speed limit stays held until due.
            if (!Run().RateHeld)
                ASet(false);
            Run().SuspTime = std::llround((Now() - Run().SavedSuspTime) * 86400000.0);
        }
    };
    if (Run().CopyThread && !Run().CopyThread->Done())
        pause([this](bool AValue) { Run().CopyThread->SetPaused(AValue); });
    // The copies running beside it pause with it.
    if (EngineState)
        for (const TEngineState::TInFlight &f : EngineState->InFlight)
            if (const std::shared_ptr<TCopyThread> thread = f.Job.Thread; thread && !thread->Done())
                thread->SetPaused(APause);
    if (Run().ZipArchive)
        pause([this](bool AValue) {
            if (AValue)
                Run().ZipArchive->Suspend();
            else
                Run().ZipArchive->Resume();
        });
}

void TBackupRun::CancelBackup(bool ACancelAll)
{
    // The walk ends at its next file, also when the cancel comes from a
    // signal and not from the progress window's button.
    ProgressWindow().SetStopped(true);
    Run().UserPaused = false;
    Run().RateHeld = false;
    // Hold the references: cancelling an FTP thread processes messages.
    if (const std::shared_ptr<TCopyThread> thread = Run().CopyThread) {
        thread->SetPaused(false);
        if (!thread->Done())
            thread->CancelThread();
    }
    if (EngineState)
        for (const TEngineState::TInFlight &f : EngineState->InFlight)
            if (const std::shared_ptr<TCopyThread> thread = f.Job.Thread) {
                thread->SetPaused(false);
                if (!thread->Done())
                    thread->CancelThread();
            }
    if (const std::shared_ptr<TZipWrite> zip = Run().ZipArchive)
        zip->Cancel();
    Request.BuStatus = ACancelAll ? TBuStatus::bsCancelAll : TBuStatus::bsCanceled;
}

void TBackupRun::CancelProgramWait()
{
    StopExternalProgramWait();
}

std::shared_ptr<TCopyWorker> TBackupRun::RunOnCopyWorker(const std::shared_ptr<TCopyThread> &thread)
{
    if (!thread)
        return nullptr;
    std::vector<std::shared_ptr<TCopyWorker>> &pool = Run().CopyWorkers;
    // Workers given up with a hung file serve no one any more.
    std::erase_if(pool, [](const std::shared_ptr<TCopyWorker> &w) { return w->Finished(); });
    // One that is looking for its next file takes it without a wake-up.
    for (const std::shared_ptr<TCopyWorker> &w : pool) {
        if (w->Looking() && w->Give(thread, 0))
            return w;
    }
    for (const std::shared_ptr<TCopyWorker> &w : pool) {
        if (w->Idle() && w->Give(thread, 0))
            return w;
    }
    // Twice as many workers as copies may run at once: a worker whose file
    // has told its owner it is done may not be free yet, and the walk must
    // not wait for it.
    const size_t most = size_t(EngineState ? CopyPipelineLimit() : 1) * 2;
    if (pool.size() < most) {
        std::shared_ptr<TCopyWorker> w = TCopyWorker::Create();
        pool.push_back(w);
        if (w->Give(thread))
            return w;
    }
    for (const std::shared_ptr<TCopyWorker> &w : pool) {
        if (w->Give(thread))
            return w;
    }
    thread->Start();
    return nullptr;
}

void TBackupRun::StopCopyWorker()
{
    std::vector<std::shared_ptr<TCopyWorker>> &pool = Run().CopyWorkers;
    for (const std::shared_ptr<TCopyWorker> &w : pool)
        w->Stop();
    // Their files are done: each worker only lets go of its last one. A
    // worker left to end alone could still be doing so (a buffer handed
    // back, a thread's memory freed) while the program ends and destroys
    // what it uses. One given up with a hung file is left to end alone.
    const int64_t until = CurrentTick() + kWorkerEndMs;
    for (const std::shared_ptr<TCopyWorker> &w : pool)
        if (!w->Cancelled())
            w->Join(int(std::max<int64_t>(until - CurrentTick(), 0)));
    pool.clear();
}

} // namespace vl
