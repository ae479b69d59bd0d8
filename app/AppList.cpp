/*
 * Keeps a list of caption and path pairs, reads and writes it as ini keys, mirrors it as items at
 * the end of a menu, and runs the dialog that edits it. A menu click goes from the item's tag to
 * the entry and on to OnAppMenuClick. The dialog works on its own copy: Setup copies the list in,
 * the button actions change the copy and redraw through Fill, and Finish copies it back after OK.
 * Menu items do not follow list changes by themselves, so UpdateMenu has to be called afterwards.
 */
#include "app/AppList.h"

#include "app/AppDialogViews.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "platform/FileNames.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "ui/InputDialogs.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

const QString kCount = QStringLiteral("Count");
const QChar kSeparator = QLatin1Char('|');

// Two digits are a minimum, not a limit: 7 gives "App07" and 123 gives "App123".
QString AppKey(int AIndex)
{
    return QStringLiteral("App%1").arg(AIndex, 2, 10, QLatin1Char('0'));
}

// A caption as it can be stored: the first "|" of a stored value ends the
// caption, so a caption holding one would lose its entry at the next
// start.
QString CleanCaption(const QString &AText)
{
    // "a|b" becomes "a b". A text of only bars and blanks comes out empty, which AskCaption
    // refuses.
    QString caption = AText;
    caption.replace(kSeparator, QLatin1Char(' '));
    return caption.trimmed();
}

} // namespace

// ---------------------------------------------------------------------------
// TAppList

TAppList::TAppList() : FAlive(std::make_shared<bool>(true)) {}

TAppList::~TAppList()
{
    *FAlive = false;
}

std::unique_ptr<TAppList> TAppList::CreateFrom(const TAppList &AList)
{
    auto list = std::make_unique<TAppList>();
    list->Assign(AList);
    return list;
}

void TAppList::Assign(const TAppList &AList)
{
    // Copies the entries only. Items already in the menu keep their old captions until UpdateMenu
    // runs.
    if (&AList != this)
        FItems = AList.FItems;
}

int TAppList::AddApp(const QString &Desc, const QString &AppPath)
{
    FItems.emplace_back(Desc, AppPath);
    return Count() - 1;
}

void TAppList::Delete(int Index)
{
    // An index out of range is ignored here, while Exchange and the Put methods throw
    // std::out_of_range through at().
    if (Index >= 0 && Index < Count())
        FItems.erase(FItems.begin() + Index);
}

void TAppList::Exchange(int Index1, int Index2)
{
    // A negative index turns into a huge size_t and is caught by at() as well.
    std::swap(FItems.at(size_t(Index1)), FItems.at(size_t(Index2)));
}

void TAppList::LoadFromIni(const TMemIniFile &IniFile, const QString &Section)
{
    // Each entry has a key of its own: a hand-edited count far beyond the
    // highest key would otherwise keep the start busy for minutes; a gap in
    // the keys must not cost the entries after it.
    int keys = 0;
    // Finds the highest usable key plus one. With App00, App02 and a Count of 5000, keys becomes
    // 3, so three keys are tried and the missing App01 is skipped as empty.
    for (const QString &key : IniFile.ReadSection(Section)) {
        bool number = false;
        const int index = key.startsWith(QLatin1String("App"), Qt::CaseInsensitive) ? key.mid(3).toInt(&number) : -1;
        // The number must give the same key when formatted again, because the loop below reads by
        // AppKey. "App7" is therefore not counted, while "app07" is.
        if (number && index >= 0 && AppKey(index).compare(key, Qt::CaseInsensitive) == 0)
            keys = std::max(keys, index + 1);
    }
    // A missing, zero or negative Count loads nothing, even when entry keys exist.
    const int count = std::min(IniFile.ReadInteger(Section, kCount, 0), keys);
    for (int i = 0; i < count; ++i) {
        const QString value = IniFile.ReadString(Section, AppKey(i), QString());
        if (value.isEmpty())
            continue;
        // Only the first bar separates: "Calc|/opt/a|b" gives the caption "Calc" and the path
        // "/opt/a|b". A value without a bar has no path and is dropped below.
        const qsizetype bar = value.indexOf(kSeparator);
        const QString caption = bar < 0 ? value : value.left(bar);
        const QString path = bar < 0 ? QString() : value.mid(bar + 1);
        if (!caption.isEmpty() && !path.isEmpty() && XlFileExists(path, true))
            AddApp(caption, path);
    }
}

bool TAppList::LoadFromIni(const QString &Filename, const QString &Section)
{
    if (Filename.isEmpty() || !XlFileExists(Filename, true))
        return false;
    LoadFromIni(TUnicodeIniFile::CreateForRead(Filename), Section);
    return true;
}

void TAppList::SaveToIni(TMemIniFile &IniFile, const QString &Section) const
{
    IniFile.WriteInteger(Section, kCount, Count());
    for (int i = 0; i < Count(); ++i)
        IniFile.WriteString(Section, AppKey(i), FItems[size_t(i)].Caption + kSeparator + FItems[size_t(i)].AppPath);
}

