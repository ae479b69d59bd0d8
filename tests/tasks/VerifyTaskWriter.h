// Verify task files written key by key, as a user's or an older program's
// file may hold them: a folder of separate files compared with its source
// folders, a log of level 2 named after the task; ASetup changes or adds
// keys.
#pragma once

#include "backup/model/FtpSettings.h"
#include "core/IniFile.h"

#include <QString>

#include <functional>

namespace vl::test {

using TVerifyIniSetup = std::function<void(TUnicodeIniFile &)>;

inline void SetVerifyKey(TUnicodeIniFile &AIni, const char *AKey, const QString &AValue)
{
    AIni.WriteString(QStringLiteral("Verify"), QLatin1String(AKey), AValue);
}

inline void SetVerifyKey(TUnicodeIniFile &AIni, const char *AKey, int AValue)
{
    AIni.WriteInteger(QStringLiteral("Verify"), QLatin1String(AKey), AValue);
}

// The backup lies on the FTP server of APar (its Directory being the
// backup folder on the server).
inline void SetVerifyFtp(TUnicodeIniFile &AIni, const TFtpParams &APar)
{
    AIni.WriteBool(QStringLiteral("Verify"), QStringLiteral("FtpBackup"), true);
    SaveFtpParamsToIni(AIni, QStringLiteral("Ftp"), APar);
}

inline QString WriteVerifyTask(const QString &APath, const QString &ASource, const QString &ADest,
                               const TVerifyIniSetup &ASetup = {})
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(APath, true);
    SetVerifyKey(ini, "VerifyMode", 0);
    SetVerifyKey(ini, "Source", ASource);
    SetVerifyKey(ini, "DestDir", ADest);
    SetVerifyKey(ini, "Origin", ADest.isEmpty() ? 1 : 0);
    SetVerifyKey(ini, "Mode", 0);
    SetVerifyKey(ini, "LogFile", 2);
    SetVerifyKey(ini, "LogName", QStringLiteral("%taskname%.log"));
    SetVerifyKey(ini, "UnCompress", 1);
    SetVerifyKey(ini, "DriveId", QStringLiteral("Drv?"));
    SetVerifyKey(ini, "Regular", 0);
    SetVerifyKey(ini, "FilterMode", 0);
    if (ASetup)
        ASetup(ini);
    ini.Save();
    return APath;
}

} // namespace vl::test
