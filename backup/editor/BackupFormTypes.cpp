// The file type lists of the current source entry and the preconfigured type lists.
#include "backup/editor/BackupForm.h"

#include "backup/model/TypeListFile.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/FilterDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogs.h"

#include <algorithm>

namespace vl {

namespace {

// TypBtnClick stores this key in AktNoComp as it stands, without Tr, so the entry does not change
// with the language of the user interface.
const QString kNoExtKey = QStringLiteral("<ohne>");
// SaveFilterBtnClick appends this only when the chosen file name has no dot of its own.
const QString kTypeListExt = QStringLiteral("but");

// The source entry the type commands act on: the current item's.
TExtensionList *CurrentEntry(TBackupForm &F)
{
    // The pointer leads to the entry held by SelectedDirBox itself, so a change made through it
    // changes the task at once. Callers must handle nullptr, which they get when no item is
    // current.
    const int i = F.SelectedDirBox.ItemIndex();
    return i >= 0 && i < F.SelectedDirBox.Count() ? &F.SelectedDirBox.Objects(i) : nullptr;
}

// The chosen preset's index, -1 when none.
int ChosenPreset(const TBackupForm &F)
{
    // Names in FilterListe and lists in FilterListeObjects belong together by index. The check
    // against the vector's size lets callers use the result for both without a further test.
    const int i = F.FilterListe.ItemIndex();
    return i >= 0 && i < int(F.FilterListeObjects.size()) ? i : -1;
}

// Preset names compare as the sorted combo box orders them: case ignored.
int IndexOfPreset(const TBackupForm &F, const QString &AName)
{
    const QStringList &names = F.FilterListe.Items();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// False, after telling so, when no more presets can be kept.
bool RoomForPreset(TBackupForm &F, QPoint APos)
{
    // AddPreset does not check the limit itself, so this has to be asked before each call of it.
    if (int(F.FilterListeObjects.size()) < TBackupForm::kMaxTypeLists)
        return true;
    ShowErrorBoxAt(APos, GuardedFormat(Tr("The maximum number of %u file type lists is reached!"),
                                       TBackupForm::kMaxTypeLists),
                   TDefaultMonitor::dmActiveForm);
    return false;
}

// Inserts the preset in name order, keeping names and lists at the same
// index, and chooses it (no handler runs).
int AddPreset(TBackupForm &F, const QString &AName, TExtensionList AList)
{
    QStringList names = F.FilterListe.Items();
    int pos = 0;
    // With "Audio" and "Video" present, "music" stops at "Video" and gets position 1. Because of
    // <=, a name equal to an existing one but for case would land behind it.
    while (pos < names.size() && names.at(pos).compare(AName, Qt::CaseInsensitive) <= 0)
        ++pos;
    names.insert(pos, AName);
    // The list goes in at the same position as its name. Any other position would show the types
    // of one preset under the name of another.
    F.FilterListeObjects.insert(F.FilterListeObjects.begin() + pos, std::move(AList));
    F.FilterListe.SetItems(names);
    F.FilterListe.SetItemIndex(pos);
    return pos;
}

// TypenListe and FilterTyp for preset AIndex (-1: nothing shown).
void ShowPreset(TBackupForm &F, int AIndex)
{
    if (AIndex < 0) {
        F.TypenListe.Clear();
        F.FilterTyp.SetCaption(QString());
        return;
    }
    const TExtensionList &preset = F.FilterListeObjects[size_t(AIndex)];
    const bool exclude = preset.InclMode == TIncludeMode::buExclude;
    // A preset shows only the list that matches its mode: the excluded types for buExclude,
    // otherwise the included ones. FilterTyp tells the user which of the two is on show.
    QStringList keys = (exclude ? preset.Exclude : preset.Include).NamesList();
    // Only this copy of the names is sorted; the order of the keys in the preset stays as it is.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    F.TypenListe.SetItems(TStringList(keys));
    F.FilterTyp.SetCaption(exclude ? Tr("all except these file types") : Tr("only these file types"));
}

// The current item's line in the source list after its selection changed.
void RefreshCurrentText(TBackupForm &F)
{
    const int i = F.SelectedDirBox.ItemIndex();
    if (i < 0)
        return;
    QString text;
    F.GetDirEntryText(F.SelectedDirBox.Objects(i), true, text, false);
    F.SelectedDirBox.SetString(i, text);
}

// After types moved: the item's text, the entry shown again (rescanned
// unless NoAutoUpdate), the task changed.
void TypesMoved(TBackupForm &F)
{
    // IncludeItem and ExcludeItem have to be set before this function is called, since
    // FillTypeViews takes from them which row to select when the views are filled again.
    RefreshCurrentText(F);
    F.ShowDirSettings(F.SelectedDirBox.ItemIndex(), true, true, false, !F.NoAutoUpdate);
    F.SetEditStatus(TEditStatus::esChanged);
}

// Moves key AIndex of From to the end of To with its counters; returns its
// new position.
int MoveTypeKey(TTypeList &From, int AIndex, TTypeList &To)
{
    // Key and counters are copied first, because the entry they come from is deleted at the end of
    // the move.
    const QString key = From.Names(AIndex);
    const TExtListData data = From.Data(AIndex);
    const int pos = To.Add(key);
    To.Data(pos) = data;
    // The copied data still carries the position in the old list. A key moved from index 2 to
    // position 5 must hold 5, or the view's TypeIndex would lead to a different key.
    To.Data(pos).Index = pos;
    TBackupForm::DeleteTypeEntry(From, AIndex);
    return pos;
}

// The Index values of the view's selected rows, ascending.
QList<int> SelectedTypeIndexes(const TTypeViewState &AView)
{
    // Rows follow the view's sort order, not the order of the type list: rows 0, 1 and 2 may stand
    // for the indexes 4, 0 and 2. The result is then 0, 2, 4, which callers walk backwards while
    // deleting.
    QList<int> indexes;
    for (int row : AView.SelectedRows())
        indexes << AView.TypeIndex(row);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// Rounds ANum / ADen to the nearest integer, halves to the even one.
int64_t RoundedQuotient(int64_t ANum, int64_t ADen)
{
    // Meant for a numerator of zero or more and a positive divisor. 5 / 2 gives q = 2 with a
    // doubled remainder of 2, a tie, and stays at the even 2; 7 / 2 gives q = 3 with the same tie
    // and goes up to 4.
    int64_t q = ANum / ADen;
    const int64_t twice = 2 * (ANum % ADen);
    if (twice > ADen || (twice == ADen && q % 2 != 0))
        ++q;
    return q;
}

} // namespace

void TBackupForm::InitTypesPage()
{
    IncludeRB.OnClick = [this](TControlState &) { IncludeRBClick(); };
    // Both radio buttons share one handler, which reads the mode from IncludeRB alone.
    ExcludeRB.OnClick = [this](TControlState &) { IncludeRBClick(); };
    AnBtn.OnClick = [this](TControlState &) { AnBtnClick(); };
    AusBtn.OnClick = [this](TControlState &) { AusBtnClick(); };
    AlleAnBtn.OnClick = [this](TControlState &) { AlleAnBtnClick(); };
    AlleAusBtn.OnClick = [this](TControlState &) { AlleAusBtnClick(); };
    ExtFilterBtn.OnClick = [this](TControlState &) { ExtFilterBtnClick(); };
    // A double-click moves types just as the button does: from the excluded view to the included
    // list, and from the included view to the excluded one. It passes through the same handler, so
    // its checks of the button's Enabled state and of the selection hold here too.
    lvExclude.OnDblClick = [this](TControlState &) { AnBtnClick(); };
    lvInclude.OnDblClick = [this](TControlState &) { AusBtnClick(); };
    for (TTypeViewState *view : {&lvInclude, &lvExclude})
        view->OnColumnClick = [this](TTypeViewState &AView, int AColumn) { lvColumnClick(AView, AColumn); };

    TypenListe.SetMultiSelect(true);
    TypenListe.SetColumns(3);
    TypenListe.OnDblClick = [this](TControlState &) { TypenListeDblClick(); };
    FilterListe.OnChange = [this](TControlState &) { FilterListeChange(); };
    NeuFilterBtn.OnClick = [this](TControlState &) { NeuFilterBtnClick(); };
    UpdateFilterBtn.OnClick = [this](TControlState &) { UpdateFilterBtnClick(); };
    UseFilterBtn.OnClick = [this](TControlState &) { UseFilterClick(); };
    DelFilterBtn.OnClick = [this](TControlState &) { DelFilterClick(); };
    LoadFilterBtn.OnClick = [this](TControlState &) { LoadFilterBtnClick(); };
    SaveFilterBtn.OnClick = [this](TControlState &) { SaveFilterBtnClick(); };
    TypBtn.OnClick = [this](TControlState &) { TypBtnClick(); };
}

// ---- The two type views ----

void TBackupForm::FillTypeViews()
{
    const auto fill = [](TTypeViewState &AView, const TTypeList *AList) {
        AView.Clear();
        if (!AList)
            return;
        for (int i = 0; i < AList->Count(); ++i)
            AView.AddType(AList->Names(i), AList->Data(i));
    };
    // Without a current ExtList both views are only cleared. SortTypeView then finds no rows and
    // selects nothing.
    fill(lvInclude, ExtList ? &ExtList->Include : nullptr);
    fill(lvExclude, ExtList ? &ExtList->Exclude : nullptr);
    SortTypeView(lvInclude, IncludeItem);
    SortTypeView(lvExclude, ExcludeItem);
}

// ASel has two meanings. Zero or more is the index of a key in the type list, which is looked up
// because sorting may have put it in any row. A negative value names a row directly, as -row - 1:
// -1 is row 0 and -4 is row 3.
void TBackupForm::SortTypeView(TTypeViewState &AView, int ASel)
{
    AView.Sort();
    // The old selection is dropped so that at most the one row determined below is selected
    // afterwards.
    for (int row : AView.SelectedRows())
        AView.SetSelected(row, false);
    const int count = AView.Count();
    int row = -1;
    if (ASel >= 0) {
        for (int i = 0; i < count && row < 0; ++i)
            if (AView.TypeIndex(i) == ASel)
                row = i;
    } else {
        // The row is limited to the last one, as the view may have become shorter: -6 asks for row
        // 5, but with three rows left it selects row 2. An empty view gives -1, which means no
        // selection.
        row = std::min(-ASel - 1, count - 1);
    }
    if (row >= 0)
        AView.SetSelected(row, true);
    // The focused row is the one the view scrolls into sight.
    AView.SetItemIndex(row);
}

void TBackupForm::DeleteTypeEntry(TTypeList &AList, int AIndex)
{
    // TTypeList::Delete renumbers the later keys.
    AList.Delete(AIndex);
}

void TBackupForm::lvColumnClick(TTypeViewState &AView, int AColumn)
{
    // A second click on the same column reverses its order. A newly chosen column starts ascending
    // for the type names and descending for the others.
    if (AColumn == AView.SortColumn())
        AView.SetSortOrder(AColumn, !AView.Descending());
    else
        // Counts and sizes are most telling largest first.
        AView.SetSortOrder(AColumn, AColumn != TTypeViewState::kColType);
    // Image 1 marks descending and 0 ascending order; -1 removes the mark, so only the sorted
    // column carries one.
    for (int col = 0; col < TTypeViewState::kColumnCount; ++col)
        AView.SetHeaderImage(col, col == AColumn ? (AView.Descending() ? 1 : 0) : -1);
    AView.Sort();
}

// Maps a size to a step from 0 to 10 on two scales, one up to 1 MiB and a red one above it. Sizes
// up to 1 KiB return the gauge with its default values.
TBackupForm::TTypeGauge TBackupForm::TypeGauge(int64_t ASize)
{
    constexpr int64_t KiB = 1024;
    constexpr int64_t MiB = 1024 * KiB;
    TTypeGauge g;
    if (ASize <= MiB) {
        if (ASize > KiB) {
            // Steps of 20 KiB lead up to 5 at 100 KiB, then steps of 200 KiB lead from there to 10
            // at 1 MiB. 50 KiB is a tie at 2.5 and gives 2; 500 KiB gives 2 + 5 = 7, so the bar
            // runs from 6 to 13.
            g.L = int(ASize <= 100 * KiB ? RoundedQuotient(ASize, 20 * KiB) : RoundedQuotient(ASize, 200 * KiB) + 5);
            g.L = std::min(g.L, 10);
            g.BarTop = 13 - g.L;
            g.BarBottom = 13;
        }
        return g;
    }
    g.Red = true;
    // The red scale has the same two halves with larger steps: 10 MiB gives 5, and 30 MiB is a tie
    // at 1.5 that rounds to 2 and gives 7. From 100 MiB on the value stays at 10, which the limit
    // below ensures.
    g.L = int(ASize <= 10 * MiB ? RoundedQuotient(ASize, 2 * MiB) : RoundedQuotient(ASize, 20 * MiB) + 5);
    g.L = std::min(g.L, 10);
    g.BarTop = 3;
    g.BarBottom = 13 - g.L;
    return g;
}

// ---- Moving types ----

void TBackupForm::IncludeRBClick()
{
    // While UpdateBusy is set the form changes its own controls. Such a change must neither be
    // written to the entry nor mark the task as changed.
    if (UpdateBusy)
        return;
    if (TExtensionList *entry = CurrentEntry(*this)) {
        entry->InclMode = IncludeRB.Checked() ? TIncludeMode::buInclude : TIncludeMode::buExclude;
        RefreshCurrentText(*this);
    }
    SetEditStatus(TEditStatus::esChanged);
}

// Moves the selected types from the excluded to the included list and takes their file counts and
// sizes along, so the totals of the entry match its lists without a new scan.
void TBackupForm::AnBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!AnBtn.Enabled() || !entry || lvExclude.SelCount() == 0)
        return;
    // The row is noted before the move, while the selection still describes the old list.
    const int firstRow = lvExclude.SelectedRows().first();
    const QList<int> indexes = SelectedTypeIndexes(lvExclude);
    // From the highest down, so the lower indexes stay valid.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        // Copied before the move, since index *it no longer belongs to this key afterwards.
        const TExtListData data = entry->Exclude.Data(*it);
        // A position of zero or more makes SortTypeView select that key. After the loop it is the
        // one moved last, which had the lowest index.
        IncludeItem = MoveTypeKey(entry->Exclude, *it, entry->Include);
        entry->ICount += data.FileCount;
        entry->ECount -= data.FileCount;
        entry->IBytes += data.SizeCount;
        entry->EBytes -= data.SizeCount;
    }
    // The negative form asks for a row instead of a key: first selected row 3 is stored as -4. The
    // selection thus stays near the place the types were taken from.
    ExcludeItem = -firstRow - 1;
    TypesMoved(*this);
}

