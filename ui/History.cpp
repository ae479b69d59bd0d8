/*
 * Keeps lists of recently used texts, newest first, and carries them between INI keys, menus,
 * string lists and combo boxes. The list class mirrors its entries into an attached menu and
 * string list, behind the items the owner already has there; adding or removing an entry takes the
 * mirrored items out and builds them again. The combo class wraps such a list and copies it into
 * its own items after a change, while the free functions do similar work on plain string lists and
 * combo states. Entry n is stored under an ident followed by n, counted from 0.
 */
#include "ui/History.h"

#include "core/Exceptions.h"
#include "core/MessageService.h"
#include "core/StringUtils.h"

#include <QFileInfo>

#include <algorithm>

namespace vl {

namespace {

const QString kHistoryIdent = QStringLiteral("History");
// What a history list stores for an entry of one blank (an INI value
// cannot hold it).
const QString kBlankEntry = QStringLiteral(" ");
const QString kBlankValue = QStringLiteral("?");

// An empty ident selects "History", the one THistoryList uses too.
QString IdentOrDefault(const QString &AIdent)
{
    return AIdent.isEmpty() ? kHistoryIdent : AIdent;
}

QString HistoryKey(const QString &AIdent, int AIndex)
{
    return AIdent + QString::number(AIndex);
}

// Removes the keys <Ident><n> with n >= ACount: entries that a longer list
// saved earlier and that would be read back as if still in the list.
void DeleteHistoryKeysFrom(TMemIniFile &AIni, const QString &ASection, const QString &AIdent, int ACount)
{
    for (const QString &key : AIni.ReadSection(ASection)) {
        // The size test spares a key that is just the ident: its empty rest would pass all_of,
        // fail toInt and be deleted.
        if (key.size() <= AIdent.size() || !key.startsWith(AIdent, Qt::CaseInsensitive))
            continue;
        const QString number = key.mid(AIdent.size());
        // Keys such as "HistoryMax" belong to something else and stay.
        if (!std::all_of(number.cbegin(), number.cend(), IsDigitChar))
            continue;
        bool ok = false;
        const int n = number.toInt(&ok);
        // With ACount 3, "History2" stays and "History3" goes. A number too large for int fails
        // the conversion and is deleted as well.
        if (!ok || n >= ACount)
            AIni.DeleteKey(ASection, key);
    }
}

// HashToQuote reverses this on reading, so a list must be read with the same flag it was written
// with.
QString QuoteToHash(const QString &AText, bool AQuote)
{
    return AQuote ? ReplaceChar(AText, QLatin1Char('"'), QLatin1Char('#')) : AText;
}

QString HashToQuote(const QString &AText, bool AQuote)
{
    return AQuote ? ReplaceChar(AText, QLatin1Char('#'), QLatin1Char('"')) : AText;
}

} // namespace

// ---------------------------------------------------------------------------
// THistoryList

THistoryList::THistoryList() = default;

// The menu items call back into this object, so they must go before it does. An attached menu
// therefore has to outlive the list, or be detached first with SetMenu(nullptr).
THistoryList::~THistoryList()
{
    RemoveMenu();
}

void THistoryList::AddString(const QString &s)
{
    AddStringObject(s, QVariant());
}

// Puts the text on top and drops the oldest entry when the list grows too long. With FMaxLen 3,
// adding d to c, b, a gives d, c, b; adding a instead gives a, c, b. A repeated text gets the new
// object, not its old one.
void THistoryList::AddStringObject(const QString &s, const QVariant &AObject)
{
    if (s.isEmpty())
        return;
    // s may be one of the entries (a menu click passes its entry), which
    // deleting the old entry would change under our hands.
    const QString text = s;
    const int n = IndexOf(text);
    // Must precede any change to the list: RemoveMenu finds the text of the checked item by its
    // position, which holds only while list and menu agree.
    RemoveMenu();
    if (n >= 0)
        Delete(n);
    InsertObject(0, text, AObject);
    if (Count() > FMaxLen)
        Delete(Count() - 1);
    BuildMenu();
    RemoveList();
    BuildList();
}

// An unknown text changes no entry but still rebuilds the menu and the string list.
void THistoryList::RemString(const QString &s)
{
    RemoveMenu();
    const int n = IndexOf(s);
    if (n >= 0)
        Delete(n);
    BuildMenu();
    RemoveList();
    BuildList();
}

// The menu and the string list stay attached, so the next AddString fills them again.
void THistoryList::ClearAll()
{
    RemoveMenu();
    RemoveList();
    Clear();
}

bool THistoryList::SelectMenuItem(const QString &s)
{
    const int n = IndexOf(s);
    // Skips the owner's items and the separator: with 4 own items and a separator, entry 2 is menu
    // item 7. The list can be longer than the menu when it changed without a rebuild, hence the
    // check against the menu's count.
    const int item = MenuSizeBefore + SeparatorCount + n;
    if (n < 0 || !FMenu || item >= FMenu->Count())
        return false;
    FMenu->Items(item).SetChecked(true);
    return true;
}

void THistoryList::SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase)
{
    if (Erase)
        IniFile.EraseSection(IniSection);
    // The blank entry becomes "?" in the file only: the list and its menus
    // keep showing the entry itself.
    for (int i = 0; i < Count(); ++i)
        IniFile.WriteStoredText(IniSection, HistoryKey(kHistoryIdent, i),
                                Strings(i) == kBlankEntry ? kBlankValue : Strings(i));
    // Needed when Erase is false: a list that shrank from 5 entries to 3 would otherwise leave
    // "History3" and "History4" behind.
    DeleteHistoryKeysFrom(IniFile, IniSection, kHistoryIdent, Count());
}

