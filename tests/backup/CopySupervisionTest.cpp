// The run's supervision of its copy workers: watchdog, pause and cancel
// from the progress window, and the speed limit in real time.
#include "backup/run/BackupEngine.h"
#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "common/TestUtils.h"
#include "core/FileErrors.h"
#include "core/ProgramTexts.h"
#include "core/WindowServices.h"
#include "engine/CopyWorker.h"
#include "engine/Encryption.h"
#include "engine/ExtFileTools.h"
#include "platform/Thread.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vl {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A copy worker without files: it announces ABlocks blocks of ABlock bytes
// and reports each after passing the pause gate, noting (in its own
// thread) when it got past the gate. Stall, when set, blocks it after the
// first block until the future is ready.
class TBlockWorker : public TCopyThread {
public:
    TBlockWorker(int ABlocks, int64_t ABlock, int ABlockMs = 0)
        : TCopyThread(QString(), QString(), 4096), Blocks(ABlocks), Block(ABlock), BlockMs(ABlockMs) {}

    struct TStep {
        Clock::time_point Time;
        int64_t Total;
    };
    std::vector<TStep> Steps; // read after Done()
    std::shared_future<void> Stall;
    std::atomic<bool> SawCancelled{false};
    std::thread::id RanOn; // read after Done()

protected:
    void Execute() override
    {
        RanOn = std::this_thread::get_id();
        DoProgress(TFileAction::acCopy, -Blocks * Block, false);
        int64_t total = 0;
        for (int i = 0; i < Blocks; ++i) {
            if (!WaitGate() || IsCanceled()) {
                Finish(feTerminated);
                return;
            }
            total += Block;
            Steps.push_back({Clock::now(), total});
            DoProgress(TFileAction::acCopy, total, true);
            if (i == 0 && Stall.valid()) {
                Stall.wait();
                SawCancelled = Cancelled();
                DoProgress(TFileAction::acCopy, Block * Blocks, true);
                Finish(feTerminated);
                return;
            }
            if (BlockMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(BlockMs));
        }
        Finish(0);
    }

private:
    int Blocks;
    int64_t Block;
    int BlockMs;
};

class TSpeedWindow : public THeadlessProgressWindow {
public:
    void SetSpeed(const QString &AValue) override { Speeds.push_back(AValue); }
    QStringList Speeds;
};

class CopySupervisionTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgressWindow(&Window); }
    void TearDown() override { SetProgressWindow(nullptr); }

    // Starts AWorker as the form's copy thread, its reports going to the
    // form (through AOnReport first, when given).
    void Start(const std::shared_ptr<TBlockWorker> &AWorker,
               std::function<void(TFileAction, int64_t, bool)> AOnReport = {})
    {
        AWorker->SetOnProgress([this, AOnReport](TFileAction a, int64_t c, bool l) {
            ++Reports;
            Form.LastRun().CopyProgress(a, c, l);
            if (AOnReport)
                AOnReport(a, c, l);
        });
        Form.Run().CopyThread = AWorker;
        Job = TBackupRun::TCopyJob();
        Job.Thread = AWorker;
        Form.Run().LastTick = TBackupRun::CurrentTick();
        Form.Run().LastCount = 0;
        Form.Run().CopySpeed = 0;
        AWorker->Start();
    }

    TSpeedWindow Window;
    TBackupForm Form;
    // The copy Start started, as the run's waits are handed it.
    TBackupRun::TCopyJob Job;
    int Reports = 0;
};

// A worker that stops reporting is given up after CopyTimeout seconds with
// 273, never killed: it stays alive, learns it was given up, and nothing it
// reports afterwards reaches the run. The copy's encryption object goes
// with it (nothing of the run holds it any more); the copy gets a new one.
TEST_F(CopySupervisionTest, StalledCopyTimesOutAndIsAbandonedSafely)
{
    std::promise<void> release;
    auto worker = std::make_shared<TBlockWorker>(4, 1000);
    worker->Stall = release.get_future().share();
    const std::weak_ptr<TBlockWorker> alive = worker;
    Form.CopyTimeout = 1;
    Form.ActPwd = "secret";
    Start(worker);
    Job.Encryption = std::make_shared<TEncryption>(Form.ActPwd, 1, 0);
    const std::weak_ptr<TEncryption> oldEncryption = Job.Encryption;
    worker.reset();

    QString err = QStringLiteral("x");
    int ratio = 0;
    const auto t0 = Clock::now();
    EXPECT_EQ(Form.LastRun().WaitForCopyThread(Job, err, ratio), 273);
    const double waited = SecondsSince(t0);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.5);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(Form.Run().CopyThread);
    EXPECT_FALSE(Form.Run().WatchdogEnabled);
    ASSERT_TRUE(Job.Encryption);
    EXPECT_NE(Job.Encryption.get(), oldEncryption.lock().get());
    EXPECT_FALSE(oldEncryption.expired());

    const auto stalled = alive.lock();
    ASSERT_TRUE(stalled);
    EXPECT_FALSE(stalled->Done());
    const int reportsBefore = Reports;
    release.set_value();
    ASSERT_TRUE(stalled->WaitFor(5000));
    EXPECT_TRUE(stalled->SawCancelled);
    ProcessMessages();
    EXPECT_EQ(Reports, reportsBefore);
}

