// The backup of a profile: Morvane copies nothing itself. It writes a
// backup task file for the main program (keeping whatever else the file
// holds, so a task edited in the main program keeps its other settings),
// records in the backup folder where the profile lived (bu-profiles.ini,
// read again by a restore), starts the main program with the task and
// waits for it.
#include "mailprofile/MvMain.h"

#include "backup/model/ThunderbirdTask.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/PasswordCipher.h"
#include "engine/WinExecute.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace vl::MvMain {

// The window's defaults and the task writer's must not drift apart.
static_assert(std::string_view(kDefaultExcludedFiles) == std::string_view(kTbExcludedFiles));
static_assert(std::string_view(kDefaultExcludedTypes) == std::string_view(kTbExcludedTypes));
static_assert(std::string_view(kProfileDirFilter) == std::string_view(kTbDirFilter));

namespace {

// A task file of Morvane holds the profile name; these cannot be part of
// a file name everywhere the task folder may lie (USB media, shares).
bool IsUnsafeNameChar(QChar c)
{
    return c.category() == QChar::Other_Control || QStringView(u"\"*/:<>?\\|").contains(c);
}

// The main program's status modes by the "Status window" item.
QString PromptWord(int AMode)
{
    switch (AMode) {
    case scWait:
        return QStringLiteral("wait");
    case scQuiet:
        return QStringLiteral("quiet");
    case scError:
        return QStringLiteral("error");
    case scSilent:
        return QStringLiteral("silent");
    default:
        return QStringLiteral("delay");
    }
}

// Sets a box as a loaded task says, without the window's click handler:
// that one reacts to the user (asks for a password, opens the mail
// settings), which loading a task must not do.
void SetLoaded(TCheckBoxState &ABox, bool AChecked)
{
    const TNotifyEvent handler = std::move(ABox.OnClick);
    ABox.OnClick = nullptr;
    ABox.SetChecked(AChecked);
    ABox.OnClick = handler;
}

QString ExceptionText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

QString TMainForm::TaskFileName(const QString &AProfile) const
{
    QString name = AProfile;
    for (QChar &c : name) {
        if (IsUnsafeNameChar(c))
            c = QLatin1Char('_');
    }
    return WithTrailingDelimiter(JobDir) + QStringLiteral("mv-") + name + QStringLiteral(".buj");
}

bool TMainForm::WriteBackupTask(const QString &AFileName, bool Unattended)
{
    if (TaskNote.isEmpty())
        TaskNote = QLatin1Char('"') + Tr("Thunderbird mail backup") + QLatin1Char('"');
    TThunderbirdTaskOptions o;
    o.Version = ProgramInfo.Version;
    o.Destination = Unattended && !BuDir.isEmpty() ? BuDir : DestDir;
    o.Note = TaskNote;
    o.DriveId = DriveId;
    o.MailMode = MailMode;
    o.MailData = MailData;
    o.Compress = !cbNoCompress.Checked();
    // "Encrypt files" on always encrypts, whatever mode was kept.
    o.Encrypt = cbEncrypt.Checked() ? std::max(CryptMode, 1) : 0;
    o.FixPassword = cbFixedPwd.Checked();
    // Only a password in use is kept in the file; otherwise the key is
    // written empty, so turning the fixed password off wipes the old one.
    o.WritePassword = true;
    if (o.FixPassword && !CryptPwd.isEmpty())
        o.StoredPassword = StoredPasswordText(PasswordToAnsi(CryptPwd));
    o.LogFile = Unattended && LogMode >= 0 ? LogMode : std::max(cbLogFile.ItemIndex(), 0) + 1;
    o.LogName = LogDir + QStringLiteral("%taskname%.log");
    o.SyncMode = SyncMode;
    o.UseRecycler = cbRecycler.Checked();
    o.ProfileDir = MailDir;
    o.ExcludedFiles = ExcludedFiles;
    o.ExcludedTypes = ExcludedTypes;
    o.DirFilter = ThunderbirdDirFilter(ExcludedDirs);
    // A profile that keeps no calendar has nothing to back up there: a
    // missing source would fail the whole backup.
    const QString calendar = JoinPath(MailDir, QLatin1String(kTbCalendarFolder));
    o.IncludeCalendar = cbCalendar.Checked() && XlDirectoryExists(calendar, true);
    TaskSources = QStringList{MailDir};
    if (o.IncludeCalendar)
        TaskSources << calendar;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFileName, false);
        WriteThunderbirdTaskFile(ini, o);
        ini.Save();
    } catch (const std::exception &) {
        ShowError(GuardedFormat(Tr("Error saving task \"%s\"!"), AFileName));
        return false;
    }
    Changed = false;
    return true;
}

