/*
 * Keeps a sortable list of types, each row pairing a caption with a TTypeRow that holds the stored
 * key and its counters. AddType appends rows, and the accessors read them back for display and for
 * Compare. Sort column and direction are packed into the Tag, so SetSortOrder changes what Compare
 * answers but moves no rows until Sort is called. A header click is passed on to OnColumnClick,
 * which decides what follows.
 */
#include "backup/editor/TypeViewState.h"

#include "core/NumberUtils.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vl {

namespace {

const QString kNoExtKey = QStringLiteral("<ohne>");

template <typename T>
int ThreeWay(T A, T B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

} // namespace

TTypeViewState::TTypeViewState()
{
    SetMultiSelect(true);
    SetColumns(kColumnCount);
}

int TTypeViewState::AddType(const QString &AKey, const TExtListData &AData)
{
    // Only the caption is replaced; the row keeps AKey as given, so Key() still returns "<ohne>".
    const QString caption = AKey.compare(kNoExtKey, Qt::CaseInsensitive) == 0 ? QStringLiteral("<none>") : AKey;
    return Add(caption, QVariant::fromValue(TTypeRow{AKey, AData}));
}

TTypeRow TTypeViewState::Row(int AIndex) const
{
    return Objects(AIndex).value<TTypeRow>();
}

const QString &TTypeViewState::Key(int AIndex) const
{
    return static_cast<const TTypeRow *>(Objects(AIndex).constData())->Key;
}

const TExtListData &TTypeViewState::Data(int AIndex) const
{
    return static_cast<const TTypeRow *>(Objects(AIndex).constData())->Data;
}

QString TTypeViewState::ColumnText(int AIndex, int ACol) const
{
    switch (ACol) {
    case kColCount:
        return QString::number(FileCount(AIndex));
    case kColSize:
        return FormatByteSize(SizeCount(AIndex), false);
    default:
        return Strings(AIndex);
    }
}

void TTypeViewState::SetSortOrder(int AColumn, bool ADescending)
{
    // Column 2 descending gives 0x02 | 0x10 = 0x12. An unchanged tag returns below without
    // notifying observers.
    const int tag = (AColumn & 0x0F) | (ADescending ? 0x10 : 0);
    if (tag == Tag())
        return;
    SetTag(tag);
    Notify(TStateAspect::saColumns);
}

int TTypeViewState::Compare(int A, int B) const
{
    int result = 0;
    switch (SortColumn()) {
    case kColCount:
        result = ThreeWay(FileCount(A), FileCount(B));
        break;
    case kColSize:
        result = ThreeWay(SizeCount(A), SizeCount(B));
        break;
    default: {
        // Built once: sorting compares many times.
        thread_local const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        result = collator.compare(Strings(A), Strings(B));
        // Reduced to -1, 0 or 1, the same range ThreeWay gives.
        result = result < 0 ? -1 : (result > 0 ? 1 : 0);
        break;
    }
    }
    // Level rows stay 0 in both directions, so the stable sort keeps their present order even when
    // descending.
    return Descending() ? -result : result;
}

void TTypeViewState::Sort()
{
    std::vector<int> order(static_cast<size_t>(Count()));
    std::iota(order.begin(), order.end(), 0);
    // order[i] becomes the old index of the row that moves to place i: counts 5, 9, 7 descending
    // give 1, 2, 0. An order still ascending means nothing moves, and the list is left untouched.
    std::stable_sort(order.begin(), order.end(), [this](int A, int B) { return Compare(A, B) < 0; });
    if (std::is_sorted(order.begin(), order.end()))
        return;
    const TStringList items = ItemList();
    const int focus = ItemIndex();
    TStringList sorted;
    // Selection and focus are translated to new indices before SetItems replaces the rows the old
    // indices refer to.
    std::vector<int> selected;
    int newFocus = -1;
    for (int i = 0; i < int(order.size()); ++i) {
        const int from = order[size_t(i)];
        sorted.AddObject(items.Strings(from), items.Objects(from));
        if (Selected(from))
            selected.push_back(i);
        if (from == focus)
            newFocus = i;
    }
    SetItems(sorted);
    for (int row : selected)
        SetSelected(row, true);
    // Stays -1 if no row had the focus.
    SetItemIndex(newFocus);
}

int TTypeViewState::HeaderImage(int ACol) const
{
    return ACol >= 0 && ACol < kColumnCount ? FHeaderImages[ACol] : -1;
}

void TTypeViewState::SetHeaderImage(int ACol, int AImage)
{
    if (ACol < 0 || ACol >= kColumnCount || FHeaderImages[ACol] == AImage)
        return;
    FHeaderImages[ACol] = AImage;
    Notify(TStateAspect::saColumns);
}

bool TTypeViewState::UserColumnClick(int ACol)
{
    // True means the click was accepted, even with no handler set.
    if (!AcceptsUser() || ACol < 0 || ACol >= kColumnCount)
        return false;
    if (OnColumnClick)
        OnColumnClick(*this, ACol);
    return true;
}

} // namespace vl
