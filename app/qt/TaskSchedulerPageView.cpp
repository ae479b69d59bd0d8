/*
 * Shows a page of scheduled tasks as a sortable list with details and buttons, while the page
 * object keeps the rows, the sort order and the selection. User actions go from the widgets to the
 * page; changes of the list's state come back through an observer that redraws the rows or only
 * the selection. Signals are blocked during redrawing so that the two directions do not feed each
 * other. The page also gets callbacks for positions and for the export's save dialog, which are
 * valid only while the view lives.
 */
#include "app/qt/TaskSchedulerPageView.h"

#include "core/Translate.h"
#include "ui/qt/Binding.h"
#include "ui/qt/FormTranslation.h"
#include "ui/qt/MenuBinding.h"

#include "ui_TaskSchedulerPageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

namespace vl {

namespace {

// The save dialog of the export with the encoding of the file below the
// file type.
bool SaveExportFile(QWidget *AParent, const TOpenFileRequest &ARequest, QString &AFileName, TTextEncoding &AEncoding)
{
    QFileDialog dialog(AParent, ARequest.Title, ARequest.InitialDir);
    // Qt's own dialog is needed, since a native one has no Qt layout that could take the encoding
    // row.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added by the dialog when the user types a name without a suffix.
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    const QStringList parts = ARequest.Filter.split(u'|');
    QStringList filters;
    // The filter is a chain of caption and pattern pairs. "XML files|*.xml;*.txt" becomes "XML
    // files (*.xml *.txt)", the form Qt expects, and a last caption without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    dialog.setNameFilters(filters);
    if (!ARequest.FileName.isEmpty())
        dialog.selectFile(ARequest.FileName);
    auto *encoding = new QComboBox(&dialog);
    const std::vector<TExportEncoding> encodings = ExportEncodings();
    for (const TExportEncoding &e : encodings)
        encoding->addItem(e.Caption);
    // Qt's dialog arranges its parts in a grid, so the label and the list go into a new row below
    // the last one.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(Tr("Encoding:"), &dialog), row, 0);
        grid->addWidget(encoding, row, 1);
    }
    // On cancel both output arguments keep the values they came in with.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    AFileName = dialog.selectedFiles().first();
    // The list was filled in the order of encodings, so its index picks the entry directly; no
    // choice (-1) counts as the first. At least one encoding must exist.
    AEncoding = encodings[size_t(std::max(encoding->currentIndex(), 0))].Encoding;
    return true;
}

constexpr int kResultImageSize = 16;

// The result image of a row at the right end of the name column: where the
// view draws it and where its hint answers.
QRect ResultImageRect(const QRect &ANameCell)
{
    // For a cell at 0, 0 that is 260 wide and 22 high, right() is 259, so the image starts at x
    // 241 and y 3.
    return QRect(ANameCell.right() - kResultImageSize - 2, ANameCell.top() + (ANameCell.height() - kResultImageSize) / 2,
                 kResultImageSize, kResultImageSize);
}

// The name at a small indent, the result image at the right end of the
// name column (a failure of the scheduler itself, a negative result, in
// its own picture), the times as they are.
class TTaskRowDelegate : public QStyledItemDelegate {
public:
    TTaskRowDelegate(const TTaskSchedulerPage &APage, QObject *AParent) : QStyledItemDelegate(AParent), FPage(APage) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QString text = option.text;
        // The style draws only the background and the selection; the text is taken out here and
        // drawn below, with its own indent and room for the image.
        option.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
        const bool selected = option.state & QStyle::State_Selected;
        APainter->save();
        APainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QRect textRect = option.rect.adjusted(4, 0, -2, 0);
        const int row = AIndex.row();
        // The row of the view is used as index into Items. The check covers a repaint that comes
        // when the page's rows have changed and the list has not been refilled yet.
        if (AIndex.column() == kPageColName && row >= 0 && row < int(FPage.Items.size())) {
            // Keeps the text clear of the image: it ends 22 pixels before the cell's right edge,
            // and the image starts 18 before it.
            textRect.setRight(textRect.right() - kResultImageSize - 4);
            // Zero and positive results, such as 1, share the other picture; the hint is what
            // tells them apart.
            const bool failed = FPage.Items[size_t(row)].LastResult < 0;
            const QIcon icon = style->standardIcon(failed ? QStyle::SP_MessageBoxCritical : QStyle::SP_DialogApplyButton);
            icon.paint(APainter, ResultImageRect(option.rect));
        }
        APainter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                           option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        // Rows are at least 22 pixels high, which leaves the image 3 pixels above and below.
        size.setHeight(std::max(size.height(), kResultImageSize + 6));
        return size;
    }

private:
    // Read at paint time and not copied, so the page must outlive the list that uses this
    // delegate.
    const TTaskSchedulerPage &FPage;
};

} // namespace

