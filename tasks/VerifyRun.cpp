// The verify runs: the local run from its start checks through the walks
// to the status page, the end every run shares (log, error summary, mail
// report, exit code), the Start button, the unattended run and the ways
// the window is opened.
#include "tasks/VerifyDialog.h"

#include "backup/BackupForm.h"
#include "backup/MainServices.h"
#include "core/DateTime.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/Encryption.h"
#include "tasks/TaskRuns.h"
#include "ui/ProgressWindow.h"

namespace vl {

namespace {

const QString kErrorMark = QStringLiteral("  *** ");
const QString kInfoMark = QStringLiteral("  ==> ");
constexpr TColor kColorOk = 0xA07000;
constexpr TColor kColorFailed = 255;

QString StatusHead()
{
    return QStringLiteral("  ") + Tr("Status: ");
}

} // namespace

// ---- What every verify run shares ------------------------------------------------------

QString TVerifyDialog::VerifyRunTitle() const
{
    return LoadedTask ? Tr("Verify task") + QStringLiteral(": ") + LastPathElement(VJobName) : Tr("Verifying");
}

int TVerifyDialog::ShowVerifyStatus(bool AFound, const TVerifyCounters &ACount, int AWait, QString &AStatusText,
                                    bool &AMailError)
{
    IProgressWindow &progress = ProgressWindow();
    progress.SetSpeed(QString());
    const QString hint = Tr("Verification completed");
    const QString examined = VerifiedCountText(ACount.Examined);
    const uint32_t failed = ACount.Errors + ACount.Missing;
    int page = 2;
    AMailError = true;
    if (!AFound) {
        // Nothing could be compared: the task does not say with what, which
        // is a failure of its settings, never a success.
        const QString text = Tr("No information found concerning with which source the files are to be compared!");
        page = progress.ShowStatus(TResultStatus::psError, hint, text, QString(), kColorFailed, AWait);
        AStatusText = Tr("Verification failed") + QStringLiteral(" - ") + text;
        BuMainForm().SetExitCode(6, 0);
    } else if (failed > 0) {
        page = progress.ShowStatus(TResultStatus::psError, hint, examined,
                                   NotFoundAndErrorsText(ACount.Missing, ACount.Errors), kColorFailed, AWait);
        AStatusText = GuardedFormat(Tr("%s during verification"),
                                    CountText(QString(), Tr("1 error"), Tr("%u errors"), int(failed)));
        BuMainForm().SetExitCode(4, 0);
    } else if (progress.Stopped()) {
        progress.Terminate();
        AStatusText = Tr("Canceled by user");
        BuMainForm().SetExitCode(5, 0);
    } else {
        page = progress.ShowStatus(TResultStatus::psOK, hint, ACount.Examined > 0 ? examined : Tr("No files found"),
                                   ACount.Examined > 0 ? Tr("No errors") : QString(), kColorOk, AWait);
        AStatusText = Tr("OK");
        AMailError = false;
    }
    return page;
}

TBuResult TVerifyDialog::EndVerifyRun(int APageResult, const TVerifyCounters &ACount, const QString &AStatusText,
                                      bool AMailError, bool APrompt)
{
    BuForm.WriteErrorSummary();
    const QString endText = kInfoMark + Tr("End") + QStringLiteral(": ");
    BuForm.AddToMail(MailMode, endText + FormatDateTime(QStringLiteral("ddddd tt"), Now()));
    BuForm.WriteToLog(1, endText + FormatDateTime(QStringLiteral("ddddd tt"), Now()));
    const QString statusLine =
        StatusHead() + AStatusText + QStringLiteral(" (") + VerifiedCountText(ACount.Examined) + QLatin1Char(')');
    BuForm.WriteToLog(1, statusLine);
    if (APageResult & prLogShown) {
        BuForm.FlushLogFile(1);
        BuForm.ProtView(true, false);
    }
    try {
        BuForm.SendMail(MailMode, MailData, StartTime, Now(), VJobName, Tr("Verified on "), statusLine,
                        StatusHead() + AStatusText, AMailError, APrompt);
    } catch (const std::exception &e) {
        BuForm.WriteToLog(1, kErrorMark + Tr("Sending mail") + QStringLiteral(" (") + QString::fromUtf8(e.what()) +
                                 QLatin1Char(')'));
    }
    Decryption.reset();
    return ProgressResultToBuResult(APageResult);
}

} // namespace vl
