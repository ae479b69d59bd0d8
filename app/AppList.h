// The user's list of utility programs: stored in [Utilities] of the program
// settings file, shown at the end of the utilities menu, started with one
// click, and edited in the dialog TAppListDialog; without widgets.
//
// Storage: "Count" and one "App00", "App01", ... per entry, each
// caption + "|" + program path. The section is shared with other keys
// (the viewer and comparison programs), so it is never erased; keys beyond
// Count are left behind and ignored.
#pragma once

#include "ui/DialogLogic.h"
#include "ui/MenuState.h"
#include "ui/ValueDialogViews.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vl {

class TMemIniFile;

struct TAppDesc {
    TAppDesc() = default;
    TAppDesc(const QString &ADesc, const QString &APath) : Caption(ADesc), AppPath(APath) {}
    void Assign(const TAppDesc &AppDesc) { *this = AppDesc; }

    QString Caption;
    QString AppPath;
    bool operator==(const TAppDesc &) const = default;
};

// A click on a menu entry: the entry's program.
using TAppMenuEvent = std::function<void(TMenuItemState &Sender, const QString &AppPath)>;

class TAppList {
public:
    TAppList();
    // Copies of AList's entries, without its menu.
    static std::unique_ptr<TAppList> CreateFrom(const TAppList &AList);
    // Leaves the menu alone (it may be gone already); entries it still
    // shows do nothing when clicked.
    ~TAppList();
    TAppList(const TAppList &) = delete;
    TAppList &operator=(const TAppList &) = delete;

    int Count() const { return int(FItems.size()); }
    const TAppDesc &Items(int Index) const { return FItems.at(size_t(Index)); }
    const std::vector<TAppDesc> &Entries() const { return FItems; }

    // Replaces the entries by copies of AList's; the menu binding stays.
    void Assign(const TAppList &AList);
    // Appends an entry; its index.
    int AddApp(const QString &Desc, const QString &AppPath);
    QString GetCaption(int Index) const { return Items(Index).Caption; }
    void PutCaption(int Index, const QString &AText) { FItems.at(size_t(Index)).Caption = AText; }
    QString GetApp(int Index) const { return Items(Index).AppPath; }
    void PutApp(int Index, const QString &AText) { FItems.at(size_t(Index)).AppPath = AText; }
    void Delete(int Index);
    void Exchange(int Index1, int Index2);
    void Clear() { FItems.clear(); }

    // Appends the stored entries: a value is caption (up to the first "|")
    // and path; empty values, empty captions and paths that name no
    // existing file are dropped, the later entries keep their order.
    void LoadFromIni(const TMemIniFile &IniFile, const QString &Section);
    // The same from a file opened for reading only; false when it does not
    // exist. Raises EFOpenError when it exists but cannot be read.
    bool LoadFromIni(const QString &Filename, const QString &Section);
    // Writes Count and one key per entry; other keys of the section stay.
    void SaveToIni(TMemIniFile &IniFile, const QString &Section) const;
    // The same into a file, saved at once; raises EWriteError when it
    // cannot be written (the file is then unchanged).
    void SaveToIni(const QString &Filename, const QString &Section) const;

    // The menu item the entries are shown under (nullptr: none). Setting it
    // removes the entries added under the previous one, remembers how many
    // sub-items the new one has (MenuSize) and adds the entries: a line
    // first when it had sub-items, then one item per entry whose Tag is the
    // entry's index.
    TMenuItemState *Menu() const { return FMenu; }
    void SetMenu(TMenuItemState *AMenu);
    int MenuSize() const { return FMenuSize; }
    // Removes the added items and adds them again (after the list changed).
    void UpdateMenu();

    // Called with the entry's program when its menu item is clicked.
    TAppMenuEvent OnAppMenuClick;

private:
    void AddMenuItems();
    void RemoveMenuItems();
    void MenuItemClick(TMenuItemState &AItem);

    std::vector<TAppDesc> FItems;
    TMenuItemState *FMenu = nullptr;
    int FMenuSize = 0;
    // Cleared when the list goes, so that items left in a menu that
    // outlives it do nothing.
    std::shared_ptr<bool> FAlive;
};

// Starts a utility program without waiting for it. A path that names no
// file gives the error box "Program \"%s\" not found!", a file that cannot
// be started (not executable, no program) an error box with the reason;
// both open at AErrorPos. True when the program was started.
bool StartUtilityProgram(const QString &AppPath, QPoint AErrorPos = kDefaultPos);

// The dialog that edits a list of utility programs on a copy of it.
class TAppListDialog : public TDialogLogic {
public:
    TAppListDialog();

    TListBoxState lbApps; // the captions
    TControlState laPath; // "Path:"
    TEditState edPath;    // read-only: the selected entry's program
    TButtonState btnAdd;
    TButtonState btnRename;
    TButtonState btnChange;
    TButtonState btnRemove;
    TButtonState UpBtn;
    TButtonState DownBtn;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Runs the dialog at APos titled ATitle on a copy of AList; AppPath is
    // the folder adding starts in when nothing is selected. True on OK,
    // with AList's entries replaced by the edited ones; otherwise AList
    // stays as it was.
    bool Execute(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList);

    // The steps of Execute, for the view and for tests.
    void Setup(QPoint APos, const QString &ATitle, const QString &AppPath, const TAppList &AList);
    void Finish(TAppList &AList) const;
    // The list being edited.
    const TAppList &List() const { return *FList; }

    // The buttons' actions.
    void AddApp();
    void RenameApp();
    void ChangeApp();
    void RemoveApp();
    void MoveUp();
    void MoveDown();
    // Shows the selected entry's program.
    void ShowPath();

    // What the file picker of "Add" and "Change" opens.
    TOpenFileRequest AddRequest() const;
    TOpenFileRequest ChangeRequest() const;

private:
    // Asks for a caption for AFile, preset APreset; true with ACaption
    // when one was entered.
    bool AskCaption(QPoint APos, const QString &AFile, const QString &APreset, QString &ACaption) const;
    void Fill(int AIndex);
    void Move(int ADelta);

    std::unique_ptr<TAppList> FList;
    QString FStartDir;
};

// Creates the dialog, runs Execute and frees it.
bool EditAppList(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList);

} // namespace vl
