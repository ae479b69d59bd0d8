#include "app/StartDialog.h"

#include "app/OwnSchedules.h"
#include "backup/model/AutoTask.h"
#include "backup/model/FtpSettings.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "ui/InputDialogs.h"

#include <QFileInfo>

#include <optional>

namespace vl {

namespace {

const QString kGlobal = QStringLiteral("Global");

TStartDialogRunner &Runner()
{
    static TStartDialogRunner runner;
    return runner;
}

// Bit of PreWait and PostWait: the task runs external programs.
constexpr int kExecBit = 0x2000;

} // namespace

TScheduleEntryInfo FindScheduleEntry(const QString &AIniFile, const QString &ATaskName)
{
    TScheduleEntryInfo info;
    if (ATaskName.isEmpty() || !QFileInfo(AIniFile).isFile())
        return info;
    // A settings file that cannot be read has no entry to show.
    std::optional<TUnicodeIniFile> read;
    try {
        read.emplace(TUnicodeIniFile::CreateForRead(AIniFile));
    } catch (const Exception &) {
        return info;
    }
    const TUnicodeIniFile &ini = *read;
    const int count = ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("TaskCount"), 0);
    for (int n = 0; n < count && n < 16; ++n) {
        const QString section = QStringLiteral("AutoTask") + QString::number(n);
        const QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
        if (name.isEmpty() || name.compare(ATaskName, Qt::CaseInsensitive) != 0)
            continue;
        TAutoTask entry(name);
        entry.LoadFromIni(ini, section);
        info.Found = true;
        info.Active = entry.IsActive();
        info.Desc = entry.GetScheduleDesc();
        return info;
    }
    return info;
}

QString DefaultSettingsFile()
{
    const QString folder =
        WithTrailingDelimiter(ReadIniPathFromRegistry(UserSettingsDirectory(QString::fromUtf8(kSettingsSubDir), false)));
    return folder + QFileInfo(ProgramName).completeBaseName() + QStringLiteral(".ini");
}

// ---- TStartDialog ------------------------------------------------------------------

TStartDialog::TStartDialog()
{
    laBuDest.SetCaption(Tr("Destination:"));
    imgSec.SetHint(Tr("Security copies"));
    imgMail.SetHint(Tr("Send mail after backup"));
    imgSched.SetHint(Tr("Triggered by task scheduler"));
    imgExec.SetHint(Tr("External programs"));
    btnStart.SetCaption(Tr("Start backup"));
    btnEdit.SetCaption(Tr("Edit"));
    btnCancel.SetCaption(Tr("Cancel"));
    btnPanel.SetCaption(Tr("Control Panel"));
    btnStart.OnClick = [this](TControlState &) { CloseModal(mrStartDlgBackup); };
    btnEdit.OnClick = [this](TControlState &) { CloseModal(mrStartDlgEdit); };
    btnCancel.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    btnPanel.OnClick = [this](TControlState &) { CloseModal(mrStartDlgPanel); };
}

