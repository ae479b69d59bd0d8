/*
 * Ties the widgets of the schedules form to the state objects of the page's logic, which decides
 * what they show. The constructor builds the form and then binds it, filling FWidgets, the map
 * from a state to its widget that later lookups rely on. State changes then arrive through
 * observers that redraw rows, selection or number buttons, while clicks and moves in the list go
 * to the logic as row indexes. Redrawing blocks the widget's signals, so that showing a state is
 * not taken for input.
 */
#include "app/qt/SchedulesPageView.h"

#include "core/Settings.h"
#include "ui/qt/Binding.h"
#include "ui/qt/FormTranslation.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/CheckComboView.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui_SchedulesPageView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>

namespace vl {

namespace {

// A group box's title follows its state's caption.
void BindGroupTitle(QGroupBox *AGroup, TControlState &AState)
{
    BindControl(AGroup, AState);
    AGroup->setTitle(AState.Caption());
    ObserveState(AGroup, AState, [AGroup, &AState](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            AGroup->setTitle(AState.Caption());
    });
}

// The choices of the page's combos stand a blank in from the edge.
class TLeadingBlankDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        // The base call fills the text from the model, so the blank comes after it. Only the text
        // to be drawn changes, not the item's own.
        AOption->text = QLatin1Char(' ') + AOption->text;
    }
};

} // namespace

TSchedulesPageView::TSchedulesPageView(TSchedulesPage &ALogic, QWidget *AParent) : QWidget(AParent), FLogic(ALogic)
{
    SetupTranslatedUi<Ui::SchedulesPageView>(this);
    BindAll();
}

TSchedulesPageView::~TSchedulesPageView()
{
    // Two of these callbacks capture this; left set, they would reach into a destroyed view. The
    // logic is held by reference and must still exist here.
    FLogic.ControlPos = {};
    FLogic.OnFocusControl = {};
    FLogic.OnCopyToClipboard = {};
}

