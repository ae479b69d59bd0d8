#include "app/SingleInstance.h"

#include "app/CommandLine.h"
#include "app/ProgramSettings.h"
#include "platform/LocalFrames.h"
#include "ui/ProgramStyle.h"
#include "platform/LocalSockets.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>


#include <cerrno>
#include <cstring>

namespace vl {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
// Show and stop messages are posted: the wait only confirms delivery.
constexpr int kPostedReplyMs = 2000;
constexpr char kAck = 1;

QString LastErrno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString WithBujExtension(const QString &FileName)
{
    const QFileInfo info(FileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return FileName.left(FileName.size() - name.size()) + base + QStringLiteral(".buj");
}

} // namespace

// ---- Messages -------------------------------------------------------------------

QByteArray EncodeInstanceMessage(TInstanceMessage Kind, int Mode, const QString &FileName)
{
    QByteArray payload(1, char(Kind));
    if (Kind == TInstanceMessage::imHandOver) {
        payload.append(char(Mode));
        payload.append(FileName.toUtf8());
    }
    if (payload.size() > qsizetype(kMaxInstanceMessage))
        return QByteArray();
    return EncodeFrame(payload);
}

bool DecodeInstanceMessage(const QByteArray &Payload, TInstanceMessage &Kind, int &Mode, QString &FileName)
{
    if (Payload.isEmpty())
        return false;
    Mode = 0;
    FileName.clear();
    switch (uint8_t(Payload[0])) {
    case uint8_t(TInstanceMessage::imShow):
    case uint8_t(TInstanceMessage::imStopListening):
        Kind = TInstanceMessage(uint8_t(Payload[0]));
        return Payload.size() == 1;
    case uint8_t(TInstanceMessage::imHandOver):
        break;
    default:
        return false;
    }
    if (Payload.size() < 3)
        return false;
    const uint8_t mode = uint8_t(Payload[1]);
    if (mode != kHandOverOpen && mode != kHandOverShowTask)
        return false;
    const QByteArray path = Payload.mid(2);
    if (path.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(path);
    if (decoder.hasError())
        return false;
    Kind = TInstanceMessage::imHandOver;
    Mode = mode;
    FileName = std::move(text);
    return true;
}

// ---- Start-up decision -----------------------------------------------------------

bool SkipsSingleInstance(uint8_t Flags)
{
    return (Flags & (kPreScanBatch | kPreScanOwnIni | kPreScanEnd | kPreScanEdit)) != 0;
}

TStartDialogFunc InProgramStyle(TStartDialogFunc ADialog, const QStringList &AArgs)
{
    if (!ADialog)
        return ADialog;
    return [ADialog = std::move(ADialog), dark = SwitchRequested(AArgs, TSwitch::swDark)](const QString &AFile) {
        ApplyProgramStyle(dark, ConfiguredDarkMode());
        return ADialog(AFile);
    };
}

TLaterInstancePlan PlanLaterInstance(const TLaterInstanceFacts &Facts, const TStartDialogFunc &Dialog)
{
    TLaterInstancePlan plan;
    plan.Flags = Facts.Flags;
    if (!Facts.FirstAnswers) {
        plan.Outcome = TStartOutcome::soIndependent;
        return plan;
    }
    // A task file that is not there: this start goes its own way, which
    // says so (box, log and exit code) as a start without a running
    // instance does, instead of ending without a word.
    if (!Facts.TaskFile.isEmpty() && !Facts.TaskFileExists) {
        plan.Outcome = TStartOutcome::soIndependent;
        return plan;
    }
    if (!Facts.TaskFile.isEmpty() && Facts.TaskFileExists && Facts.LockObtained) {
        const QString ext = QFileInfo(Facts.TaskFile).suffix().toLower();
        TStartChoice choice = TStartChoice::scEdit;
        if (ext != QLatin1String("rsj") && ext != QLatin1String("cuj") && ext != QLatin1String("vfj") && Dialog)
            choice = Dialog(WithBujExtension(Facts.TaskFile));
        switch (choice) {
        case TStartChoice::scEdit:
        case TStartChoice::scControlPanel:
            plan.HandOver = true;
            plan.Mode = choice == TStartChoice::scControlPanel ? kHandOverShowTask : kHandOverOpen;
            break;
        case TStartChoice::scStartBackup:
            plan.Flags = kPreScanStartBackup;
            plan.Outcome = TStartOutcome::soIndependent;
            return plan;
        default: // Cancel, or the dialog closed otherwise
            plan.Outcome = TStartOutcome::soEnd;
            return plan;
        }
    }
    plan.Show = plan.Flags == 0;
    plan.Outcome = TStartOutcome::soEnd;
    return plan;
}

// ---- Instance manager ------------------------------------------------------------

TInstanceManager::TInstanceManager(const QString &Folder) : FFolder(Folder) {}

TInstanceManager::~TInstanceManager()
{
    StopListening();
    FServer.reset();
    CloseLock(FHandOverLock);
}

QString TInstanceManager::SocketPath() const
{
    return FFolder + QStringLiteral("/socket");
}

bool TInstanceManager::OpenFolder()
{
    if (FFolder.isEmpty()) {
        FFolder = InstanceFolder(FError);
        return !FFolder.isEmpty();
    }
    return EnsurePrivateFolder(FFolder, FError);
}

bool TInstanceManager::IsListening() const
{
    return FServer && FServer->IsListening();
}

void TInstanceManager::StopListening()
{
    if (FServer)
        FServer->Close(); // removes the socket file; accepted connections finish
    CloseLock(FInstanceLock);
}

TStartOutcome TInstanceManager::StartUp(uint8_t &Flags, const QStringList &Args, const TStartDialogFunc &Dialog)
{
    FError.clear();
    if (SkipsSingleInstance(Flags)) {
        // An "end:" start keeps later starts from handing tasks to an
        // instance that its after-run action is about to end.
        if ((Flags & kPreScanEnd) && OpenFolder())
            SendMessage(TInstanceMessage::imStopListening, 0, QString(), kPostedReplyMs);
        return TStartOutcome::soBatch;
    }
    if (!OpenFolder())
        return TStartOutcome::soIndependent;

    // The hand-over lock first: a later instance must not look for the
    // socket between our taking the instance lock and listening.
    FHandOverLock = OpenLockFile(FFolder + QStringLiteral("/handover.lock"));
    const bool locked = FHandOverLock >= 0 && LockWithin(FHandOverLock, kHandOverLockWaitMs);
    FInstanceLock = OpenLockFile(FFolder + QStringLiteral("/instance.lock"));
    if (FInstanceLock < 0) {
        FError = QStringLiteral("Cannot open the instance lock in \"%1\": %2").arg(FFolder, LastErrno());
        CloseLock(FHandOverLock);
        return TStartOutcome::soIndependent;
    }
    if (LockWithin(FInstanceLock, 0)) {
        Listen();
        CloseLock(FHandOverLock);
        return TStartOutcome::soFirst;
    }
    CloseLock(FInstanceLock);

    TLaterInstanceFacts facts;
    facts.Flags = Flags;
    facts.TaskFile = FirstTaskArgument(Args);
    if (!facts.TaskFile.isEmpty()) {
        // The running instance has its own current folder.
        const QFileInfo info(facts.TaskFile);
        facts.TaskFile = info.absoluteFilePath();
        facts.TaskFileExists = info.isFile();
    }
    facts.LockObtained = locked;
    facts.FirstAnswers = FirstAnswers();
    TLaterInstancePlan plan = PlanLaterInstance(facts, Dialog);
    // A hand-over that is not answered (the instance went away meanwhile)
    // leaves the task to this process rather than losing it.
    if (plan.HandOver && !SendMessage(TInstanceMessage::imHandOver, plan.Mode, facts.TaskFile, HandOverReplyMs)) {
        plan.Outcome = TStartOutcome::soIndependent;
        plan.Show = false;
    }
    if (plan.Show)
        SendMessage(TInstanceMessage::imShow, 0, QString(), kPostedReplyMs);
    CloseLock(FHandOverLock);
    Flags = plan.Flags;
    return plan.Outcome;
}

bool TInstanceManager::Listen()
{
    FServer = std::make_unique<TLocalListener>(kMaxInstanceMessage, ReadTimeoutMs,
                                               [this](TLocalConnection *Sock, const QByteArray &Payload) {
                                                   OnMessage(Sock, Payload);
                                               });
    // We hold the instance lock, so a socket file left here is a dead
    // instance's.
    if (!FServer->Listen(SocketPath(), FError)) {
        FServer.reset();
        return false;
    }
    return true;
}

void TInstanceManager::OnMessage(TLocalConnection *Sock, const QByteArray &Payload)
{
    TInstanceMessage kind{};
    int mode = 0;
    QString fileName;
    if (!DecodeInstanceMessage(Payload, kind, mode, fileName)) {
        Sock->Abort();
        return;
    }
    // A hand-over is answered once acted on (the sender waits for it);
    // show is posted: answered on receipt. Stop is answered once this
    // instance no longer listens: the sender goes on to start as if there
    // were none.
    QPointer<TLocalConnection> alive(Sock);
    const auto answer = [&alive] {
        if (alive)
            alive->Answer(QByteArray(1, kAck));
    };
    switch (kind) {
    case TInstanceMessage::imHandOver:
        if (FOnHandOver)
            FOnHandOver(mode, fileName);
        answer();
        break;
    case TInstanceMessage::imShow:
        answer();
        if (FOnShow)
            FOnShow();
        break;
    case TInstanceMessage::imStopListening:
        StopListening();
        answer();
        break;
    }
}

bool TInstanceManager::FirstAnswers() const
{
    TLocalClient sock;
    return sock.Connect(SocketPath(), kConnectMs) && PeerIsSelf(sock.Handle());
}

bool TInstanceManager::SendMessage(TInstanceMessage Kind, int Mode, const QString &FileName, int WaitMs) const
{
    const QByteArray frame = EncodeInstanceMessage(Kind, Mode, FileName);
    if (frame.isEmpty())
        return false;
    TLocalClient sock;
    if (!sock.Connect(SocketPath(), kConnectMs) || !PeerIsSelf(sock.Handle()))
        return false;
    QByteArray answer;
    return sock.Write(frame, kWriteMs) && sock.Read(1, WaitMs, answer) && answer.at(0) == kAck;
}

} // namespace vl