void TBackupForm::AusBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!AusBtn.Enabled() || !entry || lvInclude.SelCount() == 0)
        return;
    // Here the last selected row is kept, not the first as in AnBtnClick. SortTypeView limits it
    // to the rows that remain.
    const int lastRow = lvInclude.SelectedRows().last();
    const QList<int> indexes = SelectedTypeIndexes(lvInclude);
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        const TExtListData data = entry->Include.Data(*it);
        ExcludeItem = MoveTypeKey(entry->Include, *it, entry->Exclude);
        entry->ECount += data.FileCount;
        entry->ICount -= data.FileCount;
        entry->EBytes += data.SizeCount;
        entry->IBytes -= data.SizeCount;
    }
    IncludeItem = -lastRow - 1;
    TypesMoved(*this);
}

// Moves every excluded type, whatever is selected. Only the included totals are added up; the
// excluded ones can be set to zero, as nothing is left in that list.
void TBackupForm::AlleAnBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!entry)
        return;
    // Deleting from the end keeps the remaining indexes valid. It also reverses the keys: a, b, c
    // are appended as c, b, a.
    for (int i = entry->Exclude.Count() - 1; i >= 0; --i) {
        const TExtListData data = entry->Exclude.Data(i);
        MoveTypeKey(entry->Exclude, i, entry->Include);
        entry->ICount += data.FileCount;
        entry->IBytes += data.SizeCount;
    }
    entry->ECount = 0;
    entry->EBytes = 0;
    // In both views -1 stands for the first row, or for no selection where the view is empty.
    IncludeItem = -1;
    ExcludeItem = -1;
    TypesMoved(*this);
}