void THistoryList::SaveToIni(const QString &IniName, const QString &IniSection, bool Erase)
{
    TMemIniFile ini(IniName);
    SaveToIni(ini, IniSection, Erase);
    ini.UpdateFile();
}

// Missing or empty keys are skipped, so gaps close up: "History0" and "History2" become entries 0
// and 1. An attached menu or string list is not rebuilt here.
void THistoryList::LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection)
{
    Clear();
    for (int i = 0; i < FMaxLen; ++i) {
        QString value = IniFile.ReadStoredText(IniSection, HistoryKey(kHistoryIdent, i), QString());
        if (value == kBlankValue)
            value = kBlankEntry;
        if (!value.isEmpty())
            Add(value);
    }
}

void THistoryList::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    LoadFromIni(TMemIniFile(IniName), IniSection);
}

// Takes the first FMaxLen entries with their objects and, like LoadFromIni, does not rebuild the
// menu or the string list.
void THistoryList::AssignList(const TStringList &AList)
{
    Clear();
    for (int i = 0; i < std::min(FMaxLen, AList.Count()); ++i)
        AddObject(AList.Strings(i), AList.Objects(i));
}

void THistoryList::SetMenu(TMenuItemState *AValue)
{
    // Runs while FMenu and the two counts still describe the old menu; it also notes the checked
    // entry, which BuildMenu can then check in the new one.
    if (FMenu)
        RemoveMenu();
    FMenu = AValue;
    // BuildMenu sets this to 1 when it adds a separator but does not reset it, so a value from the
    // previous menu would shift the positions.
    SeparatorCount = 0;
    MenuSizeBefore = FMenu ? FMenu->Count() : 0;
    BuildMenu();
}

void THistoryList::SetStrList(TStringList *AValue)
{
    if (FList)
        RemoveList();
    FList = AValue;
    // Lines up to this count are the owner's. RemoveList cuts the list back to it, so lines the
    // owner appends later would be removed too.
    ListSizeBefore = FList ? FList->Count() : 0;
    BuildList();
}

void THistoryList::SetShowHotKeys(bool AValue)
{
    if (FShowHotKeys == AValue)
        return;
    FShowHotKeys = AValue;
    RemoveMenu();
    BuildMenu();
}

void THistoryList::SetRadioMenu(bool AValue)
{
    if (FRadioMenu == AValue)
        return;
    FRadioMenu = AValue;
    RemoveMenu();
    BuildMenu();
}

// Lengths outside 1 to 100 are ignored. A smaller limit drops the oldest entries at once, but the
// menu shows this only after its next rebuild.
void THistoryList::SetMaxLen(int AValue)
{
    if (AValue < 1 || AValue > 100)
        return;
    FMaxLen = AValue;
    while (Count() > FMaxLen)
        Delete(Count() - 1);
}

// Numbers the entries from 1 in hexadecimal: entry 9 gets "A", entry 15 gets "10". ItemClick reads
// this number back up to the first blank, so both must change together. Doubling "&" makes the
// menu show the character instead of underlining the next one.
QString THistoryList::MenuCaption(int AIndex) const
{
    QString text = Strings(AIndex);
    if (!FShowHotKeys)
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QString::number(AIndex + 1, 16).toUpper() + QLatin1Char(' ') + text;
}

