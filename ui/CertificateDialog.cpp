/*
 * Turns a certificate record into display texts and asks the user for a yes or no. CertificateText
 * does the formatting once for both ways of asking: Setup copies its result into the dialog's
 * fields, and CertificateQuestionText joins it into one message. Execute tries the dialog first
 * and falls back to the message service when the view reports that it showed none. Only an
 * explicit mrYes counts as consent on either way.
 */
#include "ui/CertificateDialog.h"

#include "core/FormatSettings.h"
#include "core/MessageService.h"
#include "core/Translate.h"
#include "ui/ValueDialogViews.h"
// Only the plain record of the FTP client's certificate details is used.
#include "engine/FtpUtils.h"

namespace vl {

QStringList CertificateIssuerLines(const QString &AIssuer)
{
    QString s = AIssuer;
    // Without this, "/C=XX/O=Org" would split into an empty first line before "C=XX".
    if (s.startsWith(QLatin1Char('/')))
        s.remove(0, 1);
    // Splitting an empty string yields one empty entry, so "" and "/" are answered here with no
    // lines at all.
    if (s.isEmpty())
        return {};
    return s.split(QLatin1Char('/'));
}

TCertificateText CertificateText(const TCerticateInfo &ACertInfo, TDateTime ANow)
{
    TCertificateText t;
    t.Server = ACertInfo.Server;
    t.Version = QString::number(ACertInfo.Version);
    t.Serial = ACertInfo.SerialNumber;
    t.Issuer = CertificateIssuerLines(ACertInfo.Issuer);
    const TFormatSettings &fs = FormatSettings();
    t.ValidUntil = FormatDateTime(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat, ACertInfo.ValidUntil);
    t.Fingerprint = ACertInfo.Fingerprint;
    // The comparison is strict: at the very moment of ValidUntil the certificate still counts as
    // valid.
    t.Expired = ANow > ACertInfo.ValidUntil;
    return t;
}

QString CertificateQuestionText(const TCertificateText &AText)
{
    const QString crlf = QStringLiteral("\r\n");
    QStringList lines;
    lines << Tr("Server") + QStringLiteral(": ") + AText.Server;
    lines << Tr("Version") + QStringLiteral(": ") + AText.Version;
    lines << Tr("Issuer") + QLatin1Char(':');
    // Indented by two blanks, so the attributes read as belonging to the "Issuer:" line above
    // them.
    for (const QString &l : AText.Issuer)
        lines << QStringLiteral("  ") + l;
    lines << Tr("Serial number") + QStringLiteral(": ") + AText.Serial;
    lines << Tr("Valid until") + QStringLiteral(": ") + AText.ValidUntil;
    if (AText.Expired)
        lines << Tr("This certificate has expired!");
    lines << Tr("MD5 fingerprint") + QStringLiteral(": ") + AText.Fingerprint;
    lines << QString();
    lines << Tr("Please confirm that you trust this certificate");
    return lines.join(crlf);
}

TConfirmCertDialog::TConfirmCertDialog()
{
    Form.SetCaption(Tr("Accept server certificate"));
    laServer.SetCaption(Tr("Server"));
    gbCert.SetCaption(Tr("Certificate"));
    laVersion.SetCaption(Tr("Version"));
    laIssuer.SetCaption(Tr("Issuer"));
    laSerial.SetCaption(Tr("Serial number"));
    laValid.SetCaption(Tr("Valid until"));
    laFingerprint.SetCaption(Tr("MD5 fingerprint"));
    btnCopyFp.SetCaption(Tr("Copy fingerprint to clipboard"));
    laConfirm.SetCaption(Tr("Please confirm that you trust this certificate"));
    btnYes.SetCaption(Tr("Yes"));
    btnNo.SetCaption(Tr("No"));
    btnCopyFp.OnClick = [this](TControlState &) {
        // The function stays empty until a view sets it, and calling an empty std::function
        // throws.
        if (SetClipboardText)
            SetClipboardText(leFingerprint.Text());
    };
    // The answer travels as the modal result, which Execute reads once the view has returned.
    btnYes.OnClick = [this](TControlState &) { CloseModal(mrYes); };
    btnNo.OnClick = [this](TControlState &) { CloseModal(mrNo); };
}

void TConfirmCertDialog::Setup(const TCerticateInfo &ACertInfo, TDateTime ANow)
{
    const TCertificateText text = CertificateText(ACertInfo, ANow);
    leServer.SetText(text.Server);
    leVersion.SetText(text.Version);
    meIssuer.SetText(text.Issuer.join(QLatin1Char('\n')));
    leSerial.SetText(text.Serial);
    leValid.SetText(text.ValidUntil);
    siValid.SetChecked(text.Expired);
    // The empty text clears the hint of an earlier Setup with an expired certificate.
    siValid.SetHint(text.Expired ? Tr("This certificate has expired!") : QString());
    leFingerprint.SetText(text.Fingerprint);
}

bool TConfirmCertDialog::Execute(const TCerticateInfo &ACertInfo)
{
    // One reading of the clock serves both ways of asking, so the fields and the fallback question
    // cannot disagree about the expiry.
    const TDateTime now = Now();
    Setup(ACertInfo, now);
    // True means the window was shown, and then its answer is final: a result other than mrYes
    // refuses, and no second question follows.
    if (ValueDialogViews().ExecuteConfirmCert(*this))
        return ModalResult() == mrYes;
    // No window: the message service asks, and a headless one answers No
    // and writes the question to the log.
    return MessageService().PositionedMessageDlg(Form.Caption(),
                                                 CertificateQuestionText(CertificateText(ACertInfo, now)),
                                                 TMsgDlgType::mtConfirmation,
                                                 MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
                                                 TMsgDlgBtn::mbNo, kDefaultPos, 0, TDefaultMonitor::dmActiveForm)
           == mrYes;
}

bool ConfirmServerCertificate(const TCerticateInfo &ACertInfo)
{
    // A new dialog for each question, so no answer carries over from an earlier certificate.
    TConfirmCertDialog dialog;
    return dialog.Execute(ACertInfo);
}

} // namespace vl
