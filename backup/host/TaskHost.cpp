// The task a run is started on: construction, the new-task period and
// the start of a job.
#include "backup/host/TaskHost.h"

#include "core/DateTime.h"

#include <cmath>

namespace vl {

TTaskHost::TTaskHost()
{
    JoinRadioButtons({&rbFtp, &rbWin});
    // Each method page keeps its own structure.
    JoinRadioButtons({&rbDrives, &rbOrigin, &rbOneDir, &rbRoot});
    JoinRadioButtons({&rbOneZip, &rbZipRoot, &rbZipDir, &rbZipOrg});
    JoinRadioButtons({&rbSingle, &rbZip});
    JoinRadioButtons({&rbSyncBefore, &rbSyncAfter});
    // Each method page shows its first structure until one is chosen there
    // (set before an editor wires its handlers, so nothing runs).
    rbDrives.SetChecked(true);
    rbOneZip.SetChecked(true);
    // A new task has a folder destination.
    rbWin.SetChecked(true);
    pcDest.SetActivePage(kDestPageWin);

    NewPeriod.Days = 1;
    ResetNewPeriod();

    // Wired last: nothing above runs them.
    cbCopySummary.OnClick = [this](TControlState &) { cbCopySummaryClick(); };
    cbUseVss.OnClick = [this](TControlState &) { cbUseVssClick(); };
    KeepBakCB.OnClick = [this](TControlState &) { KeepBakCBClick(); };
    KeepSyncCB.OnClick = [this](TControlState &) { KeepSyncCBClick(); };
}

TTaskHost::~TTaskHost() = default;

// Without an editor nothing is shown and nothing is asked.
void TTaskHost::ShowDirSettings(int, bool, bool, bool, bool) {}
void TTaskHost::RefreshCurrentDir(bool, bool, bool) {}
void TTaskHost::BuildSubDirTree(const QString &, TStringList &, bool, bool) {}
void TTaskHost::EnableWindow(bool) {}
bool TTaskHost::ConfirmSyncOn()
{
    return true;
}
void TTaskHost::DestinationShown(bool) {}
void TTaskHost::DestinationKindChanged() {}

void TTaskHost::ResetNewPeriod()
{
    // The time period handed to new source entries: the last four years,
    // from 06:00; Days keeps its value.
    const TDateTime today = std::floor(Now());
    NewPeriod.Mode = TTimeMode::tmAll;
    NewPeriod.TmRef = TTimeRef::trModify;
    NewPeriod.DayTime = 0.25;
    NewPeriod.Dat1 = today - 1461;
    NewPeriod.Dat2 = today;
}

std::shared_ptr<TBackupRun> TTaskHost::NewJobRun()
{
    // The last run goes first (unless its job still holds it): its copy
    // worker ends before a new one starts.
    FLastRun.reset();
    FLastRun = std::make_shared<TBackupRun>(*this, *this, *this);
    return FLastRun;
}

TBackupRun &TTaskHost::LastRun() const
{
    if (!FLastRun) {
        // The run reads and changes the task: a task asked for its last run
        // hands out a writable one.
        TTaskHost &self = const_cast<TTaskHost &>(*this);
        FLastRun = std::make_shared<TBackupRun>(self, self, self);
    }
    return *FLastRun;
}

TBackupRun::TRunContext &TTaskHost::Run() const
{
    return LastRun().Run();
}

TBuResult TTaskHost::DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority, const QString &ATaskPath)
{
    const std::shared_ptr<TBackupRun> run = NewJobRun();
    return run->DoBackupJob(Nr, InterAct, Priority, ATaskPath);
}

} // namespace vl
