#include "app/Autostart.h"

#include "core/ShellUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vl {

QString AutostartLinkName(const QString &AStartupDir, const QString &AExecutable)
{
    QString dir = AStartupDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QFileInfo(AExecutable).completeBaseName() + QStringLiteral(".desktop");
}

namespace {

// The icon the package installs under the theme's name.
const QString kAutostartIcon = QStringLiteral("velkor");

} // namespace

TAutostartAction UpdateAutostartLink(const TAutostartRequest &ARequest)
{
    if (ARequest.Disabled || ARequest.StartupDir.isEmpty())
        return TAutostartAction::aaNothing;
    const QString link = AutostartLinkName(ARequest.StartupDir, ARequest.Executable);
    if (!ARequest.AutoActive && !ARequest.KeepRunning) {
        QFile::remove(link);
        return TAutostartAction::aaDeleted;
    }
    QString target, args, workDir, description, icon;
    bool runAs = false;
    // File names are case-sensitive here; an entry that asks for
    // administrator rights would start without a display and is renewed,
    // and so is one that shows the program file instead of the icon.
    const bool current = ReadShellLinkEx(link, target, args, workDir, description, runAs, &icon) == S_OK &&
                         target == ARequest.Executable && !runAs && icon == kAutostartIcon;
    if (current)
        return TAutostartAction::aaKept;
    // A fresh home has no autostart folder yet.
    QDir().mkpath(ARequest.StartupDir);
    const QString arguments = ARequest.AutoActive ? QStringLiteral("/auto") : QStringLiteral("/auto /stay");
    CreateShellLink(link, ARequest.Executable, kAutostartIcon, arguments, ARequest.WorkDir, ARequest.Description, 0,
                    false);
    return TAutostartAction::aaWritten;
}

} // namespace vl
