// The dialogs behind a task window's buttons, for tests: the file dialogs
// of common/FileDialogs.h, and the settings dialogs, each keeping the title
// it opened with and running a script as a user would (none: closed
// without OK). The mail dialog keeps the task it was opened for.
#pragma once

#include "backup/editor/AccountDialog.h"
#include "backup/editor/CompareDialog.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "common/FileDialogs.h"
#include "ui/FilterDialog.h"

#include <QStringList>

#include <functional>

namespace vl::test {

class TSettingsDialogViews : public TFileDialogs {
public:
    QStringList Titles;
    QStringList MailTasks;
    std::function<void(TAccountDialog &)> AccountScript;
    std::function<void(TTimeCompareDialog &)> TimeScript;
    std::function<void(TRestBakDialog &)> RestBakScript;
    std::function<void(TFtpDialog &)> FtpScript;
    std::function<void(TLogDialog &)> LogScript;
    std::function<void(TFilterDialog &)> FilterScript;
    std::function<void(TMailDialog &)> MailScript;
    void ExecuteAccount(TAccountDialog &ADialog) override { Run(ADialog, AccountScript); }
    void ExecuteTimeCompare(TTimeCompareDialog &ADialog) override { Run(ADialog, TimeScript); }
    void ExecuteRestBak(TRestBakDialog &ADialog) override { Run(ADialog, RestBakScript); }
    void ExecuteFtp(TFtpDialog &ADialog) override { Run(ADialog, FtpScript); }
    void ExecuteLog(TLogDialog &ADialog) override { Run(ADialog, LogScript); }
    void ExecuteFilter(TFilterDialog &ADialog) override { Run(ADialog, FilterScript); }
    void ExecuteMail(TMailDialog &ADialog) override
    {
        MailTasks << ADialog.laTask.Caption();
        if (MailScript)
            MailScript(ADialog);
    }

private:
    template <typename D>
    void Run(D &ADialog, const std::function<void(D &)> &AScript)
    {
        Titles << ADialog.Form.Caption();
        if (AScript)
            AScript(ADialog);
    }
};

} // namespace vl::test
