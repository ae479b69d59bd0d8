/*
 * Offers an update and downloads it, with the widgets left to whatever IUpdateViews is installed.
 * TUpdateDialog loads the caller's choices, lets the view run it modally and writes the choices
 * back after "Yes". TDownload::Execute starts a TDownloadWorker, which writes the part file,
 * fetches the hash file and compares digests. Meanwhile the calling thread polls the worker's
 * atomics and moves the progress bar. Execute alone renames or finally deletes the part file, once
 * the worker has ended or has been given up. The worker's plain result fields may be read only
 * after it has ended.
 */
#include "app/UpdateWindows.h"

#include "core/Exceptions.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/Progress.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <QtGlobal>

#include <memory>

namespace vl {

namespace {

// Not owned: installed views must stay alive until they are replaced or reset with nullptr.
IUpdateViews *GViews = nullptr;

// Digests read the file in blocks of this size.
constexpr int32_t kDigestBlock = 32 * 1024 * 1024;
// Latest wake-up of the window's wait: the progress bar's refresh rate.
constexpr int kProgressLatencyMs = 10;

QString PartFileName(const QString &AFilename)
{
    // The part file lies in the target's own folder, so the final rename does not have to move
    // data between folders.
    return AFilename + QStringLiteral(".part");
}

// Fetches the file and checks it in a worker, so the window's thread keeps
// processing its events. Progress goes to the window through atomics.
class TDownloadWorker : public TThread {
public:
    TDownloadWorker(const QString &AUrl, const QString &APartFile, const THttpProxyParams &AProxy,
                    const THttpSSLParams &ASSL, int ACheckHash, int32_t AReadTimeout)
        : FUrl(AUrl), FPartFile(APartFile), FHttp(AProxy, ASSL), FCheckHash(ACheckHash)
    {
        FHttp.ReadTimeout = AReadTimeout;
    }

    // Breaks the running request; any thread.
    void AbortTransfer() { FHttp.Abort(); }

    // Written by the worker, read by the window's thread. Expected and Received are stored before
    // Begun is raised, so a reader that sees Begun also finds the matching size.
    std::atomic<bool> Begun{false};
    std::atomic<bool> Ended{false};
    std::atomic<int64_t> Expected{-1};
    std::atomic<int64_t> Received{0};

