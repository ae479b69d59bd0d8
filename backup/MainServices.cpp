/*
 * Gives the backup code one access point to the main window, BuMainForm(), which falls back to a
 * static null form while none is installed. The schedule functions sit in the IBuMainForm base and
 * reach the entries through the virtual AutoTask(), so they work on whichever form is in use. An
 * entry counts as free while its TaskName is empty.
 */
#include "backup/MainServices.h"

#include "backup/BackupWizard.h"
#include "backup/FtpSettings.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "engine/Mailer.h"

#include <unistd.h>

namespace vl {

TNullBuMainForm::TNullBuMainForm() = default;

// Defined here because deleting needs the full TmMailer type, which the header only declares; a
// mailer that was never made is null, and deleting null does nothing.
TNullBuMainForm::~TNullBuMainForm()
{
    delete FMailer;
}

bool TNullBuMainForm::IsAdmin() const
{
    return geteuid() == 0;
}

std::unique_ptr<TmMailer> CreateProgramMailer()
{
    TCertInfos certs;
    GetCertInfos(certs);
    return std::make_unique<TmMailer>(certs.CertDir, certs.RootCertFile, certs.CertFile, certs.KeyFile,
                                      certs.Password);
}

TmMailer &TNullBuMainForm::Mailer()
{
    // Made on first use: most runs never send mail.
    if (!FMailer)
        FMailer = CreateProgramMailer().release();
    return *FMailer;
}

void TNullBuMainForm::SetExitCode(int AExitCode, int ATaskNr)
{
    ProgExitCode = AExitCode;
    FFailedTask = ATaskNr;
}

// ---- Own schedule entries ----

namespace {
constexpr int kAutoTaskCount = 16;
} // namespace

// Passing the last hit plus one finds the next entry of the same task. A negative start counts as
// 0, and a start of 16 or more gives -1.
int IBuMainForm::AutoTaskIndexOf(const QString &APath, int AFromIndex)
{
    if (APath.isEmpty())
        return -1;
    // Task files whose paths differ only in case are different tasks.
    for (int i = std::max(AFromIndex, 0); i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AutoTask(i); e && !e->TaskName.isEmpty() && e->TaskPath == APath)
            return i;
    return -1;
}

// Stricter than AutoTaskIndexOf: an entry for this path counts only if it is active and its
// StepMode is above 0.
bool IBuMainForm::CheckSchedule(const QString &ATaskPath)
{
    for (int i = 0; i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AutoTask(i); e && e->IsActive() && e->SchedProps.StepMode > 0 && e->TaskPath == ATaskPath)
            return true;
    return false;
}

int IBuMainForm::GetFreeAutoTask()
{
    for (int i = 0; i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AutoTask(i); e && e->TaskName.isEmpty())
            return i;
    return -1;
}

void IBuMainForm::SetAutoTask(const TBackupTask &ATask)
{
    TAutoTask *e = AutoTask(ATask.AutoNr);
    if (!e)
        return;
    // Must precede the assignments, which it could otherwise undo. An AutoNr without an entry has
    // already returned above, changing nothing.
    e->Reset();
    e->TaskPath = ATask.NewTaskName;
    e->TaskName = StripExtension(LastPathElement(ATask.NewTaskName));
    e->BuProcess = ATask.AutoMode;
    e->NextTime = ATask.AutoTime;
    e->WeekDay = ATask.AutoDays;
    e->RunIfMissed = ATask.Resume;
}

bool IBuMainForm::AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt)
{
    if (ATaskName.isEmpty())
        return false;
    if (!NoPrompt &&
        !ConfirmBoxAt(APos, Tr("Add new schedule for this backup?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return false;
    const int i = GetFreeAutoTask();
    if (i < 0) {
        ShowErrorBoxAt(APos, Tr("The maximum number of 16 backup schedules is exceeded!"),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }
    TAutoTask *e = AutoTask(i);
    e->TaskPath = ATaskName;
    e->TaskName = StripExtension(LastPathElement(ATaskName));
    // The entry is already filled at this point, so the index refers to the new schedule.
    ShowAutoBackups(i);
    return true;
}

namespace {
TNullBuMainForm &NullForm()
{
    // Built on the first call that finds no installed form, and then kept with its entries and
    // mailer until the program ends.
    static TNullBuMainForm form;
    return form;
}
IBuMainForm *InstalledForm = nullptr;
} // namespace

IBuMainForm &BuMainForm()
{
    return InstalledForm ? *InstalledForm : NullForm();
}

void SetBuMainForm(IBuMainForm *AForm)
{
    InstalledForm = AForm;
}

} // namespace vl
