// The update check of the main window: on request with the status window,
// weekly in the background, and what follows when the server has a newer
// version (the offer, the download, the installation).
#include "app/MainForm.h"

#include "core/DateTime.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "ui/ProgressWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace vl {

namespace {

void LogWriteError(const std::function<void()> &AWrite)
{
    try {
        AWrite();
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromLocal8Bit(e.what()));
    }
}

// The stem every setup file of the download folder starts with: the
// version file's name without its extension.
QString SetupStem()
{
    const QString ver = QString::fromLatin1(kUpdateVersionFile);
    return ver.left(ver.lastIndexOf(QLatin1Char('.')));
}

// Removes the earlier downloads beside AKeep: the regular files of its
// folder named like it, the setup stem followed by anything with AKeep's
// extension (or, when AKeep has none, with no dot after the stem). Partial
// downloads and AKeep itself stay, and so does anything else the folder
// holds (it may be the user's download folder).
void DeletePreviousDownloads(const QString &AKeep)
{
    const QFileInfo keep(AKeep);
    const QString stem = SetupStem();
    const QString keepName = keep.fileName();
    const qsizetype dot = keepName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? keepName.mid(dot) : QString();
    const QDir dir = keep.absoluteDir();
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QString name = fi.fileName();
        if (!name.startsWith(stem) || name.endsWith(QStringLiteral(".part")) ||
            fi.absoluteFilePath() == keep.absoluteFilePath())
            continue;
        const bool sameKind = ext.isEmpty() ? !name.mid(stem.size()).contains(QLatin1Char('.')) : name.endsWith(ext);
        if (sameKind)
            QFile::remove(fi.absoluteFilePath());
    }
}

} // namespace

QString TBuMainForm::ProgramVersion()
{
    return ProgramInfo.Version.isEmpty() ? QStringLiteral(VL_VERSION) : ProgramInfo.Version;
}

// ---- Settings -------------------------------------------------------------------

void TBuMainForm::ReadUpdateSettings()
{
    const int today = OnToday ? OnToday() : int(std::floor(Today()));
    try {
        vl::ReadUpdateSettings(ConfigFileName(), Updates, VlSettings.StartSettings, today);
    } catch (const std::exception &) {
        // The defaults stay.
    }
}

void TBuMainForm::SaveUpdateSettings()
{
    LogWriteError([] { vl::SaveUpdateSettings(ConfigFileName(), VlSettings.StartSettings); });
}

void TBuMainForm::SaveUpdateVersion()
{
    LogWriteError([this] { vl::SaveUpdateVersion(ConfigFileName(), Updates); });
}

void TBuMainForm::SaveUpdateDay()
{
    LogWriteError([this] { vl::SaveUpdateDay(ConfigFileName(), Updates.UpdateDay); });
}

void TBuMainForm::SaveUpdateCheck(int ADay)
{
    Updates.LastUpdateCheck = ADay;
    LogWriteError([ADay] { vl::SaveUpdateCheck(ConfigFileName(), ADay); });
}

// ---- The check ------------------------------------------------------------------

namespace {

// Starts a check; IsUpdating only once the thread runs. Null when it could
// not start (logged).
std::shared_ptr<TUpdateThread> StartCheck(TBuMainForm &AMain, const QString &AVersion, bool AShowFault,
                                          TUpdateThread::TTermCheck ATermCheck)
{
    auto thread = std::make_shared<TUpdateThread>(
        AMain.Updates.UpdateBaseUrl(), QString::fromLatin1(kUpdateVersionFile), AVersion,
        CopyProxyParams(VlSettings.StartSettings.ProxySettings), MakeSSLParams(), kUpdateLevel, std::move(ATermCheck),
        [&AMain](TUpdateThread &AThread) { AMain.UpdateThreadDone(AThread); }, AShowFault);
    try {
        thread->Start();
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    AMain.UpdateThread = thread;
    AMain.IsUpdating = true;
    return thread;
}

// Waits, bounded, until AThread has ended and its completion handler ran;
// a thread that does not end in time is given up. Either way the check is
// over afterwards.
void FinishCheck(TBuMainForm &AMain, const std::shared_ptr<TUpdateThread> &AThread)
{
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return AThread->Done() || t.elapsed() > 15000; }, 10);
    // The handler was queued before the thread counted as done.
    ProcessMessages();
    if (AMain.UpdateThread == AThread) {
        if (!AThread->Done())
            AThread->Abandon();
        AMain.UpdateThread.reset();
        AMain.IsUpdating = false;
    }
}

} // namespace

