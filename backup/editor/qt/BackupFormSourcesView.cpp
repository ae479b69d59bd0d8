// The source pages of the task window's view: the source list with its
// buttons, the folder tree of the tools page, the three selection pages
// and the preset type lists, plus drops of files from a file manager.
#include "backup/editor/qt/BackupFormView.h"

#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "ui/qt/Binding.h"
#include "ui/qt/DirTreeModel.h"
#include "ui/qt/FileDrops.h"
#include "ui/qt/FilePickerView.h"
#include "ui/qt/FolderTreeModel.h"
#include "ui/qt/FormTranslation.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/MountNotifier.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/ShellFoldersView.h"
#include "ui/qt/TimeSlotDialogView.h"
#include "backup/editor/qt/BackupFormViewBind.h"
#include "backup/editor/qt/TypeViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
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

#include <algorithm>

namespace vl {

namespace {

// Roles of a source row: whether its entry is available, and the summary
// that ends its text.
constexpr int kAvailableRole = Qt::UserRole + 1;
constexpr int kSummaryRole = Qt::UserRole + 2;
// Room between a source row's check box and its text.
constexpr int kSourceTextIndent = 5;

// Source rows as the list draws them: the selection in a light blue with
// navy text where the palette is the light one (a dark palette keeps its
// own highlight), grey text for an entry that is not available, and a long
// path shortened in front of its last element, the summary kept.
class TSourceRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the text of a row drawn with AOption goes.
    static QRect TextRect(const QStyleOptionViewItem &AOption)
    {
        const QWidget *widget = AOption.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        QRect rect = AOption.rect;
        if (AOption.features & QStyleOptionViewItem::HasCheckIndicator)
            rect.setLeft(style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &AOption, widget).right() + 1);
        rect.setLeft(rect.left() + kSourceTextIndent);
        return rect;
    }

    // The row's text as drawn.
    static QString ShownText(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex)
    {
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        const QString summary = AIndex.data(kSummaryRole).toString();
        const int pathLength = text.endsWith(summary) ? int(text.size() - summary.size()) : int(text.size());
        return FitSourceRowText(text, pathLength, AOption.fontMetrics, TextRect(AOption).width());
    }

    // A row asks for no width of its own: a long path is shortened to the
    // list's width instead of widening the list.
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        return QSize(1, QStyledItemDelegate::sizeHint(AOption, AIndex).height());
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        const QString shown = ShownText(option, AIndex);
        // The style draws the background, focus and check box; the text
        // is drawn here, as it is fitted.
        option.text.clear();
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal
                                                                                   : QPalette::Disabled;
        const QPalette::ColorRole role =
            (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        APainter->save();
        APainter->setFont(option.font);
        APainter->setPen(option.palette.color(group, role));
        APainter->drawText(TextRect(option), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        APainter->restore();
    }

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
    }
};

// The source list: one line per entry, greyed while the entry is not
// available (still selectable: selecting it lets the logic recheck it);
// its box can be ticked only while it is available.
void FillSourceList(QListWidget *AList, const TBackupForm &AForm)
{
    const TSourceListState &state = AForm.SelectedDirBox;
    const QSignalBlocker block(AList);
    AList->clear();
    for (int i = 0; i < state.Count(); ++i) {
        auto *item = new QListWidgetItem(state.Strings(i), AList);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if (state.ItemEnabled(i))
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(state.Checked(i) ? Qt::Checked : Qt::Unchecked);
        item->setData(kAvailableRole, state.ItemEnabled(i));
        item->setData(kSummaryRole, AForm.DirEntrySummary(state.Objects(i)));
    }
    AList->setCurrentRow(state.ItemIndex());
}

// The list's current row at the last mouse press: a click that ends on
// that row changed no row, so only the click itself reports it.
class TPressedRow : public QObject {
public:
    explicit TPressedRow(QListWidget *AList) : QObject(AList), FList(AList)
    {
        AList->viewport()->installEventFilter(this);
    }
    int Row = -1;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonPress)
            Row = FList->currentRow();
        return false;
    }

private:
    QListWidget *FList;
};