bool TStartDialog::Setup(const QString &ATitle, const QString &ATaskName)
{
    Form.SetCaption(ATitle);
    TaskFile = ATaskName;
    if (!QFileInfo(ATaskName).isFile()) {
        ShowErrorBox(QStringLiteral("Velkor\r\n") + GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), ATaskName), 0);
        return false;
    }
    for (TControlState *image : {&imgMode, &imgSec, &imgMail, &imgSched, &imgAuto, &imgExec})
        image->SetVisible(false);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(ATaskName);

    const int encrypt = ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0);
    if (ini.ReadBool(kGlobal, QStringLiteral("Compress"), false))
        ModeImage = encrypt > 0 ? kImgEncryptCompress : kImgCompress;
    else
        ModeImage = encrypt != 0 ? kImgEncrypt : -1;
    if (ModeImage >= 0) {
        const QString hints[] = {Tr("Encrypt files"), Tr("Compress files"), Tr("Encrypt and compress files")};
        imgMode.SetHint(hints[ModeImage]);
        imgMode.SetVisible(true);
    }

    imgSched.SetVisible(SchedIndexOf && SchedIndexOf(ATaskName) >= 0);
    AutoImage = -1;
    if (Schedules) {
        const int entry = Schedules->AutoTaskIndexOf(ATaskName, 0);
        if (entry >= 0) {
            AutoImage = Schedules->AutoTaskIsActive(entry) ? kImgScheduleActive : kImgScheduleInactive;
            imgAuto.SetHint(Tr("Time schedule for backup") + QStringLiteral(": ") + Schedules->GetSchedule(entry));
        }
    } else {
        const TScheduleEntryInfo info =
            FindScheduleEntry(SettingsFile.isEmpty() ? DefaultSettingsFile() : SettingsFile, ATaskName);
        if (info.Found) {
            AutoImage = info.Active ? kImgScheduleActive : kImgScheduleInactive;
            imgAuto.SetHint(Tr("Time schedule for backup") + QStringLiteral(": ") + info.Desc);
        }
    }
    imgAuto.SetVisible(AutoImage >= 0);

    imgExec.SetVisible(((ini.ReadInteger(kGlobal, QStringLiteral("PreWait"), 0) |
                         ini.ReadInteger(kGlobal, QStringLiteral("PostWait"), 0)) &
                        kExecBit) != 0);
    imgMail.SetVisible(ini.ReadInteger(kGlobal, QStringLiteral("SendMail"), 0) > 0);
    imgSec.SetVisible(ini.ReadBool(kGlobal, QStringLiteral("SyncFiles"), false) ||
                      ini.ReadBool(kGlobal, QStringLiteral("BakFiles"), false));

    const int destMode = ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0);
    QString zip;
    if (destMode >= 4)
        zip = ini.ReadString(kGlobal, QStringLiteral("ZipName"), DefaultZipName()) + QStringLiteral(".zip");
    QString dest;
    if (ini.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false)) {
        DestKind = 2;
        dest = FtpUrlFromTaskFile(ATaskName);
        if (!zip.isEmpty())
            dest += QLatin1Char('/') + zip;
    } else {
        // A task without a destination shows an empty field, zip name or not.
        dest = ini.ReadString(kGlobal, QStringLiteral("Destination"), QString());
        DestKind = zip.isEmpty() || dest.isEmpty() ? 0 : 1;
        if (DestKind == 1)
            dest = WithTrailingDelimiter(dest) + zip;
    }
    edBuDest.SetText(dest);
    edBuDest.SetHint(Tr("Directories to be backed up") + QStringLiteral(":\r\n") + TaskSourcesSummary(ini));

    laBuMethod.SetCaption(Tr("Method: ") +
                          DestinationLayoutText(destMode, ini.ReadInt64(kGlobal, QStringLiteral("ZipSize"), 0)));
    laBuSync.SetCaption(TaskModeSummary(ini));
    const QString last = ini.ReadString(kGlobal, QStringLiteral("LastBackup"), QString());
    laLastBuTime.SetCaption(last.isEmpty() ? QString() : Tr("Last backed up:") + QLatin1Char(' ') + StoredDateTimeShown(last));

    QString note = ini.ReadString(kGlobal, QStringLiteral("Note"), QString());
    note.replace(QLatin1Char('#'), QLatin1Char('"'));
    NoteLines = note.isEmpty() ? QStringList() : CommaTextToItems(note);
    memNote.SetVisible(!NoteLines.isEmpty());
    memNote.SetCaption(NoteLines.join(QLatin1Char('\n')));

    lblTaskName.SetCaption(ATaskName);
    return true;
}

TModalResult TStartDialog::Execute(const QString &ATitle, const QString &ATaskName)
{
    // A task file that exists but cannot be read is reported, not thrown
    // past the caller's event loop.
    try {
        if (!Setup(ATitle, ATaskName))
            return mrCancel;
    } catch (const Exception &e) {
        ShowErrorBox(QStringLiteral("Velkor\r\n") + e.Message(), 0);
        return mrCancel;
    }
    if (Runner())
        Runner()(*this);
    return ModalResult() == mrNone ? mrCancel : ModalResult();
}

void SetStartDialogRunner(TStartDialogRunner ARunner)
{
    Runner() = std::move(ARunner);
}

TModalResult StartDialog(const QString &ATitle, const QString &ATaskName, const TOwnSchedules *ASchedules)
{
    TStartDialog dialog;
    dialog.Schedules = ASchedules;
    return dialog.Execute(ATitle, ATaskName);
}

// ---- TStartScreen -------------------------------------------------------------------

QString TStartScreen::StartHint(bool ABatch)
{
    return ABatch ? Tr("Starting batch processing") : Tr("Starting Velkor");
}

void TStartScreen::ShowMsg(const QString &AVersion, const QString &ACopyRight, const QString &AHint)
{
    laVersion.SetCaption(AVersion);
    laCopyright.SetCaption(ACopyRight);
    laHint.SetCaption(AHint);
    for (TControlState *label : {&laVersion, &laCopyright, &laHint})
        label->SetVisible(false);
    Shown = true;
}

void TStartScreen::ShowLabels()
{
    for (TControlState *label : {&laVersion, &laCopyright, &laHint})
        label->SetVisible(true);
}

} // namespace vl
