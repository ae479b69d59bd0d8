/*
 * Connects the account dialog's widgets to the state objects of its logic, in both directions. The
 * constructor builds the widgets, finds them by name and binds each to its state; afterwards user
 * input goes to the logic, and observers bring state changes back to the window. The show button
 * follows that path: a click reaches the logic, and the resulting checked state sets how the
 * password fields are displayed. The logic object is held by reference and must outlive the view.
 */
#include "backup/editor/qt/AccountDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/PasswordDialogsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_AccountDialogView.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <tuple>

namespace vl {

TAccountDialogView::TAccountDialogView(TAccountDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Must come first: the lookups by name below need the widgets this creates. The temporary Ui
    // object is not kept.
    Ui::AccountDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    Register(this, FLogic.Form);
    auto *hint = BindNamed<QLabel>(this, "laHint", FLogic.laHint);
    hint->setVisible(!FLogic.laHint.Caption().isEmpty());
    // Each tuple ties an edit and its label to one state and names the member that receives the
    // edit, so FName, FPwd and FRepPwd are unset until this loop has run.
    for (const auto &[editName, labelName, state, textHint, edit] :
         {std::tuple{"edtName", "laName", &FLogic.edtName, &FLogic.edtNameTextHint, &FName},
          std::tuple{"edtPwd", "laPwd", &FLogic.edtPwd, &FLogic.edtPwdTextHint, &FPwd},
          std::tuple{"edtRepPwd", "laRepPwd", &FLogic.edtRepPwd, &FLogic.edtRepPwdTextHint, &FRepPwd}}) {
        *edit = BindNamed<QLineEdit>(this, editName, *state);
        (*edit)->setPlaceholderText(*textHint);
        Register(*edit, *state);
        auto *label = static_cast<QLabel *>(FormWidget(this, labelName, QLabel::staticMetaObject));
        label->setText(state->Caption());
        // F11 on an edit without a hint of its own names its label.
        if (state->Hint().isEmpty())
            (*edit)->setToolTip(state->Caption());
    }
    // F11 names the focused edit's hint or label, not its grey text: this
    // dialog's own F11 replaces the common one.
    for (QShortcut *shortcut : findChildren<QShortcut *>(Qt::FindDirectChildrenOnly))
        if (shortcut->key() == QKeySequence(Qt::Key_F11))
            shortcut->setEnabled(false);
    // Created after the loop above, which would otherwise disable it too. Two enabled shortcuts on
    // one key would be ambiguous to Qt, and neither would emit activated.
    auto *hintKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(hintKey, &QShortcut::activated, this, [this] {
        QWidget *focused = focusWidget();
        if (focused && !focused->toolTip().isEmpty())
            ShowMessageBox(focused->toolTip(), TMsgDialogType::mdtCustom);
        else
            ShowFocusedControlHint(this);
    });
    // The repeat row goes with its edit.
    auto *repLabel = static_cast<QLabel *>(FormWidget(this, "laRepPwd", QLabel::staticMetaObject));
    repLabel->setVisible(FLogic.edtRepPwd.Visible());
    // The label is no part of the edit's binding, so it is shown and hidden here. The resize waits
    // for the event loop, when the layout can take the changed row into account.
    ObserveState(FRepPwd, FLogic.edtRepPwd, [this, repLabel](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saVisible) {
            repLabel->setVisible(FLogic.edtRepPwd.Visible());
            QTimer::singleShot(0, this, [this] { adjustSize(); });
        }
    });
    FShow = static_cast<QToolButton *>(FormWidget(this, "btnShow", QToolButton::staticMetaObject));
    FShow->setIcon(EyeGlyph(palette()));
    BindControl(FShow, FLogic.btnShow);
    Register(FShow, FLogic.btnShow);
    // The click changes no echo mode itself; the observer below does so once the logic reports
    // saChecked.
    connect(FShow, &QToolButton::clicked, this, [this] { FLogic.btnShow.UserClick(); });
    ObserveState(FShow, FLogic.btnShow, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saChecked)
            ShowEchoMode();
    });
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    FLogic.OnFocusControl = [this](TControlState &AControl) {
        // A control other than the two password edits, including a button, leads to the name edit.
        QLineEdit *edit = &AControl == &FLogic.edtPwd ? FPwd : &AControl == &FLogic.edtRepPwd ? FRepPwd : FName;
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Observers report changes only, so the initial state is applied here, once FShow and both
    // password edits are set.
    ShowEchoMode();
}

TAccountDialogView::~TAccountDialogView()
{
    // The handler captures this view, so the logic must not keep it once the view is gone.
    FLogic.OnFocusControl = nullptr;
}

void TAccountDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    // The name edit gets the focus each time the dialog is shown, after the base class has handled
    // the event.
    FName->setFocus(Qt::OtherFocusReason);
}

void TAccountDialogView::ShowEchoMode()
{
    ShowPasswordEchoMode(FLogic.btnShow.Checked(), FShow, FPwd, FRepPwd);
}

void RunAccountView(TAccountDialog &ADialog)
{
    // The view lives only for this call; its destructor unhooks it from ADialog, which the caller
    // can then read for the outcome.
    TAccountDialogView view(ADialog);
    view.Run();
}

} // namespace vl