void BindSourceList(QListWidget *AList, TBackupForm &AForm)
{
    TSourceListState &state = AForm.SelectedDirBox;
    BindControl(AList, state);
    AList->setItemDelegate(new TSourceRowDelegate(AList));
    FillSourceList(AList, AForm);
    ObserveState(AList, state, [AList, &AForm, &state](TStateAspect aspect) {
        if (aspect == TStateAspect::saItems || aspect == TStateAspect::saChecked ||
            aspect == TStateAspect::saEnabled)
            FillSourceList(AList, AForm);
        else if (aspect == TStateAspect::saItemIndex) {
            const QSignalBlocker block(AList);
            AList->setCurrentRow(state.ItemIndex());
        }
    });
    QObject::connect(AList, &QListWidget::itemChanged, AList, [AList, &AForm, &state](QListWidgetItem *item) {
        const int row = AList->row(item);
        if (row < 0 || row >= state.Count())
            return;
        const bool checked = item->checkState() == Qt::Checked;
        if (checked != state.Checked(row) && !state.UserCheck(row, checked))
            FillSourceList(AList, AForm);
    });
    QObject::connect(AList, &QListWidget::currentRowChanged, AList, [AList, &state](int row) {
        if (row != state.ItemIndex() && !state.UserSelect(row)) {
            const QSignalBlocker block(AList);
            AList->setCurrentRow(state.ItemIndex());
        }
    });
    auto *pressed = new TPressedRow(AList);
    QObject::connect(AList, &QListWidget::itemClicked, AList, [AList, &state, pressed](QListWidgetItem *item) {
        const int row = AList->row(item);
        if (row >= 0 && row == pressed->Row && row == state.ItemIndex())
            state.UserClick(row);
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

// Runs ACall when the focus leaves AEdit for another control of the
// window (not for another window or a popup).
class TFocusOutFilter : public QObject {
public:
    TFocusOutFilter(QLineEdit *AEdit, std::function<void()> ACall) : QObject(AEdit), FCall(std::move(ACall)) {}

    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(AEvent)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                FCall();
        }
        return false;
    }

private:
    std::function<void()> FCall;
};

} // namespace

QString FitSourceRowText(const QString &AText, int APathLength, const QFontMetrics &AMetrics, int AWidth)
{
    QString path = AText.left(APathLength);
    const QString summary = AText.mid(APathLength);
    while (AMetrics.horizontalAdvance(path + summary) > AWidth) {
        const QString shorter = ShortenPath(path, int(path.size()) - 2);
        if (shorter.size() >= path.size())
            break;
        path = shorter;
    }
    return path + summary;
}

void TBackupFormView::BindSourcePages()
{
    TBackupForm &f = FLogic;

    // ---- Source list ----
    FSources = static_cast<QListWidget *>(FormWidget(this, "SelectedDirBox", QListWidget::staticMetaObject));
    BindSourceList(FSources, f);
    Remember(FSources, f.SelectedDirBox);
    FSources->setDragEnabled(true);
    FSources->setAcceptDrops(true);
    QMenu *folderMenu = ContextMenu(FSources, f.pmFolder, "pmFolder");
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
    // The tree has no label of its own: a screen reader names it so.
    const auto nameTree = [tree = FShellTree] { tree->setAccessibleName(Tr("Folders")); };
    nameTree();
    AfterRetranslate(this, nameTree);
    treeHolder->layout()->addWidget(FShellTree);
    Remember(FShellTree, f.ShellTreeView);
    FShellTree->setAcceptDrops(true);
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
    ContextMenu(FormWidget(this, "DestPanel", QWidget::staticMetaObject), f.pmDest, "pmDest");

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
    // The selection pages offer the source list's menu for the entry they show.
    FSelectPages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FSelectPages, &QWidget::customContextMenuRequested, folderMenu,
            [this, folderMenu](QPoint APos) { folderMenu->popup(FSelectPages->mapToGlobal(APos)); });

    // Files from a file manager may be dropped anywhere on the window.
    setAcceptDrops(true);
}

