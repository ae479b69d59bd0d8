// The source pages of the task window's view: the source list with its
// buttons, the folder tree of the tools page, the three selection pages
// and the preset type lists, plus drops of files from a file manager.
//
// Some controls of these pages are declared by the logic only as its parts
// are built; they are bound where the logic has them (a requires-test on
// the member), so the form and the view need no change when they arrive.
#include "backup/qt/BackupFormView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/DirTreeModel.h"
#include "ui/qt/FileDrops.h"
#include "ui/qt/FolderTreeModel.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/ShellFoldersView.h"
#include "ui/qt/TimeSlotDialogView.h"
#include "backup/qt/BackupFormViewBind.h"
#include "backup/qt/TypeViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

namespace vl {

namespace {

// Role of a source row: whether its entry is available.
constexpr int kAvailableRole = Qt::UserRole + 1;
// Drag format of a source entry dragged onto the folder tree.
const char kSourceEntryMime[] = "application/x-velkor-source-entry";

// Source rows as the list draws them: the selection in a light blue with
// navy text where the palette is the light one (a dark palette keeps its
// own highlight), and grey text for an entry that is not available.
class TSourceRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        QPalette &palette = AOption->palette;
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        if (!dark) {
            palette.setColor(QPalette::Highlight, QColor(166, 202, 240));
            palette.setColor(QPalette::HighlightedText, QColor(0, 0, 128));
        }
        if (!AIndex.data(kAvailableRole).toBool()) {
            const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
            palette.setColor(QPalette::Text, grey);
            palette.setColor(QPalette::HighlightedText, grey);
        }
        // A long path loses its middle, the name at its end stays.
        AOption->textElideMode = Qt::ElideMiddle;
    }
};

// The source list: one line per entry, greyed while the entry is not
// available (still selectable: selecting it lets the logic recheck it);
// its box can be ticked only while it is available.
void FillSourceList(QListWidget *AList, const TSourceListState &AState)
{
    const QSignalBlocker block(AList);
    AList->clear();
    for (int i = 0; i < AState.Count(); ++i) {
        auto *item = new QListWidgetItem(AState.Strings(i), AList);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if (AState.ItemEnabled(i))
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(AState.Checked(i) ? Qt::Checked : Qt::Unchecked);
        item->setData(kAvailableRole, AState.ItemEnabled(i));
    }
    AList->setCurrentRow(AState.ItemIndex());
}

void BindSourceList(QListWidget *AList, TSourceListState &AState)
{
    BindControl(AList, AState);
    AList->setItemDelegate(new TSourceRowDelegate(AList));
    FillSourceList(AList, AState);
    ObserveState(AList, AState, [AList, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saItems || aspect == TStateAspect::saChecked ||
            aspect == TStateAspect::saEnabled)
            FillSourceList(AList, AState);
        else if (aspect == TStateAspect::saItemIndex) {
            const QSignalBlocker block(AList);
            AList->setCurrentRow(AState.ItemIndex());
        }
    });
    QObject::connect(AList, &QListWidget::itemChanged, AList, [AList, &AState](QListWidgetItem *item) {
        const int row = AList->row(item);
        if (row < 0 || row >= AState.Count())
            return;
        const bool checked = item->checkState() == Qt::Checked;
        if (checked != AState.Checked(row) && !AState.UserCheck(row, checked))
            FillSourceList(AList, AState);
    });
    QObject::connect(AList, &QListWidget::currentRowChanged, AList, [AList, &AState](int row) {
        if (row != AState.ItemIndex() && !AState.UserSelect(row)) {
            const QSignalBlocker block(AList);
            AList->setCurrentRow(AState.ItemIndex());
        }
    });
}

// A menu of a widget's context: the logic's items at the mouse.
QMenu *ContextMenu(QWidget *AWidget, TMenuItemState &AState, const char *AName)
{
    auto *menu = new QMenu(AWidget);
    menu->setObjectName(QLatin1String(AName));
    BindMenu(menu, AState);
    AWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(AWidget, &QWidget::customContextMenuRequested, menu, [AWidget, menu](QPoint APos) {
        auto *view = qobject_cast<QAbstractScrollArea *>(AWidget);
        menu->popup((view ? view->viewport() : AWidget)->mapToGlobal(APos));
    });
    return menu;
}

template <typename F>
QString EntryHint(F &AForm, int ARow)
{
    if constexpr (requires { AForm.EntryHintText(ARow); })
        return AForm.EntryHintText(ARow);
    else
        return QString();
}

} // namespace