// An unattended run whose copies keep timing out is stopped by the
// supervision, and its status says so: nobody cancelled it.
TEST_F(CopySupervisionTest, StopAfterRepeatedTimeOutsIsNoUserCancel)
{
    Form.LastRun().EngineState = std::make_shared<TBackupRun::TEngineState>();
    TBackupRun::TEngineState::TDir dir;
    int files = 0, copied = 0, errors = 0, warnings = 0;
    int64_t copiedBytes = 0, totalBytes = 0, errorBytes = 0;
    dir.FileCount = &files;
    dir.CopiedCount = &copied;
    dir.ErrorCount = &errors;
    dir.WarningCount = &warnings;
    dir.CopiedBytes = &copiedBytes;
    dir.TotalBytes = &totalBytes;
    dir.ErrorBytes = &errorBytes;
    dir.Interactive = false;
    Form.LastRun().EngineState->Dir = &dir;
    Form.Run().TimeOutCount = 1;
    TBackupRun::TCopyProps copy;
    Form.LastRun().FinishFileCopy(copy, feCopyTimeout | ecError);
    EXPECT_EQ(Form.BuStatus, TBuStatus::bsTimeout);
}

// CopyTimeout 0 switches the watchdog off: a long silence is waited out.
TEST_F(CopySupervisionTest, NoTimeOutWithCopyTimeoutZero)
{
    std::promise<void> release;
    auto worker = std::make_shared<TBlockWorker>(4, 1000);
    worker->Stall = release.get_future().share();
    Form.CopyTimeout = 0;
    Start(worker);
    std::thread later([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        release.set_value();
    });
    QString err;
    int ratio = 0;
    const int rc = Form.LastRun().WaitForCopyThread(Job, err, ratio);
    later.join();
    EXPECT_EQ(rc & 0xFF, feTerminated); // the worker's own end, not 273
}

// Pause and resume as the progress window asks (queued calls arriving
// during the wait): the worker stops at its gate, a pause longer than the
// time-out causes none, and the pause is taken off the measured time.
TEST_F(CopySupervisionTest, PauseAndResumeThroughRunControl)
{
    auto worker = std::make_shared<TBlockWorker>(30, 10000, 10);
    Form.CopyTimeout = 1;
    constexpr int kPauseMs = 1500;
    bool paused = false;
    Start(worker, [&](TFileAction, int64_t c, bool) {
        if (c == 50000 && !paused) {
            paused = true;
            Form.LastRun().RunControl().PauseRun(true);
            QTimer::singleShot(kPauseMs, [this] { Form.LastRun().RunControl().PauseRun(false); });
        }
    });
    QString err;
    int ratio = 0;
    const auto t0 = Clock::now();
    EXPECT_EQ(Form.LastRun().WaitForCopyThread(Job, err, ratio), 0);
    const double waited = SecondsSince(t0);
    ASSERT_TRUE(paused);
    EXPECT_GE(waited, kPauseMs / 1000.0);

    // The worker's own steps show the gap of the pause, after block 5 or
    // the one it was writing when the pause reached it.
    int64_t longestGapMs = 0;
    int64_t gapAfter = 0;
    for (size_t i = 1; i < worker->Steps.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(worker->Steps[i].Time -
                                                                               worker->Steps[i - 1].Time)
                             .count();
        if (gap > longestGapMs) {
            longestGapMs = gap;
            gapAfter = worker->Steps[i - 1].Total;
        }
    }
    EXPECT_GE(longestGapMs, kPauseMs - 100);
    if (!test::kThreadSanitized) {
        EXPECT_GE(gapAfter, 50000);
        EXPECT_LE(gapAfter, 80000);
    }
    EXPECT_EQ(worker->Steps.size(), 30u);
    // The measured time leaves the pause out.
    EXPECT_LT(Form.Run().CopyTime, int64_t(waited * 1000) - kPauseMs + 300);
    EXPECT_FALSE(Form.Run().UserPaused);
}