// The counterpart of AlleAnBtnClick: all included types go to the excluded list, and the included
// totals end at zero.
void TBackupForm::AlleAusBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!entry)
        return;
    for (int i = entry->Include.Count() - 1; i >= 0; --i) {
        const TExtListData data = entry->Include.Data(i);
        MoveTypeKey(entry->Include, i, entry->Exclude);
        entry->ECount += data.FileCount;
        entry->EBytes += data.SizeCount;
    }
    entry->ICount = 0;
    entry->IBytes = 0;
    IncludeItem = -1;
    ExcludeItem = -1;
    TypesMoved(*this);
}

void TBackupForm::ExtFilterBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!entry)
        return;
    // The last argument of ShowDirSettings is true here whatever NoAutoUpdate says, since the
    // lists on show still come from the old filter.
    if (EditFilter(Tr("Filter for file extensions"), Tr("Backup files"), true, false, entry->EFilter)) {
        // The scan builds both lists from the filter.
        ShowDirSettings(SelectedDirBox.ItemIndex(), true, true, false, true);
        SetEditStatus(TEditStatus::esChanged);
    }
    RefreshCurrentText(*this);
}

// ---- Preconfigured type lists ----

void TBackupForm::FilterListeChange()
{
    ShowPreset(*this, ChosenPreset(*this));
}