void TBackupFormView::BindSourcePages()
{
    TBackupForm &f = FLogic;

    // ---- Source list ----
    FSources = static_cast<QListWidget *>(FormWidget(this, "SelectedDirBox", QListWidget::staticMetaObject));
    BindSourceList(FSources, f.SelectedDirBox);
    Remember(FSources, f.SelectedDirBox);
    FSources->setDragEnabled(true);
    FSources->setAcceptDrops(true);
    FSources->viewport()->installEventFilter(this);
    ContextMenu(FSources, f.pmFolder, "pmFolder");
    for (const auto &[name, state] : {std::pair{"UpBtn", &f.UpBtn}, {"DownBtn", &f.DownBtn},
                                      {"SortBtn", &f.SortBtn}, {"RemBtn", &f.RemBtn},
                                      {"btFolder", &f.btFolder}, {"btAddFile", &f.btAddFile}})
        Bind<QAbstractButton>(name, *state);
    for (const auto &[state, glyph] : {std::pair{&f.UpBtn, QStyle::SP_ArrowUp}, {&f.DownBtn, QStyle::SP_ArrowDown},
                                       {&f.RemBtn, QStyle::SP_TrashIcon}})
        static_cast<QToolButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));
    // The sort button shows whether the list is sorted (its Tag): pressed
    // while it is. The logic sets the Tag when it sorts, which reorders
    // the items, or when the button is clicked.
    auto *sortBtn = static_cast<QToolButton *>(WidgetOf(f.SortBtn));
    sortBtn->setText(QStringLiteral("A-Z"));
    sortBtn->setCheckable(true);
    auto showSorted = [this, sortBtn] {
        const QSignalBlocker block(sortBtn);
        sortBtn->setChecked(FLogic.SortBtn.Tag() == 1);
    };
    showSorted();
    connect(sortBtn, &QAbstractButton::clicked, this, showSorted);
    ObserveState(sortBtn, f.SelectedDirBox, [showSorted](TStateAspect aspect) {
        if (aspect == TStateAspect::saItems)
            showSorted();
    });

    // ---- Tools page "Directories": the folder tree ----
    QWidget *treeHolder = FormWidget(this, "paShellTree", QWidget::staticMetaObject);
    f.ShellTreeView.SetMultiSelect(true);
    FShellTree = new TShellTreeView(f.ShellTreeView, treeHolder);
    FShellTree->setObjectName(QStringLiteral("ShellTreeView"));
    treeHolder->layout()->addWidget(FShellTree);
    Remember(FShellTree, f.ShellTreeView);
    FShellTree->setAcceptDrops(true);
    FShellTree->viewport()->installEventFilter(this);
    ContextMenu(FShellTree, f.pmDir, "pmDir");

    // ---- Page "Subdirectories" ----
    for (const auto &[name, state] : {std::pair{"rbExcludeDirs", &f.rbExcludeDirs}, {"rbIncludeDirs", &f.rbIncludeDirs}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"EditDirFilterBtn", &f.EditDirFilterBtn},
                                      {"ApplyDirFilterBtn", &f.ApplyDirFilterBtn},
                                      {"RemDirFilterBtn", &f.RemDirFilterBtn}, {"btnUpdate", &f.btnUpdate},
                                      {"btnFilesUpdate", &f.btnFilesUpdate}, {"btnTypesUpdate", &f.btnTypesUpdate},
                                      {"FilterBtn", &f.FilterBtn}})
        Bind<QAbstractButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"lblDirTotal", &f.lblDirTotal}, {"lblFilesTotal", &f.lblFilesTotal},
                                      {"IncludeSumme", &f.IncludeSumme}, {"ExcludeSumme", &f.ExcludeSumme},
                                      {"FilterTyp", &f.FilterTyp}})
        Bind<QLabel>(name, *state);
    Bind<QWidget>("gbDirFilters", f.gbDirFilters);
    {
        auto *list = static_cast<QListWidget *>(FormWidget(this, "DirFilterList", QListWidget::staticMetaObject));
        SeedTexts(list, f.DirFilterList);
        BindListItems(list, f.DirFilterList);
        Remember(list, f.DirFilterList);
    }
    FDirTree = static_cast<QTreeView *>(FormWidget(this, "DirTreeView", QTreeView::staticMetaObject));
    BindDirTree();
    ContextMenu(FDirTree, f.pmTree, "pmTree");

    // ---- Page "Files" ----
    Bind<QComboBox>("cbTimeSlot", f.cbTimeSlot);
    BindFilesPage();

    // ---- Page "Types" and the tools page "File types" ----
    for (const auto &[name, state] : {std::pair{"IncludeRB", &f.IncludeRB}, {"ExcludeRB", &f.ExcludeRB}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"ExtFilterBtn", &f.ExtFilterBtn}, {"AlleAnBtn", &f.AlleAnBtn},
                                      {"AnBtn", &f.AnBtn}, {"AusBtn", &f.AusBtn}, {"AlleAusBtn", &f.AlleAusBtn},
                                      {"NeuFilterBtn", &f.NeuFilterBtn}, {"UpdateFilterBtn", &f.UpdateFilterBtn},
                                      {"UseFilterBtn", &f.UseFilterBtn}, {"DelFilterBtn", &f.DelFilterBtn},
                                      {"LoadFilterBtn", &f.LoadFilterBtn}, {"SaveFilterBtn", &f.SaveFilterBtn}})
        Bind<QAbstractButton>(name, *state);
    FIncludeView = static_cast<QTreeView *>(FormWidget(this, "lvInclude", QTreeView::staticMetaObject));
    FExcludeView = static_cast<QTreeView *>(FormWidget(this, "lvExclude", QTreeView::staticMetaObject));
    BindTypeViews();

    // ---- Pages ----
    // A press on the "Types" tab shows the preset type lists.
    FSelectPages->tabBar()->installEventFilter(this);

    // Files from a file manager may be dropped anywhere on the window.
    setAcceptDrops(true);
}