    // Read after Done().
    bool Ok = false;
    // Neither Ok nor Error is atomic; Execute touches them only after WaitFor, when the worker can
    // no longer write them.
    QString Error;

protected:
    void Execute() override
    {
        // Failures become text in Error while Ok stays false, and Execute passes that text on as
        // ErrorMsg.
        try {
            Transfer();
            return;
        } catch (const ENetError &E) {
            Error = E.Message;
        } catch (const Exception &E) {
            Error = E.Message();
        } catch (const std::exception &E) {
            Error = QString::fromUtf8(E.what());
        }
    }

private:
    void Transfer()
    {
        TExtHttp &http = FHttp;
        http.OnWorkBegin = [this](int64_t AExpected) {
            Expected.store(AExpected);
            Received.store(0);
            Begun.store(true);
        };
        http.OnWork = [this](int64_t AReceived) { Received.store(AReceived); };
        http.OnWorkEnd = [this] { Ended.store(true); };

        {
            // A fresh file: a stale part file of an earlier attempt goes.
            if (Cancelled())
                return;
            RemoveFile(FPartFile);
            TExtFileStream out(FPartFile, kCreateExclusive);
            // Given up while the file was made: the window has cleaned up
            // already. (Later the name may be a new download's.)
            if (Cancelled()) {
                RemoveFile(FPartFile);
                return;
            }
            http.Get(FUrl, [&](const char *AData, int64_t ACount) {
                // Cancelling is noticed once per received block; throwing from this callback is
                // what leaves the transfer.
                if (Cancelled())
                    throw EWriteError(Tr("Download cancelled"));
                while (ACount > 0) {
                    // Write takes a 32-bit count, so larger blocks are cut at 1 GiB: 2.5 GiB goes
                    // out as 1, 1 and 0.5 GiB.
                    const auto chunk = static_cast<int32_t>(qMin<int64_t>(ACount, 1 << 30));
                    int32_t written = 0;
                    const int32_t err = out.Write(AData, chunk, written);
                    if (err != 0)
                        throw EWriteError(SystemErrorText(uint32_t(err)));
                    // A short write need not carry an error code. Without this test a write of 0
                    // bytes would repeat the loop forever.
                    if (written < chunk) // a full disk
                        throw EWriteError(SystemErrorText(112));
                    AData += written;
                    ACount -= written;
                }
            });
            // A write error reported only by the flush must still fail the download. The end of
            // this block then destroys the stream, before the file is reopened for the digest or
            // renamed.
            if (const int32_t err = out.Flush(); err != 0)
                throw EWriteError(SystemErrorText(uint32_t(err)));
        }

        // The hash file is no part of the bar.
        http.OnWorkBegin = nullptr;
        // With the callbacks left in place, the hash file's transfer could set Received back to 0
        // while the window is still polling it.
        http.OnWork = nullptr;
        http.OnWorkEnd = nullptr;

        if (Cancelled())
            throw EWriteError(Tr("Download cancelled"));
        // Any other value of FCheckHash skips the check and the download counts as good.
        if (FCheckHash == kHashMd5 || FCheckHash == kHashSha256) {
            QString hashText;
            try {
                hashText = http.GetText(HashFileUrl(FUrl, FCheckHash)).trimmed();
            } catch (const std::exception &) {
                hashText.clear(); // any failure counts as a missing file
            }
            if (hashText.isEmpty()) {
                // A requested check that cannot be made is a failure: Ok stays false and Execute
                // deletes the part file.
                Error = GuardedFormat(Tr("%s hash file not found!"), HashName(FCheckHash));
                return;
            }
            // The digest is taken from the file as read back, so it covers what was written and
            // not just what was received.
            TExtFileStream in(FPartFile, kOpenReadShared);
            QString digest;
            StreamDigest(FCheckHash == kHashSha256 ? dkSha256 : dkMd5, in, kDigestBlock, digest);
            if (!HashMatches(hashText, digest)) {
                Error = GuardedFormat(Tr("%s verification failed!"), HashName(FCheckHash));
                return;
            }
        }
        // Set last, so every earlier return or exception leaves the download failed.
        Ok = true;
    }

