/*
 * Shows the state of a TConfirmFiles object in two tree widgets, nodes on one side and file rows
 * on the other, and hands clicks, searches and menu choices back to it. The constructor binds the
 * form's widgets by name, sets the logic's OnRefresh and OnShowModal hooks and fills both lists.
 * After that a user's action goes to the logic, and the logic calls Refresh with the part to
 * redraw. Numbers join the two sides: a tree item carries its node number as user data, and a file
 * item's position is its row number. The external programs dialog is bound here too, and a pair of
 * functions installs and removes the hooks that create both views.
 */
#include "tasks/qt/ConfirmFilesView.h"
#include "ui/qt/AccessKeys.h"

#include "ui/qt/Binding.h"

#include "ui_ConfirmFilesView.h"
#include "ui_ExternalViewerDialogView.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>
#include <tuple>
#include <utility>

namespace vl {

namespace {

// Any image besides the two tested ones counts as unchecked.
Qt::CheckState CheckOf(int AImage)
{
    return AImage == kImageAll ? Qt::Checked : AImage == kImagePart ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The kind of a row by its state image (selection aside).
QStyle::StandardPixmap RowGlyph(int AImage)
{
    // Clearing the lowest bit sends both numbers of a pair to one case: 12 and 13 become 12, 2 and
    // 3 become 2, 10 and 11 become 10. Whatever is left gets the plain file icon.
    switch (AImage & ~1) {
    case 12: return QStyle::SP_MessageBoxWarning;
    case 2: return QStyle::SP_FileLinkIcon;
    case 10: return QStyle::SP_DirIcon;
    default: return QStyle::SP_FileIcon;
    }
}

// In pixels. It is set as the minimum for the whole header, so it limits the stretching name
// column as well.
constexpr int kSizeWidth = 70;

// A style may draw the frame of an item's check box in the colour of the
// list's background: Fusion with a dark palette does, so an unchecked box
// vanishes. On a dark background the frame is drawn again, in a colour
// between background and text.
class TCheckFrameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The item is painted first, so that the frame lies on top of the finished box.
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        // The base class fills in a copy of its own while painting. This copy needs the same step,
        // or it would lack the item's check indicator flag and the layout data used below.
        QStyleOptionViewItem option(AOption);
        initStyleOption(&option, AIndex);
        const QColor base = option.palette.color(QPalette::Base);
        const QColor text = option.palette.color(QPalette::Text);
        // Items without a check state have no box to frame, and a background at least as light as
        // the text needs no second frame.
        if (!option.features.testFlag(QStyleOptionViewItem::HasCheckIndicator) || base.lightness() >= text.lightness())
            return;
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, option.widget);
        // The mix is 55 percent background and 45 percent text: black behind white text gives 0.45
        // per channel, a medium grey.
        const QColor frame = QColor::fromRgbF(base.redF() * 0.55f + text.redF() * 0.45f,
                                              base.greenF() * 0.55f + text.greenF() * 0.45f,
                                              base.blueF() * 0.55f + text.blueF() * 0.45f);
        APainter->save();
        APainter->setPen(frame);
        APainter->setBrush(Qt::NoBrush);
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the box
        // is made smaller by one to keep the frame inside it.
        APainter->drawRect(box.adjusted(0, 0, -1, -1));
        APainter->restore();
    }
};

} // namespace

