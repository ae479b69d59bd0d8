/*
 * Builds the XDG folder paths from the environment, with a fallback below the home folder for all
 * but the runtime folder. Each lookup reads the environment again, so nothing is cached.
 */
#include "platform/XdgDirs.h"

#include "platform/FileNames.h"
#include "platform/System.h"

namespace vl {

namespace {

QString BaseDir(const char *variable, const QString &defaultBelowHome)
{
    const QString value = XdgAbsoluteVariable(variable);
    if (!value.isEmpty())
        return value;
    const QString home = UserProfileDirectory();
    // A home of "/" is dropped first, so the result is "/.config" and not "//.config".
    return (home == QLatin1String("/") ? QString() : home) + QLatin1Char('/') + defaultBelowHome;
}

} // namespace

QString XdgAbsoluteVariable(const char *name)
{
    QString value = DecodeFileName(qgetenv(name));
    if (!value.startsWith(QLatin1Char('/')))
        return QString();
    // The size check keeps the root: "/data//" becomes "/data", but "///" stops at "/".
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

QString XdgConfigHome()
{
    return BaseDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString XdgDataHome()
{
    return BaseDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString XdgStateHome()
{
    return BaseDir("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString XdgCacheHome()
{
    return BaseDir("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString XdgRuntimeDir()
{
    return XdgAbsoluteVariable("XDG_RUNTIME_DIR");
}

} // namespace vl