struct TCancelCase {
    bool CancelAll;
    bool PausedFirst;
    TBuStatus Expected;
};

// Cancel from the progress window ends the worker with its "terminated by
// user" code, also when it is paused; the status tells whether the
// remaining tasks go too.
TEST_F(CopySupervisionTest, CancelThroughRunControl)
{
    const TCancelCase cases[] = {
        {false, false, TBuStatus::bsCanceled},
        {true, false, TBuStatus::bsCancelAll},
        {true, true, TBuStatus::bsCancelAll},
    };
    for (const TCancelCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "all " << c.CancelAll << " paused " << c.PausedFirst);
        Form.BuStatus = TBuStatus::bsOK;
        auto worker = std::make_shared<TBlockWorker>(100000, 1000, 5);
        Form.CopyTimeout = 1;
        Start(worker);
        if (c.PausedFirst)
            QTimer::singleShot(50, [this] { Form.LastRun().RunControl().PauseRun(true); });
        QTimer::singleShot(300, [this, &c] { Form.LastRun().RunControl().CancelRun(c.CancelAll); });
        QString err;
        int ratio = 0;
        const auto t0 = Clock::now();
        const int rc = Form.LastRun().WaitForCopyThread(Job, err, ratio);
        EXPECT_EQ(rc & 0xFF, feTerminated);
        EXPECT_LT(SecondsSince(t0), 1.5 * test::kSanitizerSlowdown);
        EXPECT_EQ(Form.BuStatus, c.Expected);
        EXPECT_LT(worker->Steps.size(), 100000u);
    }
}

// Without a copy running a cancel only sets the status.
TEST_F(CopySupervisionTest, CancelWithoutCopySetsStatusOnly)
{
    Form.LastRun().RunControl().CancelRun(true);
    EXPECT_EQ(Form.BuStatus, TBuStatus::bsCancelAll);
    Form.LastRun().RunControl().PauseRun(true);
    Form.LastRun().RunControl().CancelRun(false);
    EXPECT_EQ(Form.BuStatus, TBuStatus::bsCanceled);
    EXPECT_FALSE(Form.Run().UserPaused);
}