void TBuMainForm::CheckForUpdate()
{
    if (IsUpdating) {
        // One check at a time: the one asked for by the user stays, and so
        // does a weekly one whose answer is being shown (its thread is
        // done); a weekly one still asking or waiting to show it gives way.
        const std::shared_ptr<TUpdateThread> running = UpdateThread;
        if (!running || running->ShowFault() || running->Done())
            return;
        running->Cancel();
        StopUpdateThread();
        FinishCheck(*this, running);
        if (IsUpdating)
            return;
    }
    if (Updates.UpdateBaseUrl().isEmpty()) {
        ShowInfoBox(NoUpdateAddressText(ConfigFileName()), 0);
        return;
    }
    IStatusWindow &status = StatusWindow();
    status.ShowStatus(QPoint(), Tr("Software update"), Tr("Searching for program update"), true, 50);
    SaveUpdateCheck(OnToday ? OnToday() : int(std::floor(Today())));
    std::shared_ptr<TUpdateThread> thread = StartCheck(*this, ProgramVersion(), true, {});
    if (thread) {
        // The completion handler runs among the processed events and ends
        // IsUpdating.
        WaitUntil([&] { return !IsUpdating || status.Stopped(); }, 10);
        if (IsUpdating) {
            thread->Cancel();
            thread->Terminate();
            FinishCheck(*this, thread);
        }
    }
    if (status.Visible())
        status.Close();
}

void TBuMainForm::AutoCheckForUpdate()
{
    if (Updates.UpdateDay <= 0) {
        Updates.UpdateDay = QRandomGenerator::global()->bounded(1, 8);
        SaveUpdateDay();
    }
    if (!VlSettings.StartSettings.CheckUpdates || !Cmd.UpdateCheck || IsUpdating || Updates.UpdateBaseUrl().isEmpty())
        return;
    const int today = OnToday ? OnToday() : int(std::floor(Today()));
    // Never checked (no configuration file yet): counted from yesterday,
    // as a stored value below day 1 is.
    if (Updates.LastUpdateCheck < 1)
        Updates.LastUpdateCheck = today - 1;
    const TUpdateDue due = UpdateCheckDue(today, Updates.UpdateDay, Updates.LastUpdateCheck);
    if (!due.Due)
        return;
    SaveUpdateCheck(due.NewLastCheck);
    StartCheck(*this, AutoCheckVersion(ProgramVersion(), Updates.LastCheckedVersion), false,
               [this] { return UpdateCanTerminate(); });
}

bool TBuMainForm::UpdateCanTerminate() const
{
    if (StatusWindow().Visible())
        return false;
    const auto *progress = dynamic_cast<const TZeigFortschritt *>(&ProgressWindow());
    return !(progress && progress->IsActive());
}

void TBuMainForm::StopUpdateThread()
{
    if (UpdateThread) {
        UpdateThread->Terminate();
        UpdateThread->StopWaiting();
    }
}

// ---- The answer -----------------------------------------------------------------

