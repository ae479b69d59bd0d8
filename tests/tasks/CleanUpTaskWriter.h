// Cleanup task files written key by key, as a user's or an older program's
// file may hold them: files of a local folder older than a few weeks, a
// log of level 2 named after the task; ASetup changes or adds keys.
#pragma once

#include "backup/FtpSettings.h"
#include "core/IniFile.h"

#include <QString>

#include <functional>

namespace vl::test {

using TCleanUpIniSetup = std::function<void(TUnicodeIniFile &)>;

inline void SetCleanUpKey(TUnicodeIniFile &AIni, const char *AKey, const QString &AValue)
{
    AIni.WriteString(QStringLiteral("Cleanup"), QLatin1String(AKey), AValue);
}

inline void SetCleanUpKey(TUnicodeIniFile &AIni, const char *AKey, int64_t AValue)
{
    AIni.WriteInt64(QStringLiteral("Cleanup"), QLatin1String(AKey), AValue);
}

// The folder to clean up lies on the FTP server of APar (its Directory
// being the folder on the server).
inline void SetCleanUpFtp(TUnicodeIniFile &AIni, const TFtpParams &APar)
{
    AIni.WriteBool(QStringLiteral("Cleanup"), QStringLiteral("FtpBackup"), true);
    SaveFtpParamsToIni(AIni, QStringLiteral("Ftp"), APar);
}

inline QString WriteCleanUpTask(const QString &APath, const QString &ADirectory, const TCleanUpIniSetup &ASetup = {})
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(APath, true);
    SetCleanUpKey(ini, "Directory", ADirectory);
    SetCleanUpKey(ini, "Mode", 2);
    SetCleanUpKey(ini, "TimeCount", 3);
    SetCleanUpKey(ini, "Subject", 0);
    SetCleanUpKey(ini, "LogFile", 2);
    SetCleanUpKey(ini, "LogName", QStringLiteral("%taskname%.log"));
    SetCleanUpKey(ini, "DriveId", QStringLiteral("Drv?"));
    if (ASetup)
        ASetup(ini);
    ini.Save();
    return APath;
}

} // namespace vl::test
