// The FTP connection settings on each of their pages, and the proxy dialog.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/FtpDialogs.h"
#include "backup/editor/qt/FtpDialogsView.h"
#include "platform/Thread.h"

namespace vl::shots {

namespace {

// Supplies one set of sample connection values for both dialogs. RenderFtpDialogs shows the
// connection settings once per page and saves each under its own name, then gives the proxy dialog
// just the Proxy part of the same values. A failed picture makes the result false but does not
// stop the others.
TFtpParams SampleParams()
{
    TFtpParams p;
    p.Host = QStringLiteral("ftp.example.org");
    p.Username = QStringLiteral("backup");
    p.Password = "secret";
    p.Directory = QStringLiteral("/backups/%date%");
    p.Port = 21;
    p.SecureMode = 1;
    p.ConnTimeout = 30000;
    p.ResponseTimeOut = 60000;
    p.ConnAttempts = 3;
    p.UseTimeOffset = true;
    p.TimeOffset = 60;
    p.CertVerify = 2;
    p.Fingerprint = QStringLiteral("3A:5F:09:C2:7D:E1:44:B8:90:2E:6C:17:A3:D5:F0:88");
    p.InvalidChars = QStringLiteral("#%");
    p.Proxy.Server = QStringLiteral("proxy.example.org");
    p.Proxy.Port = 2121;
    p.Proxy.Mode = TIdFtpProxyType::fpcmUserSite;
    return p;
}

} // namespace

bool RenderFtpDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    bool ok = true;
    const std::pair<int, const char *> pages[] = {
        {kFtpPageGeneral, "ftp-general"}, {kFtpPageAdvanced, "ftp-advanced"}, {kFtpPageCertificate, "ftp-certificate"}};
    for (const auto &[page, name] : pages) {
        // Logic and view are new for each page, so nothing set up for one page carries over to the
        // next picture.
        TFtpDialog logic;
        logic.cbServer.SetItems({QStringLiteral("ftp.example.org"), QStringLiteral("files.example.net")});
        // The page to open is passed to Setup, and the view is built only afterwards, from logic
        // that is already filled.
        logic.Setup(SampleParams(), true, page);
        TFtpDialogView view(logic);
        view.show();
        ProcessMessages();
        ok = SaveShot(&view, ADir, QLatin1String(name), ATheme) && ok;
        view.hide();
    }

    TFtpProxyDialog proxy;
    // This is a copy taken from a temporary, so the user name and password added below do not
    // reach the parameters used for the pages above.
    TFtpProxyParams par = SampleParams().Proxy;
    par.Username = QStringLiteral("fwuser");
    par.Password = "fwpass";
    proxy.Setup(par, true);
    TFtpProxyDialogView proxyView(proxy);
    proxyView.show();
    ProcessMessages();
    ok = SaveShot(&proxyView, ADir, QStringLiteral("ftpproxy"), ATheme) && ok;
    proxyView.hide();
    return ok;
}

} // namespace vl::shots