// Binds the form's widget W named NAME to the logic's control of that name
// once the logic has it.
#define VL_BIND_IF_DECLARED(W, NAME)                                                                               \
    if constexpr (requires { f.NAME; })                                                                            \
        Bind<W>(#NAME, f.NAME);

void TBackupFormView::BindFilesPage()
{
    auto bind = [this](auto &f) {
        VL_BIND_IF_DECLARED(QLineEdit, edFilter)
        VL_BIND_IF_DECLARED(QLineEdit, edMin)
        VL_BIND_IF_DECLARED(QLineEdit, edMax)
        VL_BIND_IF_DECLARED(QLabel, laRegular)
        VL_BIND_IF_DECLARED(QLabel, laFrom)
        VL_BIND_IF_DECLARED(QLabel, laTo)
        VL_BIND_IF_DECLARED(QLabel, laDays)
        VL_BIND_IF_DECLARED(QLabel, laSince)
        VL_BIND_IF_DECLARED(QLabel, laAnd)
        VL_BIND_IF_DECLARED(QAbstractButton, CopyBtn)
        VL_BIND_IF_DECLARED(QAbstractButton, CopyTimeBtn)
        VL_BIND_IF_DECLARED(QAbstractButton, bbApplyTimeslot)
        VL_BIND_IF_DECLARED(QAbstractButton, PreviewBtn)
        VL_BIND_IF_DECLARED(QGroupBox, rgTimeSelect)
        VL_BIND_IF_DECLARED(QWidget, gbTimeSlot)
        VL_BIND_IF_DECLARED(QWidget, gbSize)
        VL_BIND_IF_DECLARED(QWidget, gbAttributes)
        VL_BIND_IF_DECLARED(QCheckBox, cbArcInclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbArcExclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbRoInclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbRoExclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbHidInclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbHidExclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbSysInclude)
        VL_BIND_IF_DECLARED(QCheckBox, cbSysExclude)
        VL_BIND_IF_DECLARED(QRadioButton, rbSzAll)
        VL_BIND_IF_DECLARED(QRadioButton, rbSzSmaller)
        VL_BIND_IF_DECLARED(QRadioButton, rbSzLarger)
        VL_BIND_IF_DECLARED(QRadioButton, rbSzBetween)
        for (const char *name : {"FromDate", "ToDate"}) {
            auto *edit = static_cast<QDateTimeEdit *>(FormWidget(this, name, QDateTimeEdit::staticMetaObject));
            auto bindPicker = [&](TDateTimePickerState &AState) {
                BindDateTimePicker(edit, AState);
                Remember(edit, AState);
            };
            if constexpr (requires { f.FromDate; f.ToDate; })
                bindPicker(QLatin1String(name) == QLatin1String("FromDate") ? f.FromDate : f.ToDate);
            else
                edit->setEnabled(false);
        }
        // The day count and its spin button share a row.
        auto *days = static_cast<QLineEdit *>(FormWidget(this, "edDays", QLineEdit::staticMetaObject));
        if constexpr (requires { f.edDays; f.udDays; }) {
            BindNumberEdit(days, f.edDays);
            Remember(days, f.edDays);
            auto *spin = new TNumUpDownView(f.udDays, days->parentWidget());
            spin->setObjectName(QStringLiteral("udDays"));
            days->parentWidget()->layout()->addWidget(NumEditWithSpin(days->parentWidget(), days, spin));
            BindControl(days->parentWidget(), f.edDays);
        }
        // Leaving a size field reads it.
        if constexpr (requires { f.edMinExit(QString()); f.edMaxExit(QString()); }) {
            auto *lower = static_cast<QLineEdit *>(FormWidget(this, "edMin", QLineEdit::staticMetaObject));
            auto *upper = static_cast<QLineEdit *>(FormWidget(this, "edMax", QLineEdit::staticMetaObject));
            connect(lower, &QLineEdit::editingFinished, this, [&f, lower] { f.edMinExit(lower->text()); });
            connect(upper, &QLineEdit::editingFinished, this, [&f, upper] { f.edMaxExit(upper->text()); });
        }
        // Fields that stand beside the control the chosen mode names.
        if constexpr (requires { f.rbSzAll; f.rbSzSmaller; f.rbSzLarger; f.rbSzBetween; }) {
            for (TControlState *state : {static_cast<TControlState *>(&f.rbSzAll), &f.rbSzSmaller, &f.rbSzLarger,
                                         &f.rbSzBetween})
                ObserveState(FSizeGroup, *state, [this](TStateAspect aspect) {
                    if (aspect == TStateAspect::saChecked)
                        PlaceSizeEdits();
                });
        }
        ObserveState(FTimeGroup, f.cbTimeSlot, [this](TStateAspect aspect) {
            if (aspect == TStateAspect::saItemIndex)
                PlaceTimeSlotControls();
        });
    };
    FSizeGroup = FormWidget(this, "gbSize", QGroupBox::staticMetaObject);
    FTimeGroup = FormWidget(this, "gbTimeSlot", QGroupBox::staticMetaObject);
    bind(FLogic);
    PlaceSizeEdits();
    PlaceTimeSlotControls();
}

void TBackupFormView::PlaceSizeEdits()
{
    auto *grid = static_cast<QGridLayout *>(FSizeGroup->layout());
    auto *lower = FormWidget(this, "edMin", QLineEdit::staticMetaObject);
    auto *upper = FormWidget(this, "edMax", QLineEdit::staticMetaObject);
    auto *andLabel = FormWidget(this, "laAnd", QLabel::staticMetaObject);
    // Rows of the radio buttons: "Smaller than" 1, "Larger than" 2,
    // "Between" 3. Between two limits the lower one stands beside
    // "Smaller than", "and" below it, the upper one beside "Between".
    bool between = false;
    auto checked = [&between](auto &f) {
        if constexpr (requires { f.rbSzBetween; })
            between = f.rbSzBetween.Checked();
    };
    checked(FLogic);
    grid->addWidget(lower, between ? 1 : 2, 1);
    grid->addWidget(upper, between ? 3 : 1, 1);
    grid->addWidget(andLabel, 2, 1);
    if (between)
        grid->addWidget(lower, 1, 1);
}

void TBackupFormView::PlaceTimeSlotControls()
{
    auto *grid = static_cast<QGridLayout *>(FTimeGroup->layout());
    QWidget *apply = FormWidget(this, "bbApplyTimeslot", QAbstractButton::staticMetaObject);
    // Rows: from 1, to 2, day count 3; the apply button stands beside the
    // field the period is set in ("Time period": beside its end).
    int row = 5;
    switch (FLogic.cbTimeSlot.ItemIndex()) {
    case 1:
    case 4:
        row = 1;
        break;
    case 2:
    case 3:
        row = 2;
        break;
    case 5:
    case 6:
        row = 3;
        break;
    default:
        break;
    }
    grid->removeWidget(apply);
    if (row == 5)
        grid->addWidget(apply, 5, 0, 1, 2);
    else
        grid->addWidget(apply, row, 2);
}

void TBackupFormView::BindDirTree()
{
    vl::BindDirTree(FDirTree, FLogic.DirTreeView);
    Remember(FDirTree, FLogic.DirTreeView);
}

void TBackupFormView::BindTypeViews()
{
    for (const auto &[view, state] : {std::pair{FIncludeView, &FLogic.lvInclude}, {FExcludeView, &FLogic.lvExclude}}) {
        SeedTexts(view, *state);
        BindTypeView(view, *state);
        Remember(view, *state);
    }
    auto *presets = static_cast<QListWidget *>(FormWidget(this, "TypenListe", QListWidget::staticMetaObject));
    SeedTexts(presets, FLogic.TypenListe);
    BindListItems(presets, FLogic.TypenListe);
    Remember(presets, FLogic.TypenListe);
}

void TBackupFormView::InstallSourceHooks()
{
    TShellTreeState &tree = FLogic.ShellTreeView;
    FLogic.TreeSelectionCount = [&tree] { return int(tree.Paths().size()); };
    FLogic.OnClearTreeSelection = [&tree] { tree.UserSelectPaths({}); };
}

void TBackupFormView::UnhookSources()
{
    FLogic.TreeSelectionCount = nullptr;
    FLogic.OnClearTreeSelection = nullptr;
}

void TBackupFormView::FilesDropped(const QStringList &ANames)
{
    auto drop = [&ANames](auto &f) {
        if constexpr (requires { f.DropFiles(ANames); })
            f.DropFiles(ANames);
    };
    drop(FLogic);
}

void TBackupFormView::FoldersDroppedOnSources()
{
    auto drop = [](auto &f) {
        if constexpr (requires { f.ShellTreeViewDrop(); })
            f.ShellTreeViewDrop();
        else
            f.AddBtn.Click();
    };
    drop(FLogic);
}

void TBackupFormView::SourceDroppedOnTree()
{
    auto drop = [](auto &f) {
        if constexpr (requires { f.SourceItemDroppedOnTree(); })
            f.SourceItemDroppedOnTree();
        else
            f.RemBtn.Click();
    };
    drop(FLogic);
}

void TBackupFormView::SelectionTabPressed(int ATab)
{
    auto press = [ATab](auto &f) {
        if constexpr (requires { f.pcSelectionMouseDown(ATab); })
            f.pcSelectionMouseDown(ATab);
    };
    press(FLogic);
}

bool TBackupFormView::SourceEvent(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (FSources && AWatched == FSources->viewport()) {
        if (type == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(AEvent);
            const QModelIndex index = FSources->indexAt(help->pos());
            const QString hint = index.isValid() ? EntryHint(FLogic, index.row()) : QString();
            if (hint.isEmpty()) {
                QToolTip::hideText();
            } else {
                // A shortened path shows the whole hint over its row; a row
                // shown whole has only its totals added below it.
                const QRect row = FSources->visualRect(index);
                const QString text = index.data().toString();
                const bool whole = text.contains(QLatin1String("...")) || text.contains(QLatin1Char('%'));
                const QPoint at = whole ? row.topLeft() : row.bottomLeft();
                QToolTip::showText(FSources->viewport()->mapToGlobal(at), hint, FSources->viewport(), row);
            }
            return true;
        }
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(AEvent);
            const QMimeData *data = drag->mimeData();
            // Folders of the tree while the add button would add them.
            const bool folders = data->hasFormat(TFolderTreeModel::MimeType()) && FLogic.AddBtn.Enabled();
            if (folders || HasDroppedFiles(data))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (drop->mimeData()->hasFormat(TFolderTreeModel::MimeType())) {
                drop->acceptProposedAction();
                FoldersDroppedOnSources();
            } else if (HasDroppedFiles(drop->mimeData())) {
                drop->acceptProposedAction();
                FilesDropped(DroppedFileNames(drop->mimeData()));
            }
            return true;
        }
    }
    if (FShellTree && AWatched == FShellTree->viewport()) {
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(AEvent);
            // Only entries of the source list.
            if (drag->source() == FSources)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (drop->source() == FSources) {
                drop->acceptProposedAction();
                SourceDroppedOnTree();
            }
            return true;
        }
    }
    if (AWatched == FSelectPages->tabBar() && type == QEvent::MouseButtonPress) {
        const int tab = FSelectPages->tabBar()->tabAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        if (tab >= 0 && FSelectPages->widget(tab) == FTypesPage)
            SelectionTabPressed(tab);
    }
    return false;
}

void TBackupFormView::dragEnterEvent(QDragEnterEvent *AEvent)
{
    if (HasDroppedFiles(AEvent->mimeData()))
        AEvent->acceptProposedAction();
}

void TBackupFormView::dropEvent(QDropEvent *AEvent)
{
    const QStringList names = DroppedFileNames(AEvent->mimeData());
    if (names.isEmpty())
        return;
    AEvent->acceptProposedAction();
    activateWindow();
    raise();
    FilesDropped(names);
}

} // namespace vl
