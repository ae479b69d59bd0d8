// The argument text of a task's program, split into the argv it runs with.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// Blanks (and other white space) separate arguments; a part in double
// quotes runs to its closing quote and may hold blanks; "" inside quotes is
// one quote character; the quotes themselves go; empty arguments are
// skipped. Nothing else is special: no shell reads the text, so $, \ and '
// are plain characters.
QStringList SplitArguments(const QString &Text);

} // namespace vl
