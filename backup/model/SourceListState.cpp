/*
 * Holds the state of a checkable list whose items each own a TExtensionList, and reports changes
 * through Notify with the aspect concerned. The setters and list operations serve program code and
 * do not fire click events themselves. The User methods first check that input is accepted and the
 * index is valid, then change the same state and fire OnClick or OnClickCheck.
 */
#include "backup/model/SourceListState.h"

#include <algorithm>
#include <utility>

namespace vl {

void TSourceListState::SetString(int AIndex, const QString &AText)
{
    if (FItems.at(AIndex).Text == AText)
        return;
    FItems[AIndex].Text = AText;
    Notify(TStateAspect::saItems);
}

void TSourceListState::SetChecked(int AIndex, bool AValue)
{
    TItem &item = FItems.at(AIndex);
    // Written before the comparison, so that the list's own flag follows even when the item
    // already shows this value.
    item.List->Selected = AValue;
    if (item.Checked == AValue)
        return;
    item.Checked = AValue;
    Notify(TStateAspect::saChecked);
}

void TSourceListState::SetItemEnabled(int AIndex, bool AValue)
{
    if (FItems.at(AIndex).Enabled == AValue)
        return;
    FItems[AIndex].Enabled = AValue;
    Notify(TStateAspect::saItems);
}

int TSourceListState::Add(const QString &AText, TExtensionList AList)
{
    TItem item;
    item.Text = AText;
    // Both flags are read before AList is moved into the item.
    item.Checked = AList.Selected;
    item.Enabled = AList.IsAvailable;
    item.List = std::make_unique<TExtensionList>(std::move(AList));
    size_t pos = FItems.size();
    if (FSorted) {
        pos = 0;
        // Stops at the first item with a greater text, so a new item goes behind equal ones: "B"
        // added to "a", "b", "c" lands at 2.
        while (pos < FItems.size() && FItems[pos].Text.compare(AText, Qt::CaseInsensitive) <= 0)
            ++pos;
    }
    FItems.insert(FItems.begin() + ptrdiff_t(pos), std::move(item));
    // Keeps the same item selected when the new one is placed at or before it; -1 stays -1.
    if (FItemIndex >= int(pos))
        ++FItemIndex;
    Notify(TStateAspect::saItems);
    return int(pos);
}

// The return value is the real position, which differs from AIndex when the list is sorted or
// AIndex is out of range and Add takes over.
int TSourceListState::Insert(int AIndex, const QString &AText, TExtensionList AList)
{
    if (FSorted || AIndex < 0 || AIndex >= Count())
        return Add(AText, std::move(AList));
    TItem item;
    item.Text = AText;
    item.Checked = AList.Selected;
    item.Enabled = AList.IsAvailable;
    item.List = std::make_unique<TExtensionList>(std::move(AList));
    FItems.insert(FItems.begin() + AIndex, std::move(item));
    if (FItemIndex >= AIndex)
        ++FItemIndex;
    Notify(TStateAspect::saItems);
    return AIndex;
}

// AIndex must be valid, as erase does not check it.
void TSourceListState::Delete(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
    // Deleting the last item while it is selected moves the selection to the new last one; an
    // emptied list gives -1.
    if (FItemIndex >= Count())
        FItemIndex = Count() - 1;
    Notify(TStateAspect::saItems);
}

void TSourceListState::Clear()
{
    FItems.clear();
    FItemIndex = -1;
    Notify(TStateAspect::saItems);
}

// Whole items are swapped, so check mark, enabled state and list move with the text.
void TSourceListState::Exchange(int AIndex1, int AIndex2)
{
    std::swap(FItems.at(AIndex1), FItems.at(AIndex2));
    Notify(TStateAspect::saItems);
}

void TSourceListState::SetSorted(bool AValue)
{
    FSorted = AValue;
    if (!AValue)
        return;
    // A stable sort keeps equal texts in their order, which fits Add placing new ones behind them.
    std::stable_sort(FItems.begin(), FItems.end(), [](const TItem &A, const TItem &B) {
        return A.Text.compare(B.Text, Qt::CaseInsensitive) < 0;
    });
    Notify(TStateAspect::saItems);
}

void TSourceListState::SetItemIndex(int AValue)
{
    if (AValue < 0 || AValue >= Count())
        AValue = -1;
    if (AValue == FItemIndex)
        return;
    FItemIndex = AValue;
    Notify(TStateAspect::saItemIndex);
}

// True means the input was accepted, even if that item was already selected and no event fired.
bool TSourceListState::UserSelect(int AIndex)
{
    if (!AcceptsUser() || AIndex < 0 || AIndex >= Count())
        return false;
    if (AIndex != FItemIndex) {
        FItemIndex = AIndex;
        Notify(TStateAspect::saItemIndex);
        Fire(OnClick);
    }
    return true;
}

bool TSourceListState::UserClick(int AIndex)
{
    if (!AcceptsUser() || AIndex < 0 || AIndex >= Count())
        return false;
    // UserSelect fires OnClick for a changed selection, so returning here keeps it to one event
    // per click.
    if (AIndex != FItemIndex)
        return UserSelect(AIndex);
    Fire(OnClick);
    return true;
}

bool TSourceListState::UserCheck(int AIndex, bool AValue)
{
    if (!AcceptsUser() || AIndex < 0 || AIndex >= Count() || !FItems[AIndex].Enabled)
        return false;
    if (FItems[AIndex].Checked != AValue) {
        SetChecked(AIndex, AValue);
        // Set before the event, so that a handler of OnClickCheck finds the index of the item just
        // changed.
        FCheckedIndex = AIndex;
        Fire(OnClickCheck);
    }
    return true;
}

// ---- TBackupForm ----

} // namespace vl