    // The worker holds its own strings and client and refers to nothing in TDownload, because an
    // abandoned worker may still run after Execute has returned.
    QString FUrl, FPartFile;
    TExtHttp FHttp;
    int FCheckHash;
};

} // namespace

// ---------------------------------------------------------------------------
// Update dialog

TUpdateDialog::TUpdateDialog()
{
    Form.SetCaption(Tr("Velkor update"));
    laQuestion.SetCaption(Tr("Download update from Internet?"));
    btnYes.SetCaption(Tr("Yes"));
    btnLater.SetCaption(Tr("Later"));
    btnNo.SetCaption(Tr("No"));
    cbDelete.SetCaption(Tr("Delete previous downloads"));
    rgVerify.SetCaption(Tr("Verify download"));
    // The order must match kHashNone, kHashMd5 and kHashSha256: the item index is used directly as
    // CheckHash.
    rgVerify.SetItems({Tr("No"), Tr("Using MD5"), Tr("Using SHA256")});
    btnYes.OnClick = [this](TControlState &) { CloseModal(mrYes); };
    btnLater.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    btnNo.OnClick = [this](TControlState &) { CloseModal(mrNo); };
}

void TUpdateDialog::Setup(const QString &AVersion, bool ShowNeg, bool AAutoClose, int CheckHash,
                          bool CleanDownload)
{
    laUpdate.SetCaption(GuardedFormat(Tr("There is an update available to\r\nVelkor Version %s"), AVersion));
    btnNo.SetVisible(ShowNeg);
    AutoClose = AAutoClose;
    cbDelete.SetChecked(CleanDownload);
    // An unknown stored choice keeps the strongest check rather than none.
    rgVerify.SetItemIndex(CheckHash >= kHashNone && CheckHash <= kHashSha256 ? CheckHash : kHashSha256);
}

void TUpdateDialog::AutoCloseTimer()
{
    // A timer that fires after a button was pressed must not replace the user's answer.
    if (ModalResult() == mrNone)
        CloseModal(mrCancel);
}

void TUpdateDialog::TakeChoices(int &CheckHash, bool &CleanDownload) const
{
    if (ModalResult() != mrYes)
        return;
    // A group with no item selected has a negative index, which is handed back as no check.
    CheckHash = rgVerify.ItemIndex() < 0 ? kHashNone : rgVerify.ItemIndex();
    CleanDownload = cbDelete.Checked();
}

TModalResult TUpdateDialog::Execute(const QString &AVersion, bool ShowNeg, bool AAutoClose, int &CheckHash,
                                    bool &CleanDownload)
{
    Setup(AVersion, ShowNeg, AAutoClose, CheckHash, CleanDownload);
    // Returns once the dialog is closed. Headless views return at once and leave the result at
    // mrNone, which is turned into mrCancel below.
    UpdateViews().ExecuteUpdateDialog(*this);
    TakeChoices(CheckHash, CleanDownload);
    return ModalResult() == mrNone ? mrCancel : ModalResult();
}

int ShowUpdateDialog(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload)
{
    TUpdateDialog dialog;
    return dialog.Execute(AVersion, ShowNeg, AutoClose, CheckHash, CleanDownload);
}

// ---------------------------------------------------------------------------
// Download window

QString HashFileUrl(const QString &AUrl, int CheckHash)
{
    const QString ext = CheckHash == kHashSha256 ? QStringLiteral("sha256") : QStringLiteral("md5");
    // Cuts at the first "?" or "#", so dots and slashes in the query don't count:
    // "get/setup.zip?v=1.2" splits into "get/setup.zip" and "?v=1.2", and gives
    // "get/setup.md5?v=1.2" for MD5.
    qsizetype end = AUrl.size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = AUrl.indexOf(c);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString path = AUrl.left(end);
    const QString rest = AUrl.mid(end);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "dl.v2/setup" becomes "dl.v2/setup.sha256".
    // With neither dot nor slash both are -1 and the extension is appended too. Only the last
    // extension is replaced: "a.tar.gz" becomes "a.tar.md5".
    if (dot > slash)
        return path.left(dot + 1) + ext + rest;
    return path + QLatin1Char('.') + ext + rest;
}

QString HashName(int CheckHash)
{
    return CheckHash == kHashSha256 ? QStringLiteral("SHA256") : QStringLiteral("MD5");
}

bool HashMatches(const QString &AHashText, const QString &ADigest)
{
    const QString text = AHashText.trimmed();
    // An empty digest never matches; otherwise it would equal an empty hash text.
    return !ADigest.isEmpty() && text.compare(ADigest, Qt::CaseInsensitive) == 0;
}

void TProgressBarState::SetPosition(int AValue)
{
    AValue = qBound(0, AValue, Max);
    // The download sets the position at every wake-up; observers hear only of real changes.
    if (AValue == FPosition)
        return;
    FPosition = AValue;
    Notify(TStateAspect::saText);
}

TDownload::TDownload()
{
    Form.SetCaption(Tr("Download file"));
    laURL.SetCaption(Tr("Download from URL:"));
    laFilename.SetCaption(Tr("Save as:"));
}

void TDownload::WorkBegin(int64_t AExpected)
{
    nMax = AExpected;
    pbProgress.SetPosition(0);
}

void TDownload::Work(int64_t AReceived)
{
    // With an unknown size (-1) or 0 the bar stays at 0 until WorkEnd fills it. Otherwise the
    // percentage is rounded down: 3,000,000 of 8,000,000 bytes gives 37. The cap keeps a server
    // that sends more than it announced from passing Max.
    if (nMax > 0)
        pbProgress.SetPosition(int(qMin<int64_t>(AReceived, nMax) * pbProgress.Max / nMax));
}

void TDownload::WorkEnd()
{
    pbProgress.SetPosition(pbProgress.Max);
}

QString TDownload::HintOf(const TControlState *AFocused) const
{
    if (!AFocused)
        return QString();
    if (!AFocused->Hint().isEmpty())
        return AFocused->Hint();
    if (AFocused == &edURL)
        return laURL.Caption();
    if (AFocused == &edFilename)
        return laFilename.Caption();
    return QString();
}

bool TDownload::FormKeyDown(int AKey, const TControlState *AFocused)
{
    if (AKey != Qt::Key_F11)
        return false;
    const QString hint = HintOf(AFocused);
    if (hint.isEmpty())
        return false;
    ShowMessageBox(hint, TMsgDialogType::mdtCustom);
    return true;
}

bool TDownload::Execute(const QString &ATitle, const QString &AURL, const QString &AFilename,
                        const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams, int CheckHash,
                        QString &ErrorMsg)
{
    Form.SetCaption(ATitle);
    edURL.SetText(AURL);
    edFilename.SetText(AFilename);
    ErrorMsg.clear();
    nMax = 0;
    pbProgress.SetPosition(0);

    const QString partFile = PartFileName(AFilename);
    auto worker = std::make_shared<TDownloadWorker>(AURL, partFile, AProxyPar, ASSLParams, CheckHash, ReadTimeout);

    FRunning = true;
    // Cleared before the window is shown, so a cancel made as soon as it appears is kept.
    FCancel.store(false);
    UpdateViews().ShowDownload(*this);
    bool begun = false, ended = false;
    // Runs at every wake-up, so the two flags make WorkBegin and WorkEnd happen once each. A quick
    // download may pass through all three steps in a single call.
    const auto takeProgress = [&] {
        if (!begun && worker->Begun.load()) {
            begun = true;
            WorkBegin(worker->Expected.load());
        }
        if (begun && !ended) {
            Work(worker->Received.load());
            if (worker->Ended.load()) {
                ended = true;
                WorkEnd();
            }
        }
    };
    worker->Start();
    bool cancelled = false;
    WaitUntil(
        [&] {
            takeProgress();
            cancelled = FCancel.load();
            return cancelled || worker->Done();
        },
        kProgressLatencyMs);

    bool ok = false;
    // If the worker finished before the cancel was handled, its result counts and a good file is
    // still renamed.
    if (cancelled && !worker->Done()) {
        // The worker may be stuck (a name look-up, a slow disk): it is
        // broken off and left to end on its own.
        worker->AbortTransfer();
        worker->Abandon();
        // The worker may still be writing its own Error, so the message is set here instead of
        // being read from it.
        ErrorMsg = Tr("Download cancelled");
    } else {
        // The worker may have stored progress after the last poll and before it was seen as done;
        // this takes the rest, so the bar still fills.
        takeProgress();
        worker->WaitFor();
        ok = worker->Ok;
        ErrorMsg = worker->Error;
        if (ErrorMsg.isEmpty() && !ok)
            ErrorMsg = worker->ExceptionText();
    }
    if (ok) {
        // Only a verified file takes the name, replacing an older one.
        if (const uint32_t err = RenameReplace(partFile, AFilename); err != 0) {
            // A failed rename counts as a failed download, so the part file is deleted below.
            ErrorMsg = SystemErrorText(err);
            ok = false;
        }
    }
    if (!ok)
        RemoveFile(partFile);

    // Cleared before the view is told to close, because the view keeps its window open while
    // Running() is true.
    FRunning = false;
    UpdateViews().CloseDownload(*this);
    return ok;
}

void TDownload::Cancel()
{
    // Only raises a flag, which Execute picks up at its next wake-up, and does nothing when no
    // download runs.
    if (FRunning)
        FCancel.store(true);
}

bool DownloadFile(const QString &ATitle, const QString &AURL, const QString &AFilename, QString &ErrorMsg,
                  int CheckHash, const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams)
{
    TDownload download;
    return download.Execute(ATitle, AURL, AFilename, AProxyPar, ASSLParams, CheckHash, ErrorMsg);
}

// ---------------------------------------------------------------------------
// Views

IUpdateViews &UpdateViews()
{
    static THeadlessUpdateViews headless;
    // Looked up anew at each call: exchanging the views during a download would send CloseDownload
    // to views that never got its ShowDownload.
    return GViews ? *GViews : headless;
}

void SetUpdateViews(IUpdateViews *AViews)
{
    GViews = AViews;
}

} // namespace vl
