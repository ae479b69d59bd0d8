/*
 * Shows a list of files in a tree view without loading it into widgets: a small table model asks
 * the logic for each cell when the view needs it. Changes in the logic's list arrive through an
 * observer, which resets the model and refits the columns or moves the selection; a move by the
 * user goes back through UserSelect. Execute opens the window with the size and position held by
 * the logic, and hideEvent writes them back there.
 */
#include "backup/editor/qt/FilePreviewView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_FilePreviewView.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QEvent>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <tuple>

namespace vl {

namespace {

// The rows of the preview as the logic describes them; asked only for the
// rows on screen, so a long scan costs nothing up front.
class TPreviewModel : public QAbstractTableModel {
public:
    TPreviewModel(TShowFilePreview &ALogic, QWidget *AOwner) : QAbstractTableModel(AOwner), FLogic(ALogic), FOwner(AOwner)
    {
        QStyle *style = AOwner->style();
        const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
        // The order matters, as ItemIcon() is used as an index into this list: 0 is the file, 1
        // the folder, 2 the greyed folder. Another index gives an empty icon.
        FIcons = {style->standardIcon(QStyle::SP_FileIcon), folder,
                  QIcon(folder.pixmap(16, 16, QIcon::Disabled))};
    }

    void Reset()
    {
        // The empty reset makes attached views drop what they cached and ask for the row count
        // again. It also drops the selection.
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &AParent) const override
    {
        // A valid parent is a row, and rows have no children; this keeps the tree view flat.
        return AParent.isValid() ? 0 : FLogic.lvwFiles.Count();
    }
    int columnCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        const int row = AIndex.row();
        // The row count comes from lvwFiles but the content from the logic's file list, so a row
        // past FileCount() stays blank instead of being looked up.
        if (!AIndex.isValid() || row >= FLogic.FileCount())
            return {};
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // Columns 1 and 2 show sub items 0 and 1; value() gives an empty text where one is
            // absent. The tool tip repeats the cell, so a text cut off by the column can be read
            // in full.
            return AIndex.column() == 0 ? FLogic.ItemCaption(row)
                                        : FLogic.ItemSubItems(row).value(AIndex.column() - 1);
        case Qt::DecorationRole:
            return AIndex.column() == 0 ? QVariant(FIcons.value(FLogic.ItemIcon(row))) : QVariant();
        case Qt::ForegroundRole:
            return RowColor(FLogic.ItemColor(row));
        case Qt::TextAlignmentRole:
            return AIndex.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation != Qt::Horizontal)
            return {};
        if (ARole == Qt::DisplayRole)
            return FLogic.ColumnCaptions().value(ASection);
        if (ARole == Qt::TextAlignmentRole && ASection == 2)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

private:
    // $BBGGRR as a colour; on a dark list the colour is lightened so the
    // rows stay readable.
    QVariant RowColor(TColor AColor) const
    {
        if (AColor == kPreviewNoColor)
            return {};
        // Red sits in the lowest byte: 0x0000FF becomes (255, 0, 0). On a dark base each channel
        // moves 45 percent of the way to 255, so that red turns into (255, 114, 114).
        QColor color(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
        if (FOwner->palette().color(QPalette::Base).lightness() < 128) {
            const auto mix = [](int c) { return c + (255 - c) * 45 / 100; };
            color = QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
        }
        return color;
    }

    TShowFilePreview &FLogic;
    QWidget *FOwner;
    QList<QIcon> FIcons;
};

} // namespace

TFilePreviewView::TFilePreviewView(TShowFilePreview &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::FilePreviewView().setupUi(this);
    BindNamed<QLabel>(this, "lblBase", FLogic.lblBase);
    BindNamed<QLabel>(this, "lblHinweis1", FLogic.lblHinweis1);
    BindNamed<QLabel>(this, "laSearch", FLogic.laSearch);
    BindNamed<QGroupBox>(this, "rgDirs", FLogic.rgDirs);
    BindNamed<QLineEdit>(this, "edSearch", FLogic.edSearch);
    for (const auto &[name, state, glyph] :
         {std::tuple{"btnFind", &FLogic.btnFind, QStyle::SP_FileDialogContentsView},
          std::tuple{"btnFindNext", &FLogic.btnFindNext, QStyle::SP_ArrowDown},
          std::tuple{"btnOk", &FLogic.btnOk, QStyle::SP_DialogOkButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }

    FTree = static_cast<QTreeView *>(FormWidget(this, "lvwFiles", QTreeView::staticMetaObject));
    BindControl(FTree, FLogic.lvwFiles);
    Register(FTree, FLogic.lvwFiles);
    FTree->installEventFilter(this);
    auto *model = new TPreviewModel(FLogic, this);
    // Must precede the header and selection set-up below: the header has no sections without a
    // model, and setModel gives the tree a new selection model, which would leave an earlier
    // connection behind on the old one.
    FTree->setModel(model);
    FTree->header()->setStretchLastSection(false);
    FTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FTree->header()->setSectionsMovable(false);
    ObserveState(FTree, FLogic.lvwFiles, [this, model](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItems) {
            model->Reset();
            FitColumns();
        } else if (AAspect == TStateAspect::saItemIndex) {
            ShowSelected();
        }
    });
    connect(FTree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &ACurrent) { FLogic.lvwFiles.UserSelect(ACurrent.row()); });
    // The rows were built before the window: show them and the selection.
    model->Reset();
    ShowSelected();

    // The hint line is one line of the window's font.
    auto *hint = findChild<QLabel *>(QStringLiteral("lblHinweis1"));
    hint->setFixedHeight(fontMetrics().height());
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

void TFilePreviewView::ShowSelected()
{
    const int row = FLogic.lvwFiles.ItemIndex();
    QItemSelectionModel *selection = FTree->selectionModel();
    // Without the block, showing the logic's selection would come back through currentRowChanged
    // as a choice by the user. The tree misses the signals too, so the viewport is updated by
    // hand.
    const QSignalBlocker block(selection);
    if (row < 0) {
        selection->clear();
        FTree->viewport()->update();
        return;
    }
    const QModelIndex index = FTree->model()->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FTree->scrollTo(index);
    FTree->viewport()->update();
}

int TFilePreviewView::TextWidthOnScreen(int AColumn) const
{
    // Only the rows about the screen are measured: a scan may list many
    // thousands.
    const QAbstractItemModel *model = FTree->model();
    // indexAt() gives row -1 when no row is at the top, which becomes 0 here.
    const int first = std::max(0, FTree->indexAt(QPoint(0, 0)).row());
    // With row 250 on top, 1000 rows give 250 to 349 and 300 rows give 250 to 299. An empty list
    // gives -1, so the loop does not run.
    const int last = std::min(model->rowCount(), first + 100) - 1;
    const QFontMetrics metrics(FTree->font());
    int width = 0;
    for (int row = first; row <= last; ++row)
        width = std::max(width, metrics.horizontalAdvance(model->index(row, AColumn).data().toString()));
    // 0 means no text was found, which leaves the minimum width in FitColumns to decide.
    return width > 0 ? width + 3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FTree) + 8 : 0;
}

void TFilePreviewView::FitColumns()
{
    // Time and size at least 120 and 70 pixels at the screen's scale, wider
    // when the rows on screen need it (the date format and the font decide);
    // the name column stretches over the rest.
    const double scale = std::max(1.0, logicalDpiX() / 96.0);
    QHeaderView *header = FTree->header();
    // At 144 dpi the scale is 1.5, so the minimums are 180 and 105 pixels.
    const int time = std::max(int(120 * scale), TextWidthOnScreen(1));
    const int size = std::max(int(70 * scale), TextWidthOnScreen(2));
    header->resizeSection(1, time);
    header->resizeSection(2, size);
}

void TFilePreviewView::Execute()
{
    // A stored size of 0, or one too small for the contents, is raised to the layout's minimum.
    resize(std::max(FLogic.ClientWidth, minimumSizeHint().width()),
           std::max(FLogic.ClientHeight, minimumSizeHint().height()));
    PlaceFormAt(this, FLogic.Position);
    FitColumns();
    exec();
}

bool TFilePreviewView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A new height brings other rows on screen, so the widths are measured again. The event still
    // goes on to the base class.
    if (AWatched == FTree && AEvent->type() == QEvent::Resize)
        FitColumns();
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

// Closing the dialog hides it, so the place and size are kept whichever button or key ended it.
void TFilePreviewView::hideEvent(QHideEvent *AEvent)
{
    // What the settings file keeps for the next preview.
    FLogic.Left = pos().x();
    FLogic.Top = pos().y();
    FLogic.ClientWidth = width();
    FLogic.ClientHeight = height();
    TLogicDialog::hideEvent(AEvent);
}

void RunFilePreviewView(TShowFilePreview &ADialog)
{
    TFilePreviewView view(ADialog);
    view.Execute();
}

} // namespace vl
