// The task a run is started on: construction, the new-task period, the
// task's caption, showing its log and the start of a job.
#include "backup/host/TaskHost.h"

#include "backup/run/MainServices.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "ui/ChoiceDialogs.h"
#include "ui/InputDialogs.h"
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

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

void TTaskHost::UpdateTaskCaption()
{
    const QString name = StripExtension(LastPathElement(ActTaskName));
    QString label;
    QString hint;
    switch (ACaptType) {
    case TACaptionType::ctNew:
        label = hint = Tr("New backup task");
        break;
    case TACaptionType::ctNewTask:
        label = Tr("New task: ") + name;
        hint = Tr("New task: ") + ActTaskName;
        break;
    case TACaptionType::ctBuTask:
        label = Tr("Backup task") + QStringLiteral(": ") + name;
        hint = Tr("Backup task") + QStringLiteral(": ") + ActTaskName;
        if (!TaskNote.isEmpty())
            hint += QLatin1Char('\n') + CommaListToLines(TaskNote).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        break;
    }
    if (cbSync.ItemIndex() > 0)
        label += QStringLiteral(" (S)");
    laTaskName.SetCaption(label);
    paTop.SetHint(hint);
}

bool TTaskHost::ShowProt(const QString &LogName, bool AllowEdit)
{
    const QString name = LogName.isEmpty() ? ProgramLogName : LogName;
    if (!XlFileExists(name, true))
        return false;
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    TShowDlgButtons buttons = kAllShowDlgButtons;
    if (!AllowEdit)
        buttons &= ~ShowDlgButtons({TShowDlgBtn::sbErase});
    // A log shown while no task window is open (after an unattended run)
    // must not vanish behind the run's end.
    const TShowDlgType type = Visible ? TShowDlgType::stShow : TShowDlgType::stModal;
    ShowTextFileEx(WindowCaption(Tr("Show log file"), QString()), name, Tr("Previous section"), Tr("Next section"),
                   ProgramInfo.InternalName + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"),
                   QStringLiteral("  *** "), GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")),
                   kDefaultPos, 0, type, buttons, VlSettings.PrinterSettings, 0);
    return true;
}

void TTaskHost::ProtView(bool CheckMode, bool AllowEdit)
{
    QString name = LastLogFile;
    if (!XlFileExists(name, true)) {
        const int choice = SelectChoice(Tr("Show log"),
                                        Tr("Log file not found: ") + QStringLiteral("\r\n") + name +
                                            QStringLiteral("\r\n") + Tr("Show other log file?"),
                                        TMsgDlgType::mtConfirmation, TFontStyles(), {Tr("Select"), Tr("Default")});
        if (choice == 1)
            name = ProgramLogName;
        else if (choice == 0) {
            if (!BuMainForm().SelectLogFile(name))
                return;
        } else
            return;
    }
    if ((!CheckMode || LastRun().ActMode != 0) && ShowProt(name, AllowEdit))
        return;
    ShowInfoBox(Tr("No log available!"), 0);
}

} // namespace vl
