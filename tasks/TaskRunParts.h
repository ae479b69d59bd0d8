// What the runs of the task windows (restore, verify) share: waiting for
// one worker thread while the windows stay alive, and the password of an
// encrypted file asked in the progress window.
#pragma once

#include "core/MessageService.h"
#include "core/Progress.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vl {

class TCopyThread;

// Runs AThread, prepared and not started, to its end while the windows
// get their events (the progress window's pause and cancel buttons among
// them). AProgress receives the thread's reports in the calling thread: a
// negative count announces a step of that many bytes, then the bytes done
// in it. AEveryHalfSecond (may be empty) is called twice a second while
// the thread works. A run paused between two files starts the thread
// paused. The thread's code, and in AErrorText its message when it failed.
int RunWorkerThread(TCopyThread &AThread, const std::function<void(TFileAction, int64_t)> &AProgress,
                    const std::function<void()> &AEveryHalfSecond, QString &AErrorText);

// The password of an encrypted file while the run knows none: ADefPwd
// when the task has a fixed one (no question), else asked in the progress
// window under ATitle with APrompt ("%s": AFileName shortened), Skip
// offered. mrOk with ACryptPwd set, mrYes skipped, mrCancel otherwise.
TModalResult AskRunPassword(const QString &ADefPwd, const QString &ATitle, const QString &APrompt,
                            const QString &AFileName, QString &ACryptPwd);

} // namespace vl
