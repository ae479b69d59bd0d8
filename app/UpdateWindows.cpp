#include "app/UpdateWindows.h"

#include "core/MessageService.h"

namespace vl {

// Interim: replaced by the windows.
int ShowUpdateDialog(const QString &, bool, bool, int &, bool &)
{
    return mrCancel;
}

bool DownloadFile(const QString &, const QString &, const QString &, QString &ErrorMsg, int,
                  const THttpProxyParams &, const THttpSSLParams &)
{
    ErrorMsg = QStringLiteral("not built");
    return false;
}

} // namespace vl
