/*
 * Carries out changes to control states and tells observers and handlers of them. A setter
 * compares, stores, notifies the observers and then, where the control calls for it, fires its
 * handler; an unchanged value stops at the comparison, which also ends loops in which a handler
 * sets the same value back. The User methods first check that the control is enabled and visible,
 * and their result says whether the action was accepted, not whether something changed. StoreItems
 * and StoreItemIndex change fields silently and leave notifying to the caller.
 */
#include "ui/ControlState.h"

#include <algorithm>

namespace vl {

// ---------------------------------------------------------------------------
// TControlState

void TControlState::SetEnabled(bool AValue)
{
    if (FEnabled == AValue)
        return;
    FEnabled = AValue;
    Notify(TStateAspect::saEnabled);
}

void TControlState::SetVisible(bool AValue)
{
    if (FVisible == AValue)
        return;
    FVisible = AValue;
    Notify(TStateAspect::saVisible);
}

void TControlState::SetHint(const QString &AValue)
{
    if (FHint == AValue)
        return;
    FHint = AValue;
    Notify(TStateAspect::saHint);
}

void TControlState::SetCaption(const QString &AValue)
{
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    Notify(TStateAspect::saCaption);
}

int TControlState::Subscribe(TStateObserver AObserver)
{
    // Ids count up and are not reused, so an outdated id cannot remove a later observer.
    const int id = FNextObserverId++;
    FObservers.emplace_back(id, std::move(AObserver));
    return id;
}

void TControlState::Unsubscribe(int AId)
{
    std::erase_if(FObservers, [AId](const auto &entry) { return entry.first == AId; });
}

void TControlState::Notify(TStateAspect AAspect)
{
    // Observers may (un)subscribe while called: walk the ids present now and
    // call only those still subscribed, each through a copy.
    std::vector<int> ids;
    ids.reserve(FObservers.size());
    for (const auto &entry : FObservers)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = std::find_if(FObservers.begin(), FObservers.end(),
                               [id](const auto &entry) { return entry.first == id; });
        if (it == FObservers.end())
            continue;
        // An observer that unsubscribes itself destroys the stored function; the copy keeps the
        // running one alive.
        TStateObserver observer = it->second;
        observer(*this, AAspect);
    }
}

void TControlState::Fire(const TNotifyEvent &AHandler)
{
    // A copy: the handler may assign a new handler while it runs.
    if (TNotifyEvent handler = AHandler)
        handler(*this);
}

// ---------------------------------------------------------------------------
// Buttons

bool TButtonState::UserClick()
{
    if (!AcceptsUser())
        return false;
    Click();
    return true;
}

void TCheckBoxState::SetChecked(bool AValue)
{
    Change(AValue, false);
}

bool TCheckBoxState::UserClick()
{
    if (!AcceptsUser())
        return false;
    Change(!FChecked, true);
    return true;
}

// Observers run before FUserChange is set, so inside them UserChange() still tells the origin of
// an enclosing change, or false when there is none.
void TCheckBoxState::Change(bool AValue, bool AByUser)
{
    if (FChecked == AValue)
        return;
    FChecked = AValue;
    Notify(TStateAspect::saChecked);
    // A nested change (a handler setting the box) is the code's; the outer
    // handler sees its own origin again once that returns.
    const bool outer = FUserChange;
    FUserChange = AByUser;
    Fire(OnClick);
    FUserChange = outer;
}

// Siblings hold plain pointers to this button, which would dangle at their next SetChecked.
TRadioButtonState::~TRadioButtonState()
{
    for (TRadioButtonState *sibling : FSiblings)
        std::erase(sibling->FSiblings, this);
}

void TRadioButtonState::SetChecked(bool AValue)
{
    if (FChecked == AValue)
        return;
    FChecked = AValue;
    if (!AValue) {
        Notify(TStateAspect::saChecked);
        return;
    }
    // Walks FSiblings in place, so observers called here must not join or destroy buttons of the
    // group.
    for (TRadioButtonState *sibling : FSiblings)
        if (sibling->FChecked) {
            sibling->FChecked = false;
            sibling->Notify(TStateAspect::saChecked);
        }
    Notify(TStateAspect::saChecked);
    Fire(OnClick);
}

bool TRadioButtonState::UserClick()
{
    if (!AcceptsUser())
        return false;
    SetChecked(true);
    return true;
}

// Links both ways: after joining three buttons, each holds the other two. Links already there are
// skipped, so joining the same set again adds nothing. Checked states are left as they are.
void JoinRadioButtons(std::initializer_list<TRadioButtonState *> AButtons)
{
    for (TRadioButtonState *button : AButtons)
        for (TRadioButtonState *other : AButtons)
            if (other != button
                && std::find(button->FSiblings.begin(), button->FSiblings.end(), other)
                       == button->FSiblings.end())
                button->FSiblings.push_back(other);
}

// ---------------------------------------------------------------------------
// TEditState

void TEditState::SetText(const QString &AValue)
{
    if (FText == AValue)
        return;
    FText = AValue;
    Notify(TStateAspect::saText);
    Fire(OnChange);
}

bool TEditState::UserEdit(const QString &AValue)
{
    if (!AcceptsUser())
        return false;
    SetText(AValue);
    return true;
}

// ---------------------------------------------------------------------------
// Lists

