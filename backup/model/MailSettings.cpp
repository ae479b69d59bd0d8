#include "backup/model/MailSettings.h"

#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "engine/PasswordCipher.h"


namespace vl {
namespace {

// An enum stored as its ordinal; anything outside the enum gives ADefault.
template <typename T>
T OrdinalValue(int32_t AValue, T ALast, T ADefault)
{
    return AValue >= 0 && AValue <= int32_t(ALast) ? T(AValue) : ADefault;
}

// A stored fingerprint in its one form; anything else is no fingerprint,
// so a damaged value can only refuse a server, never accept one.
QString StoredFingerprint(const QString &AText)
{
    // 32 bytes as "xx:xx:...": checked by hand, as every task load asks
    // (a pattern would be compiled for it at every start).
    const QString text = AText.trimmed().toLower();
    constexpr qsizetype kLength = 32 * 3 - 1;
    if (text.size() != kLength)
        return QString();
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = text[i].unicode();
        const bool ok = i % 3 == 2 ? c == u':' : (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        if (!ok)
            return QString();
    }
    return text;
}

QString AttachmentKey(int AIndex)
{
    return QStringLiteral("Attachment") + QString::number(AIndex);
}

} // namespace

void ResetMailData(TMailData &AMailData)
{
    AMailData = TMailData();
}

void LoadMailDataFromIni(const TUnicodeIniFile &AIniFile, const QString &ASection, TMailData &AMailData)
{
    const QString &s = ASection;
    AMailData.SMTP = AIniFile.ReadString(s, QStringLiteral("SMTP"), QString());
    AMailData.Port = AIniFile.ReadInteger(s, QStringLiteral("Port"), 25);
    AMailData.Username = AIniFile.ReadString(s, QStringLiteral("Username"), QString());
    AMailData.Password = AnsiToPassword(PasswordFromStoredText(AIniFile.ReadStoredText(s, QStringLiteral("Password"), QString())));
    AMailData.Sender = AIniFile.ReadString(s, QStringLiteral("Sender"), QString());
    AMailData.ReplyTo = AIniFile.ReadString(s, QStringLiteral("ReplyTo"), QString());
    AMailData.Recipients = AIniFile.ReadString(s, QStringLiteral("Recipients"), QString());
    AMailData.Subject = AIniFile.ReadString(s, QStringLiteral("Subject"), QString());
    AMailData.SecureMode = OrdinalValue(AIniFile.ReadInteger(s, QStringLiteral("UseTLS"), 0),
                                        TSecTransfer::stImplicit, TSecTransfer::stNone);
    AMailData.LogMode =
        OrdinalValue(AIniFile.ReadInteger(s, QStringLiteral("AttachLog"), 0), TMailMode::mmError, TMailMode::mmNone);
    AMailData.ZipMode =
        OrdinalValue(AIniFile.ReadInteger(s, QStringLiteral("AsZip"), 0), TZipMode::zmEncrypt, TZipMode::zmNo);
    AMailData.CryptKey = PasswordFromStoredText(AIniFile.ReadStoredText(s, QStringLiteral("Encrypt"), QString()));
    // Files of older versions only have the switch SendLog.
    if (AIniFile.ReadBool(s, QStringLiteral("SendLog"), false) && AMailData.LogMode == TMailMode::mmNone)
        AMailData.LogMode = TMailMode::mmAlways;
    // Encrypting needs a password: without one the log is zipped only.
    if (AMailData.CryptKey.isEmpty() && AMailData.ZipMode == TZipMode::zmEncrypt)
        AMailData.ZipMode = TZipMode::zmYes;
    AMailData.Fingerprint = StoredFingerprint(AIniFile.ReadString(s, QStringLiteral("PeerFingerprint"), QString()));
    AMailData.Attachments.clear();
    for (int i = 0; i < kMaxMailAttachments; ++i) {
        // Paths with outer blanks or enclosing quotes come back from the INI
        // file's own quoted form, which older versions also wrote.
        const QString path = AIniFile.ReadString(s, AttachmentKey(i), QString());
        if (!path.isEmpty())
            AMailData.Attachments.append(path);
    }
}

void SaveMailDataToIni(TUnicodeIniFile &AIniFile, const QString &ASection, const TMailData &AMailData)
{
    const QString &s = ASection;
    AIniFile.EraseSection(s); // also drops the older SendLog
    AIniFile.WriteString(s, QStringLiteral("SMTP"), AMailData.SMTP);
    AIniFile.WriteInteger(s, QStringLiteral("Port"), AMailData.Port);
    AIniFile.WriteString(s, QStringLiteral("Username"), AMailData.Username);
    AIniFile.WriteStoredText(s, QStringLiteral("Password"), StoredPasswordText(PasswordToAnsi(AMailData.Password)));
    AIniFile.WriteString(s, QStringLiteral("Sender"), AMailData.Sender);
    AIniFile.WriteString(s, QStringLiteral("ReplyTo"), AMailData.ReplyTo);
    AIniFile.WriteString(s, QStringLiteral("Recipients"), AMailData.Recipients);
    AIniFile.WriteString(s, QStringLiteral("Subject"), AMailData.Subject);
    AIniFile.WriteInteger(s, QStringLiteral("UseTLS"), int(AMailData.SecureMode));
    AIniFile.WriteInteger(s, QStringLiteral("AttachLog"), int(AMailData.LogMode));
    AIniFile.WriteInteger(s, QStringLiteral("AsZip"), int(AMailData.ZipMode));
    AIniFile.WriteStoredText(s, QStringLiteral("Encrypt"), StoredPasswordText(AMailData.CryptKey));
    if (!AMailData.Fingerprint.isEmpty())
        AIniFile.WriteString(s, QStringLiteral("PeerFingerprint"), AMailData.Fingerprint);
    int n = 0;
    for (const QString &path : AMailData.Attachments) {
        if (n >= kMaxMailAttachments)
            break;
        if (!path.isEmpty())
            AIniFile.WriteString(s, AttachmentKey(n++), path);
    }
}

QString SecureModeText(TSecTransfer AMode)
{
    switch (AMode) {
    case TSecTransfer::stExplicit:
        return QStringLiteral("STARTTLS");
    case TSecTransfer::stRequired:
        return QStringLiteral("TLS");
    case TSecTransfer::stImplicit:
        return QStringLiteral("SSL");
    default:
        return Tr("No");
    }
}

void SetMailServer(TmMailer &AMailer, const TMailData &AMailData)
{
    const QString product = QStringLiteral("Velkor");
    AMailer.Host = AMailData.SMTP;
    AMailer.Port = AMailData.Port;
    AMailer.UserId = AMailData.Username;
    AMailer.Password = AMailData.Password;
    AMailer.SetSecureTransfer(AMailData.SecureMode);
    // The one sender serves every task and the dialog: nothing of another
    // task's trust may stay with it.
    AMailer.PeerFingerprint = AMailData.Fingerprint;
    AMailer.OnConfirmCert = nullptr;
    AMailer.HeloName = product;
    AMailer.SetLogname(SmtpLogFileName());
    if (AMailData.Sender.contains(QLatin1Char('@')))
        AMailer.From = TEmailAddressItem(AMailData.Sender, product);
    else
        AMailer.From = TEmailAddressItem(AMailData.ReplyTo, AMailData.Sender);
}

QString SmtpLogFileName()
{
    return WithTrailingDelimiter(GetLogFolder()) + QStringLiteral("VlSmtp.log");
}

} // namespace vl