namespace {

// The download of a newer version after "Yes": true when the file arrived
// verified (AFile its name).
bool DownloadUpdate(TBuMainForm &AMain, TUpdateThread &AThread, const QString &AVersion, QString &AFile)
{
    QString url, name;
    if (!AThread.GetDownloadInfo(url, name, QString())) {
        if (!AThread.ErrorMsg().isEmpty())
            ShowErrorBox(AThread.ErrorMsg(), 0);
        return false;
    }
    TOpenFileRequest request;
    request.InitialDir = AMain.Updates.DownloadDir.isEmpty() ? AMain.DocsDir + QStringLiteral("Velkor/Setup/")
                                                             : AMain.Updates.DownloadDir;
    QDir().mkpath(request.InitialDir);
    request.FileName = name;
    // A setup file here has no fixed extension.
    request.Filter = Tr("all") + QStringLiteral("|*.*");
    if (!AMain.OnSaveFile(request, QString(), AFile))
        return false;
    AMain.Updates.DownloadDir = WithTrailingDelimiter(QFileInfo(AFile).absolutePath());
    QString error;
    if (!AMain.OnDownloadFile(GuardedFormat(Tr("Download Velkor Version %s"), AVersion), url, AFile, error,
                  AMain.Updates.CheckHash, CopyProxyParams(VlSettings.StartSettings.ProxySettings), MakeSSLParams())) {
        ShowErrorBox(GuardedFormat(Tr("Error on downloading update (%s)\r\nfrom \"%s\"\r\nto \"%s\""), error, url, AFile),
                     0);
        return false;
    }
    // Only a verified download replaces the earlier ones.
    if (AMain.Updates.DeleteOlder)
        DeletePreviousDownloads(AFile);
    return true;
}

} // namespace

void TBuMainForm::UpdateThreadDone(TUpdateThread &AThread)
{
    IStatusWindow &status = StatusWindow();
    if (status.Visible())
        status.Close();
    const QString version = AThread.Version();
    switch (AThread.UpdateStatus()) {
    case TUpdateThread::TUpdateStatus::usAvail: {
        const QString offer = GuardedFormat(Tr("There is an update available to\r\nVelkor Version %s"), version);
        if (Cmd.IsPortable) {
            if (DownloadPageUrl().isEmpty())
                ShowInfoBox(offer, 0);
            else if (ConfirmBox(offer + QStringLiteral("\r\n") + Tr("Download updated portable version as zip file?")))
                OnOpenWithApp(DownloadPageUrl());
            break;
        }
        int hash = Updates.CheckHash;
        bool clean = Updates.DeleteOlder;
        const int answer = OnShowUpdateDialog(
            version, !AThread.ShowFault(), Cmd.StartTask, hash, clean);
        if (answer == mrNo) {
            Updates.LastCheckedVersion = version;
            SaveUpdateVersion();
        } else if (answer == mrYes) {
            Updates.CheckHash = hash;
            Updates.DeleteOlder = clean;
            QString file;
            bool go = DownloadUpdate(*this, AThread, version, file);
            if (go && Updates.CheckHash != 1 && Updates.CheckHash != 2) {
                // A setup whose hash was not checked is never opened: it
                // could be anything the server sent.
                ShowInfoBox(GuardedFormat(Tr("The download was not checked against a hash and is not opened: \"%s\""),
                                          file),
                            0);
                go = false;
            }
            if (!go ||
                !ConfirmBox(Tr("Download was successful!\r\nDo you want to proceed with installation of update right "
                               "now?"))) {
                SaveUpdateVersion();
                break;
            }
            // The setup is opened the way the desktop opens such a file.
            if (OnOpenWithApp(file) != 0) {
                ShowErrorBox(Tr("Execution of update failed!"), 0);
                SaveUpdateVersion();
                break;
            }
            IsUpdating = false;
            SaveUpdateVersion();
            LogWriteError([this] { SaveSettings(); });
            Dispatch.DownTask = false;
            EndProgram(false);
        }
        break;
    }
    case TUpdateThread::TUpdateStatus::usNotAvail:
        if (AThread.ShowFault())
            ShowInfoBox(Tr("There is no new update available!"), 0);
        break;
    case TUpdateThread::TUpdateStatus::usNoServer:
        if (AThread.ShowFault())
            ShowInfoBox(Tr("Update server is not available!") + QStringLiteral("\r\n") + AThread.ErrorMsg(), 0);
        break;
    case TUpdateThread::TUpdateStatus::usCancel: break;
    }
    // A check given up earlier must not end a newer one.
    if (UpdateThread.get() == &AThread) {
        IsUpdating = false;
        UpdateThread.reset();
    }
}

} // namespace vl
