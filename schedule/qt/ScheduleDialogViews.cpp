/*
 * Builds the Qt forms of four scheduling dialogs and ties their widgets to the state objects of
 * the dialog logic. Each constructor first sets up its form, because the binding finds widgets by
 * object name, and then binds them one by one. User input goes to the logic through these bindings
 * and the list's signals; changes in the logic come back through ObserveState callbacks that
 * redraw the part concerned. The task list view also calls the logic from a timer while it is
 * shown.
 */
#include "schedule/qt/ScheduleDialogViews.h"

#include "ui/WindowMemory.h"
#include "ui/qt/Binding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui_AdvancedScheduleDialogView.h"
#include "ui_ErrorActionDialogView.h"
#include "ui_ScheduleDialogView.h"
#include "ui_SelectSchedTaskDialogView.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

namespace vl {

// AName must be the object name of a widget of type W in the form that is already set up. The
// widget is returned so that a constructor can add icons, observers or scroll settings. The
// template's body is in this source file, so views elsewhere cannot instantiate it implicitly.
template <typename W, typename S>
W *TScheduleDialogViewBase::BindForm(const char *AName, S &AState)
{
    W *widget = BindNamed<W>(this, AName, AState);
    Register(widget, AState);
    return widget;
}

// The title is set once for the caption that is already there, and the observer then follows later
// changes. The callback holds AState by reference, so the state has to outlive the observation.
void TScheduleDialogViewBase::BindGroup(const char *AName, TControlState &AState)
{
    auto *box = FormChild<QGroupBox>(this, AName);
    BindControl(box, AState);
    Register(box, AState);
    box->setTitle(AState.Caption());
    ObserveState(box, AState, [box, &AState](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            box->setTitle(AState.Caption());
    });
}

// Relies on the naming in the form: for "reInterval" the layout around the edit must be called
// "reIntervalRow", and the new spin widget gets the name "udInterval", the first two characters
// being replaced. The edit is also entered in FNumbers under the address of its state, which is
// how FocusNumber finds it again.
void TScheduleDialogViewBase::BindNumber(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown)
{
    auto *edit = FormChild<QLineEdit>(this, AName);
    BindNumberEdit(edit, AEdit);
    Register(edit, AEdit);
    // The form keeps the edit alone in a row of its own; the spin buttons
    // go beside it.
    auto *row = findChild<QBoxLayout *>(QLatin1String(AName) + QStringLiteral("Row"));
    auto *spin = new TNumUpDownView(AUpDown, edit->parentWidget());
    spin->setObjectName(QString::fromLatin1(AName).replace(0, 2, QStringLiteral("ud")));
    row->insertWidget(row->indexOf(edit), NumEditWithSpin(edit->parentWidget(), edit, spin));
    FNumbers.insert(&AEdit, edit);
}

// Puts the user back into a number field, with the whole text selected so that typing replaces it.
// A control that BindNumber did not enter has no edit in FNumbers, and the call does nothing.
void TScheduleDialogViewBase::FocusNumber(const TControlState &AEdit)
{
    if (QLineEdit *edit = FNumbers.value(&AEdit)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

// ---- "Alternating schedule" -------------------------------------------------

TScheduleDialogView::TScheduleDialogView(TScheduleDialog &ALogic, QWidget *AParent)
    : TScheduleDialogViewBase(ALogic, AParent), FLogic(ALogic)
{
    // The Ui object is a temporary: the widgets it creates belong to this dialog and stay when it
    // goes, and the code below finds them by name. So this line has to come before any binding.
    Ui::ScheduleDialogView().setupUi(this);
    setWindowTitle(ALogic.Form.Caption());
    BindForm<QGroupBox>("rgRecurrence", ALogic.rgRecurrence);
    BindForm<QLabel>("laMode", ALogic.laMode);
    BindForm<QComboBox>("cbMode", ALogic.cbMode);
    BindGroup("gbSteps", ALogic.gbSteps);
    BindForm<QLabel>("laCurrentStep", ALogic.laCurrentStep);
    BindForm<QLabel>("laStepsPerCycle", ALogic.laStepsPerCycle);
    BindNumber("reCurrentStep", ALogic.reCurrentStep, ALogic.udCurrentStep);
    BindNumber("reStepsPerCycle", ALogic.reStepsPerCycle, ALogic.udStepsPerCycle);
    BindForm<QLabel>("laFullDay", ALogic.laFullDay);
    BindForm<QComboBox>("cbFullDay", ALogic.cbFullDay);
    BindForm<QGroupBox>("rgStartCycle", ALogic.rgStartCycle);
    BindForm<QPushButton>("OKBtn", ALogic.OKBtn);
    BindForm<QPushButton>("CancelBtn", ALogic.CancelBtn);
    // Lets the logic move the focus without knowing about widgets. The callback captures this
    // view, so it must not outlast it; the destructor takes it back.
    ALogic.FocusControl = [this](TControlState &AControl) { FocusNumber(AControl); };
}

TScheduleDialogView::~TScheduleDialogView()
{
    // The logic object is only referenced here and lives on after the view, so the callback into
    // the view has to go.
    FLogic.FocusControl = nullptr;
}

// ---- "Advanced Schedule Options" ----------------------------------------------

TAdvancedScheduleDialogView::TAdvancedScheduleDialogView(TAdvancedScheduleDialog &ALogic, QWidget *AParent)
    : TScheduleDialogViewBase(ALogic, AParent), FLogic(ALogic)
{
    Ui::AdvancedScheduleDialogView().setupUi(this);
    setWindowTitle(ALogic.Form.Caption());
    BindForm<QCheckBox>("cbExpire", ALogic.cbExpire);
    // QDateTimeEdit is the base class of QDateEdit and QTimeEdit, so one loop can bind the date
    // and the time field alike.
    for (const auto &[name, state] : {std::pair{"dpEndDate", &ALogic.dpEndDate}, {"dpEndTime", &ALogic.dpEndTime}}) {
        auto *picker = FormChild<QDateTimeEdit>(this, name);
        BindDateTimePicker(picker, *state);
        Register(picker, *state);
    }
    BindForm<QCheckBox>("cbRepeat", ALogic.cbRepeat);
    BindForm<QLabel>("laEvery", ALogic.laEvery);
    BindNumber("reInterval", ALogic.reInterval, ALogic.udInterval);
    BindForm<QComboBox>("cbIntervalUnit", ALogic.cbIntervalUnit);
    BindForm<QLabel>("laDuration", ALogic.laDuration);
    BindNumber("reDuration", ALogic.reDuration, ALogic.udDuration);
    BindForm<QComboBox>("cbDurationUnit", ALogic.cbDurationUnit);
    BindNumber("reLimit", ALogic.reLimit, ALogic.udLimit);
    BindForm<QComboBox>("cbLimitUnit", ALogic.cbLimitUnit);
    for (const auto &[name, state] :
         {std::pair{"cbStopAtEnd", &ALogic.cbStopAtEnd}, {"cbLimit", &ALogic.cbLimit}, {"cbReRun", &ALogic.cbReRun},
          {"cbPowerOnly", &ALogic.cbPowerOnly}, {"cbStopBattery", &ALogic.cbStopBattery},
          {"cbWakeUp", &ALogic.cbWakeUp}, {"cbNetworkOnly", &ALogic.cbNetworkOnly}})
        BindForm<QCheckBox>(name, *state);
    BindForm<QPushButton>("OKBtn", ALogic.OKBtn);
    BindForm<QPushButton>("CancelBtn", ALogic.CancelBtn);
    ALogic.FocusControl = [this](TControlState &AControl) { FocusNumber(AControl); };
}

TAdvancedScheduleDialogView::~TAdvancedScheduleDialogView()
{
    // Drops the callback that holds this view, as the logic outlives it.
    FLogic.FocusControl = nullptr;
}

// ---- "Subsequent action" ----------------------------------------------------

TErrorActionDialogView::TErrorActionDialogView(TErrorActionDialog &ALogic, QWidget *AParent)
    : TScheduleDialogViewBase(ALogic, AParent)
{
    Ui::ErrorActionDialogView().setupUi(this);
    setWindowTitle(ALogic.Form.Caption());
    BindGroup("gbErrors", ALogic.gbErrors);
    // Each check box name is paired with its state here; a new box needs an entry in this list as
    // well as a widget of that name in the form. The dialog has no number fields, so it installs
    // no FocusControl.
    for (const auto &[name, state] :
         {std::pair{"cbTaskNotFound", &ALogic.cbTaskNotFound}, {"cbDestination", &ALogic.cbDestination},
          {"cbSource", &ALogic.cbSource}, {"cbInvalidTask", &ALogic.cbInvalidTask},
          {"cbOtherErrors", &ALogic.cbOtherErrors}})
        BindForm<QCheckBox>(name, *state);
    BindForm<QPushButton>("OKBtn", ALogic.OKBtn);
    BindForm<QPushButton>("CancelBtn", ALogic.CancelBtn);
}

// ---- "Select Scheduled Task" --------------------------------------------------

TSelectSchedTaskDialogView::TSelectSchedTaskDialogView(TSelectSchedTaskDialog &ALogic, QWidget *AParent)
    : TScheduleDialogViewBase(ALogic, AParent), FLogic(ALogic)
{
    Ui::SelectSchedTaskDialogView().setupUi(this);
    setWindowTitle(ALogic.Form.Caption());
    resize(640, 560);
    FList = FormChild<QTreeWidget>(this, "lvTasks");
    BindControl(FList, ALogic.lvTasks);
    Register(FList, ALogic.lvTasks);
    FList->setHeaderLabels(TSelectSchedTaskDialog::ColumnTitles());
    FList->setMouseTracking(true);
    FList->header()->setSectionsClickable(true);
    // No sort arrow shows until the user clicks a header.
    FList->header()->setSortIndicatorShown(false);
    FList->header()->setStretchLastSection(false);
    // The logic does the sorting, and the arrow is set from the column and direction it reports
    // afterwards, not from the clicked column. The tree itself must not sort, because its row
    // numbers are used as indexes into the logic's rows.
    connect(FList->header(), &QHeaderView::sectionClicked, this, [this](int AColumn) {
        FLogic.lvTasks.ColumnClick(AColumn);
        FList->header()->setSortIndicatorShown(true);
        FList->header()->setSortIndicator(FLogic.lvTasks.SortColumn(),
                                          FLogic.lvTasks.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // The current item is null when the selection is cleared, and that is not passed on as a
    // choice of the user.
    connect(FList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *ACurrent) {
        if (ACurrent)
            FLogic.lvTasks.UserSelect(FList->indexOfTopLevelItem(ACurrent));
    });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *AItem) {
        FLogic.lvTasks.UserDoubleClick(FList->indexOfTopLevelItem(AItem));
    });
    // New items rebuild the whole list, which also restores the selection; a changed index alone
    // only moves the selection.
    ObserveState(FList, ALogic.lvTasks, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItems)
            ShowRows();
        else if (AAspect == TStateAspect::saItemIndex)
            ShowSelection();
    });

    BindGroup("gbDetails", ALogic.gbDetails);
    BindForm<QLabel>("laEnabled", ALogic.laEnabled);
    auto *sw = BindForm<QCheckBox>("swEnabled", ALogic.swEnabled);
    ObserveState(sw, ALogic.swEnabled, [this](TStateAspect) { ShowSwitch(); });
    for (const auto &[label, labelState, edit, editState] :
         {std::tuple{"laUser", &ALogic.laUser, "edUser", &ALogic.edUser},
          {"laDescription", &ALogic.laDescription, "edDescription", &ALogic.edDescription},
          {"laCreator", &ALogic.laCreator, "edCreator", &ALogic.edCreator},
          {"laCreated", &ALogic.laCreated, "edCreated", &ALogic.edCreated},
          {"laApplication", &ALogic.laApplication, "edApplication", &ALogic.edApplication},
          {"laParameters", &ALogic.laParameters, "edParameters", &ALogic.edParameters},
          {"laStartIn", &ALogic.laStartIn, "edStartIn", &ALogic.edStartIn}}) {
        BindForm<QLabel>(label, *labelState);
        BindForm<QLineEdit>(edit, *editState);
    }
    BindForm<QLabel>("laTriggers", ALogic.laTriggers);
    auto *triggers = BindForm<QListWidget>("lbTriggers", ALogic.lbTriggers);
    triggers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *run = BindForm<QPushButton>("btRun", ALogic.btRun);
    ObserveState(run, ALogic.btRun, [this](TStateAspect) { ShowRunGlyph(); });
    BindForm<QPushButton>("btDelete", ALogic.btDelete)->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    BindForm<QPushButton>("OKBtn", ALogic.OKBtn);
    BindForm<QPushButton>("CancelBtn", ALogic.CancelBtn);

    // The update timer runs while the dialog is visible.
    FTimer = new QTimer(this);
    // One tick per second. The timer is only prepared here; showEvent starts it and hideEvent
    // stops it.
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] { FLogic.UpdateTimer(); });
    // The observers above report changes, so the state that exists already is drawn once by hand.
    // This comes last because ShowSwitch and ShowRunGlyph look up widgets bound above.
    ShowRows();
    ShowSwitch();
    ShowRunGlyph();
}