void TAppList::SaveToIni(const QString &Filename, const QString &Section) const
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Filename, false);
    SaveToIni(ini, Section);
    ini.Save();
}

void TAppList::SetMenu(TMenuItemState *AMenu)
{
    // The items must go while FMenu still names the old menu, which therefore has to exist at this
    // point. Removing first also keeps the count right when the same menu is set again: 3 items of
    // its own plus a line and 2 entries shrink back to 3 before they are counted.
    RemoveMenuItems();
    FMenu = AMenu;
    FMenuSize = FMenu ? FMenu->Count() : 0;
    AddMenuItems();
}

void TAppList::UpdateMenu()
{
    // Tags are list positions, so after a deletion or exchange the old items would start the wrong
    // program until they are rebuilt here.
    RemoveMenuItems();
    AddMenuItems();
}

void TAppList::AddMenuItems()
{
    if (!FMenu)
        return;
    if (FMenuSize > 0)
        FMenu->Add(QStringLiteral("-"));
    for (int i = 0; i < Count(); ++i) {
        TMenuItemState &item = FMenu->Add(FItems[size_t(i)].Caption);
        item.SetTag(i);
        // The handler holds only a weak pointer, so it does not prolong the flag's life. It must
        // test the flag before touching this, since the menu may outlive the list.
        std::weak_ptr<bool> alive = FAlive;
        item.OnClick = [this, alive](TMenuItemState &Sender) {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living)
                MenuItemClick(Sender);
        };
    }
}

void TAppList::RemoveMenuItems()
{
    if (!FMenu)
        return;
    // Cuts the menu back to its remembered size from the end. This expects the entries to be the
    // last items: anything appended after them by other code would be removed too.
    while (FMenu->Count() > FMenuSize)
        FMenu->Delete(FMenu->Count() - 1);
}

void TAppList::MenuItemClick(TMenuItemState &AItem)
{
    const int index = AItem.Tag();
    // The list may have shrunk since the item was added, so the tag is checked against the present
    // count.
    if (OnAppMenuClick && index >= 0 && index < Count())
        OnAppMenuClick(AItem, FItems[size_t(index)].AppPath);
}

