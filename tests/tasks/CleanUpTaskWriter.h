// Cleanup task files written key by key, as a user's or an older program's
// file may hold them: files of a local folder older than a few weeks, a
// log of level 2 named after the task; ASetup changes or adds keys. Every
// key that narrows what a cleanup deletes stands in it, at the value a
// file without it used to mean.
#pragma once

#include "backup/model/FtpSettings.h"
#include "core/IniFile.h"
#include "core/Settings.h"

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
    for (const auto &[key, value] : {std::pair<const char *, int64_t>{"Types", 0}, {"Compressed", 1}, {"IgnoreEnc", 1},
                                     {"FreeSpace", 0}, {"Sync", 0}, {"UseRecycler", 0}, {"EmptyDirs", 1},
                                     {"EmptyRoot", 1}, {"BakDirs", 0}, {"BakFiles", 0}, {"SyncDirs", 0},
                                     {"SyncFiles", 0}, {"SecOptions", 4102}, {"Regular", 0}, {"FilterMode", 0},
                                     {"FtpBackup", 0}})
        SetCleanUpKey(ini, key, value);
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
    SetCleanUpKey(ini, "TypeList", QString());
    SetCleanUpKey(ini, "SyncDir", QString());
    SetCleanUpKey(ini, "BakPrefix", sec.BakPrefix);
    SetCleanUpKey(ini, "BakSuffix", sec.BakSuffix);
    SetCleanUpKey(ini, "SyncPrefix", sec.SyncPrefix);
    SetCleanUpKey(ini, "SyncSuffix", sec.SyncSuffix);
    if (ASetup)
        ASetup(ini);
    ini.Save();
    return APath;
}

} // namespace vl::test
