// What the runs of the task windows (restore, verify) share: waiting for
// one worker thread while the windows stay alive, and the password of an
// encrypted file asked in the progress window.
#pragma once

#include "core/MessageService.h"
#include "core/Progress.h"
#include "core/WindowServices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TBackupForm;
class TCopyThread;
class TZipRead;

// The progress window's pause and cancel for a run that works through one
// worker thread at a time and may read an archive: pause and resume reach
// the thread; a cancel stops the run (BuStatus says whether the remaining
// automatic tasks go too), resumes and cancels the thread and cancels the
// archive reader.
class TWorkerRunControl : public IRunControl {
public:
    TWorkerRunControl(TBackupForm &AForm, std::function<std::shared_ptr<TCopyThread>()> AThread,
                      std::function<TZipRead *()> AReader);

    void PauseRun(bool APause) override;
    void CancelRun(bool ACancelAll) override;
    void MinimizeRun(bool) override {}
    void StopWaiting() override {}

private:
    TBackupForm &FForm;
    std::function<std::shared_ptr<TCopyThread>()> FThread;
    std::function<TZipRead *()> FReader;
};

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

// What reading the directory of the archive APath needs: 3 there is no
// such archive; 1 it can be read (its first entry is not encrypted, the run
// knows a password, or the task's fixed ADefPwd has become the run's
// ACryptPwd); 0 a password must be asked. AKeyMode: the archive's key
// mode, 0 when unknown.
int ArchivePasswordState(const QString &APath, const QString &ADefPwd, QString &ACryptPwd, int &AKeyMode);

} // namespace vl