void TSchedulesPageView::BindAll()
{
    TSchedulesPage &p = FLogic;
    for (int i = 0; i < kAutoTaskCount; ++i) {
        // Widget names count from 1, states from 0: i = 0 binds sbAutoNr1 to p.sbAutoNr[0].
        const QByteArray name = "sbAutoNr" + QByteArray::number(i + 1);
        TButtonState &state = p.sbAutoNr[size_t(i)];
        FWidgets.insert(&state, BindNamed<QAbstractButton>(this, name.constData(), state));
        // The pressed button follows the entry shown, not the click.
        ObserveState(FWidgets.value(&state), state, [this](TStateAspect) { ShowNumberButtons(); });
    }
    for (const auto &[name, state] :
         {std::pair{"bbAutoSelect", &p.bbAutoSelect}, {"bbAutoDelete", &p.bbAutoDelete}, {"bbAutoEdit", &p.bbAutoEdit},
          {"bbAutoRun", &p.bbAutoRun}, {"bbAltSettings", &p.bbAltSettings}, {"bbShowLog", &p.bbShowLog},
          {"bbCopyList", &p.bbCopyList}})
        FWidgets.insert(state, BindNamed<QAbstractButton>(this, name, *state));
    for (const auto &[name, state] :
         {std::pair{"laAutoTime", &p.laAutoTime}, {"laAutoDays", &p.laAutoDays},
          {"laAltSchedule", &p.laAltSchedule}, {"laAutoEnd", &p.laAutoEnd}, {"laPriority", &p.laPriority},
          {"laLastBackup", &p.laLastBackup}, {"laLastTime", &p.laLastTime}, {"laLastStatus", &p.laLastStatus},
          {"laLogMode", &p.laLogMode}})
        FWidgets.insert(state, BindNamed<QLabel>(this, name, *state));
    for (const auto &[name, state] : {std::pair{"cbAutoStart", &p.cbAutoStart}, {"cbAutoEnd", &p.cbAutoEnd},
                                      {"cbPriority", &p.cbPriority}})
    {
        auto *combo = BindNamed<QComboBox>(this, name, *state);
        combo->setItemDelegate(new TLeadingBlankDelegate(combo));
        FWidgets.insert(state, combo);
    }
    for (const auto &[name, state] :
         {std::pair{"gbEditSchedule", &p.gbEditSchedule}, {"gbAutoTask", &p.gbAutoTask},
          {"gbAltSchedule", &p.gbAltSchedule}, {"gbSchedules", &p.laSchedules}}) {
        auto *group = FormChild<QGroupBox>(this, name);
        BindGroupTitle(group, *state);
        FWidgets.insert(state, group);
        // A new translation writes the form's own title again, so the logic's caption is put back
        // afterwards.
        AfterRetranslate(this, [group, state] { group->setTitle(state->Caption()); });
    }
    ObserveState(WidgetOf(p.gbAutoTask), p.gbAutoTask, [this](TStateAspect) { ShowNumberButtons(); });
    FWidgets.insert(&p.edAutoName, BindNamed<QLineEdit>(this, "edAutoName", p.edAutoName));
    FWidgets.insert(&p.cbRunIfMissed, BindNamed<QCheckBox>(this, "cbRunIfMissed", p.cbRunIfMissed));
    auto *time = FormChild<QTimeEdit>(this, "dtpAutoTime");
    BindDateTimePicker(time, p.dtpAutoTime);
    FWidgets.insert(&p.dtpAutoTime, time);

    FDays = new TCheckComboBoxView(p.cbAutoDays, this);
    FDays->setObjectName(QStringLiteral("cbAutoDays"));
    FDays->setMinimumContentsLength(20);
    findChild<QHBoxLayout *>(QStringLiteral("daysRow"))->addWidget(FDays);
    FWidgets.insert(&p.cbAutoDays, FDays);
    FormChild<QLabel>(this, "laAutoDays")->setBuddy(FDays);

    // WidgetOf finds these buttons only after the loop that registered them; they were bound as
    // QAbstractButton, which makes the cast valid.
    for (const auto &[state, glyph] :
         {std::pair{&p.bbAutoEdit, QStyle::SP_FileDialogDetailedView}, {&p.bbAutoRun, QStyle::SP_MediaPlay},
          {&p.bbShowLog, QStyle::SP_FileDialogContentsView}, {&p.bbCopyList, QStyle::SP_DialogSaveButton}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));

    FList = FormChild<QTreeWidget>(this, "lvSchedules");
    FWidgets.insert(&p.lvSchedules, FList);
    BindControl(FList, p.lvSchedules);
    // A long name or schedule is not cut: the text column is as wide as
    // its longest text (the list scrolls sideways) or fills the list.
    FList->header()->setStretchLastSection(false);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport is watched, not the list, because its width also changes when the vertical
    // scroll bar comes or goes.
    FList->viewport()->installEventFilter(this);
    ObserveState(FList, p.lvSchedules, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItems)
            ShowRows();
        else if (AAspect == TStateAspect::saItemIndex)
            ShowSelection();
    });
    // Keyboard moves only move the selection; a click shows the row's
    // entry (and a click on a pair's second row selects its first).
    connect(FList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *AItem) {
        if (AItem)
            FLogic.lvSchedules.SetItemIndex(FList->indexOfTopLevelItem(AItem));
    });
    connect(FList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *AItem) {
        FLogic.lvSchedules.UserClick(FList->indexOfTopLevelItem(AItem));
        // The tree has already made the clicked row current; the logic may settle on another, so
        // the selection is read back from it.
        ShowSelection();
    });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (FLogic.lvSchedules.OnDblClick)
            FLogic.lvSchedules.OnDblClick(FLogic.lvSchedules);
    });
    ShowRows();

    p.ControlPos = [this](const TControlState &AState) {
        QWidget *w = WidgetOf(AState);
        // The point just below the widget's lower left corner: one 24 high at (100, 200) on the
        // screen gives (100, 224). (-1, -1) tells that the state has no visible widget.
        return w && w->isVisible() ? w->mapToGlobal(QPoint(0, w->height())) : QPoint(-1, -1);
    };
    p.OnFocusControl = [this](TControlState &AState) {
        if (QWidget *w = WidgetOf(AState))
            w->setFocus();
    };
    p.OnCopyToClipboard = [](const QString &AText) { QGuiApplication::clipboard()->setText(AText); };
    ShowNumberButtons();
}

