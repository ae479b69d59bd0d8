// The question whether a server certificate is to be trusted ("Accept
// server certificate"): the details as the dialog shows them, and the
// dialog's logic. Where no window can be shown the question goes through
// the message service, whose headless answer is No: an unattended run never
// trusts a certificate nobody has looked at.
#pragma once

#include "core/DateTime.h"
#include "ui/DialogLogic.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vl {

struct TCerticateInfo;

// The fields of the dialog, all read-only.
struct TCertificateText {
    QString Server;
    QString Version;     // decimal
    QString Serial;      // decimal
    QStringList Issuer;  // one attribute per line
    QString ValidUntil;  // date and time in the program's format
    QString Fingerprint; // unchanged
    bool Expired = false; // the lamp beside "Valid until" shows red
};

// The issuer's one-line form "/C=XX/O=Org/CN=name" as its attributes
// "C=XX", "O=Org", "CN=name"; a text without the leading "/" is split the
// same way (nothing of it is dropped).
QStringList CertificateIssuerLines(const QString &AIssuer);
// The fields for ACertInfo; expired when ANow is later than ValidUntil.
TCertificateText CertificateText(const TCerticateInfo &ACertInfo, TDateTime ANow);
// The text of the question: the fields as lines (CR LF), a line saying
// that the certificate has expired when it has, and "Please confirm that
// you trust this certificate".
QString CertificateQuestionText(const TCertificateText &AText);

// The dialog "Accept server certificate", without widgets. Every field is
// read-only.
class TConfirmCertDialog : public TDialogLogic {
public:
    TConfirmCertDialog();

    TControlState laServer; // "Server"
    TEditState leServer;
    TControlState gbCert; // the group of the certificate's details
    TControlState laVersion;
    TEditState leVersion;
    TControlState laIssuer;
    TEditState meIssuer; // one attribute per line ("\n")
    TControlState laSerial;
    TEditState leSerial;
    TControlState laValid;
    TEditState leValid;
    // The lamp beside "Valid until": checked (red) when the certificate
    // has expired, else green; its hint says which.
    TCheckBoxState siValid;
    TControlState laFingerprint;
    TEditState leFingerprint;
    TButtonState btnCopyFp; // "Copy fingerprint to clipboard"
    TControlState laConfirm; // "Please confirm that you trust this certificate"
    TButtonState btnYes;     // mrYes
    TButtonState btnNo;      // mrNo

    // Puts a text on the clipboard; set by the view.
    std::function<void(const QString &)> SetClipboardText;

    // Fills the fields; the certificate counts as expired when ANow is
    // later than its ValidUntil.
    void Setup(const TCerticateInfo &ACertInfo, TDateTime ANow);
    // Shows the dialog (else asks the question through the message
    // service); true exactly when the answer is Yes.
    bool Execute(const TCerticateInfo &ACertInfo);
};

// Creates the dialog, runs Execute and frees it.
bool ConfirmServerCertificate(const TCerticateInfo &ACertInfo);

} // namespace vl