// MaxRate is kByte/s of real time, kept by the worker itself: at no moment
// has it written much more than the limit allows, the whole copy takes the
// time the limit gives it (not half of it, nor much more than the limit and
// the same copy without a limit together), and the speed measured and shown
// is the real one. The bounds hold on a busy machine: what load slows down
// is measured with the same copy unlimited.
TEST_F(CopySupervisionTest, SpeedLimitHoldsTheRealRate)
{
    constexpr int kBlocks = 48;
    constexpr int64_t kBlock = 65536;
    constexpr int kRate = 2000; // kByte/s: 2000 bytes per ms
    constexpr double kExpected = double(kBlocks * kBlock) / kRate / 1000.0; // s
    QString err;
    int ratio = 0;

    // 2 ms per block: a disk of about 30 MB/s. First without a limit, by a
    // run of its own.
    double free = 0;
    {
        TBackupForm unlimitedForm;
        auto unlimited = std::make_shared<TBlockWorker>(kBlocks, kBlock, 2);
        unlimited->SetOnProgress([&](TFileAction a, int64_t c, bool l) { unlimitedForm.LastRun().CopyProgress(a, c, l); });
        TBackupRun::TCopyJob unlimitedJob;
        unlimitedJob.Thread = unlimited;
        unlimitedForm.Run().CopyThread = unlimited;
        unlimitedForm.CopyTimeout = 30;
        unlimitedForm.Run().LastTick = TBackupRun::CurrentTick();
        unlimited->Start();
        const auto t0 = Clock::now();
        ASSERT_EQ(unlimitedForm.LastRun().WaitForCopyThread(unlimitedJob, err, ratio), 0);
        free = SecondsSince(t0);
    }

    auto worker = std::make_shared<TBlockWorker>(kBlocks, kBlock, 2);
    Form.MaxRate = kRate;
    Form.CopyTimeout = 30;
    Window.Speeds.clear();
    // When the supervision first held the worker: before that the worker
    // runs as fast as the reports are taken in, which on a busy machine
    // can be late.
    std::optional<Clock::time_point> heldAt;
    Start(worker, [&](TFileAction, int64_t, bool) {
        if (!heldAt && Form.Run().RateHeld)
            heldAt = Clock::now();
    });
    const auto t0 = Clock::now();
    ASSERT_EQ(Form.LastRun().WaitForCopyThread(Job, err, ratio), 0);
    const double waited = SecondsSince(t0);
    EXPECT_GE(waited, kExpected * 0.95);
    EXPECT_LT(waited, kExpected * 1.3 + 2 * free) << "unlimited " << free;

    ASSERT_EQ(worker->Steps.size(), size_t(kBlocks));
    // From the first hold on (from the first block when none was needed),
    // at no moment has the worker written much more than the limit allows.
    auto start = worker->Steps.front().Time;
    int64_t before = 0;
    if (heldAt) {
        start = *heldAt;
        for (const auto &step : worker->Steps)
            if (step.Time < start)
                before = step.Total;
    }
    for (const auto &step : worker->Steps) {
        if (step.Time < start)
            continue;
        const double ms = std::chrono::duration<double, std::milli>(step.Time - start).count();
        // Some blocks of slack: the one reported and those under way
        // before the hold reached the worker.
        EXPECT_LE(double(step.Total - before), ms * kRate + 4.0 * kBlock) << ms;
    }

    const double realRate = double(kBlocks * kBlock) / waited;
    EXPECT_GT(double(Form.Run().CopySpeed), realRate * 0.75);
    EXPECT_LT(double(Form.Run().CopySpeed), realRate * 1.3);
    EXPECT_LT(Form.Run().CopySpeed, kRate * 1000 * 5 / 4);
    // Where the copy alone is far faster than the limit, the limit is what
    // sets the speed.
    if (free < kExpected / 4) {
        EXPECT_GT(Form.Run().CopySpeed, kRate * 1000 * 3 / 4) << "unlimited " << free;
    }
    ASSERT_FALSE(Window.Speeds.isEmpty());
    EXPECT_TRUE(Window.Speeds.last().endsWith(QStringLiteral("/s")));
    EXPECT_FALSE(Form.Run().RateHeld);
}

// On a busy machine the reports of a fast copy may all be taken in at once,
// within one millisecond of the report that announced the file: their
// bytes still count for the limit, so the run waits for them.
TEST_F(CopySupervisionTest, SpeedLimitCountsReportsTakenInTogether)
{
    Form.MaxRate = 256; // bytes per ms
    Form.Run().CopyThread = std::make_shared<TBlockWorker>(1, 1, 0);
    constexpr int64_t kSize = 6 * 1024 * 1024;
    // As WaitForRateDue takes them in after the copy: the announcement and
    // both counts in the same millisecond (tried until they fall into one).
    int64_t before = 0;
    bool together = false;
    for (int attempt = 0; attempt < 100 && !together; ++attempt) {
        Form.Run().RateDue = 0;
        Form.Run().RateHeld = false;
        Form.Run().LastTick = TBackupRun::CurrentTick() - 50;
        before = TBackupRun::CurrentTick();
        Form.LastRun().CopyProgress(TFileAction::acCopy, -kSize, false);
        Form.LastRun().CopyProgress(TFileAction::acCopy, 4 * 1024 * 1024, true);
        Form.LastRun().CopyProgress(TFileAction::acCopy, kSize, true);
        together = TBackupRun::CurrentTick() == before;
    }
    ASSERT_TRUE(together) << "the reports never fell into one millisecond";
    EXPECT_GE(Form.Run().RateDue, double(before) + double(kSize) / 256 - 1);
    EXPECT_TRUE(Form.Run().RateHeld);
    Form.Run().RateHeld = false;
    Form.Run().CopyThread.reset();
}