bool TMainForm::LoadTaskSettings(const QString &AFileName)
{
    const QString kGlobal = QStringLiteral("Global");
    const bool found = XlFileExists(AFileName, true);
    // A profile without a task file starts from the defaults, never from
    // the options (and fixed password) of the profile shown before.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    if (found) {
        try {
            ini = TUnicodeIniFile::CreateForRead(AFileName);
        } catch (const std::exception &e) {
            ShowError(ExceptionText(e));
        }
    }

    TaskNote = ini.ReadString(kGlobal, QStringLiteral("Note"), QString()).replace(QLatin1Char('#'), QLatin1Char('"'));
    // A task file a user may edit: a mask that is no folder name gives way
    // to the program's.
    DriveId = ini.ReadString(kGlobal, QStringLiteral("DriveId"), ProgramDriveId());
    if (!IsValidDriveId(DriveId))
        DriveId = ProgramDriveId();
    BackupCount = ini.ReadInteger(kGlobal, QStringLiteral("BackupCount"), 1);
    SetLoaded(cbNoCompress, !ini.ReadBool(kGlobal, QStringLiteral("Compress"), true));

    LoadMailDataFromIni(ini, QStringLiteral("Mail"), MailData);
    int mail = ini.ReadInteger(kGlobal, QStringLiteral("SendMail"), 0);
    if (mail < int(TMailMode::mmNone) || mail > int(TMailMode::mmError) || MailData.SMTP.isEmpty() ||
        MailData.Recipients.isEmpty())
        mail = int(TMailMode::mmNone);
    MailMode = TMailMode(mail);
    SetLoaded(cbMail, MailMode != TMailMode::mmNone);

    int crypt = ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0);
    if (crypt < 0 || crypt > 3)
        crypt = 0;
    CryptMode = crypt;
    SetLoaded(cbEncrypt, crypt > 0);
    QString pwd;
    bool fixed = crypt > 0 && ini.ReadBool(kGlobal, QStringLiteral("FixPassword"), false);
    if (fixed) {
        pwd = AnsiToPassword(PasswordFromStoredText(ini.ReadStoredText(kGlobal, QStringLiteral("Password"), QString())));
        // A password that does not decipher is no fixed password: the run
        // asks for one instead of encrypting with an empty one.
        fixed = !pwd.isEmpty();
    }
    cbFixedPwd.SetEnabled(crypt > 0);
    SetLoaded(cbFixedPwd, fixed);
    btnFixedPwd.SetEnabled(fixed);
    CryptPwd = pwd;

    int log = ini.ReadInteger(kGlobal, QStringLiteral("LogFile"), 1) - 1;
    if (log < 0 || log >= cbLogFile.Items().size())
        log = 0;
    cbLogFile.SetItemIndex(log);

    int sync = ini.ReadInteger(kGlobal, QStringLiteral("SyncMode"), 0);
    if (sync < 0 || sync > 3)
        sync = 0;
    SyncMode = sync;
    SetLoaded(cbSync, sync > 0);
    cbRecycler.SetEnabled(sync > 0);
    SetLoaded(cbRecycler, sync > 0 && ini.ReadBool(kGlobal, QStringLiteral("UseRecycler"), false));

    Changed = false;
    return found;
}

bool TMainForm::WriteProfileList(const QString &AFolder)
{
    const QString file = WithTrailingDelimiter(AFolder) + QStringLiteral("bu-profiles.ini");
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
        ini.WriteString(MailProfile, QStringLiteral("Path"), MailDir);
        ini.Save();
    } catch (const std::exception &e) {
        ShowError(ExceptionText(e));
        return false;
    }
    return true;
}