TConfirmFilesView::TConfirmFilesView(TConfirmFiles &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // The Ui object may go at once, since the widgets it makes belong to this dialog and are found
    // by name from here on.
    Ui::ConfirmFilesView().setupUi(this);
    // The text must equal the widget's object name in the form, which the compiler cannot check.
    // The first entry spells out std::pair so that the type of the whole list can be deduced.
    for (const auto &[name, state] :
         {std::pair{"laSource", &FLogic.laSource}, {"laBase", &FLogic.laBase}, {"laDest", &FLogic.laDest},
          {"laNote", &FLogic.laNote}, {"laQuestion", &FLogic.laQuestion}, {"laCount", &FLogic.laCount},
          {"laTotal", &FLogic.laTotal}})
        Register(BindNamed<QLabel>(this, name, *state), *state);
    for (const auto &[name, state] :
         {std::pair{"bbYes", &FLogic.bbYes}, {"bbNo", &FLogic.bbNo}, {"bbAll", &FLogic.bbAll},
          {"bbNone", &FLogic.bbNone}, {"bbFind", &FLogic.bbFind}, {"bbFindNext", &FLogic.bbFindNext}})
        Register(BindNamed<QPushButton>(this, name, *state), *state);
    for (const auto &[name, state, glyph] :
         {std::tuple{"bbExpand", &FLogic.bbExpand, QStyle::SP_ArrowDown},
          std::tuple{"bbCollapse", &FLogic.bbCollapse, QStyle::SP_ArrowUp},
          std::tuple{"bbSettings", &FLogic.bbSettings, QStyle::SP_FileDialogDetailedView}}) {
        auto *button = BindNamed<QToolButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    FormChild<QPushButton>(this, "bbYes")->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    FormChild<QPushButton>(this, "bbNo")->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
    BindNamed<QRadioButton>(this, "rbFile", FLogic.rbFile);
    BindNamed<QRadioButton>(this, "rbDir", FLogic.rbDir);
    FFind = BindNamed<QLineEdit>(this, "edFind", FLogic.edFind);
    FFind->installEventFilter(this);
    FTreePanel = FormChild<QWidget>(this, "TreePanel");

    FTree = FormChild<QTreeWidget>(this, "TreeView");
    // A view does not own its delegate; the tree as parent is what frees it.
    FTree->setItemDelegate(new TCheckFrameDelegate(FTree));
    Register(FTree, FLogic.TreeView);
    // The current item is null when the tree has none left, and then there is no node to report.
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *AItem) {
        if (AItem)
            FLogic.SelectNode(AItem->data(0, Qt::UserRole).toInt());
    });
    // The check box of a node is its state image.
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *AItem, int AColumn) {
        if (AColumn == 0)
            FLogic.ClickNodeState(AItem->data(0, Qt::UserRole).toInt());
    });

    FFiles = FormChild<QTreeWidget>(this, "FileView");
    FFiles->setItemDelegate(new TCheckFrameDelegate(FFiles));
    // The logic does the sorting. If the widget sorted too, an item's position would no longer be
    // the row number that ClickRow, ShowFile and CompareFile expect.
    FFiles->setSortingEnabled(false);
    FFiles->header()->setSectionsClickable(true);
    FFiles->header()->setSortIndicatorShown(true);
    FFiles->header()->setStretchLastSection(false);
    FFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Dates and sizes are never cut; at least the usual widths.
    FFiles->header()->setMinimumSectionSize(kSizeWidth);
    FFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    FFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(FFiles->header(), &QHeaderView::sectionClicked, this, [this](int AColumn) { FLogic.SortBy(AColumn); });
    connect(FFiles, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *AItem) { FLogic.ClickRow(FFiles->indexOfTopLevelItem(AItem)); });
    // Qt sends this signal only while the list's context menu policy is Qt::CustomContextMenu.
    connect(FFiles, &QWidget::customContextMenuRequested, this, &TConfirmFilesView::ShowRowMenu);

    FLogic.OnRefresh = [this](TConfRefresh AWhat) { Refresh(AWhat); };
    FLogic.OnShowModal = [this] { Run(); };
    // The first fill is done by hand, because changes made before the hook was set reached no
    // view.
    Refresh(TConfRefresh::crAll);
    InstallAccessKeys(this);
}

TConfirmFilesView::~TConfirmFilesView()
{
    // Both hooks hold a pointer to this view, while the logic is merely referenced and can live
    // longer. Left in place, they would call into a destroyed object. The logic must therefore
    // still exist at this point.
    FLogic.OnRefresh = nullptr;
    FLogic.OnShowModal = nullptr;
}

QTreeWidgetItem *TConfirmFilesView::NodeItem(int ANode) const
{
    // FNodeItems is indexed by node number. With three nodes, 0 to 2 give an item, while -1 and 3
    // give null, so callers test the result.
    return ANode >= 0 && ANode < int(FNodeItems.size()) ? FNodeItems[ANode] : nullptr;
}