// Appends without looking for items from an earlier run, so RemoveMenu must come first or the
// entries appear twice.
void THistoryList::BuildMenu()
{
    if (!FMenu)
        return;
    if (MenuSizeBefore > 0) {
        FMenu->Add(QStringLiteral("-"));
        SeparatorCount = 1;
    }
    for (int i = 0; i < Count(); ++i) {
        auto item = std::make_unique<TMenuItemState>(MenuCaption(i));
        item->SetChecked(FRadioMenu && SameText(Strings(i), FCheckedItem));
        item->SetRadioItem(FRadioMenu);
        item->SetGroupIndex(99);
        item->OnClick = [this](TMenuItemState &AItem) { ItemClick(AItem); };
        FMenu->Add(std::move(item));
    }
    if (!FMenu2)
        return;
    FMenu2->Clear();
    // The second menu receives the history part only, including the separator if there is one. It
    // is cleared on each rebuild and so cannot hold items of its own.
    for (int i = MenuSizeBefore; i < FMenu->Count(); ++i) {
        const TMenuItemState &source = FMenu->Items(i);
        auto copy = std::make_unique<TMenuItemState>(source.Caption());
        copy->SetShortCut(source.ShortCut());
        copy->SetRadioItem(source.RadioItem());
        copy->SetGroupIndex(source.GroupIndex());
        copy->SetChecked(source.Checked());
        copy->SetEnabled(source.Enabled());
        copy->SetVisible(source.Visible());
        copy->SetHint(source.Hint());
        copy->SetHelpContext(source.HelpContext());
        // The same handler works for the copy because ItemClick identifies the entry by the
        // caption, not by the item's position.
        copy->OnClick = source.OnClick;
        FMenu2->Add(std::move(copy));
    }
}

// Remembers the checked entry by its text, since its position may differ after the rebuild. A
// second call before BuildMenu would find no items and forget it.
void THistoryList::RemoveMenu()
{
    FCheckedItem.clear();
    if (FMenu) {
        while (FMenu->Count() > MenuSizeBefore) {
            const int last = FMenu->Count() - 1;
            if (FMenu->Items(last).Checked()) {
                // With 4 own items, a separator and 3 entries the count is 8, so the last item is
                // entry 8 - 4 - 1 - 1 = 2. The separator comes out as -1 and is rejected below.
                const int entry = FMenu->Count() - MenuSizeBefore - SeparatorCount - 1;
                // The list may have changed without a rebuild (Clear,
                // LoadFromIni): such an item shows no entry any more.
                if (entry >= 0 && entry < Count())
                    FCheckedItem = Strings(entry);
            }
            FMenu->Delete(last);
        }
    }
    if (FMenu2)
        FMenu2->Clear();
}

void THistoryList::BuildList()
{
    if (!FList)
        return;
    for (int i = 0; i < Count(); ++i)
        FList->Add(Strings(i));
}

void THistoryList::RemoveList()
{
    if (!FList)
        return;
    while (FList->Count() > ListSizeBefore)
        FList->Delete(FList->Count() - 1);
}

// Turns the caption back into an entry: "A foo" gives 10, which is index 9. A caption without a
// readable number gives 0, and then no handler runs.
void THistoryList::ItemClick(TMenuItemState &AItem)
{
    AItem.SetChecked(true);
    QString number = AItem.Caption();
    const qsizetype blank = number.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        number.truncate(blank);
    const qsizetype amp = number.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        number.remove(amp, 1);
    bool ok = false;
    int n = number.toInt(&ok, 16);
    if (!ok)
        n = 0;
    // The handlers may rebuild the menu, which frees AItem: it is not
    // touched after this point.
    TMenuItemState &sender = FMenu ? *FMenu : AItem;
    // The text handler takes precedence; the index handler, which gets a zero-based index, runs
    // only when no text handler is set.
    if (OnAutoItemClick && n > 0) {
        // A copy: the handler may change the list.
        if (n - 1 < Count())
            OnAutoItemClick(sender, QString(Strings(n - 1)));
    } else if (OnAutoItemClickIndex && n > 0)
        OnAutoItemClickIndex(sender, n - 1);
}

// ---------------------------------------------------------------------------
// THistoryCombo

THistoryCombo::THistoryCombo() : TComboBoxState(true) {}

THistoryCombo::~THistoryCombo()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    // A destructor cannot pass the failure on; the history is only lost.
    try {
        FHistoryList.SaveToIni(FIniFileName, FIniSection, FEraseSection);
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    }
}

void THistoryCombo::SetReadOnly(bool AValue)
{
    if (FReadOnly == AValue)
        return;
    FReadOnly = AValue;
    UpdateList();
    // The view shows the read-only edit with the items.
    Notify(TStateAspect::saItems);
}

