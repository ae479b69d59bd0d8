#include "ui/qt/LogonDialogView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_LogonDialogView.h"

#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <tuple>

namespace vl {

TLogonDialogView::TLogonDialogView(TLogonDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::LogonDialogView().setupUi(this);
    BindNamed<QLabel>(this, "laHinweis", FLogic.laHinweis);
    BindNamed<QLabel>(this, "Label1", FLogic.Label1);
    BindNamed<QLabel>(this, "PwdLabel", FLogic.PwdLabel);
    FName = BindNamed<QComboBox>(this, "cbName", FLogic.cbName);
    FName->setMaxVisibleItems(kLogonDropDownCount);
    // The combo box is editable once bound, so its edit exists now.
    FName->installEventFilter(this);
    if (FName->lineEdit())
        FName->lineEdit()->installEventFilter(this);
    FPwd = BindNamed<QLineEdit>(this, "PwdEdit", FLogic.PwdEdit);
    // F11 on the password shows its label when it has no hint of its own.
    if (FLogic.PwdEdit.Hint().isEmpty())
        FPwd->setToolTip(FLogic.PwdLabel.Caption());
    for (const auto &[name, state, glyph] :
         {std::tuple{"SkipBtn", &FLogic.SkipBtn, QStyle::SP_MediaSkipForward},
          std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}})
        BindNamed<QPushButton>(this, name, *state)->setIcon(style()->standardIcon(glyph));
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

void TLogonDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    raise();
    activateWindow();
    QWidget *focus = &FLogic.InitialFocus() == &FLogic.PwdEdit ? static_cast<QWidget *>(FPwd) : FName;
    focus->setFocus();
}

void TLogonDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    // Esc is the cancel button's, which is Skip while Skip is shown; the
    // close box stays Cancel.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        FLogic.Escape();
        return;
    }
    TLogicDialog::keyPressEvent(AEvent);
}

bool TLogonDialogView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::FocusIn && (AWatched == FName || AWatched == FName->lineEdit()))
        FLogic.NameEnter();
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

} // namespace vl
