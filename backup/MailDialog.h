// The mail settings dialog of a task, with its test mail and the window
// that shows the test's result.
#pragma once

#include "backup/MailSettings.h"
#include "core/MessageService.h"

#include <QString>

namespace vl {

class TmMailer;

// AMailer sends the test mail; ATask is shown in the dialog's head. True on
// OK with AMailData and AMode changed.
bool EditMailSettings(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode);
// The result of a test mail, with the protocol log ALogFile to show or
// delete; true when the window was closed with OK.
bool ShowMailTestResult(const QString &ACaption, const QString &AText, const QString &ALogFile, TMsgDlgType AType);

} // namespace vl
