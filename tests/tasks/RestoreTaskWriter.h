// Restore task files written key by key, as a user's or an older
// program's file may hold them: a plain backup folder restored into a
// selected folder, every existing file overwritten, a log of level 2 named
// after the task in the log folder; ASetup changes or adds keys. Every
// key that narrows what a restore overwrites stands in it, at the value a
// file without it used to mean.
#pragma once

#include "backup/model/FtpSettings.h"
#include "core/IniFile.h"
#include "core/Settings.h"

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
    for (const auto &[key, value] : {std::pair<const char *, int>{"NoDecrypt", 0}, {"Timespan", 2}, {"IgnoreDst", 0},
                                     {"SecurityCopies", 0}, {"BakDirs", 1}, {"BakFiles", 1}, {"SyncDirs", 1},
                                     {"SyncFiles", 1}, {"Regular", 0}, {"FilterMode", 0}, {"FtpBackup", 0}})
        SetRestoreKey(ini, key, value);
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
    SetRestoreKey(ini, "BakPrefix", sec.BakPrefix);
    SetRestoreKey(ini, "BakSuffix", sec.BakSuffix);
    SetRestoreKey(ini, "SyncPrefix", sec.SyncPrefix);
    SetRestoreKey(ini, "SyncSuffix", sec.SyncSuffix);
    if (ASetup)
        ASetup(ini);
    ini.Save();
    return APath;
}

} // namespace vl::test