void THistoryCombo::AddItem(const QString &s)
{
    FHistoryList.AddString(s);
    UpdateList();
}

void THistoryCombo::AddItemObject(const QString &s, const QVariant &AObject)
{
    FHistoryList.AddStringObject(s, AObject);
    UpdateList();
}

void THistoryCombo::DeleteItem(const QString &s)
{
    FHistoryList.RemString(s);
    UpdateList();
}

// Finds the newest entry that begins with AText, ignoring case. An empty AText matches the first
// entry; an empty list gives -1.
int THistoryCombo::FindItem(const QString &AText) const
{
    for (int i = 0; i < FHistoryList.Count(); ++i)
        if (FHistoryList.Strings(i).startsWith(AText, Qt::CaseInsensitive))
            return i;
    return -1;
}

void THistoryCombo::UpdateList()
{
    SetItems(FHistoryList.Texts());
    // Keeps the typed text and selects its item when there is one.
    SetText(Text());
    // An empty or read-only combo has no drop-down list. The view is told only when this changes.
    const bool dropDown = !FHistoryList.IsEmpty() && !FReadOnly;
    if (dropDown != FDropDown) {
        FDropDown = dropDown;
        Notify(TStateAspect::saItems);
    }
}

void THistoryCombo::Loaded()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    FHistoryList.LoadFromIni(FIniFileName, FIniSection);
    UpdateList();
}

// The names are kept even if the file does not exist yet, so the destructor can still save the
// history there.
void THistoryCombo::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    FIniFileName = IniName;
    FIniSection = IniSection;
    if (QFileInfo::exists(IniName) && !IniSection.isEmpty()) {
        FHistoryList.LoadFromIni(IniName, IniSection);
        UpdateList();
    }
}

// Does not remember a file name, so loading this way does not make the destructor save.
void THistoryCombo::LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection)
{
    FHistoryList.LoadFromIni(IniFile, IniSection);
    UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase)
{
    FHistoryList.SaveToIni(IniFile, IniSection, Erase);
}

void THistoryCombo::AssignList(const TStringList &AList)
{
    FHistoryList.AssignList(AList);
    UpdateList();
}

// After a changed text the old reference stays. If "a" became "b", a second visit still compares
// with "a", and typing "a" again clears FModified.
void THistoryCombo::Enter()
{
    if (!FModified)
        FSaveText = Text();
}

void THistoryCombo::Exit()
{
    // A change of case alone does not count as modified.
    FModified = QString::compare(Text(), FSaveText, Qt::CaseInsensitive) != 0;
    if (FAutoUpdate) {
        FHistoryList.AddString(Text());
        UpdateList();
    }
}

// ---------------------------------------------------------------------------
// Free functions

void ReadHistoryFromIniEx(const TMemIniFile &IniFile, const QString &Section, const QString &Ident,
                          TStringList &List, int MaxCount, bool Quote)
{
    // A missing section leaves the caller's list untouched, so entries already in it can serve as
    // defaults. An existing section replaces the list, even if it holds no entries.
    if (!IniFile.SectionExists(Section))
        return;
    const QString ident = IdentOrDefault(Ident);
    List.Clear();
    for (int i = 0; i < MaxCount; ++i) {
        const QString value = IniFile.ReadStoredText(Section, HistoryKey(ident, i), QString());
        if (!value.isEmpty())
            List.Add(HashToQuote(value, Quote));
    }
}

void ReadHistoryFromIni(const TMemIniFile &IniFile, const QString &Section, const QString &Ident,
                        TStringList &List, bool Quote)
{
    ReadHistoryFromIniEx(IniFile, Section, Ident, List, kDefaultHistoryCount, Quote);
}

void ReadHistoryFromIniFileEx(const QString &IniName, const QString &Section, const QString &Ident,
                              TStringList &List, int MaxCount, bool Quote)
{
    ReadHistoryFromIniEx(TMemIniFile(IniName), Section, Ident, List, MaxCount, Quote);
}

void ReadHistoryFromIniFile(const QString &IniName, const QString &Section, const QString &Ident,
                            TStringList &List, bool Quote)
{
    ReadHistoryFromIniFileEx(IniName, Section, Ident, List, kDefaultHistoryCount, Quote);
}