// Refills the tree so that item i stands for row i of the logic, which the click handlers and
// ShowSelection count on. Signals are blocked meanwhile, since clearing and filling would
// otherwise reach UserSelect as if the user had chosen a row.
void TSelectSchedTaskDialogView::ShowRows()
{
    const QSignalBlocker blocker(FList);
    FList->clear();
    const QIcon ok = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon failed = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    for (int i = 0; i < FLogic.lvTasks.Count(); ++i) {
        const TSchedTaskRow &row = FLogic.lvTasks.Rows()[size_t(i)];
        auto *item = new QTreeWidgetItem(FList, {row.Name, row.Status, row.LastRun, row.NextRun});
        // A negative result is a failure of the scheduler itself.
        item->setIcon(kColName, row.LastResult < 0 ? failed : ok);
        item->setToolTip(kColName, FLogic.ResultHint(i));
    }
    ShowSelection();
}

// Shows the logic's selection in the tree; an index below zero leaves no current item. Without the
// blocker the change would come back to the logic through currentItemChanged.
void TSelectSchedTaskDialogView::ShowSelection()
{
    const QSignalBlocker blocker(FList);
    const int row = FLogic.lvTasks.ItemIndex();
    FList->setCurrentItem(row >= 0 ? FList->topLevelItem(row) : nullptr);
}