void TConfirmFilesView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    // The logic prepares itself before the focus is set, so the focus ends on bbNo and a space bar
    // pressed right after opening does not answer yes.
    FLogic.FormShow();
    FormChild<QPushButton>(this, "bbNo")->setFocus();
}

bool TConfirmFilesView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Enter in the search field searches instead of answering.
    if (AWatched == FFind && AEvent->type() == QEvent::KeyPress) {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter. Returning true ends
        // the event here, so neither the field nor the dialog gets the key.
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FLogic.Find(false);
            return true;
        }
    }
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

void TConfirmFilesView::ShowRowMenu(const QPoint &APos)
{
    QTreeWidgetItem *item = FFiles->itemAt(APos);
    if (!item || !FLogic.HasContextMenu())
        return;
    // The row is read before the menu opens: exec runs an event loop, and a refill during it would
    // delete the item.
    const int row = FFiles->indexOfTopLevelItem(item);
    QMenu menu(this);
    QAction *show = menu.addAction(FLogic.miShow.Caption());
    show->setEnabled(FLogic.miShow.Enabled());
    QAction *compare = menu.addAction(FLogic.miCompare.Caption());
    compare->setEnabled(FLogic.miCompare.Enabled());
    // The result is null when the menu is closed without a choice, which matches neither action.
    QAction *chosen = menu.exec(FFiles->viewport()->mapToGlobal(APos));
    if (chosen == show)
        FLogic.ShowFile(row);
    else if (chosen == compare)
        FLogic.CompareFile(row);
}

void TConfirmFilesView::Refresh(TConfRefresh AWhat)
{
    setWindowTitle(FLogic.Form.Caption());
    switch (AWhat) {
    case TConfRefresh::crAll:
        // In directory mode the tree panel and the third column are hidden, but both are still
        // filled.
        FTreePanel->setVisible(!FLogic.DirMode());
        FFiles->setColumnHidden(2, FLogic.DirMode());
        FFiles->setHeaderLabels({FLogic.ColumnCaption(0), FLogic.ColumnCaption(1), FLogic.ColumnCaption(2)});
        FillTree();
        FillRows();
        break;
    case TConfRefresh::crImages:
        // Check states change in place, so the tree keeps its items and their expansion, while the
        // file rows are built anew.
        ShowImages();
        FillRows();
        break;
    case TConfRefresh::crRows: FillRows(); break;
    case TConfRefresh::crExpand: ShowExpansion(); break;
    }
}