bool TItemsState::StoreItems(const QStringList &AItems)
{
    if (FItems == AItems)
        return false;
    FItems = AItems;
    FItemIndex = -1;
    return true;
}

void TItemsState::AppendItem(const QString &AItem)
{
    FItems.append(AItem);
    Notify(TStateAspect::saItemAdded);
}

// Items go first, so a view has the new rows before it looks for the index. With an old index of 2
// both aspects are sent after a reset; with -1 only saItems.
void TItemsState::NotifyItems(int AOldIndex)
{
    Notify(TStateAspect::saItems);
    if (AOldIndex != FItemIndex)
        Notify(TStateAspect::saItemIndex);
}

bool TItemsState::StoreItemIndex(int AValue)
{
    // With three items, 3 and -5 both become -1 before the comparison, so a wrong index on an
    // empty selection counts as no change.
    if (AValue < -1 || AValue >= FItems.size())
        AValue = -1;
    if (FItemIndex == AValue)
        return false;
    FItemIndex = AValue;
    return true;
}

void TListBoxState::SetItems(const QStringList &AItems)
{
    const int oldIndex = ItemIndex();
    if (StoreItems(AItems))
        NotifyItems(oldIndex);
}

void TListBoxState::SetItemIndex(int AValue)
{
    if (StoreItemIndex(AValue))
        Notify(TStateAspect::saItemIndex);
}

bool TListBoxState::UserSelect(int AIndex)
{
    if (!AcceptsUser() || !IsItem(AIndex))
        return false;
    if (StoreItemIndex(AIndex)) {
        Notify(TStateAspect::saItemIndex);
        Fire(OnClick);
    }
    return true;
}

void TComboBoxState::SetItems(const QStringList &AItems)
{
    const int oldIndex = ItemIndex();
    if (!StoreItems(AItems))
        return;
    NotifyItems(oldIndex);
    // OnChange does not run here although the text changes. An editable combo keeps its text with
    // index -1, even when that text equals a new item.
    if (!FEditable && !FText.isEmpty()) {
        FText.clear();
        Notify(TStateAspect::saText);
    }
}

// Both fields are stored before the first notification, so an observer of the index reads the
// matching text. The result covers the text alone: moving between two items with equal text
// notifies saItemIndex and returns false.
bool TComboBoxState::Store(const QString &AText, int AIndex)
{
    const bool indexChanged = StoreItemIndex(AIndex);
    const bool textChanged = FText != AText;
    FText = AText;
    if (indexChanged)
        Notify(TStateAspect::saItemIndex);
    if (textChanged)
        Notify(TStateAspect::saText);
    return textChanged;
}

void TComboBoxState::SetItemIndex(int AValue)
{
    if (!IsItem(AValue))
        AValue = -1;
    Store(AValue < 0 ? QString() : Items().at(AValue), AValue);
}

void TComboBoxState::SetText(const QString &AValue)
{
    const int index = int(Items().indexOf(AValue));
    // With items "a" and "b", setting "x" finds index -1: a drop-down list stores an empty text,
    // an editable combo stores "x".
    const QString text = FEditable || index >= 0 ? AValue : QString();
    if (Store(text, index))
        Fire(OnChange);
}

bool TComboBoxState::UserSelect(int AIndex)
{
    if (!AcceptsUser() || !IsItem(AIndex))
        return false;
    // Compares the index, not the text, so choosing another item with the same text still runs
    // OnChange, unlike SetText.
    if (AIndex != ItemIndex()) {
        Store(Items().at(AIndex), AIndex);
        Fire(OnChange);
    }
    return true;
}

bool TComboBoxState::UserEdit(const QString &AValue)
{
    if (!AcceptsUser() || !FEditable)
        return false;
    SetText(AValue);
    return true;
}

void TRadioGroupState::SetItems(const QStringList &AItems)
{
    const int oldIndex = ItemIndex();
    if (StoreItems(AItems))
        NotifyItems(oldIndex);
}

void TRadioGroupState::SetItemIndex(int AValue)
{
    if (!StoreItemIndex(AValue))
        return;
    Notify(TStateAspect::saItemIndex);
    if (ItemIndex() >= 0)
        Fire(OnClick);
}

bool TRadioGroupState::UserSelect(int AIndex)
{
    if (!AcceptsUser() || !IsItem(AIndex))
        return false;
    SetItemIndex(AIndex);
    return true;
}

void TRadioGroupState::SetColumns(int AValue)
{
    // Clamped before the comparison, so 0 on a one-column group is no change and notifies no one.
    AValue = std::max(AValue, 1);
    if (FColumns == AValue)
        return;
    FColumns = AValue;
    Notify(TStateAspect::saColumns);
}

// ---------------------------------------------------------------------------
// TPageControlState

void TPageControlState::SetActivePage(int AValue)
{
    if (AValue == FActivePage)
        return;
    FActivePage = AValue;
    Notify(TStateAspect::saItemIndex);
}

bool TPageControlState::UserSelect(int AValue)
{
    if (!AcceptsUser())
        return false;
    if (AValue != FActivePage) {
        // Asked only when the page would differ, while ActivePage() still gives the old one. An
        // unset OnChanging lets the change pass; a refusal returns false, as a disabled control
        // does.
        if (OnChanging && !OnChanging())
            return false;
        SetActivePage(AValue);
        Fire(OnChange);
    }
    return true;
}

} // namespace vl