void WriteHistoryToIniEx(TMemIniFile &IniFile, const QString &Section, const QString &Ident, bool Erase,
                         const TStringList &List, int MaxCount, bool Quote)
{
    const QString ident = IdentOrDefault(Ident);
    if (Erase)
        IniFile.EraseSection(Section);
    // A negative MaxCount becomes 0: nothing is written, and the call below deletes the stored
    // entries.
    const int count = std::max(0, std::min(MaxCount, List.Count()));
    for (int i = 0; i < count; ++i)
        IniFile.WriteStoredText(Section, HistoryKey(ident, i), QuoteToHash(List.Strings(i), Quote));
    // Touches only numbered keys of this ident, so without Erase several lists can share a
    // section, provided no ident is another one followed by digits.
    DeleteHistoryKeysFrom(IniFile, Section, ident, count);
}

void WriteHistoryToIni(TMemIniFile &IniFile, const QString &Section, const QString &Ident, bool Erase,
                       const TStringList &List, bool Quote)
{
    WriteHistoryToIniEx(IniFile, Section, Ident, Erase, List, kDefaultHistoryCount, Quote);
}

void WriteHistoryToIniFileEx(const QString &IniName, const QString &Section, const QString &Ident, bool Erase,
                             const TStringList &List, int MaxCount, bool Quote)
{
    TMemIniFile ini(IniName);
    WriteHistoryToIniEx(ini, Section, Ident, Erase, List, MaxCount, Quote);
    ini.UpdateFile();
}

void WriteHistoryToIniFile(const QString &IniName, const QString &Section, const QString &Ident, bool Erase,
                           const TStringList &List, bool Quote)
{
    WriteHistoryToIniFileEx(IniName, Section, Ident, Erase, List, kDefaultHistoryCount, Quote);
}

void LoadComboHistory(const QString &IniName, const QString &Section, TComboBoxState &Combo, int MaxCount,
                      bool Quote, int DropDownCount)
{
    // Starts from the present items because the reader leaves them alone when the section is
    // missing.
    TStringList items(Combo.Items());
    ReadHistoryFromIniFileEx(IniName, Section, kHistoryIdent, items, MaxCount < 0 ? DropDownCount : MaxCount,
                             Quote);
    Combo.SetItems(items.Texts());
    if (!items.IsEmpty())
        Combo.SetItemIndex(0);
}

// Uses the fixed ident and the same rule for a negative MaxCount as LoadComboHistory, so both
// cover the same keys.
void SaveComboHistory(const QString &IniName, const QString &Section, bool Erase, const TComboBoxState &Combo,
                      int MaxCount, bool Quote, int DropDownCount)
{
    WriteHistoryToIniFileEx(IniName, Section, kHistoryIdent, Erase, TStringList(Combo.Items()),
                            MaxCount < 0 ? DropDownCount : MaxCount, Quote);
}

void AddHistoryEntryEx(TStringList &List, const QString &Text, int MaxCount)
{
    if (Text.isEmpty())
        return;
    // Text may be one of the entries, which moving them would change.
    const QString text = Text;
    const int n = List.IndexOf(text);
    if (n < 0) {
        // Makes room by dropping one entry, so a list already longer than MaxCount keeps its
        // length. The IsEmpty test prevents deleting at index -1 when MaxCount is 0 or less.
        if (List.Count() >= MaxCount && !List.IsEmpty())
            List.Delete(List.Count() - 1);
        List.Insert(0, text);
        return;
    }
    if (n > 0)
        List.Move(n, 0);
    // Where IndexOf matches a differently spelled entry, the entry takes the spelling just given.
    List.SetString(0, text);
}

void AddHistoryEntry(TStringList &List, const QString &Text)
{
    AddHistoryEntryEx(List, Text, kDefaultHistoryCount);
}

// An empty Text adds nothing, but the first existing entry is still selected.
void AddComboHistory(TComboBoxState &Combo, const QString &Text, int DropDownCount)
{
    TStringList items(Combo.Items());
    AddHistoryEntryEx(items, Text, DropDownCount);
    Combo.SetItems(items.Texts());
    if (!items.IsEmpty())
        Combo.SetItemIndex(0);
}

void RemoveListEntry(TStringList &List, const QString &Text)
{
    if (Text.isEmpty())
        return;
    const int n = List.IndexOf(Text);
    if (n >= 0)
        List.Delete(n);
}

// Keeps the strings and replaces each object with an empty QVariant. That releases a value the
// QVariant holds itself; an object behind a raw pointer in it is not deleted.
void FreeListObjects(TStringList &List)
{
    for (int i = 0; i < List.Count(); ++i)
        List.SetObject(i, QVariant());
}

QString SelectedListBoxText(const TListBoxState &ListBox)
{
    const int index = ListBox.ItemIndex();
    // The range is checked because at() must not be called outside it; with no valid selection the
    // result is an empty text.
    return index >= 0 && index < ListBox.Items().size() ? ListBox.Items().at(index) : QString();
}

} // namespace vl