void TConfirmFilesView::FillTree()
{
    // Without this, clearing and refilling would reach the logic as if the user had selected and
    // ticked nodes. The model is a separate object and still tells the view of its changes.
    const QSignalBlocker block(FTree);
    // Clearing deletes the items, so the pointers to them in FNodeItems have to go in the same
    // step.
    FTree->clear();
    FNodeItems.clear();
    const std::vector<TConfNode> &nodes = FLogic.Nodes();
    for (int i = 0; i < int(nodes.size()); ++i) {
        // A parent must come before its children in the list, as its item is looked up here.
        // Parents -1, 0, 0, 1 give a root, two nodes under it, and node 3 under node 1.
        auto *item = nodes[i].Parent < 0 ? new QTreeWidgetItem(FTree) : new QTreeWidgetItem(FNodeItems[nodes[i].Parent]);
        item->setText(0, nodes[i].Text);
        item->setData(0, Qt::UserRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        FNodeItems.push_back(item);
    }
    // Both calls walk FNodeItems, so they have to wait until the loop has filled it.
    ShowImages();
    ShowExpansion();
    if (QTreeWidgetItem *item = NodeItem(FLogic.SelectedNode()))
        FTree->setCurrentItem(item);
}

void TConfirmFilesView::ShowImages()
{
    // The blocker restores the state it found, so signals stay blocked in FillTree after this
    // returns.
    const QSignalBlocker block(FTree);
    const std::vector<TConfNode> &nodes = FLogic.Nodes();
    // The shorter list sets the end, so nothing is read out of range if the logic's nodes and the
    // tree differ in number.
    for (int i = 0; i < int(nodes.size()) && i < int(FNodeItems.size()); ++i)
        FNodeItems[i]->setCheckState(0, CheckOf(nodes[i].Image));
}

void TConfirmFilesView::ShowExpansion()
{
    const std::vector<TConfNode> &nodes = FLogic.Nodes();
    for (int i = 0; i < int(nodes.size()) && i < int(FNodeItems.size()); ++i)
        FNodeItems[i]->setExpanded(nodes[i].Expanded);
}

void TConfirmFilesView::FillRows()
{
    const QSignalBlocker block(FFiles);
    FFiles->clear();
    for (int r = 0; r < FLogic.RowCount(); ++r) {
        auto *item = new QTreeWidgetItem(FFiles);
        for (int c = 0; c < 3; ++c)
            item->setText(c, FLogic.CellText(r, c));
        const int image = FLogic.RowImage(r);
        item->setIcon(0, style()->standardIcon(RowGlyph(image)));
        item->setCheckState(0, FLogic.RowSelected(r) ? Qt::Checked : Qt::Unchecked);
        // Without Qt::ItemIsUserCheckable the box merely displays the logic's selection. A click
        // on the row goes through ClickRow instead.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setToolTip(0, FLogic.RowHint(r));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // This just draws the arrow; with sorting disabled the rows stay in the logic's order.
    FFiles->header()->setSortIndicator(FLogic.SortColumn(),
                                       FLogic.SortReversed() ? Qt::DescendingOrder : Qt::AscendingOrder);
    // A number outside the list, such as -1, gives null and the step is skipped.
    if (QTreeWidgetItem *found = FFiles->topLevelItem(FLogic.FoundRow())) {
        FFiles->setCurrentItem(found);
        FFiles->scrollToItem(found);
    }
    // The tree follows when the logic has moved to another node. Its signals are blocked so that
    // this does not call SelectNode again.
    if (QTreeWidgetItem *item = NodeItem(FLogic.SelectedNode()); item && FTree->currentItem() != item) {
        const QSignalBlocker blockTree(FTree);
        FTree->setCurrentItem(item);
    }
}

// ---------------------------------------------------------------------------

TExternalViewerDialogView::TExternalViewerDialogView(TExternalViewerDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent)
{
    Ui::ExternalViewerDialogView().setupUi(this);
    // The titles are read once; these group boxes are not bound to their states.
    for (const auto &[name, state] : {std::pair{"gbViewer", &ALogic.gbViewer}, {"gbCompare", &ALogic.gbCompare}})
        FormChild<QGroupBox>(this, name)->setTitle(state->Caption());
    for (const auto &[name, state] : {std::pair{"laViewer", &ALogic.laViewer}, {"laCompOpt", &ALogic.laCompOpt},
                                      {"laCompare", &ALogic.laCompare}})
        BindNamed<QLabel>(this, name, *state);
    for (const auto &[name, state] :
         {std::pair{"edViewer", &ALogic.edViewer}, {"edCompProg", &ALogic.edCompProg}, {"edCompOpt", &ALogic.edCompOpt}})
        Register(BindNamed<QLineEdit>(this, name, *state), *state);
    for (const auto &[name, state] : {std::pair{"bbViewer", &ALogic.bbViewer}, {"bbCompProg", &ALogic.bbCompProg}}) {
        auto *button = BindNamed<QToolButton>(this, name, *state);
        button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        Register(button, *state);
    }
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &ALogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &ALogic.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
}

namespace {

// Holds at most one confirmation view, created empty on first use.
std::unique_ptr<TConfirmFilesView> &ConfirmView()
{
    static std::unique_ptr<TConfirmFilesView> view;
    return view;
}

} // namespace

void InstallConfirmFilesViews()
{
    // The view is stored because it has to outlive this call, unlike the dialog's view below,
    // which lasts for a single Run.
    ConfirmFilesCreatedHook() = [](TConfirmFiles &AWindow) {
        ConfirmView() = std::make_unique<TConfirmFilesView>(AWindow);
    };
    ExternalViewerDialogView() = [](TExternalViewerDialog &ADialog) {
        TExternalViewerDialogView view(ADialog);
        view.Run();
    };
}

void ReleaseConfirmFilesViews()
{
    // The view goes first, since its destructor still writes to the window's logic.
    ConfirmView().reset();
    ConfirmFilesCreatedHook() = nullptr;
    ExternalViewerDialogView() = nullptr;
}

} // namespace vl
