// Restore task files written key by key, as a user's or an older
// program's file may hold them: a plain backup folder restored into a
// selected folder, every existing file overwritten, a log of level 2 named
// after the task in the log folder; ASetup changes or adds keys.
#pragma once

#include "backup/FtpSettings.h"
#include "core/IniFile.h"

#include <QString>

#include <functional>

namespace vl::test {

using TRestoreIniSetup = std::function<void(TUnicodeIniFile &)>;

inline void SetRestoreKey(TUnicodeIniFile &AIni, const char *AKey, const QString &AValue)
{
    AIni.WriteString(QStringLiteral("Restore"), QLatin1String(AKey), AValue);
}

inline void SetRestoreKey(TUnicodeIniFile &AIni, const char *AKey, int AValue)
{
    AIni.WriteInteger(QStringLiteral("Restore"), QLatin1String(AKey), AValue);
}

// The task restores from the FTP server of APar (its Directory being the
// backup folder on the server).
inline void SetRestoreFtp(TUnicodeIniFile &AIni, const TFtpParams &APar)
{
    AIni.WriteBool(QStringLiteral("Restore"), QStringLiteral("FtpBackup"), true);
    SaveFtpParamsToIni(AIni, QStringLiteral("Ftp"), APar);
}

inline QString WriteRestoreTask(const QString &APath, const QString &ASource, const QString &ADest,
                                const TRestoreIniSetup &ASetup = {})
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(APath, true);
    SetRestoreKey(ini, "Source", ASource);
    SetRestoreKey(ini, "DestDir", ADest);
    SetRestoreKey(ini, "Origin", 0);
    SetRestoreKey(ini, "Overwrite", 0);
    SetRestoreKey(ini, "Mode", 0);
    SetRestoreKey(ini, "RestoreMode", 0);
    SetRestoreKey(ini, "LogFile", 2);
    SetRestoreKey(ini, "LogName", QStringLiteral("%taskname%.log"));
    SetRestoreKey(ini, "UnCompress", 3);
    SetRestoreKey(ini, "DriveId", QStringLiteral("Drv?"));
    if (ASetup)
        ASetup(ini);
    ini.Save();
    return APath;
}

} // namespace vl::test