void TBackupFormView::BindFilesPage()
{
    TBackupForm &f = FLogic;
    for (const auto &[name, state] : {std::pair{"edFilter", &f.edFilter}, {"edMin", &f.edMin}, {"edMax", &f.edMax}})
        Bind<QLineEdit>(name, *state);
    for (const auto &[name, state] : {std::pair{"laRegular", &f.laRegular}, {"laFrom", &f.laFrom}, {"laTo", &f.laTo},
                                      {"laDays", &f.laDays}, {"laSince", &f.laSince}, {"laAnd", &f.laAnd}})
        Bind<QLabel>(name, *state);
    for (const auto &[name, state] : {std::pair{"CopyBtn", &f.CopyBtn}, {"CopyTimeBtn", &f.CopyTimeBtn},
                                      {"bbApplyTimeslot", &f.bbApplyTimeslot}, {"PreviewBtn", &f.PreviewBtn}})
        Bind<QAbstractButton>(name, *state);
    Bind<QGroupBox>("rgTimeSelect", f.rgTimeSelect);
    for (const auto &[name, state] :
         {std::pair{"gbTimeSlot", &f.gbTimeSlot}, {"gbSize", &f.gbSize}, {"gbAttributes", &f.gbAttributes}})
        Bind<QWidget>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbArcInclude", &f.cbArcInclude}, {"cbArcExclude", &f.cbArcExclude},
          {"cbRoInclude", &f.cbRoInclude}, {"cbRoExclude", &f.cbRoExclude}, {"cbHidInclude", &f.cbHidInclude},
          {"cbHidExclude", &f.cbHidExclude}, {"cbSysInclude", &f.cbSysInclude}, {"cbSysExclude", &f.cbSysExclude}})
        Bind<QCheckBox>(name, *state);
    for (const auto &[name, state] : {std::pair{"rbSzAll", &f.rbSzAll}, {"rbSzSmaller", &f.rbSzSmaller},
                                      {"rbSzLarger", &f.rbSzLarger}, {"rbSzBetween", &f.rbSzBetween}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"FromDate", &f.FromDate}, {"ToDate", &f.ToDate}}) {
        auto *edit = static_cast<QDateTimeEdit *>(FormWidget(this, name, QDateTimeEdit::staticMetaObject));
        BindDateTimePicker(edit, *state);
        Remember(edit, *state);
    }
    // The day count and its spin button share a row.
    auto *days = static_cast<QLineEdit *>(FormWidget(this, "edDays", QLineEdit::staticMetaObject));
    BindNumberEdit(days, f.edDays);
    Remember(days, f.edDays);
    auto *spin = new TNumUpDownView(f.udDays, days->parentWidget());
    spin->setObjectName(QStringLiteral("udDays"));
    QWidget *row = days->parentWidget();
    static_cast<QBoxLayout *>(row->layout())->insertWidget(0, NumEditWithSpin(row, days, spin));
    BindControl(row, f.edDays);
    // Leaving a size field reads it.
    for (const auto &[state, exit] : {std::pair{&f.edMin, &TBackupForm::edMinExit}, {&f.edMax, &TBackupForm::edMaxExit}}) {
        auto *edit = static_cast<QLineEdit *>(WidgetOf(*state));
        edit->installEventFilter(new TFocusOutFilter(edit, [&f, edit, exit = exit] { (f.*exit)(edit->text()); }));
    }
    // The logic names where its movable fields stand; the view moves them
    // there whenever that changes.
    f.OnArrangeFilesPage = [this] { ArrangeFilesPage(); };
    ArrangeFilesPage();
}

