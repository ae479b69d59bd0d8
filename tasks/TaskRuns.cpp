#include "tasks/TaskRuns.h"

#include "backup/BackupForm.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/PathUtils.h"
#include "core/Translate.h"

#include <QStringList>

#include <algorithm>

namespace vl {

bool FindDriveFolder(const QString &ADir, const QString &ADriveId, QString &ADrive, QString &ARest)
{
    const QStringList parts = ADir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString drive = DriveLetterFromSubdir(parts.at(i), ADriveId);
        if (drive.isEmpty())
            continue;
        ADrive = drive;
        ARest = parts.mid(i + 1).join(QLatin1Char('/'));
        return true;
    }
    return false;
}

QString TargetInsideDriveFolder(const QString &ADir, const QString &ADriveId)
{
    QString drive, rest;
    if (!FindDriveFolder(ADir, ADriveId, drive, rest))
        return QString();
    const QString root = DriveRootFromName(drive);
    // An unmounted drive is no target, whatever lies further down.
    if (root.isEmpty())
        return QString();
    return WithTrailingDelimiter(JoinPath(root, rest));
}

int StatusPageWait(TInteraction AIaMode, bool APrompt, bool AQuiet, int AWait)
{
    return APrompt                                  ? 0
           : AIaMode == TInteraction::iaQuiet       ? -1
           : AIaMode == TInteraction::iaQuietError  ? -2
           : AIaMode == TInteraction::iaErrorPrompt ? AWait + 4096
           : AQuiet                                 ? -std::max(AWait, 1)
                                                    : AWait;
}

void OpenRunLog(TBackupForm &AForm, int AProtMode, const QString &ALogName, TMailMode AMailMode,
                const TMailData &AMailData, bool APrompt)
{
    const bool mailLog = AMailMode != TMailMode::mmNone && AMailData.LogMode != TMailMode::mmNone;
    AForm.CheckLogError(AForm.OpenLogFile(AProtMode, ALogName, mailLog), APrompt);
}

void SendRunMail(TBackupForm &AForm, TMailMode AMailMode, const TMailData &AMailData, TDateTime AStart,
                 const QString &ATask, const QString &ASubject, const QString &AText, const QString &AStatus,
                 bool AError, TInteraction AIaMode)
{
    try {
        AForm.SendMail(AMailMode, AMailData, AStart, Now(), ATask, ASubject, AText, AStatus, AError, AIaMode);
    } catch (const std::exception &e) {
        AForm.WriteToLog(1, QStringLiteral("  *** ") + Tr("Sending mail") + QStringLiteral(" (") +
                                QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}

void ReportRunRefusal(TBackupForm &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                      const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                      TInteraction AIaMode)
{
    const QString line = QStringLiteral("  *** ") + AMessage;
    AForm.BeginLog(Now(), ADesc);
    AForm.WriteToLog(1, line);
    AForm.InitMail(AMailMode, Now(), AAction, ADesc);
    SendRunMail(AForm, AMailMode, AMailData, Now(), ATask, ASubject, line,
                QStringLiteral("  ") + Tr("Status: ") + AMessage, true, AIaMode);
}

QString UnexpectedErrorText()
{
    return Tr("Unexpected error") + QStringLiteral(" (") + TBackupForm::CurrentExceptionText() + QLatin1Char(')');
}

} // namespace vl
