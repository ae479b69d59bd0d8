/*
 * Decides which INI file holds the settings and converts its sections to backup groups and mail
 * settings and back. ChooseStarterIni settles the path; ReadGroup and WriteGroup then map one
 * numbered section to one TTaskProperties, and the mail pair does the same for its single section.
 * In memory a task's check mark is a suffix of its list entry, while in the file a leading "#"
 * marks the unchecked ones, so the two forms must be converted on each pass. Reading tolerates
 * damaged values by bounding or replacing them, and writing erases a section before filling it.
 */
#include "starter/StarterSettings.h"

#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "engine/PasswordCipher.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace vl::StarterMain {

TTaskProperties::TTaskProperties(const QString &ADesc) : Desc(ADesc)
{
    Reset();
}

// Desc is left alone as well, which lets the constructor set the name first and then call this.
void TTaskProperties::Reset()
{
    User.clear();
    Pwd.clear();
    AltLogDir.clear();
    PwdPrompt = true;
    NoSplash = false;
    PlaySound = false;
    ParProc = false;
    RunAs = false;
    Delay = 5;
    StartDelay = 0;
    Status = 1;
    Tasks.clear();
}

void TTaskProperties::ClearTasks()
{
    Tasks.clear();
}

// The check mark is joined to the name: "/jobs/home.vl" added as enabled is stored as
// "/jobs/home.vl|1". The first entry returns 0.
int TTaskProperties::AddTask(const QString &AFilename, bool AEnabled)
{
    Tasks.append(AFilename + QLatin1Char('|') + QLatin1Char(AEnabled ? '1' : '0'));
    return int(Tasks.size()) - 1;
}

bool TTaskProperties::IsChecked(int AIndex) const
{
    // AIndex must be a valid position, as at() does not accept others. For "/jobs/a|b.vl|0" the
    // last bar splits off "0", so the task is unchecked; an entry without a bar, or with no number
    // after it, counts as unchecked too.
    const QString &entry = Tasks.at(AIndex);
    const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
    return bar >= 0 && entry.mid(bar + 1).toInt() != 0;
}

QString TTaskProperties::TaskFile(int AIndex) const
{
    const QString &entry = Tasks.at(AIndex);
    // Has to split at the same bar as IsChecked, or a name containing "|" would be cut short. An
    // entry without a bar is taken whole as the file name.
    const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
    return bar >= 0 ? entry.left(bar) : entry;
}

void TTaskProperties::RemoveTask(int AIndex)
{
    Tasks.removeAt(AIndex);
}

QString StatusPromptValue(int Status)
{
    switch (Status) {
    case 0: return QStringLiteral("quiet");
    case 2: return QStringLiteral("wait");
    case 3: return QStringLiteral("error");
    case 4: return QStringLiteral("silent");
    default: return QStringLiteral("delay");
    }
}

bool StatusAddsWait(int Status)
{
    return Status == 1 || Status == 3;
}

QString GroupSection(int Number)
{
    // Two digits are the minimum width, not a limit: 3 gives "Task03" and 120 gives "Task120".
    return QStringLiteral("Task%1").arg(Number, 2, 10, QLatin1Char('0'));
}

// ---- Settings file ---------------------------------------------------------