void TSelectSchedTaskDialogView::ShowSwitch()
{
    auto *sw = FormChild<QCheckBox>(this, "swEnabled");
    sw->setStyleSheet(FLogic.swEnabled.Checked() ? QStringLiteral("QCheckBox::indicator:checked { background: #2e9d3a; }")
                                                 : QStringLiteral("QCheckBox::indicator { background: #c62828; }"));
}

void TSelectSchedTaskDialogView::ShowRunGlyph()
{
    auto *run = FormChild<QPushButton>(this, "btRun");
    // A Tag of 1 gives the stop icon, any other value the play icon. The button's text is taken
    // from the Hint of the state.
    run->setIcon(style()->standardIcon(FLogic.btRun.Tag() == 1 ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    run->setText(FLogic.btRun.Hint());
}

void TSelectSchedTaskDialogView::FitColumns()
{
    // 81 and 121 pixels at the design font, more where a time text needs it.
    const int width = FList->viewport()->width();
    const QFontMetrics metrics = FList->fontMetrics();
    // Each fixed column is at least its design width, or as wide as its sample text plus 16 pixels
    // of margin.
    const int status = std::max(81, metrics.horizontalAdvance(QStringLiteral("Disabled")) + 16);
    const int time = std::max(121, metrics.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + 16);
    FList->setColumnWidth(kColStatus, status);
    FList->setColumnWidth(kColLastRun, time);
    FList->setColumnWidth(kColNextRun, time);
    // The name column takes what is left: a viewport of 600 with 81 and twice 121 leaves 600 - 81
    // - 242 - 3 = 274. In a narrow window it stops at 80, and the columns together are then wider
    // than the view.
    FList->setColumnWidth(kColName, std::max(80, width - status - 2 * time - 3));
    const auto *edit = FormChild<QLineEdit>(this, "edApplication");
    // Estimates how many characters fit into a detail field: 400 pixels at an average of 8 give 50
    // - 2 = 48. The inner max keeps a zero character width from dividing.
    const int chars = edit->width() / std::max(1, edit->fontMetrics().averageCharWidth()) - 2;
    // Results of 3 or less, as from a field that is still very narrow, are ignored. The details
    // are shown anew only when the number changes, so most small resizes cost nothing here.
    if (chars > 3 && chars != FLogic.DetailChars) {
        FLogic.DetailChars = chars;
        FLogic.ShowDetails();
    }
}

void TSelectSchedTaskDialogView::resizeEvent(QResizeEvent *AEvent)
{
    TScheduleDialogViewBase::resizeEvent(AEvent);
    FitColumns();
}

// The columns are fitted again on showing, as fonts and sizes may differ from those at
// construction.
void TSelectSchedTaskDialogView::showEvent(QShowEvent *AEvent)
{
    TScheduleDialogViewBase::showEvent(AEvent);
    FitColumns();
    FTimer->start();
}

// Stops the updates while nobody sees the dialog; the next showEvent starts them again.
void TSelectSchedTaskDialogView::hideEvent(QHideEvent *AEvent)
{
    FTimer->stop();
    TScheduleDialogViewBase::hideEvent(AEvent);
}

void TSelectSchedTaskDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    // F1 ends here and is not passed on; the other keys go to the base class.
    if (AEvent->key() == Qt::Key_F1) {
        ShowHelpTopic(TSelectSchedTaskDialog::HelpTopic);
        return;
    }
    TScheduleDialogViewBase::keyPressEvent(AEvent);
}

} // namespace vl
