// State of a file-type view of the task window ("Type", "Count", "Size"):
// a multi-select list whose rows carry a type key with its counters, sorted
// by one column, without widgets.
//
// The rows are those of TListItemsState (selection, focus, OnClick,
// OnDblClick); each row's object is a TTypeRow. Observers hear saItems when
// rows are added, deleted or reordered, saItemIndex for the selection and
// saColumns when the sort column, the direction or the header images change.
#pragma once

#include "backup/model/BackupTypes.h"
#include "ui/ListItemsState.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>

namespace vl {

// What a type view row carries: the key as stored ("<ohne>" for names
// without extension) and the key's counters of its list.
struct TTypeRow {
    QString Key;
    TExtListData Data;
    bool operator==(const TTypeRow &) const = default;
};

class TTypeViewState : public TListItemsState {
public:
    static constexpr int kColType = 0;
    static constexpr int kColCount = 1;
    static constexpr int kColSize = 2;
    static constexpr int kColumnCount = 3;

    TTypeViewState();

    // A click on a column header (the column is the handler's argument).
    std::function<void(TTypeViewState &Sender, int AColumn)> OnColumnClick;

    // Appends a row: caption = the key, or "<none>" for "<ohne>" (case
    // ignored). The rows are not re-sorted (Sort does that).
    int AddType(const QString &AKey, const TExtListData &AData);
    TTypeRow Row(int AIndex) const;
    const QString &Key(int AIndex) const;
    const TExtListData &Data(int AIndex) const;
    int TypeIndex(int AIndex) const { return Data(AIndex).Index; }
    int FileCount(int AIndex) const { return Data(AIndex).FileCount; }
    int64_t SizeCount(int AIndex) const { return Data(AIndex).SizeCount; }
    // The text of column ACol (1: FileCount in decimal; 2: SizeCount as the
    // program's size text); column 0 is the caption.
    QString ColumnText(int AIndex, int ACol) const;

    // The sort column (0-2) and direction are kept in the Tag: bits 0-3
    // the column, bit 4 descending.
    int SortColumn() const { return Tag() & 0x0F; }
    bool Descending() const { return (Tag() & 0x10) != 0; }
    void SetSortOrder(int AColumn, bool ADescending);
    // <0, 0, >0: row A before, level with, after row B in the sort order
    // (column 0 by caption, case ignored, with the locale's rules; column 1
    // by FileCount, column 2 by SizeCount; descending negates).
    int Compare(int A, int B) const;
    // Orders the rows by the sort order; selection and focus stay on their
    // rows.
    void Sort();
    // Header image of column ACol: -1 none, 0 ascending, 1 descending.
    int HeaderImage(int ACol) const;
    void SetHeaderImage(int ACol, int AImage);

    // What the view calls for the user; ignored while disabled or hidden.
    bool UserColumnClick(int ACol);
    bool UserDblClick(int AIndex) { return UserDoubleClick(AIndex); }

private:
    int FHeaderImages[kColumnCount] = {-1, -1, -1};
};

} // namespace vl

Q_DECLARE_METATYPE(vl::TTypeRow)