void TBackupFormView::ArrangeFilesPage()
{
    TBackupForm &f = FLogic;
    // The widget a field moves with: the row holding it when it
    // shares one (the day count with its spin button and label).
    auto holder = [this](const TControlState &AState) -> QWidget * {
        QWidget *widget = WidgetOf(AState);
        while (widget && widget->parentWidget() && !qobject_cast<QGroupBox *>(widget->parentWidget()))
            widget = widget->parentWidget();
        return widget;
    };
    const struct {
        TControlState *Field;
        bool InPlace; // takes its anchor's place, else below or beside it
    } fields[] = {{&f.FromDate, false}, {&f.ToDate, false}, {&f.edDays, false},
                  {&f.laSince, true},   {&f.laAnd, false},  {&f.edMin, false},
                  {&f.edMax, false},    {&f.bbApplyTimeslot, false}};
    QList<QPair<QGridLayout *, QPoint>> taken;
    for (const auto &field : fields) {
        const TControlState *anchor = f.FilesPlaceOf(*field.Field);
        QWidget *widget = holder(*field.Field);
        QWidget *at = anchor ? holder(*anchor) : nullptr;
        if (!widget || !at || !widget->parentWidget())
            continue;
        auto *grid = qobject_cast<QGridLayout *>(widget->parentWidget()->layout());
        const int index = grid ? grid->indexOf(at) : -1;
        if (index < 0)
            continue;
        const TFilesPlace place = field.InPlace              ? TFilesPlace::fpAt
                                  : anchor == &f.cbTimeSlot ? TFilesPlace::fpBelow
                                                            : TFilesPlace::fpBeside;
        PlaceInGrid(grid, widget, index, place, taken);
    }
}

void TBackupFormView::PlaceInGrid(QGridLayout *AGrid, QWidget *AWidget, int AAnchorIndex, TFilesPlace APlace,
                                  QList<QPair<QGridLayout *, QPoint>> &ATaken)
{
    int row, col, rows, cols;
    AGrid->getItemPosition(AAnchorIndex, &row, &col, &rows, &cols);
    QPoint cell = APlace == TFilesPlace::fpBelow    ? QPoint(col, row + rows)
                  : APlace == TFilesPlace::fpBeside ? QPoint(col + cols, row)
                                                    : QPoint(col, row);
    // Two fields beside one control stand one after the other.
    while (APlace != TFilesPlace::fpAt && ATaken.contains({AGrid, cell}))
        cell.rx()++;
    ATaken.append({AGrid, cell});
    AGrid->removeWidget(AWidget);
    // A field in its anchor's place (which is hidden then) may use the rest
    // of the row.
    const int span = APlace == TFilesPlace::fpAt ? std::max(1, AGrid->columnCount() - cell.x()) : 1;
    AGrid->addWidget(AWidget, cell.y(), cell.x(), 1, span);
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
    // A showing the logic defers runs after the current event.
    FLogic.OnPostCall = [this](std::function<void()> ACall) {
        QMetaObject::invokeMethod(this, std::move(ACall), Qt::QueuedConnection);
    };
    // "Select files to be backed up": a picker that keeps the names' bytes.
    FLogic.OnSelectSourceFiles = [this](const QString &AStartDir, QStringList &AFiles) {
        return PickFiles(this, QStringLiteral("Select files to be backed up"), AStartDir, AFiles);
    };
    // Media mounted or unmounted.
    FMountCallback = WatchMounts([this] { FLogic.MountsChanged(); });
}

void TBackupFormView::UnhookSources()
{
    FLogic.TreeSelectionCount = nullptr;
    FLogic.OnClearTreeSelection = nullptr;
    FLogic.OnPostCall = nullptr;
    FLogic.OnSelectSourceFiles = nullptr;
    FLogic.OnArrangeFilesPage = nullptr;
    FMountCallback.reset();
}

void TBackupFormView::InstallTypeListHook()
{
    // A picker that keeps the names' bytes. On entry the name says where
    // it opens: the task folder, or that folder and the name proposed for
    // saving.
    FLogic.OnTypeListFile = [this](bool ASave, QString &AName) {
        const QString ext = QStringLiteral("but");
        TFilePickRequest request;
        request.Title = ASave ? Tr("Save type list to file") : Tr("Load type list from file");
        request.Filter = GuardedFormat(Tr("Type lists|*.%s|all|*.*"), ext);
        request.DefaultExt = ext;
        request.Save = ASave;
        request.FileName = AName;
        return PickFile(this, request, AName);
    };
}

void TBackupFormView::UnhookTypeList()
{
    FLogic.OnTypeListFile = nullptr;
}

