// The log settings dialog of a task: level, options and log file.
#pragma once

#include <QPoint>
#include <QString>

namespace vl {

// Which kind of task the log belongs to (what the dialog offers).
enum class TLogKind { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

// At APos; true on OK with the mode and the name changed.
bool EditLogSettings(QPoint APos, TLogKind AKind, int &ALogMode, QString &ALogName);
// The same without the log file part.
bool EditLogMode(QPoint APos, TLogKind AKind, int &ALogMode);

} // namespace vl
