// What the task keeps in the program settings file: the last log and
// destination and the destination history (the task window adds its own
// keys, backup/editor/BackupFormIni.cpp).
#include "backup/host/TaskHost.h"

#include "core/IniFile.h"
#include "ui/History.h"
#include "ui/InputDialogs.h"

namespace vl {

namespace {

const QString kBackup = QStringLiteral("Backup");
const QString kDestHistory = QStringLiteral("BDestination");

} // namespace

void TTaskHost::LoadFromIni(TUnicodeIniFile &AIniFile)
{
    LastLogFile = AIniFile.ReadString(kBackup, QStringLiteral("LastLog"), QString());
    BuStatus = TBuStatus::bsOK;
    TStringList history;
    ReadHistoryFromIni(AIniFile, kDestHistory, QString(), history, false);
    BuZiel.SetItems(history.Texts());
    BuZiel.SetText(AIniFile.ReadString(kBackup, QStringLiteral("LastDest"), QString()));
    TaskLogName.clear();
    SetEditStatus(TEditStatus::esNew);
    AktNoComp = CommaTextToItems(SortCommaText(VlSettings.CopySettings.NoCompress));
    IncludeItem = -1;
    ExcludeItem = -1;
    FilterBtn.SetEnabled(false);
    ClearDirList();
}

void TTaskHost::SaveToIni(TUnicodeIniFile &AIniFile)
{
    try {
        AIniFile.WriteString(kBackup, QStringLiteral("LastDest"), BuZiel.Text());
        AIniFile.WriteString(kBackup, QStringLiteral("LastLog"), LastLogFile);
        WriteHistoryToIni(AIniFile, kDestHistory, QString(), true, TStringList(BuZiel.Items()), false);
    } catch (...) {
        // The task's part is a convenience: the rest of the file is written
        // all the same.
    }
}

} // namespace vl
