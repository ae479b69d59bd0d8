/*
 * Drives a popup that reports the number of a clicked entry, and a window that shows strings
 * modally or as a growing status list. Popup entries are mostly added by copying the rows into a
 * TStringList, changing the copy and putting it back with SetItems, which also drops the focus.
 * ShowList makes the popup visible, and UserClick or Deactivate hides it. The free functions at
 * the end share one string-list window: showing or opening creates it when needed, while appending
 * and closing leave it uncreated.
 */
#include "ui/ListWindows.h"

#include "core/Translate.h"
#include "platform/VisibleText.h"
#include "ui/ListDialogViews.h"

#include <memory>

namespace vl {

// ---------------------------------------------------------------------------
// TListSelectDialog

TListSelectDialog::TListSelectDialog()
{
    Form.SetVisible(false);
}

void TListSelectDialog::SetBakColor(TColor AValue)
{
    if (FBakColor == AValue)
        return;
    FBakColor = AValue;
}

void TListSelectDialog::SetSorted(bool AValue)
{
    if (FSorted == AValue)
        return;
    FSorted = AValue;
    // Switching sorting on reorders the present entries at once and loses the focus. Switching it
    // off keeps their order and affects only later additions.
    if (FSorted) {
        TStringList items = lbSelect.ItemList();
        items.SetSorted(true);
        lbSelect.SetItems(items);
    }
}

void TListSelectDialog::Clear()
{
    lbSelect.Clear();
}

int TListSelectDialog::Insert(const QString &AText, const QVariant &ANumber)
{
    TStringList items = lbSelect.ItemList();
    // ItemList builds a new list without the sorted setting, so it has to be set before the entry
    // is added.
    items.SetSorted(FSorted);
    const int index = items.AddObject(AText, ANumber);
    lbSelect.SetItems(items);
    return index;
}

void TListSelectDialog::Assign(const TStringList &AItems, int AIndex)
{
    TStringList items = AItems;
    items.SetSorted(FSorted);
    lbSelect.SetItems(items);
    // The focus is set after SetItems, which resets it. AIndex therefore counts in the list as it
    // stands after sorting, not in AItems.
    if (AIndex >= 0)
        lbSelect.SetItemIndex(AIndex);
}

void TListSelectDialog::AddList(const QStringList &AItems, const QString &Prefix)
{
    TStringList items = lbSelect.ItemList();
    items.SetSorted(FSorted);
    for (const QString &item : AItems)
        items.Add(Prefix + item);
    lbSelect.SetItems(items);
}

void TListSelectDialog::Add(const QString &AItem)
{
    TStringList items = lbSelect.ItemList();
    items.SetSorted(FSorted);
    const int index = items.Add(AItem);
    items.SetObject(index, index);
    lbSelect.SetItems(items);
}

void TListSelectDialog::AddItem(const QString &AItem, int AIndex)
{
    Insert(AItem, AIndex);
}

// Entries from AddList have no valid object and give -1. Index must be an existing row, as it is
// not checked here.
int TListSelectDialog::ItemNumber(int Index) const
{
    const QVariant &number = lbSelect.Objects(Index);
    return number.isValid() ? number.toInt() : -1;
}

QSize TListSelectDialog::ClientSize(const TTextWidthFunc &TextWidth, int AHeight) const
{
    const int widest = StringsMaxTextWidth(lbSelect.Texts(), TextWidth);
    // With FWidth 100, a widest text of 80 gives 100, since 91 is below it; a text of 89 reaches
    // the limit and gives 89 + 22 = 111.
    const int width = widest + 11 < FWidth ? FWidth : widest + 22;
    const int all = lbSelect.Count() * kItemHeight;
    // Ten entries take 170 pixels. AHeight 100 gives 100, while 0 or 200 gives 176, the full
    // height plus 6.
    const int height = AHeight != 0 && AHeight < all ? AHeight : all + 6;
    return QSize(width, height);
}

void TListSelectDialog::ShowList(QPoint APos, int AHeight)
{
    if (lbSelect.Count() == 0)
        return;
    Form.SetVisible(true);
    ListDialogViews().ShowListPopup(*this, APos, AHeight);
}

// A row outside the list leaves the focus alone, so the entry focused before is reported. Without
// a focused entry OnSelect is not called, but the popup closes all the same.
void TListSelectDialog::UserClick(int ARow)
{
    if (ARow >= 0 && ARow < lbSelect.Count())
        lbSelect.SetItemIndex(ARow);
    const int row = lbSelect.ItemIndex();
    if (OnSelect && row >= 0)
        OnSelect(ItemNumber(row));
    // Hidden only after OnSelect has returned, so the handler still finds Form visible.
    Form.SetVisible(false);
}

void TListSelectDialog::Deactivate()
{
    Form.SetVisible(false);
}

// ---------------------------------------------------------------------------
// TShowStringListDialog

TShowStringListDialog::TShowStringListDialog()
{
    Form.SetVisible(false);
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Close"));
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TShowStringListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, const QString &Status,
                                    const QStringList &StrList)
{
    Position = APos;
    Form.SetCaption(Titel);
    laDesc.SetCaption(Desc);
    laStatus.SetCaption(Status);
    lbStrings.SetItems(StrList);
    // The same window may have served as a status list before, which hides this panel, so it has
    // to be shown again.
    paBottom.SetVisible(true);
    ListDialogViews().ExecuteStringList(*this);
}

void TShowStringListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                    const QStringList &StrList)
{
    Execute(APos, Titel, Desc, QString(), StrList);
}