// Replaces the filter of an existing preset in place, so its name and index stay. Nothing happens
// without a current source entry or with an index outside the list. The choice in FilterListe is
// left to the caller.
void TBackupForm::UpdateTypeListPreset(int AIndex)
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!entry || AIndex < 0 || AIndex >= int(FilterListeObjects.size()))
        return;
    TExtensionList &preset = FilterListeObjects[size_t(AIndex)];
    preset.CopyFilter(*entry);
    preset.Reset();
    ShowPreset(*this, AIndex);
}

void TBackupForm::NeuFilterBtnClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    if (!entry)
        return;
    QString name;
    if (!EnterText(BottomLeftOf(NeuFilterBtn), Form.Caption(), Tr("Name of type list:"), name))
        return;
    name = name.trimmed();
    // A nameless list would not survive the next start.
    if (name.isEmpty())
        return;
    // The name is compared without regard to case: entering "music" when "Music" exists updates
    // that preset, which keeps its spelling.
    int i = IndexOfPreset(*this, name);
    if (i < 0) {
        if (!RoomForPreset(*this, BottomLeftOf(NeuFilterBtn)))
            return;
        TExtensionList preset(NewPeriod, TSubDirMode::sdmNormal);
        preset.CopyFilter(*entry);
        i = AddPreset(*this, name, std::move(preset));
        // AddPreset chooses the new preset without running FilterListeChange, so its types have to
        // be shown here.
        ShowPreset(*this, i);
    } else {
        UpdateTypeListPreset(i);
        FilterListe.SetItemIndex(i);
    }
}