bool StartUtilityProgram(const QString &AppPath, QPoint AErrorPos)
{
    if (AppPath.isEmpty() || !XlFileExists(AppPath, true)) {
        ShowErrorBoxAt(AErrorPos, GuardedFormat(Tr("Program \"%s\" not found!"), AppPath),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }
    // Only EProcessError becomes an error box; other exceptions pass on to the caller.
    try {
        // One word for the shell, its bytes kept; started in its own folder.
        StartProcess(DecodeFileName(ShellQuote(EncodeFileName(AppPath))), ParentDirectory(AppPath));
    } catch (const EProcessError &e) {
        ShowErrorBoxAt(AErrorPos, AppPath + QStringLiteral("\r\n") + e.Message(), TDefaultMonitor::dmActiveForm);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TAppListDialog

TAppListDialog::TAppListDialog() : FList(std::make_unique<TAppList>())
{
    Form.SetCaption(TrDomain(kDialogsDomain, "Edit application list"));
    laPath.SetCaption(TrDomain(kDialogsDomain, "Path:"));
    btnAdd.SetCaption(TrDomain(kDialogsDomain, "Add"));
    btnRename.SetCaption(TrDomain(kDialogsDomain, "Rename"));
    btnChange.SetCaption(TrDomain(kDialogsDomain, "Change"));
    btnRemove.SetCaption(TrDomain(kDialogsDomain, "Remove"));
    UpBtn.SetHint(TrDomain(kDialogsDomain, "Move item up"));
    DownBtn.SetHint(TrDomain(kDialogsDomain, "Move item down"));
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));

    lbApps.OnClick = [this](TControlState &) { ShowPath(); };
    btnAdd.OnClick = [this](TControlState &) { AddApp(); };
    btnRename.OnClick = [this](TControlState &) { RenameApp(); };
    btnChange.OnClick = [this](TControlState &) { ChangeApp(); };
    btnRemove.OnClick = [this](TControlState &) { RemoveApp(); };
    UpBtn.OnClick = [this](TControlState &) { MoveUp(); };
    DownBtn.OnClick = [this](TControlState &) { MoveDown(); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TAppListDialog::Setup(QPoint APos, const QString &ATitle, const QString &AppPath, const TAppList &AList)
{
    Position = APos;
    Form.SetCaption(ATitle);
    FStartDir = AppPath;
    FList->Assign(AList);
    Fill(0);
}

void TAppListDialog::Finish(TAppList &AList) const
{
    AList.Assign(*FList);
}

bool TAppListDialog::Execute(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList)
{
    Setup(APos, ATitle, AppPath, AList);
    AppDialogViews().ExecuteAppList(*this);
    // Any result but mrOk, including the unanswered one from the headless views, throws the edits
    // away by not calling Finish.
    if (ModalResult() != mrOk)
        return false;
    Finish(AList);
    return true;
}

void TAppListDialog::Fill(int AIndex)
{
    QStringList captions;
    for (const TAppDesc &desc : FList->Entries())
        captions << desc.Caption;
    lbApps.SetItems(captions);
    // The index is clamped so that a row stays selected after a removal: deleting row 2 of 3 asks
    // for 2 and selects 1. An empty list needs its own case, since std::clamp must not get an
    // upper bound below the lower one.
    lbApps.SetItemIndex(captions.isEmpty() ? -1 : std::clamp(AIndex, 0, int(captions.size()) - 1));
    // Called directly, so the path is refreshed without relying on a click event from the new
    // index.
    ShowPath();
}

void TAppListDialog::ShowPath()
{
    const int index = lbApps.ItemIndex();
    edPath.SetText(index >= 0 && index < FList->Count() ? FList->GetApp(index) : QString());
}

TOpenFileRequest TAppListDialog::AddRequest() const
{
    TOpenFileRequest request;
    request.Title = TrDomain(kDialogsDomain, "Select application");
    // "Programs" lists executable files only (TOpenFileRequest).
    request.Filter = TrDomain(kDialogsDomain, "Programs") + QStringLiteral("|*|") + TrDomain(kDialogsDomain, "all") +
                     QStringLiteral("|*");
    request.ExecutablesFirst = true;
    const int index = lbApps.ItemIndex();
    // The picker opens beside the selected entry's program; without a selection it uses the folder
    // given to Setup.
    request.InitialDir = index >= 0 && index < FList->Count() ? ParentDirectory(FList->GetApp(index)) : FStartDir;
    return request;
}

TOpenFileRequest TAppListDialog::ChangeRequest() const
{
    // Same picker as for adding, with the present program's file name filled in.
    TOpenFileRequest request = AddRequest();
    const int index = lbApps.ItemIndex();
    if (index >= 0 && index < FList->Count())
        request.FileName = LastPathElement(FList->GetApp(index));
    return request;
}

bool TAppListDialog::AskCaption(QPoint APos, const QString &AFile, const QString &APreset, QString &ACaption) const
{
    QString text = APreset;
    if (!InputText(APos, GuardedFormat(TrDomain(kDialogsDomain, "Application (%s)"), LastPathElement(AFile)),
                   TrDomain(kDialogsDomain, "Description:"), false, text))
        return false;
    // An empty caption would be dropped at the next start.
    ACaption = CleanCaption(text);
    return !ACaption.isEmpty();
}

void TAppListDialog::AddApp()
{
    QString file;
    if (!ValueDialogViews().OpenFile(AddRequest(), file) || file.isEmpty())
        return;
    QString caption;
    if (!AskCaption(BottomLeftOf(btnAdd, -100, 10), file, StripExtension(LastPathElement(file)), caption))
        return;
    // AddApp returns the new entry's index, which makes Fill select it.
    Fill(FList->AddApp(caption, file));
}

void TAppListDialog::RenameApp()
{
    const int index = lbApps.ItemIndex();
    if (index < 0 || index >= FList->Count())
        return;
    QString caption;
    if (!AskCaption(BottomLeftOf(btnRename, -100, 10), FList->GetApp(index), FList->GetCaption(index), caption))
        return;
    FList->PutCaption(index, caption);
    Fill(index);
}

void TAppListDialog::ChangeApp()
{
    const int index = lbApps.ItemIndex();
    if (index < 0 || index >= FList->Count())
        return;
    QString file;
    if (!ValueDialogViews().OpenFile(ChangeRequest(), file) || file.isEmpty())
        return;
    QString caption;
    if (!AskCaption(BottomLeftOf(btnChange, -100, 10), file, StripExtension(LastPathElement(file)), caption))
        return;
    // Both fields are written only after the picker and the caption question were answered, so
    // cancelling either leaves the entry whole. The caption preset comes from the new file, not
    // from the old caption.
    FList->PutCaption(index, caption);
    FList->PutApp(index, file);
    Fill(index);
}

void TAppListDialog::RemoveApp()
{
    const int index = lbApps.ItemIndex();
    if (index < 0 || index >= FList->Count())
        return;
    if (!ConfirmBoxAt(BottomLeftOf(btnRemove, 0, 0),
                      GuardedFormat(TrDomain(kDialogsDomain, "Remove application: \"%s\"?"), FList->GetCaption(index)),
                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    FList->Delete(index);
    // The same index now names the entry that followed, or the new last one after Fill's clamping.
    Fill(index);
}

void TAppListDialog::Move(int ADelta)
{
    const int index = lbApps.ItemIndex();
    const int other = index + ADelta;
    // Moving the first entry up gives -1 and moving the last one down gives Count; both end here
    // without a change.
    if (index < 0 || index >= FList->Count() || other < 0 || other >= FList->Count())
        return;
    FList->Exchange(index, other);
    // The selection follows the moved entry, so repeated clicks carry it further.
    Fill(other);
}

void TAppListDialog::MoveUp()
{
    Move(-1);
}

void TAppListDialog::MoveDown()
{
    Move(1);
}

bool EditAppList(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList)
{
    TAppListDialog dialog;
    return dialog.Execute(APos, ATitle, AppPath, AList);
}

} // namespace vl
