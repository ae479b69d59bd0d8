#include "backup/MainServices.h"

#include "backup/FtpSettings.h"
#include "engine/Mailer.h"

#include <unistd.h>

namespace vl {

TNullBuMainForm::TNullBuMainForm() = default;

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
    return InstalledForm ? *InstalledForm : NullForm();
}

void SetBuMainForm(IBuMainForm *AForm)
{
    InstalledForm = AForm;
}

} // namespace vl
