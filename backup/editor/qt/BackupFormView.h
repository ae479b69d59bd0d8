// Qt view of the backup task window; its widgets are laid out in
// BackupFormView.ui, each named after the control state of TBackupForm it
// shows. The view binds them, tells the logic where its controls are, and
// forwards what the widgets cannot report through their bindings: the
// window's own events, keys before the controls see them, the destination
// combo's caret and popup, the drive identifier panel and the window's
// context menu.
#pragma once

#include "backup/editor/BackupForm.h"
#include "ui/NumberEdits.h"
#include "ui/qt/QtWindowMemory.h"

#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_map>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QMenu;
class QPushButton;
class QDragEnterEvent;
class QEventLoop;
class QDropEvent;
class QFontMetrics;
class QKeyEvent;
class QListWidget;
class QTreeView;

namespace vl {

class TShellTreeView;

// A source row's text as the list draws it in AWidth pixels: while it does
// not fit, its path (the first APathLength characters) is shortened, the
// last element of the path and the summary after it stay.
QString FitSourceRowText(const QString &AText, int APathLength, const QFontMetrics &AMetrics, int AWidth);

class TBackupFormView : public QWidget {
public:
    explicit TBackupFormView(TBackupForm &ALogic, QWidget *AParent = nullptr);
    ~TBackupFormView() override;

    TBackupForm &Logic() const { return FLogic; }
    // The widget bound to AState; null when the form shows no such control.
    QWidget *WidgetOf(const TControlState &AState) const;
    // The window's context menu (pmHelper).
    QMenu *HelpMenu() const { return FHelpMenu; }
    // The window's main menu (F10 and the menu button), its task popup
    // (the task name) and the recent tasks' popup (LoadListBtn).
    QMenu *MainMenu() const { return FMainMenu; }
    // Shows the window modally until it closes; its modal result (the
    // logic's CloseModal), Cancel when it was closed without one.
    int ShowModal();

protected:
    // The logic's answers, overridable so a test can stand in for dialogs
    // the logic asks behind them.
    virtual bool QueryClose();
    virtual bool KeyDown(int AKey, Qt::KeyboardModifiers AModifiers, TControlState *AFocused);
    // The maximum zip size was typed and the combo left.
    virtual void ZipSizeEdited();
    // Files dropped from a file manager, named as the file system names
    // them (bytes kept).
    virtual void FilesDropped(const QStringList &ANames);
    // A press on a tab of the selection pages.
    virtual void SelectionTabPressed(int ATab);

    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    // Finds the form's widget, lets the form's texts fill the state's empty
    // caption and hint, binds it and records the pair.
    template <typename W, typename S>
    W *Bind(const char *AName, S &AState);
    void Remember(QWidget *AWidget, TControlState &AState);
    void BindAll();
    void InstallHooks();
    // The source pages (BackupFormSourcesView.cpp).
    void BindSourcePages();
    void BindDirTree();
    void BindFilesPage();
    void BindTypeViews();
    void InstallSourceHooks();
    void UnhookSources();
    // Load and save of the tools page "File types" pick their file.
    void InstallTypeListHook();
    void UnhookTypeList();
    // Moves the file filter page's fields beside (or below) the control
    // the logic names for each.
    void ArrangeFilesPage();
    // Below a field, beside it, or in its place.
    enum class TFilesPlace { fpBelow, fpBeside, fpAt };
    static void PlaceInGrid(QGridLayout *AGrid, QWidget *AWidget, int AAnchorIndex, TFilesPlace APlace,
                            QList<QPair<QGridLayout *, QPoint>> &ATaken);
    void FoldersDroppedOnSources();
    void SourceDroppedOnTree();
    // Drops are copies; their handlers run after the drop event.
    static void AcceptAsCopy(QDropEvent *AEvent);
    void AfterDrop(std::function<void()> AHandler);
    // Keys of the tools page's folder tree: true when taken.
    bool TreeKey(const QKeyEvent *AEvent);
    // The source pages' share of eventFilter: true when it took the event.
    bool SourceEvent(QObject *AWatched, QEvent *AEvent);
    // The bound control that holds AWidget (a combo's edit belongs to its
    // combo); null when none.
    TControlState *StateOf(const QWidget *AWidget) const;
    int BuZielCaret() const;
    // The sizes the frame's logic keeps: reported to it, applied from it.
    void ReportLayout();
    void ApplyLayout();
    void DesignLayout();
    // The log folder label shows its path elided to the page's width.
    void ElideLogDir();

    TBackupForm &FLogic;
    std::unordered_map<const TControlState *, QWidget *> FWidgets;
    std::unordered_map<const QWidget *, TControlState *> FStates;
    // Spin buttons of the two time-out edits.
    TNumUpDown FTimeoutSpin;
    TNumUpDown FTimeoutMaxSpin;
    QComboBox *FBuZiel = nullptr;
    QWidget *FBuZielPopup = nullptr; // the list's frame: hidden at close-up
    QComboBox *FZipSize = nullptr;
    QWidget *FDriveIdPanel = nullptr;
    QWidget *FTaskLogLabel = nullptr;
    QMenu *FHelpMenu = nullptr;
    QMenu *FMainMenu = nullptr;
    QMenu *FTaskMenu = nullptr;
    QMenu *FRecentMenu = nullptr;
    QMenu *FComboMenu = nullptr;
    TWidgetFormPlacement FPlacement{this};
    QSplitter *FSpMain = nullptr;
    QSplitter *FSpSelections = nullptr;
    QWidget *FRight = nullptr;
    QWidget *FSelections = nullptr;
    QTabWidget *FMainPages = nullptr;
    QTabWidget *FSelectPages = nullptr;
    QWidget *FTypesPage = nullptr;
    QLineEdit *FFolderEdit = nullptr;
    QListWidget *FSources = nullptr;
    TShellTreeView *FShellTree = nullptr;
    QTreeView *FDirTree = nullptr;
    QTreeView *FIncludeView = nullptr;
    QTreeView *FExcludeView = nullptr;
    // This window's share of the mount watcher; ends with the window.
    std::shared_ptr<void> FMountCallback;
    QLabel *FLogDir = nullptr;
    QWidget *FLogDirPage = nullptr;
    bool FApplyingLayout = false;
    // The loop of ShowModal while it runs.
    QEventLoop *FModalLoop = nullptr;
};

} // namespace vl
