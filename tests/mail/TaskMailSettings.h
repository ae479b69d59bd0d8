// The [Mail] section of a restore or verify task that reports to the SMTP
// peer: its account, ASender, and admin@example.com as the recipient.
#pragma once

#include "backup/model/MailSettings.h"
#include "core/IniFile.h"
#include "mail/SmtpPeer.h"

namespace vl::test {

inline void WritePeerMailSettings(TUnicodeIniFile &AIni, const TSmtpPeer &APeer, const QString &ASender)
{
    TMailData mail;
    ResetMailData(mail);
    mail.SMTP = APeer.Host;
    mail.Port = APeer.Port;
    mail.Username = APeer.User;
    mail.Password = APeer.Password;
    mail.Sender = ASender;
    mail.Recipients = QStringLiteral("admin@example.com");
    SaveMailDataToIni(AIni, QStringLiteral("Mail"), mail);
}

} // namespace vl::test
