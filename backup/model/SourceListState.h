// The source list of the task window (SelectedDirBox): the entries of a
// backup task with their selections, checks and enabled states.
#pragma once

#include "backup/model/BackupTypes.h"
#include "ui/ControlState.h"

#include <QString>

#include <memory>
#include <vector>

namespace vl {

// The source list: a check-list box whose items each own the selection of
// one source entry. Item checks mirror TExtensionList::Selected; an item is
// enabled exactly when its entry IsAvailable. Code-side changes run no
// handler; the User* methods run OnClick (selection) and OnClickCheck.
class TSourceListState : public TControlState {
public:
    TNotifyEvent OnClick;
    TNotifyEvent OnClickCheck;

    int Count() const { return int(FItems.size()); }
    const QString &Strings(int AIndex) const { return FItems.at(AIndex).Text; }
    void SetString(int AIndex, const QString &AText);
    TExtensionList &Objects(int AIndex) { return *FItems.at(AIndex).List; }
    const TExtensionList &Objects(int AIndex) const { return *FItems.at(AIndex).List; }
    bool Checked(int AIndex) const { return FItems.at(AIndex).Checked; }
    void SetChecked(int AIndex, bool AValue);
    bool ItemEnabled(int AIndex) const { return FItems.at(AIndex).Enabled; }
    void SetItemEnabled(int AIndex, bool AValue);
    // Appends (or, while Sorted, inserts in order of the text, case
    // ignored) and returns the item's index.
    int Add(const QString &AText, TExtensionList AList);
    // Inserts at AIndex (while Sorted: as Add) and returns the index; the
    // current item stays the same item.
    int Insert(int AIndex, const QString &AText, TExtensionList AList);
    void Delete(int AIndex);
    void Clear();
    void Exchange(int AIndex1, int AIndex2);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool AValue);
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue);

    bool UserSelect(int AIndex);
    // A click on AIndex: runs OnClick also when that row is already the
    // current one (UserSelect runs it only on a change).
    bool UserClick(int AIndex);
    // Ticks or clears AIndex's box; OnClickCheck then finds the row in
    // CheckedIndex (which need not be the current one).
    bool UserCheck(int AIndex, bool AValue);
    int CheckedIndex() const { return FCheckedIndex; }

private:
    struct TItem {
        QString Text;
        std::unique_ptr<TExtensionList> List;
        bool Checked = true;
        bool Enabled = true;
    };
    std::vector<TItem> FItems;
    int FItemIndex = -1;
    int FCheckedIndex = -1;
    bool FSorted = false;
};

} // namespace vl