void TBackupForm::UpdateFilterBtnClick()
{
    const int i = ChosenPreset(*this);
    // With no preset chosen there is nothing to update, so the user is asked for a name as for a
    // new list.
    if (i < 0)
        NeuFilterBtnClick();
    else
        UpdateTypeListPreset(i);
}

void TBackupForm::UseFilterClick()
{
    TExtensionList *entry = CurrentEntry(*this);
    const int i = ChosenPreset(*this);
    if (!entry || i < 0)
        return;
    // The opposite direction of UpdateTypeListPreset: the entry takes over the filter and the
    // preset stays unchanged.
    entry->CopyFilter(FilterListeObjects[size_t(i)]);
    entry->Reset();
    entry->DoUpdate = true;
    SetEditStatus(TEditStatus::esChanged);
    RefreshCurrentText(*this);
    ShowDirSettings(SelectedDirBox.ItemIndex(), true, true, false, !NoAutoUpdate);
}

void TBackupForm::DelFilterClick()
{
    const int i = ChosenPreset(*this);
    if (i < 0)
        return;
    const QString name = FilterListe.Items().at(i);
    if (!ConfirmBoxAt(BottomLeftOf(DelFilterBtn), GuardedFormat(Tr("Delete file type list:\r\n\"%s\"?"), name),
                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    // Name and list are removed at the same index, which keeps the later presets paired.
    QStringList names = FilterListe.Items();
    names.removeAt(i);
    FilterListeObjects.erase(FilterListeObjects.begin() + i);
    FilterListe.SetItems(names);
    // The preset before the deleted one is chosen: 1 after deleting 2. Deleting the first gives
    // -1, and FilterListeChange then clears the type list and its caption.
    FilterListe.SetItemIndex(i - 1);
    FilterListeChange();
}

void TBackupForm::LoadFilterBtnClick()
{
    // The task folder is only the starting point. OnTypeListFile gets false for loading and true
    // for saving, and puts the chosen file into fileName; a false result ends the command.
    QString fileName = WithTrailingDelimiter(TaskFolder);
    if (!OnTypeListFile || !OnTypeListFile(false, fileName))
        return;
    TTypeListFileData data;
    QString error;
    // The file is read into data first, so one that cannot be read leaves the presets untouched.
    if (!ReadTypeListFile(fileName, data, error)) {
        ShowErrorBox(error, 0);
        return;
    }
    const int i = IndexOfPreset(*this, data.Name);
    if (i < 0) {
        if (!RoomForPreset(*this, BottomLeftOf(LoadFilterBtn)))
            return;
        TExtensionList preset(NewPeriod, TSubDirMode::sdmNormal);
        ApplyTypeListFile(data, TIncludeMode::buExclude, preset);
        AddPreset(*this, data.Name, std::move(preset));
    } else if (ConfirmBox(Tr("Overwrite existing type list?"))) {
        TExtensionList &preset = FilterListeObjects[size_t(i)];
        // An existing preset passes its own mode, whereas a new one above starts with buExclude.
        ApplyTypeListFile(data, preset.InclMode, preset);
    }
    // Needed in both cases: AddPreset runs no handler, and an overwritten preset may be the one on
    // show.
    FilterListeChange();
}

void TBackupForm::SaveFilterBtnClick()
{
    const int i = ChosenPreset(*this);
    if (i < 0)
        return;
    // A slash in the name would be taken for a folder, so "Audio/Video" is proposed as
    // "Audio_Video". The list saved below still carries its real name.
    QString name = FilterListe.Items().at(i);
    // The name proposes a file in the task folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString fileName = WithTrailingDelimiter(TaskFolder) + name;
    if (!OnTypeListFile || !OnTypeListFile(true, fileName))
        return;
    // Only the part behind the last slash is searched for a dot, so one in a folder name does not
    // count: "/data/a.b/Music" becomes "/data/a.b/Music.but", while "Music.v2" stays as entered.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (!fileName.mid(slash + 1).contains(QLatin1Char('.')))
        fileName += QLatin1Char('.') + kTypeListExt;
    try {
        SaveTypeListFile(fileName, FilterListe.Items().at(i), FilterListeObjects[size_t(i)]);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
    }
}

void TBackupForm::TypenListeDblClick()
{
    AusBtnClick();
}

// ---- Types not compressed ----

void TBackupForm::TypBtnClick()
{
    // The dialog edits a copy, so cancelling leaves AktNoComp as it was.
    TStringList list(AktNoComp);
    QString text;
    if (!SelectFromList(TopRightOf(TypBtn) + QPoint(20, 0), Tr("File types not to be compressed"), Tr("Type"),
                        QString(), {TSelectOption::soEdit, TSelectOption::soMulti, TSelectOption::soNoConfirm}, 2,
                        TTextChange::tcUpper, VlSettings.CopySettings.NoCompress, list, text))
        return;
    QStringList items;
    bool noExt = false;
    for (const QString &item : list.Texts()) {
        // An empty entry stands for names without extension.
        if (item.isEmpty() || item.compare(kNoExtKey, Qt::CaseInsensitive) == 0)
            noExt = true;
        else
            items << item;
    }
    // However many entries stood for names without extension, the key is added once, at the end
    // and in its fixed spelling: an empty entry, "<OHNE>" and "ZIP" become "ZIP" and "<ohne>".
    if (noExt)
        items << kNoExtKey;
    // AktNoComp and the visible NoCompList get the same items, so the page shows what the task
    // holds.
    AktNoComp = items;
    NoCompList.SetItems(items);
    SetEditStatus(TEditStatus::esChanged);
}

} // namespace vl
