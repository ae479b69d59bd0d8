// The autostart entry of the main program: a desktop entry in the user's
// autostart folder that starts it with "/auto" at logon, kept while own
// schedules are active or the program keeps running in the background.
#pragma once

#include "app/OwnSchedules.h"

#include <QString>

namespace vl {

// What UpdateAutostartLink did.
enum class TAutostartAction { aaNothing, aaDeleted, aaWritten, aaKept };

struct TAutostartRequest {
    bool Disabled = false;    // "/disable": the entry is left as it is
    QString StartupDir;       // the autostart folder; empty: none
    QString Executable;       // this program
    bool AutoActive = false;  // some schedule entry is active
    bool KeepRunning = false; // "Keep running in background"
    QString Description;
    QString WorkDir;
};

// The entry's file: the autostart folder + the executable's base name +
// ".desktop".
QString AutostartLinkName(const QString &AStartupDir, const QString &AExecutable);

// Nothing with Disabled or without a folder. Without active entries and
// without KeepRunning the entry is deleted. Otherwise it is written when it
// is missing or unreadable, starts another executable (names compared with
// case) or asks for administrator rights: this executable with "/auto"
// (plus " /stay" without active entries). The entry never asks for
// administrator rights: a program started through an elevation prompt at
// logon has no display to show its windows on. Errors are not reported.
TAutostartAction UpdateAutostartLink(const TAutostartRequest &ARequest);

} // namespace vl
