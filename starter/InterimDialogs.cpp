// Interim: the mail and application dialogs come with their own files
// (MailDlg.cpp, AppDialog.cpp), which replace this one.
#include "starter/AppDialog.h"
#include "starter/MailDlg.h"

namespace vl::MailDlg {

TMailDialog::TMailDialog() = default;
TMailDialog::~TMailDialog() = default;

TMailData TMailDialog::DefaultValues()
{
    return TMailData();
}

} // namespace vl::MailDlg

namespace vl::StarterMain {

TAppDialog::TAppDialog() = default;
TAppDialog::~TAppDialog() = default;

} // namespace vl::StarterMain
