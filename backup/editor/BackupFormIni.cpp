// What the task keeps in the program settings file (the last log and
// destination, the destination history) and what the task window adds:
// the last folder, the window's layout, the preconfigured file type lists
// and the recent tasks.
#include "backup/editor/BackupForm.h"
#include "backup/model/TypeListFile.h"

#include "core/IniFile.h"
#include "core/StringUtils.h"
#include "core/XlFileUtils.h"
#include "ui/FilterDialog.h"
#include "ui/InputDialogs.h"

namespace vl {

namespace {

const QString kBackup = QStringLiteral("Backup");
const QString kMainWindow = QStringLiteral("MainWindow");
const QString kRecentTasks = QStringLiteral("RecentBuTasks");
const QChar kPerMille(0x2030);

QString TypeListSection(int AIndex)
{
    return QStringLiteral("Filter%1").arg(AIndex);
}

// The number before the per-mille sign; 0 (the designed layout) for
// anything else.
int ReadPerMille(const TMemIniFile &AIni, const QString &AKey)
{
    const QString value = AIni.ReadString(kMainWindow, AKey, QString());
    const int at = value.indexOf(kPerMille);
    if (at < 0)
        return 0;
    bool ok = false;
    const int n = value.left(at).trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString PerMilleText(int AValue)
{
    return QString::number(AValue) + kPerMille;
}

} // namespace

void TBackupForm::LoadFromIni(TUnicodeIniFile &AIniFile)
{
    edFolder.SetText(AIniFile.ReadString(kBackup, QStringLiteral("LastDir"), QString()));

    const auto readInt = [&](const char *AKey, int ADefault) {
        return AIniFile.ReadInteger(kMainWindow, QLatin1String(AKey), ADefault);
    };
    TFormPos &pos = UForm.FormPos;
    const int state = readInt("WindowState", 0);
    UForm.ws = state >= 0 && state <= int(TWindowState::wsMaximized) ? TWindowState(state) : TWindowState::wsNormal;
    pos.dpi = readInt("PixelsPerInch", Layout.Dpi);
    pos.xprim = readInt("Left", pos.xprim);
    pos.xmult = AIniFile.ValueExists(kMainWindow, QStringLiteral("MultLeft")) ? readInt("MultLeft", pos.xmult)
                                                                              : readInt("DualMonPos", pos.xmult);
    pos.yprim = readInt("Top", pos.yprim);
    pos.ymult = readInt("MultTop", pos.yprim);
    // A window narrower than nine tenths of the designed one, or lower than
    // it, hides controls: the designed size instead.
    pos.w = readInt("Width", DefWidth);
    if (int64_t(pos.w) * 10 < int64_t(DefWidth) * 9)
        pos.w = DefWidth;
    pos.h = readInt("Height", DefHeight);
    if (pos.h < DefHeight)
        pos.h = DefHeight;
    pos.wdiff = 0;
    UForm.UseDefault = false;
    UForm.CWidth = ReadPerMille(AIniFile, QStringLiteral("AutoWidth"));
    UForm.SHeight = ReadPerMille(AIniFile, QStringLiteral("SelectionsHeight"));

    // Preconfigured type lists; a section without a name is left out and
    // the following ones keep their numbers.
    QStringList names;
    FilterListeObjects.clear();
    const int count = std::min(AIniFile.ReadInteger(kBackup, QStringLiteral("FilterCount"), 0), kMaxTypeLists);
    for (int i = 0; i < count; ++i) {
        const QString section = TypeListSection(i);
        const QString name = AIniFile.ReadString(section, QStringLiteral("Name"), QString());
        if (name.isEmpty())
            continue;
        TExtensionList list(NewPeriod, TSubDirMode::sdmNormal);
        list.InclMode = AIniFile.ReadInteger(section, QStringLiteral("Mode"), 1) == 0 ? TIncludeMode::buInclude
                                                                                       : TIncludeMode::buExclude;
        // Keys holding a comma or a blank come quoted.
        const auto readKeys = [&](const QString &AKey, TTypeList &AList) {
            for (const QString &key : TypeKeysFromCommaText(AIniFile.ReadStoredText(section, AKey, QString())))
                AList.Add(key);
        };
        readKeys(QStringLiteral("Include"), list.Include);
        readKeys(QStringLiteral("Exclude"), list.Exclude);
        names << name;
        FilterListeObjects.push_back(std::move(list));
    }
    FilterListe.SetItems(names);
    TaskList.LoadFromIni(AIniFile, kRecentTasks);
    SetFilterHistoryIni(AIniFile.FileName(), QStringLiteral("FileFilter"));
    TTaskHost::LoadFromIni(AIniFile);
}

void TBackupForm::SaveToIni(TUnicodeIniFile &AIniFile)
{
    try {
        if (XlDirectoryExists(edFolder.Text(), true))
            AIniFile.WriteString(kBackup, QStringLiteral("LastDir"), edFolder.Text());
        const int count = std::min(int(FilterListe.Items().size()), kMaxTypeLists);
        AIniFile.WriteInteger(kBackup, QStringLiteral("FilterCount"), count);

        const auto writeInt = [&](const char *AKey, int AValue) {
            AIniFile.WriteInteger(kMainWindow, QLatin1String(AKey), AValue);
        };
        const TFormPos &pos = UForm.FormPos;
        writeInt("WindowState", int(UForm.ws));
        writeInt("PixelsPerInch", Layout.Dpi);
        writeInt("Left", pos.xprim);
        writeInt("MultLeft", pos.xmult);
        AIniFile.DeleteKey(kMainWindow, QStringLiteral("DualMonPos"));
        writeInt("Top", pos.yprim);
        writeInt("MultTop", pos.ymult);
        writeInt("Width", pos.w - pos.wdiff);
        writeInt("Height", pos.h);
        // The proportions as the open window shows them; a closed window
        // stored them when it closed, and one never shown this session
        // keeps those read at start rather than the designed ones.
        const bool shown = Visible;
        const int autoWidth = shown && Layout.ClientWidth > 0 ? MulDiv(Layout.RightWidth, 1000, Layout.ClientWidth)
                                                              : UForm.CWidth;
        const int selHeight = shown && Layout.MainHeight > 0
                                  ? MulDiv(Layout.SelectionsHeight, 1000, Layout.MainHeight)
                                  : UForm.SHeight;
        AIniFile.WriteString(kMainWindow, QStringLiteral("AutoWidth"), PerMilleText(autoWidth));
        AIniFile.WriteString(kMainWindow, QStringLiteral("SelectionsHeight"), PerMilleText(selHeight));

        for (int i = 0; i < kMaxTypeLists; ++i)
            AIniFile.EraseSection(TypeListSection(i));
        for (int i = 0; i < count && i < int(FilterListeObjects.size()); ++i) {
            const QString section = TypeListSection(i);
            const TExtensionList &list = FilterListeObjects[size_t(i)];
            AIniFile.WriteString(section, QStringLiteral("Name"), FilterListe.Items().at(i));
            AIniFile.WriteInteger(section, QStringLiteral("Mode"), int(list.InclMode));
            const bool include = list.InclMode == TIncludeMode::buInclude;
            AIniFile.WriteStoredText(section, include ? QStringLiteral("Include") : QStringLiteral("Exclude"),
                                 TypeKeysToCommaText((include ? list.Include : list.Exclude).NamesList()));
        }

        TaskList.SaveToIni(AIniFile, kRecentTasks, true);
    } catch (...) {
        // The window's settings are a convenience: the rest of the file is
        // written all the same.
    }
    TTaskHost::SaveToIni(AIniFile);
}

} // namespace vl
