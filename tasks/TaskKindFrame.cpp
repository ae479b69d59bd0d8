#include "tasks/TaskKindFrame.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskRuns.h"

#include "backup/BackupForm.h"
#include "backup/FtpSettings.h"
#include "backup/MainServices.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/System.h"

#include <limits>

namespace vl {

namespace {

const QString kFtpSection = QStringLiteral("Ftp");
const QString kMailSection = QStringLiteral("Mail");
const QString kUserSection = QStringLiteral("User");

} // namespace

TTaskKindFrame::TTaskKindFrame(TBackupForm &ABackupForm) : BuForm(ABackupForm) {}

TTaskKindFrame::~TTaskKindFrame() = default;

bool TTaskKindFrame::SaveTaskAs()
{
    return SaveTaskThroughDialog(FileCommands());
}

void TTaskKindFrame::SaveClick()
{
    SaveTaskCommand(FileCommands());
}

bool TTaskKindFrame::WriteReportTail(const QString &AStatusLine, int APageResult, bool AStatusToMail,
                                     bool ACheckMode)
{
    BuForm.WriteErrorSummary();
    const QString end =
        kRunInfoMark + Tr("End") + QStringLiteral(": ") + FormatDateTime(QStringLiteral("ddddd tt"), Now());
    BuForm.WriteToLog(1, end);
    BuForm.AddToMail(MailMode, end);
    BuForm.WriteToLog(1, AStatusLine);
    if (AStatusToMail)
        BuForm.AddToMail(MailMode, AStatusLine);
    if (!(APageResult & prLogShown))
        return false;
    BuForm.FlushLogFile(1);
    BuForm.ProtView(ACheckMode, false);
    return true;
}

void TTaskKindFrame::WriteProgramSettings(const std::function<void(TUnicodeIniFile &AIni)> &AWrite)
{
    if (FIniName.isEmpty())
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        AWrite(ini);
        ini.Save();
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromUtf8(e.what()), 0);
    }
}

bool TTaskKindFrame::WriteTaskFile(const QString &AFileName, QString &AJobName,
                                   const std::function<void(TUnicodeIniFile &AIni)> &AWrite,
                                   const std::function<void()> &AKeepOwn, const std::function<void()> &AMarkSaved)
{
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFileName, false);
        AWrite(ini);
        ini.Save();
    } catch (const std::exception &) {
        ShowErrorBox(GuardedFormat(Tr("Error saving task \"%s\"!"), AFileName), 0);
        return false;
    }
    if (!LoadedTask)
        AKeepOwn();
    AJobName = AFileName;
    SavedTaskName = AFileName;
    LoadedTask = true;
    AMarkSaved();
    return true;
}

void TTaskKindFrame::WriteConnectionKeys(TUnicodeIniFile &AIni, const QString &ASection, bool AFtp) const
{
    AIni.WriteBool(ASection, QStringLiteral("FtpBackup"), AFtp);
    SaveFtpParamsToIni(AIni, kFtpSection, FtpPar);
    AIni.WriteInteger(ASection, QStringLiteral("SendMail"), int(MailMode));
    SaveMailDataToIni(AIni, kMailSection, MailData);
    AIni.WriteString(kUserSection, QStringLiteral("Username"), UserAccount);
    AIni.WriteStoredText(kUserSection, QStringLiteral("Password"),
                     UserAccount.isEmpty() || UserPwd.isEmpty() ? QString() : StoredTaskPassword(UserPwd));
}

bool TTaskKindFrame::ReadConnectionKeys(const TUnicodeIniFile &AIni, const QString &ASection)
{
    const bool ftp = AIni.ReadBool(ASection, QStringLiteral("FtpBackup"), false);
    ResetFtpParams(FtpPar);
    LoadFtpParamsFromIni(AIni, kFtpSection, FtpPar);
    const int mailMode = AIni.ReadInteger(ASection, QStringLiteral("SendMail"), 0);
    ResetMailData(MailData);
    LoadMailDataFromIni(AIni, kMailSection, MailData);
    MailMode = LoadedMailMode(mailMode, MailData);
    UserAccount = AIni.ReadString(kUserSection, QStringLiteral("Username"), QString());
    UserPwd = UserAccount.isEmpty()
                  ? QString()
                  : LoadedTaskPassword(AIni.ReadStoredText(kUserSection, QStringLiteral("Password"), QString()));
    return ftp;
}

void TTaskKindFrame::OpenWindowRun(const QString &AAwakeReason, const QString &AJob, const QString &AAction)
{
    SetKeepAwake(true, AAwakeReason);
    OpenRunLog(BuForm, ProtMode, ExpandTaskLogName(TaskLogName, AJob), MailMode, MailData, true);
    BuForm.InitLog(AAction);
}

bool TTaskKindFrame::OpenUnattendedTask(TUnattendedStart &AStart, const QString &ATask, const QString &AAction,
                                        bool ABoxOnLogError, const std::function<void()> &ALoad)
{
    if (!XlFileExists(ATask, true)) {
        BuMainForm().SetExitCode(1, 0);
        AStart.Message = Tr("File not found") + QStringLiteral(": ") + ATask;
        BuForm.CheckLogError(BuForm.OpenLogFile(ProtMode, QString(), false), ABoxOnLogError);
    } else {
        ALoad();
        AStart.Loaded = true;
        OpenRunLog(BuForm, ProtMode, ExpandTaskLogName(TaskLogName, ATask), MailMode, MailData,
                   !IsQuietInteraction(RunIaMode));
    }
    AStart.LogOpen = true;
    BuForm.InitLog(AAction);
    return AStart.Loaded;
}

void TTaskKindFrame::UnattendedStartFailed(TUnattendedStart &AStart, const QString &AAction)
{
    AStart.Message = UnattendedStartFailure(BuForm, ProtMode, AAction, AStart.Loaded, AStart.LogOpen);
    AStart.LogOpen = true;
}

void TTaskKindFrame::EndUnattended(const TUnattendedStart &AStart, const QString &AAction, const QString &ADesc,
                                   const QString &ATask, const QString &ASubject, TBuResult AResult)
{
    EndUnattendedStart(BuForm, MailMode, MailData, AAction, ADesc, ATask, ASubject, AStart.Message, AResult,
                       RunIaMode);
}

int TTaskKindFrame::AskToSaveChanges()
{
    return AskToSaveTask(FileCommands());
}

bool TTaskKindFrame::LoadThroughDialog()
{
    return LoadTaskThroughDialog(FileCommands());
}

QStringList MissingSelectionKeys(const TMemIniFile &AIni, const QString &ASection, int ALastAgeMode, bool AModeRequired)
{
    QStringList missing;
    constexpr int kNone = std::numeric_limits<int>::min();
    const int mode = AIni.ReadInteger(ASection, QStringLiteral("Mode"), kNone);
    const bool absent = !AIni.ValueExists(ASection, QStringLiteral("Mode"));
    if (absent ? AModeRequired : (mode == kNone || mode < 0 || mode > ALastAgeMode))
        missing << QStringLiteral("Mode");
    if (AIni.ReadInteger(ASection, QStringLiteral("FilterMode"), 0) != 0
        && !AIni.ValueExists(ASection, QStringLiteral("Filter")))
        missing << QStringLiteral("Filter");
    return missing;
}

void RefuseMissingKeys(const QString &AFileName, const QStringList &AMissing)
{
    if (!AMissing.isEmpty())
        throw ETaskFileInvalid(AFileName,
                               GuardedFormat(Tr("missing or invalid key: %s"), AMissing.join(QStringLiteral(", "))));
}

} // namespace vl
