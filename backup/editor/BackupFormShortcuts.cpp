// Desktop shortcuts that start backups: desktop entry files in the desktop
// folder that run this program with task files and switches.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/DesktopIconDialog.h"
#include "backup/run/MainServices.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"

namespace vl {

namespace {

const QLatin1String kShortcutPrefix("Vl-Bu-");
const QLatin1String kShortcutExt(".desktop");

QString ShortcutCaption()
{
    return Tr("Create Desktop shortcut to start backups");
}

// The items of a text of double-quoted items separated by blanks (inner
// quotes doubled), dequoted.
QStringList QuotedItems(const QString &AText)
{
    QStringList items;
    QString rest = AText;
    while (!rest.isEmpty()) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(' '), QLatin1Char('"'));
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

// Writes the shortcut AName to the desktop folder: the program with AArgs,
// started in the task folder. Every failure is shown and writes nothing.
void WriteDesktopShortcut(const QString &AName, const QStringList &AArgs, const QString &ADesc, bool ARunAs)
{
    if (const QString error = ShortcutNameError(AName); !error.isEmpty()) {
        ShowErrorBox(error, 0);
        return;
    }
    QString error;
    const QString desktop = DesktopShortcutFolder(error);
    if (desktop.isEmpty()) {
        ShowErrorBox(error, 0);
        return;
    }
    // Only desktop entry files are shortcuts: any other extension of the
    // name is part of it.
    QString file = JoinPath(desktop, AName);
    if (!file.endsWith(kShortcutExt, Qt::CaseInsensitive))
        file += kShortcutExt;
    if (PathExists(file, false)
        && !ConfirmBox(GuardedFormat(Tr("Replace existing desktop shortcut \"%s\"?"), AName)))
        return;
    // The icon by its theme name, as the program's own launcher entry has it.
    const HRESULT rc = CreateShellLink(file, ProgramPath + ProgramName, QStringLiteral("velkor"),
                                       JoinLinkArguments(AArgs), TaskFolder, ADesc, 0, ARunAs);
    if (rc < 0) {
        ShowErrorBox(Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(uint32_t(rc)),
                     0);
        return;
    }
    NotifyShellOfChanges();
}

} // namespace

void TBackupForm::CreateShortcut(const QString &ATaskName)
{
    if (ATaskName.isEmpty())
        return;
    const QString base = StripExtension(LastPathElement(ATaskName));
    QString name = kShortcutPrefix + base;
    QString desc = Tr("Backup: ") + base;
    QStringList autoTasks;
    for (int i = 0; const TAutoTask *entry = BuMainForm().AutoTask(i); ++i)
        if (!entry->TaskPath.isEmpty())
            autoTasks << QuoteIfContainsChar(QString::number(i + 1) + QStringLiteral(": ") + entry->TaskName,
                                             QString());
    QString options;
    bool runAs = false;
    int autoTask = -1;
    if (!EditDesktopShortcutRunAs(ShortcutCaption(), QuoteIfContainsChar(ATaskName, QString()),
                                  autoTasks.join(QLatin1Char(',')), name, desc, options, runAs, autoTask))
        return;
    // Each argument stays whole in the shortcut, whatever the path holds.
    QStringList args{autoTask >= 0 ? QLatin1Char('#') + QString::number(autoTask) : ATaskName,
                     QStringLiteral("/force")};
    args << QuotedItems(options);
    WriteDesktopShortcut(name, args, desc, runAs);
}

void TBackupForm::CreateMultiShortcut(const QString &AName, const QString &ADesc, const QString &ATaskNames)
{
    QString name = AName;
    QString desc = ADesc;
    QString options;
    bool runAs = false;
    int autoTask = -1;
    if (!EditDesktopShortcutRunAs(ShortcutCaption(), ATaskNames, QString(), name, desc, options, runAs, autoTask))
        return;
    QStringList args = QuotedItems(ATaskNames);
    args << QStringLiteral("/f") << QuotedItems(options);
    WriteDesktopShortcut(name, args, desc, runAs);
}

void TBackupForm::MultiShortcutItemClick()
{
    TOpenFileRequest request;
    request.Title = Tr("Select one or more backup tasks for desktop shortcut");
    request.InitialDir = TaskFolder;
    request.Filter = TaskFileFilter();
    QStringList files;
    if (!BackupDialogViews().OpenFiles(request, files) || files.isEmpty())
        return;
    QStringList names, quoted;
    for (const QString &file : files) {
        names << StripExtension(LastPathElement(file));
        quoted << QuoteIfContainsChar(file, QString());
    }
    CreateMultiShortcut(kShortcutPrefix + names.first(), Tr("Backup: ") + names.join(QStringLiteral(", ")),
                        quoted.join(QLatin1Char(' ')));
}

} // namespace vl