TStarterIniChoice ChooseStarterIni(const QString &IniArg, const QString &AppPath, const QString &SettingsFolder,
                                   const QString &ExeBase)
{
    TStarterIniChoice choice;
    // The delimiter is needed because the file name is simply appended to this folder below.
    choice.SettingsFolder = WithTrailingDelimiter(SettingsFolder);
    const QString ownName = ExeBase + QStringLiteral(".ini");
    if (IniArg.isEmpty()) {
        choice.IniName = choice.SettingsFolder + ownName;
        // In the per-user folder itself nothing is copied, and the previous
        // version's file must still be brought over.
        if (!PathExists(choice.IniName, true)) {
            CopyIniFromUserFolder(choice.IniName);
            const QString appData = AppDataDirectory();
            if (!appData.isEmpty())
                ImportPreviousVersionFile(WithTrailingDelimiter(appData), choice.IniName);
        }
        return choice;
    }
    // Expansion comes before the test for "/", so a placeholder that stands for an absolute folder
    // takes the absolute branch.
    const QString value = ExpandFolderPlaceHolders(IniArg);
    if (value.startsWith(QLatin1Char('/'))) {
        // A folder when it says so by a trailing "/" or has no extension.
        QString file;
        // cleanPath drops a trailing "/", so the test for a folder has to look at value, not at
        // path. With ExeBase "VlStarter", "/data/vl/" leads to "/data/vl/VlStarter.ini", while
        // "/data/my.ini" is used as it stands.
        const QString path = QDir::cleanPath(value);
        if (value.endsWith(QLatin1Char('/')) || ExtensionOf(path).isEmpty())
            file = JoinPath(path, ownName);
        else
            file = path;
        choice.IniName = file;
        // The settings folder moves along with the file: "/data/my.ini" makes it "/data/".
        choice.SettingsFolder = WithTrailingDelimiter(ParentDirectory(file));
        choice.AIniPath = choice.SettingsFolder;
        return choice;
    }
    // A relative value names a file of the default settings folder; where
    // the other settings live does not change.
    QString file = JoinPath(AppPath, value);
    // "nightly" becomes "nightly.ini" below AppPath; "nightly.cfg" keeps its own extension.
    if (ExtensionOf(value).isEmpty())
        file += QStringLiteral(".ini");
    choice.IniName = file;
    return choice;
}

namespace {

// ReadGroup and WriteGroup both build their keys here, so the padding agrees: 7 gives
// "TaskFile07".
QString TaskFileKey(int Index)
{
    return QStringLiteral("TaskFile%1").arg(Index, 2, 10, QLatin1Char('0'));
}

// Undoes WritePassword in reverse order, from stored text to bytes to password. Empty stored text
// means no password and is not deciphered.
QString ReadPassword(const TUnicodeIniFile &AIni, const QString &ASection)
{
    const QString stored = AIni.ReadStoredText(ASection, QStringLiteral("Password"), QString());
    return stored.isEmpty() ? QString() : AnsiToPassword(PasswordFromStoredText(stored));
}

// An empty password is written as empty text instead of being enciphered, which is what
// ReadPassword takes as "none".
void WritePassword(TUnicodeIniFile &AIni, const QString &ASection, const QString &APassword)
{
    AIni.WriteStoredText(ASection, QStringLiteral("Password"),
                     APassword.isEmpty() ? QString() : StoredPasswordText(PasswordToAnsi(APassword)));
}

} // namespace

bool TaskFileIsGone(const QString &AFile)
{
    // An empty name is not reported as gone; ReadGroup sorts out empty entries itself.
    if (AFile.isEmpty())
        return false;
    TStatInfo st;
    const uint32_t err = StatPath(AFile, false, st);
    // Success and every error other than "file not found" keep the entry, since they do not show
    // that the file is missing.
    if (err == 0 || err != ERROR_FILE_NOT_FOUND)
        return false;
    // Only a folder we can look into tells that the file is missing: one
    // that is not there (media not mounted) or closed to us keeps it.
    TStatInfo dir;
    return StatPath(ParentDirectory(AbsolutePath(QStringLiteral("/"), AFile)), true, dir) == 0 && dir.IsDir();
}