void TSchedulesPageView::ShowNumberButtons()
{
    for (int i = 0; i < kAutoTaskCount; ++i) {
        auto *b = static_cast<QAbstractButton *>(WidgetOf(FLogic.sbAutoNr[size_t(i)]));
        const QSignalBlocker block(b);
        b->setChecked(i == FLogic.PressedButton());
    }
}

void TSchedulesPageView::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Row colours and icons are fixed when the rows are built, so a new palette or style needs
    // them rebuilt. FList is tested since such an event can come before BindAll has found the
    // list.
    if ((AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange) && FList)
        ShowRows();
}

void TSchedulesPageView::ShowRows()
{
    // Emptying and filling would otherwise report current items to the logic and overwrite its
    // index.
    const QSignalBlocker block(FList);
    FList->clear();
    // The page's palette: on a change of palette the page hears of it
    // before the list does.
    const QColor base = palette().color(QPalette::Base);
    const bool dark = base.lightness() < 128;
    const QColor green = ReadableOn(dark ? QColor(0x90, 0xEE, 0x90) : QColor(0x00, 0x80, 0x00), base);
    const QColor red = ReadableOn(dark ? QColor(0xFF, 0xA0, 0x7A) : QColor(0xFF, 0x00, 0x00), base);
    for (const TScheduleRow &row : FLogic.lvSchedules.Rows()) {
        auto *item = new QTreeWidgetItem(FList);
        // A row with a caption or with Data 0 shows caption and subtext, the caption bold unless
        // Data is 0. A row without a caption but with Data set shows its state instead: green or
        // red by kRowActive, and the failure icon by kRowFailed, tested apart so that the icon can
        // go with either colour.
        if (!row.Caption.isEmpty() || row.Data == 0) {
            item->setText(0, QStringLiteral("  ") + row.Caption);
            item->setText(1, row.SubText);
            item->setToolTip(1, row.SubText);
            QFont bold = FList->font();
            bold.setBold(row.Data != 0);
            item->setFont(0, bold);
            // Spanning needs an item already in the tree, which the constructor's parent saw to.
            // Column 1 is then not drawn.
            if (row.Data == 0)
                item->setFirstColumnSpanned(true);
        } else {
            item->setText(1, row.SubText + row.AltText);
            item->setToolTip(1, row.SubText + row.AltText);
            item->setForeground(1, (row.Data & kRowActive) ? green : red);
            if (row.Data & kRowFailed)
                item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
        }
    }
    // Column 0 needs its final width before FitTextColumn shares out the rest, and clear() dropped
    // the selection, so that is set again afterwards.
    FList->resizeColumnToContents(0);
    FitTextColumn();
    ShowSelection();
    ShowNumberButtons();
}

void TSchedulesPageView::FitTextColumn()
{
    // With a viewport of 400 and a first column of 60 the room is 340: a text of 500 makes the
    // column 500 wide and the list scrolls, one of 200 gets 340.
    const int room = FList->viewport()->width() - FList->columnWidth(0);
    const QAbstractItemView *view = FList; // the tree keeps its own one protected
    FList->setColumnWidth(1, std::max(view->sizeHintForColumn(1), room));
}

bool TSchedulesPageView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (FList && AWatched == FList->viewport() && AEvent->type() == QEvent::Resize)
        FitTextColumn();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TSchedulesPageView::ShowSelection()
{
    const QSignalBlocker block(FList);
    const int row = FLogic.lvSchedules.ItemIndex();
    // With 5 items, 0 to 4 select a row; -1 or 5 clears the selection, though the tree keeps its
    // current item.
    if (row >= 0 && row < FList->topLevelItemCount())
        FList->setCurrentItem(FList->topLevelItem(row));
    else
        FList->clearSelection();
    ShowNumberButtons();
}

} // namespace vl