TTaskSchedulerPageView::TTaskSchedulerPageView(TTaskSchedulerPage &ALogic, QWidget *AParent)
    : QWidget(AParent), FLogic(ALogic)
{
    SetupTranslatedUi<Ui::TaskSchedulerPageView>(this);
    BindAll();
}

TTaskSchedulerPageView::~TTaskSchedulerPageView()
{
    // The callbacks set in BindAll reach into this view, so the page must not keep them after it
    // is gone.
    FLogic.ControlPos = {};
    FLogic.MousePos = {};
    FLogic.OnSaveExport = {};
}

void TTaskSchedulerPageView::BindAll()
{
    TTaskSchedulerPage &p = FLogic;
    for (const auto &[name, state] :
         {std::pair{"bbPrevTrg", &p.bbPrevTrg}, {"bbNextTrg", &p.bbNextTrg}, {"bbAddTrg", &p.bbAddTrg},
          {"bbDelTrg", &p.bbDelTrg}, {"bbEditTaskFile", &p.bbEditTaskFile}, {"bbEditSched", &p.bbEditSched},
          {"bbNewSched", &p.bbNewSched}, {"bbDelSched", &p.bbDelSched}, {"bbExport", &p.bbExport},
          {"bbImport", &p.bbImport}, {"bbRunSched", &p.bbRunSched}})
        FWidgets.insert(state, BindNamed<QAbstractButton>(this, name, *state));
    for (const auto &[name, state] :
         {std::pair{"laSchedCaption", &p.laSchedCaption}, {"laSelTask", &p.laSelTask},
          {"laTrgNumber", &p.laTrgNumber}, {"laTrgDesc", &p.laTrgDesc}, {"laTaskFiles", &p.laTaskFiles},
          {"laCreated", &p.laCreated}, {"laUser", &p.laUser}, {"laStatus", &p.laStatus}})
        FWidgets.insert(state, BindNamed<QLabel>(this, name, *state));
    FWidgets.insert(&p.paTrigger, BindNamed<QWidget>(this, "paTrigger", p.paTrigger));
    for (const auto &[name, state] :
         {std::pair{"edTaskFiles", &p.edTaskFiles}, {"edCreated", &p.edCreated}, {"edUser", &p.edUser},
          {"edStatus", &p.edStatus}})
        FWidgets.insert(state, BindNamed<QLineEdit>(this, name, *state));
    // The cast holds because the loop above stored a QLineEdit for this state; the binding must
    // therefore stay ahead of this line.
    auto *taskFiles = static_cast<QLineEdit *>(WidgetOf(p.edTaskFiles));
    // The page counts the caret from 1 and Qt from 0, so a caret before the first character is
    // passed on as 1.
    connect(taskFiles, &QLineEdit::cursorPositionChanged, this,
            [&p](int, int ANew) { p.CaretPos = ANew + 1; });

    FList = FormChild<QTreeWidget>(this, "lvSchedTasks");
    FWidgets.insert(&p.lvSchedTasks, FList);
    FList->setHeaderLabels(p.Columns);
    // The header texts belong to the page and not to the form, so they are set again after a
    // retranslation.
    AfterRetranslate(this, [this] { FList->setHeaderLabels(FLogic.Columns); });
    FList->header()->setSectionsClickable(true);
    FList->header()->setSortIndicatorShown(true);
    FList->header()->setStretchLastSection(true);
    FList->setColumnWidth(0, 260);
    FList->setColumnWidth(1, 160);
    // A new index only moves the selection; any other change refills the whole list, which also
    // restores the selection.
    ObserveState(FList, p.lvSchedTasks, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItemIndex)
            ShowSelection();
        else
            ShowRows();
    });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = FList->selectedItems();
        const int row = selected.isEmpty() ? -1 : FList->indexOfTopLevelItem(selected.first());
        // Only a real change is reported, so a selection that the page already knows does not go
        // back to it. An empty selection is passed as no rows and index -1.
        if (row != FLogic.lvSchedTasks.ItemIndex())
            FLogic.lvSchedTasks.UserSelect(row < 0 ? QList<int>{} : QList<int>{row}, row);
    });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *AItem, int) {
        FLogic.lvSchedTasks.UserDoubleClick(FList->indexOfTopLevelItem(AItem));
    });
    // The page handles the click first, and the refill then shows its new order and the header's
    // arrow.
    connect(FList->header(), &QHeaderView::sectionClicked, this, [this](int AColumn) {
        FLogic.ColumnClick(AColumn);
        ShowRows();
    });
    FList->setItemDelegate(new TTaskRowDelegate(p, FList));
    // Hint events arrive at the viewport and not at the list itself, so the filter has to sit
    // there.
    FList->viewport()->installEventFilter(this);
    // Qt sends this signal only if the list's context menu policy is the custom one, which is not
    // set here and so has to come from the form.
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) { ShowPopup(APos); });
    ShowRows();

    p.ControlPos = [this](const TControlState &AState) {
        QWidget *w = WidgetOf(AState);
        // Gives the screen position of the widget's lower left corner, as for something that opens
        // below it, or (-1, -1) when the state has no widget or the widget is not visible.
        return w && w->isVisible() ? w->mapToGlobal(QPoint(0, w->height())) : QPoint(-1, -1);
    };
    p.MousePos = [] { return QCursor::pos(); };
    p.OnSaveExport = [this](const TOpenFileRequest &ARequest, QString &AFileName, TTextEncoding &AEncoding) {
        return SaveExportFile(this, ARequest, AFileName, AEncoding);
    };
}

