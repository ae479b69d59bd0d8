/*
 * Binds a generated form to the state objects of a shortcut logic and adds a popup list of
 * schedule entries, F1 help and refitting when optional check boxes come or go. Control runs both
 * ways: bound widgets pass input to the logic, and the logic calls back through OnDropAutoTasks
 * and OnFocusControl. Both callbacks capture the view, so they are set in the constructor and
 * cleared in the destructor.
 */
#include "backup/editor/qt/DesktopIconDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_DesktopIconDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace vl {

namespace {

// The widest the list of schedule entries gets.
constexpr int kAutoTaskListMaxWidth = 201;

} // namespace

TDesktopIconDialogView::TDesktopIconDialogView(TDesktopIconDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::DesktopIconDialogView().setupUi(this);
    Register(this, FLogic.Form);
    for (const auto &[name, state] : {std::pair{"laShortcut", &FLogic.laShortcut},
                                      {"laDescription", &FLogic.laDescription}, {"laTasks", &FLogic.laTasks}})
        BindNamed<QLabel>(this, name, *state);
    for (const auto &[name, state] : {std::pair{"edShortcut", &FLogic.edShortcut},
                                      {"edDescription", &FLogic.edDescription}, {"edTasks", &FLogic.edTasks}})
        Register(BindNamed<QLineEdit>(this, name, *state), *state);
    FAutoTask = BindNamed<QPushButton>(this, "btAutoTask", FLogic.btAutoTask);
    Register(FAutoTask, FLogic.btAutoTask);
    auto *status = BindNamed<QGroupBox>(this, "rgStatus", FLogic.rgStatus);
    // The choices stay together when the action group beside is taller.
    status->layout()->setAlignment(Qt::AlignTop);
    Register(status, FLogic.rgStatus);
    // The action group's grid holds the check box and the error button
    // below its choices.
    Register(BindNamed<QGroupBox>(this, "rgAction", FLogic.rgAction), FLogic.rgAction);
    Register(BindNamed<QPushButton>(this, "bbErrorAction", FLogic.bbErrorAction), FLogic.bbErrorAction);
    for (const auto &[name, state] :
         {std::pair{"cbAction", &FLogic.cbAction}, {"cbSplash", &FLogic.cbSplash}, {"cbRunAs", &FLogic.cbRunAs},
          {"cbParallel", &FLogic.cbParallel}})
        Register(BindNamed<QCheckBox>(this, name, *state), *state);
    BindNamed<QPushButton>(this, "OKBtn", FLogic.OKBtn)->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BindNamed<QPushButton>(this, "CancelBtn", FLogic.CancelBtn)
        ->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // One menu, owned by the dialog, serves all drops; DropAutoTasks refills it each time.
    FAutoTaskList = new QMenu(this);
    FAutoTaskList->setObjectName(QStringLiteral("cbAutoTask"));
    FLogic.OnDropAutoTasks = [this] { DropAutoTasks(); };
    FLogic.OnFocusControl = [this](TControlState &AControl) {
        // Focus requests for other controls are ignored here.
        if (&AControl == &FLogic.edShortcut)
            findChild<QLineEdit *>(QStringLiteral("edShortcut"))->setFocus(Qt::OtherFocusReason);
    };
    // Controls that come and go give their room back.
    for (TControlState *state : {static_cast<TControlState *>(&FLogic.cbRunAs),
                                 static_cast<TControlState *>(&FLogic.cbParallel)})
        ObserveState(this, *state, [this](TStateAspect AAspect) {
            // The zero timer puts the refit off until the event loop runs again, when the
            // visibility change has reached the widgets. With the dialog as context, the call is
            // dropped if the dialog is gone by then.
            if (AAspect == TStateAspect::saVisible)
                QTimer::singleShot(0, this, [this] { adjustSize(); });
        });
    SetReadOnlyTabStops(this, QAccessible::isActive());
    InstallAccessKeys(this);
}

TDesktopIconDialogView::~TDesktopIconDialogView()
{
    FLogic.OnDropAutoTasks = nullptr;
    FLogic.OnFocusControl = nullptr;
}

void TDesktopIconDialogView::DropAutoTasks()
{
    // Removes the entries of the previous drop, whose stored indexes may no longer fit the list.
    FAutoTaskList->clear();
    const QStringList items = FLogic.cbAutoTask.Items();
    int widest = 0;
    for (int i = 0; i < items.size(); ++i) {
        QAction *action = FAutoTaskList->addAction(items.at(i));
        // The action carries its position in Items(), so the choice is reported by index and
        // entries with equal texts stay distinct.
        action->setData(i);
        widest = std::max(widest, FAutoTaskList->fontMetrics().horizontalAdvance(items.at(i)));
    }
    // The texts get at most kAutoTaskListMaxWidth; the menu's own margins
    // come on top.
    const int margins = std::max(0, FAutoTaskList->sizeHint().width() - widest);
    // A widest text of 150 gives 160 plus the margins; one of 300 is capped at 201 plus the
    // margins.
    FAutoTaskList->setFixedWidth(std::min(widest + 10, kAutoTaskListMaxWidth) + margins);
    // Below the button, its right edge at the button's.
    const QPoint at = FAutoTask->mapToGlobal(QPoint(FAutoTask->width() - FAutoTaskList->width(), FAutoTask->height()));
    // Blocks until the menu closes and returns null when nothing was picked. The logic then gets
    // -1, so it hears of every drop, chosen or not.
    const QAction *chosen = FAutoTaskList->exec(at);
    FLogic.AutoTaskChosen(chosen ? chosen->data().toInt() : -1);
}

void TDesktopIconDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    // Plain F1 ends here; F1 with a modifier and other keys go on to the base class.
    if (AEvent->key() == Qt::Key_F1 && AEvent->modifiers() == Qt::NoModifier) {
        FLogic.HelpKey();
        return;
    }
    TLogicDialog::keyPressEvent(AEvent);
}

void RunDesktopIconView(TDesktopIconDialog &ADialog)
{
    TDesktopIconDialogView view(ADialog);
    view.Run();
}

} // namespace vl
