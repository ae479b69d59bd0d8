// Helpers of Morvane's window commands that tests reach directly.
#pragma once

#include "core/ShellUtils.h"

#include <QString>

namespace vl::MvMain {

// The shortcut dialog of the main program without automatic tasks and
// without "Run as root". True on OK with the three texts changed.
bool EditDesktopShortcutSimple(const QString &ACaption, const QString &ATasks, QString &AShortcut,
                               QString &ADescription, QString &AOptions);

// Writes the desktop entry LinkName that starts Program with the profile
// name as one argument (whatever it holds) followed by the switches of
// Options (as the shortcut dialog gives them); WorkDir is its working
// folder, ADescription its comment. The result of CreateShellLinkSimple.
HRESULT WriteProfileShortcut(const QString &LinkName, const QString &Program, const QString &AProfile,
                             const QString &Options, const QString &WorkDir, const QString &ADescription);

// What a scheduled task of the profile starts: the profile as one quoted
// item, then Options.
QString ScheduledTaskOptions(const QString &AProfile, const QString &Options);

} // namespace vl::MvMain
