// What a command-line token is, for every program and every reader of
// command lines. Switches keep their "/x" and "-x" forms; since paths start
// with "/" too, a token starting with "/" is a task or file argument when it
// ends in a task-file extension (.buj, .rsj, .vfj, .cuj) or names an existing
// file or folder, and a switch otherwise.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// Whether Token starts with "/" and is a path by the rule above. A lone "/"
// is the empty switch, not the root folder.
bool IsPathArgument(const QString &Token);
// Whether Token starts with "/" or "-" and is no path argument.
bool IsSwitchArgument(const QString &Token);

// The warnings every program of the suite gives for its command line, in
// one wording: a typo ("/end:shutdwon", "/frobnicate") never goes
// unnoticed. Arg is the whole argument as typed.
QString UnknownSwitchWarning(const QString &Arg);
QString UnknownValueWarning(const QString &Arg, const QString &Value);
QString NotANumberWarning(const QString &Arg, const QString &Value, const QString &Switch);
// Each warning on stderr as one line "<Program>: <warning>".
void PrintCommandLineWarnings(const char *Program, const QStringList &Warnings);

} // namespace vl