// For the names "TaskFile00", "taskfile07" and "TaskFileX" with the prefix "TaskFile" the result
// is 8: case is ignored, and a name whose rest is not a number is passed over. Gaps do not matter,
// only the highest number does.
int NumberedEnd(const QStringList &Names, const QString &Prefix)
{
    int end = 0;
    for (const QString &name : Names) {
        if (!name.startsWith(Prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int number = name.mid(Prefix.size()).toInt(&ok);
        // The largest int is left out because adding 1 to it would overflow.
        if (ok && number >= 0 && number < std::numeric_limits<int>::max())
            end = std::max(end, number + 1);
    }
    return end;
}

TTaskProperties ReadGroup(const TUnicodeIniFile &AIni, int Number, int Position)
{
    const QString section = GroupSection(Number);
    // A section without a description, or one that does not exist, yields a group named after the
    // section, such as "Task03".
    TTaskProperties group(AIni.ReadString(section, QStringLiteral("Description"), section));
    group.Index = Position;
    group.AltLogDir = AIni.ReadString(section, QStringLiteral("LogDirectory"), QString());
    group.User = AIni.ReadString(section, QStringLiteral("Username"), QString());
    group.Pwd = ReadPassword(AIni, section);
    group.PwdPrompt = AIni.ReadBool(section, QStringLiteral("PasswordPrompt"), true);
    group.NoSplash = AIni.ReadBool(section, QStringLiteral("NoSplash"), false);
    // The fallback for a missing key is true here, whereas Reset starts a new group with the sound
    // off.
    group.PlaySound = AIni.ReadBool(section, QStringLiteral("PlaySound"), true);
    group.ParProc = AIni.ReadBool(section, QStringLiteral("Parallel"), false);
    group.RunAs = AIni.ReadBool(section, QStringLiteral("RunAs"), false);
    group.StartDelay = AIni.ReadInteger(section, QStringLiteral("StartDelay"), 0);
    group.Delay = AIni.ReadInteger(section, QStringLiteral("WaitTime"), 5);
    group.Status = AIni.ReadInteger(section, QStringLiteral("StatusWindow"), 1);
    // A damaged Count (two billion) must not loop for ever: entries past the
    // last TaskFile key of the section read empty anyway.
    const int count = std::min(AIni.ReadInteger(section, QStringLiteral("Count"), 0),
                               NumberedEnd(AIni.ReadSection(section), QStringLiteral("TaskFile")));
    // With a Count of 5 and keys only up to TaskFile02 this runs three times; a zero or negative
    // Count does not run it at all.
    for (int i = 0; i < count; ++i) {
        QString file = AIni.ReadString(section, TaskFileKey(i), QString());
        if (file.isEmpty())
            continue;
        bool enabled = true;
        // Only the first "#" is the mark, and it must go before the name is checked on disk.
        if (file.startsWith(QLatin1Char('#'))) {
            file.remove(0, 1);
            enabled = false;
        }
        // Tested again because an entry of "#" alone has no name left once the mark is removed.
        if (file.isEmpty() || TaskFileIsGone(file))
            continue;
        // Skipped entries close up: if TaskFile01 is dropped, TaskFile02 becomes position 1.
        // Writing the group back renumbers the keys and leaves the dropped entry out of the file.
        group.AddTask(file, enabled);
    }
    return group;
}

void WriteGroup(TUnicodeIniFile &AIni, int Number, TTaskProperties &AGroup)
{
    const QString section = GroupSection(Number);
    // This changes the caller's group too, which is why it is passed as non-const.
    if (AGroup.Desc.isEmpty())
        AGroup.Desc = section;
    // Without this a group cut from five tasks to three would leave TaskFile03 and TaskFile04
    // behind. All keys of the section must therefore be written again below.
    AIni.EraseSection(section);
    AIni.WriteString(section, QStringLiteral("Description"), AGroup.Desc);
    AIni.WriteString(section, QStringLiteral("LogDirectory"), AGroup.AltLogDir);
    AIni.WriteString(section, QStringLiteral("Username"), AGroup.User);
    WritePassword(AIni, section, AGroup.Pwd);
    AIni.WriteBool(section, QStringLiteral("PasswordPrompt"), AGroup.PwdPrompt);
    AIni.WriteBool(section, QStringLiteral("NoSplash"), AGroup.NoSplash);
    AIni.WriteBool(section, QStringLiteral("PlaySound"), AGroup.PlaySound);
    AIni.WriteBool(section, QStringLiteral("Parallel"), AGroup.ParProc);
    AIni.WriteBool(section, QStringLiteral("RunAs"), AGroup.RunAs);
    AIni.WriteInteger(section, QStringLiteral("StartDelay"), AGroup.StartDelay);
    AIni.WriteInteger(section, QStringLiteral("WaitTime"), AGroup.Delay);
    AIni.WriteInteger(section, QStringLiteral("StatusWindow"), AGroup.Status);
    AIni.WriteInteger(section, QStringLiteral("Count"), int(AGroup.Tasks.size()));
    for (int i = 0; i < AGroup.Tasks.size(); ++i) {
        const QString file = AGroup.TaskFile(i);
        AIni.WriteString(section, TaskFileKey(i), AGroup.IsChecked(i) ? file : QLatin1Char('#') + file);
    }
}

void ReadMailSettings(const TUnicodeIniFile &AIni, MailDlg::TMailData &AData)
{
    const QString s = QStringLiteral("Mail");
    AData.SMTP = AIni.ReadString(s, QStringLiteral("SMTP"), QString());
    AData.Port = AIni.ReadInteger(s, QStringLiteral("Port"), 25);
    // Values such as 0, -1 or 40000 fall back to 25.
    if (AData.Port < 1 || AData.Port > 32767)
        AData.Port = 25;
    AData.Username = AIni.ReadString(s, QStringLiteral("Username"), QString());
    AData.Password = ReadPassword(AIni, s);
    AData.Sender = AIni.ReadString(s, QStringLiteral("Sender"), QStringLiteral("VlStarter"));
    AData.ReplyTo = AIni.ReadString(s, QStringLiteral("ReplyTo"), QString());
    AData.Recipients = AIni.ReadString(s, QStringLiteral("Recipients"), QString());
    AData.Subject = AIni.ReadString(s, QStringLiteral("Subject"), Tr("VlStarter error report"));
    // Read as a plain number and checked against both ends before the cast, so SecureMode holds no
    // value outside stNone to stImplicit.
    const int tls = AIni.ReadInteger(s, QStringLiteral("UseTLS"), 0);
    AData.SecureMode = tls >= int(TSecTransfer::stNone) && tls <= int(TSecTransfer::stImplicit)
                           ? TSecTransfer(tls)
                           : TSecTransfer::stNone;
    // Comes last because it depends on the server and recipients read above. Writing the data back
    // afterwards stores the corrected value.
    AData.Enabled = AIni.ReadBool(s, QStringLiteral("Enabled"), false) && !AData.SMTP.isEmpty() &&
                    !AData.Recipients.isEmpty();
}

void WriteMailSettings(TUnicodeIniFile &AIni, const MailDlg::TMailData &AData)
{
    const QString s = QStringLiteral("Mail");
    AIni.EraseSection(s);
    AIni.WriteString(s, QStringLiteral("SMTP"), AData.SMTP);
    AIni.WriteInteger(s, QStringLiteral("Port"), AData.Port);
    AIni.WriteString(s, QStringLiteral("Username"), AData.Username);
    WritePassword(AIni, s, AData.Password);
    AIni.WriteString(s, QStringLiteral("Sender"), AData.Sender);
    AIni.WriteString(s, QStringLiteral("ReplyTo"), AData.ReplyTo);
    AIni.WriteString(s, QStringLiteral("Recipients"), AData.Recipients);
    AIni.WriteString(s, QStringLiteral("Subject"), AData.Subject);
    AIni.WriteInteger(s, QStringLiteral("UseTLS"), int(AData.SecureMode));
    // Written as given; the rule that a server and recipients are needed is applied when the
    // section is next read.
    AIni.WriteBool(s, QStringLiteral("Enabled"), AData.Enabled);
}

} // namespace vl::StarterMain