QString TMainForm::StartOptions(bool Unattended) const
{
    int mode = StatusPrompt;
    int delay = WaitDelay;
    if (!Unattended) {
        mode = cbStatus.ItemIndex();
        delay = int(std::clamp<int64_t>(edWait.StoredValue(), 1, 99));
    }
    // Anything unknown runs as "Close automatically", with its time.
    if (mode < scWait || mode > scSilent)
        mode = scDelay;
    QString s = QStringLiteral(" /prompt:") + PromptWord(mode);
    if (mode == scDelay || mode == scError)
        s += QStringLiteral(" /wait:") + QString::number(delay);
    s += cbOnTop.Checked() ? QStringLiteral(" /status:ontop") : QStringLiteral(" /status:normal");
    return s + QStringLiteral(" /hide /force");
}

// The main program's exit code for a missing source folder.
constexpr int kSourceNotFoundCode = 3;

int TMainForm::RunMainProgram(const QString &ACmdLine)
{
    TProcessHandle handle;
    try {
        handle = StartProcess(ACmdLine, QString());
    } catch (const std::exception &e) {
        ShowError(Tr("Error on starting Velkor: %1").arg(ExceptionText(e)));
        return kRunStartFailed;
    }
    for (;;) {
        // A timed wait: it returns as soon as the program ends.
        const uint32_t result = WaitForProcess(handle, 100, false);
        if (result == WAIT_TIMEOUT) {
            if (ProcessMessages)
                ProcessMessages();
            continue;
        }
        if (result == 0)
            return 0;
        if (result & kExitCodeBit) {
            const int code = int(result & 0xff);
            QString text = GuardedFormat(Tr("Error reported by Velkor: %s"), TaskErrorText(code));
            if (code == kSourceNotFoundCode) {
                for (const QString &source : TaskSources) {
                    if (!XlDirectoryExists(source, true))
                        text += QStringLiteral("\r\n") + GuardedFormat(DirectoryErrorText(2), source);
                }
            }
            ShowError(text);
            return code;
        }
        ShowError(GuardedFormat(Tr("Error on executing Velkor: %s"), SystemErrorMessage(result)));
        return kRunNoExitCode;
    }
}

int TMainForm::BackupProfile(const QString &ATaskFile, bool Unattended)
{
    constexpr int kFailedBefore = 5;
    QString folder = Unattended && !BuDir.isEmpty() ? ResolvedVolumePath(BuDir, true) : RealDir;
    folder = ExpandDateTimePlaceHolders(folder, BackupCount);
    if (folder.isEmpty()) {
        ShowError(Tr("Destination") + QStringLiteral(": ") + Tr("No directory specified!"));
        return kFailedBefore;
    }
    if (!folder.startsWith(QLatin1Char('/'))) {
        // A volume label that was not found (or a relative name): the
        // backup must not land below whatever the current folder is.
        ShowError(GuardedFormat(Tr("The backup folder \"%s\" is not available: its volume was not found."), folder));
        return kFailedBefore;
    }
    bool created = false;
    try {
        created = XlForceDirectories(folder);
    } catch (const std::exception &) {
        created = false;
    }
    if (!created) {
        ShowError(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), folder));
        return kFailedBefore;
    }
    if (!WriteBackupTask(ATaskFile, Unattended))
        return kFailedBefore;
    // Without the record a restore still finds the data below the
    // profile's present folder: the backup goes on (the failure was shown).
    WriteProfileList(folder);
    const QString cmd = ChildCommandWord(VlPath) + QLatin1Char(' ') + ChildCommandWord(ATaskFile) +
                        QStringLiteral(" /startapp:morvane") + StartOptions(Unattended);
    return RunMainProgram(cmd);
}

void TMainForm::BackupClick()
{
    ShowErrorsOf([this] { BackupProfile(BuTaskName, false); }, DialogPos());
}

} // namespace vl::MvMain
