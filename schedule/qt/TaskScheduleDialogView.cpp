/*
 * Builds the window of the task wizard and ties its widgets to the control states of the logic
 * object. The constructor fills the form, binds widgets by name, and adds what the form lacks:
 * spin buttons beside the number edits and three check combos. Keep records widgets in FWidgets
 * under the address of their state, and the focus hook uses that map to turn a state back into a
 * widget. Later changes to the Next button's caption refresh its icon. The destructor takes the
 * focus hook out again, since the logic outlives the view.
 */
#include "schedule/qt/TaskScheduleDialogView.h"
#include "ui/qt/AccessKeys.h"

#include "ui/WindowMemory.h"
#include "ui/qt/Binding.h"
#include "ui/qt/CheckComboView.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/TimeSlotDialogView.h"

#include "ui_TaskScheduleDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include <utility>

namespace vl {

// Registers the pair and also remembers it for WidgetOf and the focus hook. The key is the address
// of the state, so callers pass the logic's own member, not a copy; a second call for the same
// state replaces the widget.
void TTaskScheduleDialogQtView::Keep(QWidget *AWidget, TControlState &AState)
{
    Register(AWidget, AState);
    FWidgets.insert(&AState, AWidget);
}

// Binds the form's widget AName to AState and keeps the pair. The caller has to spell out W, as it
// appears in no argument; S follows from the state.
template <typename W, typename S>
W *TTaskScheduleDialogQtView::Named(const char *AName, S &AState)
{
    W *widget = BindNamed<W>(this, AName, AState);
    Keep(widget, AState);
    return widget;
}

// Only the edit enters FWidgets. The spin buttons are bound to AUpDown but not kept, so
// WidgetOf(AUpDown) gives nullptr and a focus request has to name the edit.
void TTaskScheduleDialogQtView::BindNumber(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown)
{
    auto *edit = FormChild<QLineEdit>(this, AName);
    BindNumberEdit(edit, AEdit);
    Keep(edit, AEdit);
    // The spin buttons sit right beside the edit in its row.
    auto *spin = new TNumUpDownView(AUpDown, edit->parentWidget());
    // "edDays" gives "edDaysSpin".
    spin->setObjectName(QLatin1String(AName) + QStringLiteral("Spin"));
    BindControl(spin, AUpDown);
    // The parent may hold several rows, nested ones included. indexOf gives -1 for a row that
    // doesn't hold the edit itself; with the edit at 1, the spin buttons go in at 2 and what
    // followed moves along.
    for (auto *row : edit->parentWidget()->findChildren<QHBoxLayout *>()) {
        const int at = row->indexOf(edit);
        if (at >= 0) {
            row->insertWidget(at + 1, spin);
            break;
        }
    }
}

TTaskScheduleDialogQtView::TTaskScheduleDialogQtView(TTaskScheduleDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Creates the named widgets, so it has to run before any lookup by name below.
    Ui::TaskScheduleDialogView().setupUi(this);
    Register(this, FLogic.Form);
    setWindowTitle(FLogic.Form.Caption());
    TTaskScheduleDialog &d = FLogic;

    Named<QStackedWidget>("pcWizard", d.pcWizard);
    Named<QStackedWidget>("pcSchedule", d.pcSchedule);
    // The headings are bound without Keep, so FWidgets has no entry for them. Bold is set on a
    // copy of the label's own font, which preserves its family and size.
    for (const auto &[name, state] :
         {std::pair{"laDailyHead", &d.laDailyHead}, {"laWeeklyHead", &d.laWeeklyHead},
          {"laMonthlyHead", &d.laMonthlyHead}, {"laOnceHead", &d.laOnceHead}, {"laEventHead", &d.laEventHead},
          {"laAccountHead", &d.laAccountHead}}) {
        auto *head = BindNamed<QLabel>(this, name, *state);
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
    }
    for (const auto &[name, state] :
         {std::pair{"laTaskName", &d.laTaskName}, {"laTasks", &d.laTasks}, {"laCmdLine", &d.laCmdLine},
          {"laUserParams", &d.laUserParams}, {"laStartIn", &d.laStartIn}, {"laIniFile", &d.laIniFile},
          {"laStatus", &d.laStatus}, {"laCloseAfter", &d.laCloseAfter}, {"laSeconds", &d.laSeconds},
          {"laSubAction", &d.laSubAction}, {"laLogMode", &d.laLogMode}, {"laPriority", &d.laPriority},
          {"laKind", &d.laKind}, {"laTrigger", &d.laTrigger}, {"laDailyStart", &d.laDailyStart},
          {"laWeeklyStart", &d.laWeeklyStart}, {"laMonthlyStart", &d.laMonthlyStart}, {"laOnceStart", &d.laOnceStart},
          {"laDays", &d.laDays}, {"laEveryWeeks", &d.laEveryWeeks}, {"laWeeks", &d.laWeeks},
          {"laWeekDays", &d.laWeekDays}, {"laMonths", &d.laMonths}, {"laEvent", &d.laEvent},
          {"laLogonUser", &d.laLogonUser}, {"laDescription", &d.laDescription}, {"laStartAs", &d.laStartAs},
          {"laUserName", &d.laUserName}, {"laPassword", &d.laPassword}})
        Keep(BindNamed<QLabel>(this, name, *state), *state);
    for (const auto &[name, state] :
         {std::pair{"edTaskName", &d.edTaskName}, {"edTasks", &d.edTasks}, {"edCmdLine", &d.edCmdLine},
          {"edUserParams", &d.edUserParams}, {"edStartIn", &d.edStartIn}, {"edIniFile", &d.edIniFile},
          {"edDescription", &d.edDescription}, {"edUserName", &d.edUserName}, {"edPassword", &d.edPassword}})
        Named<QLineEdit>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbStatus", &d.cbStatus}, {"cbSubAction", &d.cbSubAction}, {"cbLogMode", &d.cbLogMode},
          {"cbPriority", &d.cbPriority}, {"cbKind", &d.cbKind}, {"cbRandomUnit", &d.RandomDelay.Unit},
          {"cbDelayUnit", &d.EventDelay.Unit}})
        Named<QComboBox>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbNoSplash", &d.cbNoSplash}, {"cbParallel", &d.cbParallel}, {"cbEnabled", &d.cbEnabled},
          {"cbActivate", &d.cbActivate}, {"cbHighest", &d.cbHighest}, {"cbRandomDelay", &d.RandomDelay.Box},
          {"cbDelay", &d.EventDelay.Box}})
        Named<QCheckBox>(name, *state);
    static constexpr const char *weekDays[] = {"cbMonday",   "cbTuesday", "cbWednesday", "cbThursday",
                                               "cbFriday",   "cbSaturday", "cbSunday"};
    // The name and the state share the index: cbWeekDay[0] is shown by "cbMonday", cbWeekDay[6] by
    // "cbSunday". The loop runs over the logic's array, which must not be longer than the seven
    // names.
    for (size_t i = 0; i < d.cbWeekDay.size(); ++i)
        Named<QCheckBox>(weekDays[i], d.cbWeekDay[i]);
    static constexpr const char *months[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun",
                                             "cbJul", "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};
    // The same pairing by index, from cbMonth[0] with "cbJan" to cbMonth[11] with "cbDec"; twelve
    // names are the limit.
    for (size_t i = 0; i < d.cbMonth.size(); ++i)
        Named<QCheckBox>(months[i], d.cbMonth[i]);
    for (const auto &[name, state] :
         {std::pair{"rbEveryDay", &d.rbEveryDay}, {"rbEveryNDays", &d.rbEveryNDays}, {"rbDays", &d.rbDays},
          {"rbOn", &d.rbOn}, {"rbLoggedOn", &d.rbLoggedOn}, {"rbWithPassword", &d.rbWithPassword}})
        Named<QRadioButton>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"dtpDailyDate", &d.dtpDailyDate}, {"dtpDailyTime", &d.dtpDailyTime},
          {"dtpWeeklyDate", &d.dtpWeeklyDate}, {"dtpWeeklyTime", &d.dtpWeeklyTime},
          {"dtpMonthlyDate", &d.dtpMonthlyDate}, {"dtpMonthlyTime", &d.dtpMonthlyTime},
          {"dtpOnceDate", &d.dtpOnceDate}, {"dtpOnceTime", &d.dtpOnceTime}, {"dtpEventDate", &d.dtpEventDate},
          {"dtpEventTime", &d.dtpEventTime}}) {
        auto *picker = FormChild<QDateTimeEdit>(this, name);
        BindDateTimePicker(picker, *state);
        Keep(picker, *state);
    }
    BindNumber("edCloseAfter", d.edCloseAfter, d.udCloseAfter);
    BindNumber("edDays", d.edDays, d.udDays);
    BindNumber("edWeeks", d.edWeeks, d.udWeeks);
    // The box and the unit of both delays were bound above with the other check boxes and combo
    // boxes; this adds their number part.
    BindNumber("edRandomDelay", d.RandomDelay.Value, d.RandomDelay.UpDown);
    BindNumber("edDelay", d.EventDelay.Value, d.EventDelay.UpDown);

    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> buttons[] = {
        {"btnAddTask", &d.btnAddTask, QStyle::SP_FileDialogNewFolder},
        {"btnErrors", &d.btnErrors, QStyle::SP_MessageBoxWarning},
        {"btnAdvanced", &d.btnAdvanced, QStyle::SP_FileDialogDetailedView},
        {"btnUserEvent", &d.btnUserEvent, QStyle::SP_FileDialogContentsView},
        {"btnResetEvent", &d.btnResetEvent, QStyle::SP_BrowserReload},
        {"BackBtn", &d.BackBtn, QStyle::SP_ArrowBack},
        {"NextBtn", &d.NextBtn, QStyle::SP_ArrowForward},
        {"CancelBtn", &d.CancelBtn, QStyle::SP_DialogCancelButton}};
    for (const auto &[name, state, glyph] : buttons) {
        auto *button = Named<QPushButton>(name, *state);
        button->setIcon(style()->standardIcon(glyph));
        // In a Qt dialog an auto-default button takes over the Enter key while it has the focus.
        // Switching this off leaves Enter to NextBtn, which becomes the default button below.
        button->setAutoDefault(false);
    }
    Named<QToolButton>("btnStartIn", d.btnStartIn)->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    FormChild<QPushButton>(this, "NextBtn")->setDefault(true);

    // The three check combos of the monthly step.
    const std::tuple<TCheckComboBox *, const char *, const char *> combos[] = {
        {&d.ccDays, "ccDays", "monthDaysRow"}, {&d.ccWeeks, "ccWeeks", "monthWeeksRow"},
        {&d.ccWeekdays, "ccWeekdays", "monthWeeksRow"}};
    // Next free place in monthWeeksRow, counted from its front.
    int weeksAt = 0;
    for (const auto &[state, name, rowName] : combos) {
        state->Init();
        auto *combo = new TCheckComboBoxView(*state, this);
        combo->setObjectName(QLatin1String(name));
        combo->setMinimumContentsLength(14);
        auto *row = findChild<QHBoxLayout *>(QLatin1String(rowName));
        // ccDays goes to the front of its own row and leaves the counter alone. ccWeeks then gets
        // place 0 and ccWeekdays place 1 of the shared row, ahead of anything the form put there,
        // so the order of the table is the order on screen.
        row->insertWidget(state == &d.ccDays ? 0 : weeksAt++, combo);
        Keep(combo, *state);
    }

    // Sets the first icon by hand, because the observer below reacts only to later caption
    // changes.
    ShowNextGlyph();
    // The icon depends on the wizard's step, not on the caption text. The caption change merely
    // serves as the signal, so the logic must already be on the new step when it sets the caption,
    // or the icon would still fit the old one.
    ObserveState(FormChild<QPushButton>(this, "NextBtn"), d.NextBtn, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            ShowNextGlyph();
    });
    // A state without a kept widget gives nullptr and the request is ignored. The lambda captures
    // this view, which is why the destructor has to clear it.
    d.OnFocusControl = [this](TControlState &AControl) {
        if (QWidget *widget = FWidgets.value(&AControl))
            widget->setFocus();
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
    InstallAccessKeys(this);
}

