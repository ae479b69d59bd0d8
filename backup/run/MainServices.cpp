/*
 * Hands out one main-form object: the installed form, or a fallback built on demand. The default
 * schedule methods reach entries through the virtual AutoTask, so a form supplying its own entries
 * can reuse them unchanged. An installed form must stay alive until another form or nullptr
 * replaces it.
 */
#include "backup/run/MainServices.h"

#include "backup/model/WizardTask.h"
#include "backup/model/FtpSettings.h"
#include "engine/Mailer.h"

#include <unistd.h>

namespace vl {

TNullBuMainForm::TNullBuMainForm() = default;

TNullBuMainForm::~TNullBuMainForm()
{
    // Mailer() released ownership into this raw pointer; it is still null if no mailer was
    // requested.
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
// The returned function holds a reference to AForm, so it must not outlive the form.
TAutoTaskAt EntriesOf(IBuMainForm &AForm)
{
    return [&AForm](int AIndex) { return AForm.AutoTask(AIndex); };
}
} // namespace

int IBuMainForm::AutoTaskIndexOf(const QString &APath, int AFromIndex)
{
    return FindAutoTask(EntriesOf(*this), APath, AFromIndex);
}

bool IBuMainForm::CheckSchedule(const QString &ATaskPath)
{
    return UsesAlternatingSchedule(EntriesOf(*this), ATaskPath);
}

int IBuMainForm::GetFreeAutoTask()
{
    return FindFreeAutoTask(EntriesOf(*this));
}

void IBuMainForm::SetAutoTask(const TBackupTask &ATask)
{
    // An AutoNr for which the form has no entry, such as 16 in the null form, stores nothing.
    if (TAutoTask *e = AutoTask(ATask.AutoNr))
        StoreWizardSchedule(*e, ATask, Now());
}

bool IBuMainForm::AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt)
{
    // The empty name is tested first, so it is refused without a prompt.
    if (ATaskName.isEmpty() || (!NoPrompt && !ConfirmNewSchedule(APos)))
        return false;
    const int i = ClaimAutoTask(EntriesOf(*this), APos, ATaskName);
    if (i < 0)
        return false;
    ShowAutoBackups(i);
    return true;
}

namespace {
TNullBuMainForm &NullForm()
{
    static TNullBuMainForm form;
    return form;
}
IBuMainForm *InstalledForm = nullptr;
} // namespace

IBuMainForm &BuMainForm()
{
    // Chosen anew on each call: a reference kept from before SetBuMainForm still names the earlier
    // form.
    return InstalledForm ? *InstalledForm : NullForm();
}

void SetBuMainForm(IBuMainForm *AForm)
{
    InstalledForm = AForm;
}

} // namespace vl