bool TTaskSchedulerPageView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The hint of a result image: the last result's text, only over the
    // image of a row whose result is not 0.
    if (AWatched == FList->viewport() && AEvent->type() == QEvent::ToolTip) {
        const QPoint pos = static_cast<QHelpEvent *>(AEvent)->pos();
        QTreeWidgetItem *item = FList->itemAt(pos);
        // The item's rectangle spans the whole row, so it has to be cut down to the name column
        // before the image can be located in it.
        const QRect cell = item ? FList->visualItemRect(item) : QRect();
        const QRect nameCell(cell.left(), cell.top(), FList->columnWidth(kPageColName) - FList->header()->offset(),
                             cell.height());
        const QString hint = item ? FLogic.ResultHint(FList->indexOfTopLevelItem(item)) : QString();
        if (!hint.isEmpty() && ResultImageRect(nameCell).contains(pos))
            QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(), hint, FList->viewport());
        else
            QToolTip::hideText();
        // The event ends here, so the list's standard hint handling does not run as well.
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TTaskSchedulerPageView::ShowRows()
{
    // Clearing the list would otherwise report an empty selection, and the handler would overwrite
    // the page's index before ShowSelection can restore it.
    const QSignalBlocker blocker(FList);
    FList->clear();
    for (int row = 0; row < int(FLogic.Items.size()); ++row) {
        const TScheduledTaskItem &item = FLogic.Items[size_t(row)];
        // The item adds itself to the list, which owns it and deletes it at the next clear.
        new QTreeWidgetItem(FList, {item.Name, item.LastRun, item.NextRun});
    }
    const int column = FLogic.SortColumn;
    // This sets the arrow in the header; the rows were added in the order the page keeps them. A
    // header image of 0 stands for ascending.
    FList->header()->setSortIndicator(column, FLogic.HeaderImage(column) == 0 ? Qt::AscendingOrder
                                                                             : Qt::DescendingOrder);
    ShowSelection();
}

void TTaskSchedulerPageView::ShowSelection()
{
    // When called from ShowRows the signals are blocked already; this blocker puts back that state
    // and does not release them early.
    const QSignalBlocker blocker(FList);
    const int row = FLogic.lvSchedTasks.ItemIndex();
    FList->clearSelection();
    // With index -1, or one past the last row, there is no item, and the list stays without a
    // selection.
    if (QTreeWidgetItem *item = FList->topLevelItem(row)) {
        item->setSelected(true);
        FList->setCurrentItem(item);
    }
}

void TTaskSchedulerPageView::ShowPopup(const QPoint &APos)
{
    // Called before the menu is bound, so that the page can bring its menu up to date first.
    FLogic.PopupOpening();
    QMenu menu(this);
    BindMenu(&menu, FLogic.pmSchedTasks);
    // The position of the request is relative to the viewport; mapped from the list itself, the
    // menu would open too high by the height of the header.
    menu.exec(FList->viewport()->mapToGlobal(APos));
}

} // namespace vl