TTaskScheduleDialogQtView::~TTaskScheduleDialogQtView()
{
    FLogic.OnFocusControl = nullptr;
}

void TTaskScheduleDialogQtView::ShowNextGlyph()
{
    // "Next" points on, "Done" ends the wizard.
    auto *next = FormChild<QPushButton>(this, "NextBtn");
    // On the account step the button gets the apply icon in front of its text. On other steps the
    // right-to-left direction puts the arrow behind the text, where it points onward.
    const bool done = FLogic.OnAccountStep();
    next->setIcon(style()->standardIcon(done ? QStyle::SP_DialogApplyButton : QStyle::SP_ArrowForward));
    next->setLayoutDirection(done ? Qt::LeftToRight : Qt::RightToLeft);
}

void TTaskScheduleDialogQtView::keyPressEvent(QKeyEvent *AEvent)
{
    // Only plain F1 opens the help, and it goes no further; F1 with Shift, Ctrl or another
    // modifier takes the normal path like other keys.
    if (AEvent->key() == Qt::Key_F1 && AEvent->modifiers() == Qt::NoModifier) {
        ShowHelpTopic(THelpTopic::htSched);
        return;
    }
    TLogicDialog::keyPressEvent(AEvent);
}

void RunTaskScheduleDialogView(TTaskScheduleDialog &ADialog)
{
    // The view lives just for this call. Its destructor clears the focus hook on return, while
    // ADialog stays with the caller.
    TTaskScheduleDialogQtView view(ADialog);
    view.Run();
}

} // namespace vl