// The run's copies go one after another to one worker thread. A file that
// hangs is given up after CopyTimeout seconds together with the worker
// that serves it; the next file is copied by a new worker, which then
// serves the files after it, while the hung one is left to end on its own.
// Copies that report through a progress box are watched as well.
TEST_F(CopySupervisionTest, HungFileIsAbandonedAndTheNextGoesToANewWorker)
{
    std::promise<void> release;
    auto hung = std::make_shared<TBlockWorker>(4, 1000);
    hung->Stall = release.get_future().share();
    Form.CopyTimeout = 1;
    TBackupRun::TCopyJob hungJob;
    hungJob.Thread = hung;
    hungJob.Worker = Form.LastRun().RunOnCopyWorker(hung);
    const std::shared_ptr<TCopyWorker> firstWorker = hungJob.Worker;
    ASSERT_TRUE(firstWorker);
    QString err;
    int ratio = 0;
    EXPECT_EQ(Form.LastRun().WaitForCopyThread(hungJob, err, ratio), 273);
    EXPECT_NE(hungJob.Worker, firstWorker);
    EXPECT_FALSE(hung->Done());

    // Two more files, by new workers of a bounded pool, never the hung
    // one's. Their progress comes through a box, read on the waits' timer.
    std::vector<std::shared_ptr<TBlockWorker>> next;
    for (int i = 0; i < 2; ++i) {
        auto file = std::make_shared<TBlockWorker>(3, 1000);
        TBackupRun::TCopyJob job;
        job.Box = std::make_shared<TCopyProgressBox>();
        file->SetProgressBox(job.Box);
        job.Thread = file;
        job.Worker = Form.LastRun().RunOnCopyWorker(file);
        const auto t0 = Clock::now();
        EXPECT_EQ(Form.LastRun().WaitForCopyThread(job, err, ratio), 0);
        EXPECT_LT(SecondsSince(t0), 1.0);
        EXPECT_EQ(file->Steps.size(), 3u);
        next.push_back(file);
    }
    EXPECT_FALSE(hung->Done());
    EXPECT_NE(next[0]->RanOn, hung->RanOn);
    EXPECT_NE(next[0]->RanOn, std::this_thread::get_id());
    EXPECT_NE(next[1]->RanOn, hung->RanOn);
    EXPECT_NE(next[1]->RanOn, std::this_thread::get_id());
    EXPECT_LE(Form.Run().CopyWorkers.size(), 2u);
    EXPECT_EQ(Form.Run().FSize, 3000);

    // Let go, the hung file learns it was given up and its worker ends.
    release.set_value();
    ASSERT_TRUE(hung->WaitFor(5000));
    EXPECT_TRUE(hung->SawCancelled);
    EXPECT_TRUE(firstWorker->WaitFor(5000));
    Form.LastRun().StopCopyWorker();
}

// A copy reporting through a progress box that goes silent is given up as
// one reporting through its handler is; one that keeps reporting is not.
TEST_F(CopySupervisionTest, ProgressBoxFeedsTheWatchdog)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "reporting");
        std::promise<void> release;
        // Reporting: a block every 100 ms for 1.5 s, longer than the time-out.
        auto file = std::make_shared<TBlockWorker>(silent ? 4 : 15, 1000, silent ? 0 : 100);
        if (silent)
            file->Stall = release.get_future().share();
        Form.CopyTimeout = 1;
        TBackupRun::TCopyJob job;
        job.Box = std::make_shared<TCopyProgressBox>();
        file->SetProgressBox(job.Box);
        job.Thread = file;
        job.Worker = Form.LastRun().RunOnCopyWorker(file);
        QString err;
        int ratio = 0;
        EXPECT_EQ(Form.LastRun().WaitForCopyThread(job, err, ratio), silent ? 273 : 0);
        if (silent)
            release.set_value();
        ASSERT_TRUE(file->WaitFor(5000));
    }
    Form.LastRun().StopCopyWorker();
}

// The run's end waits for its workers: one still letting go of the last
// file it copied (and of that file's buffer) when the run has ended would
// do so while the program ends and destroys what it uses.
TEST_F(CopySupervisionTest, RunEndWaitsForWorkersToLetGoOfTheirLastFile)
{
    class TSlowToGo : public TBlockWorker {
    public:
        explicit TSlowToGo(std::atomic<bool> &AGone) : TBlockWorker(2, 1000), Gone(AGone) {}
        ~TSlowToGo() override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Gone = true;
        }
        std::atomic<bool> &Gone;
    };
    std::atomic<bool> gone{false};
    std::promise<void> release;
    {
        auto file = std::make_shared<TSlowToGo>(gone);
        file->Stall = release.get_future().share();
        ASSERT_NE(Form.LastRun().RunOnCopyWorker(file), nullptr);
    }
    // The worker holds the file's last reference once it is done with it.
    release.set_value();
    Form.LastRun().StopCopyWorker();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(Form.Run().CopyWorkers.empty());
}

} // namespace
} // namespace vl