void TShowStringListDialog::ShowList(TStatusListPos APos, const QString &Titel, const QString &Desc)
{
    Form.SetCaption(Titel);
    laDesc.SetCaption(Desc);
    // Empties the window first, so lines of an earlier run or a modal list do not stay above the
    // new ones.
    lbStrings.SetItems(QStringList());
    paBottom.SetVisible(false);
    FStatusPos = APos;
    Form.SetVisible(true);
    ListDialogViews().ShowStatusList(*this);
}

void TShowStringListDialog::AddListItem(const QString &s)
{
    lbStrings.AddItem(s);
}

void TShowStringListDialog::CloseLIst()
{
    Form.SetVisible(false);
}

// With a work area of 1920 x 1040 starting at (0, 40) and a window of 400 x 300, right is 1515 and
// bottom 735, so spBottomRight gives (1515, 775). A window larger than the work area makes these
// offsets negative. Centring uses Screen instead and ignores WorkArea and Origin.
QPoint TShowStringListDialog::StatusListOrigin(TStatusListPos APos, QSize WindowSize, QSize WorkArea,
                                               QPoint Origin, QRect Screen)
{
    const int right = WorkArea.width() - WindowSize.width() - 5;
    const int bottom = WorkArea.height() - WindowSize.height() - 5;
    switch (APos) {
    case TStatusListPos::spTopLeft:
        return Origin + QPoint(5, 5);
    case TStatusListPos::spTopRight:
        return Origin + QPoint(right, 5);
    case TStatusListPos::spBottomLeft:
        return Origin + QPoint(5, bottom);
    case TStatusListPos::spBottomRight:
        return Origin + QPoint(right, bottom);
    case TStatusListPos::spCenter:
        break;
    }
    return QPoint(Screen.left() + (Screen.width() - WindowSize.width()) / 2,
                  Screen.top() + (Screen.height() - WindowSize.height()) / 2);
}

// ---------------------------------------------------------------------------
// The program's string-list window

namespace {

// Returns the pointer itself, empty until StringListCreated fills it, so callers can test for the
// window without creating it.
std::unique_ptr<TShowStringListDialog> &StringListInstance()
{
    static std::unique_ptr<TShowStringListDialog> window;
    return window;
}

TShowStringListDialog &StringListCreated()
{
    auto &window = StringListInstance();
    if (!window)
        window = std::make_unique<TShowStringListDialog>();
    return *window;
}

} // namespace

void ShowStrings(QPoint APos, const QString &Titel, const QString &Desc, const QString &Status,
                 const QStringList &StrList)
{
    StringListCreated().Execute(APos, Titel, Desc, Status, StrList);
}

void ShowStrings(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &StrList)
{
    ShowStrings(APos, Titel, Desc, QString(), StrList);
}

void OpenStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc)
{
    StringListCreated().ShowList(APos, Titel, Desc);
}

void AddStatusListLine(const QString &Text)
{
    // One entry per line, the names in it escaped as in the log.
    if (auto &window = StringListInstance())
        window->AddListItem(VisibleText(Text));
}

// Closing only hides the window. The object and its lines remain, and the next use takes the same
// one.
void CloseStatusList()
{
    if (auto &window = StringListInstance())
        window->CloseLIst();
}

// The static pointer keeps ownership, so the caller must not delete the result.
TShowStringListDialog *StringListWindow()
{
    return StringListInstance().get();
}

} // namespace vl
