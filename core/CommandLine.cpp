/*
 * Sorts command-line tokens into paths and switches, and words the warnings about arguments the
 * programs ignore. The switch test relies on the path test for tokens with a leading slash, so no
 * token counts as both.
 */
#include "core/CommandLine.h"

#include "core/Format.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"

#include <cstdio>

namespace vl {

bool IsPathArgument(const QString &Token)
{
    if (Token.size() < 2 || Token[0] != QLatin1Char('/'))
        return false;
    for (const char *ext : {".buj", ".rsj", ".vfj", ".cuj"})
        if (Token.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    // Only a token without a task extension gets here, so a missing "/x.buj" is still a path,
    // while "/data" is a path or a switch depending on whether it exists at that moment.
    return PathExists(Token, true);
}

bool IsSwitchArgument(const QString &Token)
{
    if (Token.isEmpty())
        return false;
    if (Token[0] == QLatin1Char('-'))
        return true;
    return Token[0] == QLatin1Char('/') && !IsPathArgument(Token);
}

QString UnknownSwitchWarning(const QString &Arg)
{
    return GuardedFormat(Tr("Unknown switch \"%s\" ignored (--help lists the switches)"), Arg);
}

QString UnknownValueWarning(const QString &Arg, const QString &Value)
{
    return GuardedFormat(Tr("Unknown value \"%s\" of switch \"%s\" ignored"), Value, Arg);
}

QString NotANumberWarning(const QString &Arg, const QString &Value, const QString &Switch)
{
    return GuardedFormat(Tr("Value \"%s\" of switch \"%s\" ignored: /%s takes a number"), Value, Arg, Switch);
}

void PrintCommandLineWarnings(const char *Program, const QStringList &Warnings)
{
    for (const QString &warning : Warnings)
        std::fprintf(stderr, "%s: %s\n", Program, warning.toLocal8Bit().constData());
}

} // namespace vl