void TBackupFormView::FilesDropped(const QStringList &ANames)
{
    FLogic.DropFiles(ANames);
}

void TBackupFormView::FoldersDroppedOnSources()
{
    FLogic.ShellTreeViewDrop();
}

void TBackupFormView::SourceDroppedOnTree()
{
    FLogic.SourceItemDroppedOnTree();
}

void TBackupFormView::SelectionTabPressed(int ATab)
{
    Q_UNUSED(ATab);
    FLogic.pcSelectionMouseDown();
}

bool TBackupFormView::SourceEvent(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (FSources && AWatched == FSources->viewport()) {
        if (type == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(AEvent);
            const QModelIndex index = FSources->indexAt(help->pos());
            const QRect row = index.isValid() ? FSources->visualRect(index) : QRect();
            const QString text = index.data().toString();
            QStyleOptionViewItem option;
            option.initFrom(FSources->viewport());
            option.widget = FSources;
            option.rect = row;
            option.features = QStyleOptionViewItem::HasCheckIndicator;
            // The delegate shortens a path that does not fit beside the box.
            const bool elided = index.isValid() && TSourceRowDelegate::ShownText(option, index) != text;
            // No hint while a key or mouse button is held.
            const bool held = QApplication::mouseButtons() != Qt::NoButton ||
                              QApplication::queryKeyboardModifiers() != Qt::NoModifier;
            const QString hint = index.isValid() && !held ? FLogic.EntryHintText(index.row(), elided) : QString();
            if (hint.isEmpty()) {
                QToolTip::hideText();
            } else {
                // A shortened path shows the whole hint over its row; a row
                // shown whole has only its totals added below it.
                const bool whole = elided || text.contains(QLatin1String("...")) || text.contains(QLatin1Char('%'));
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
                AcceptAsCopy(drag);
            else
                drag->ignore();
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (drop->mimeData()->hasFormat(TFolderTreeModel::MimeType())) {
                AcceptAsCopy(drop);
                AfterDrop([this] { FoldersDroppedOnSources(); });
            } else if (HasDroppedFiles(drop->mimeData())) {
                AcceptAsCopy(drop);
                AfterDrop([this, names = DroppedFileNames(drop->mimeData())] { FilesDropped(names); });
            }
            return true;
        }
    }
    if (FShellTree && AWatched == FShellTree->viewport()) {
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(AEvent);
            // Only entries of the source list.
            if (drag->source() == FSources)
                AcceptAsCopy(drag);
            else
                drag->ignore();
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (drop->source() == FSources) {
                AcceptAsCopy(drop);
                AfterDrop([this] { SourceDroppedOnTree(); });
            }
            return true;
        }
    }
    if (FShellTree && AWatched == FShellTree && type == QEvent::KeyPress && TreeKey(static_cast<QKeyEvent *>(AEvent)))
        return true;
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
        AcceptAsCopy(AEvent);
}

void TBackupFormView::dropEvent(QDropEvent *AEvent)
{
    const QStringList names = DroppedFileNames(AEvent->mimeData());
    if (names.isEmpty())
        return;
    AcceptAsCopy(AEvent);
    activateWindow();
    raise();
    AfterDrop([this, names] { FilesDropped(names); });
}

void TBackupFormView::AcceptAsCopy(QDropEvent *AEvent)
{
    // Never a move: the drag's source would remove what it dragged (rows
    // of the source list, files of a file manager).
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
}

void TBackupFormView::AfterDrop(std::function<void()> AHandler)
{
    // What a drop runs may open dialogs: not inside the drag's own loop.
    QMetaObject::invokeMethod(this, std::move(AHandler), Qt::QueuedConnection);
}

bool TBackupFormView::TreeKey(const QKeyEvent *AEvent)
{
    // The tree's menu is not shown as a menu bar, so its key is taken here.
    if (AEvent->key() == Qt::Key_F6 && AEvent->modifiers() == Qt::NoModifier) {
        FLogic.itUpdateTreeClick();
        return true;
    }
    return false;
}

} // namespace vl
