// The question whether to trust a server certificate that has expired.
#include "tools/screenshots/Screenshots.h"

#include "core/DateTime.h"
#include "engine/FtpUtils.h"
#include "ui/CertificateDialog.h"
#include "ui/qt/ConfirmCertDialogView.h"

namespace vl::shots {

// Captures the certificate question from a hand-filled record and returns the result of that
// single picture.
bool RenderServerCertificateDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TCerticateInfo info;
    info.Server = QStringLiteral("ftp.example.org");
    info.Version = 3;
    info.SerialNumber = QStringLiteral("1048593");
    info.Issuer = QStringLiteral("/C=DE/O=Example Hosting/OU=Certificates/CN=Example Hosting CA");
    info.Fingerprint = QStringLiteral("4f:2a:91:0c:7e:b3:58:d6:11:a0:9c:e4:37:5b:c2:8d");
    // The fraction is half a day, so the certificate ends at noon on 31 March 2025.
    info.ValidUntil = EncodeDate(2025, 3, 31) + 0.5;
    TConfirmCertDialog logic;
    // The date is passed in, not read from the clock here; it lies more than nine months after
    // ValidUntil.
    logic.Setup(info, EncodeDate(2026, 1, 15));
    TConfirmCertDialogView view(logic);
    return ShootDialog(view, ADir, QStringLiteral("servercert"), ATheme);
}

} // namespace vl::shots
