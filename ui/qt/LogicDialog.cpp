/*
 * Joins a TDialogLogic to a QDialog as the base of the dialog views. The constructor installs
 * callbacks through which the logic closes the dialog, locates a control on the screen and reads
 * the cursor; the destructor clears them so that none outlives the view. Derived views register
 * widgets under the address of their control state, and that map answers rectangle and focus
 * requests.
 */
#include "ui/qt/LogicDialog.h"

#include "ui/qt/Binding.h"

#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtWindowMemory.h"

#include <QCursor>
#include <QShortcut>

namespace vl {

TLogicDialog::TLogicDialog(TDialogLogic &ALogic, QWidget *AParent) : QDialog(AParent), FLogic(ALogic)
{
    setWindowTitle(FLogic.Form.Caption());
    FLogic.OnCloseModal = [this](TModalResult AResult) { QDialog::done(AResult); };
    FLogic.ScreenRectOf = [this](const TControlState &AControl) {
        // A control without a registered widget gives an empty rectangle.
        const QPointer<QWidget> widget = FWidgets.value(&AControl);
        return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
    };
    FLogic.CursorPos = [] { return QCursor::pos(); };
    auto *hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(hint, &QShortcut::activated, this, [this] { ShowFocusedControlHint(this); });
}

TLogicDialog::~TLogicDialog()
{
    FLogic.OnCloseModal = nullptr;
    FLogic.ScreenRectOf = nullptr;
    FLogic.CursorPos = nullptr;
}

void TLogicDialog::Run()
{
    // The remembered size, else the form's own (grown where the layout
    // needs more); the screen bounds both.
    if (FStoredSize.isValid())
        resize(FStoredSize);
    else
        ApplyFirstSize(this);
    // Placing follows sizing, so the position is worked out for the final size; exec() then blocks
    // until the dialog is done.
    PlaceFormAt(this, FLogic.Position);
    exec();
}

void TLogicDialog::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    ApplyShowHintSetting(this);
}

// Esc and the window's close button arrive here. The request goes to the logic, and the dialog
// ends when the logic calls OnCloseModal.
void TLogicDialog::reject()
{
    FLogic.CloseModal(mrCancel);
}

QPushButton *TLogicDialog::GlyphButton(const char *AName, TButtonState &AState, QStyle::StandardPixmap AGlyph)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QLatin1String(AName));
    button->setIcon(style()->standardIcon(AGlyph));
    button->setAutoDefault(false);
    BindButton(button, AState);
    Register(button, AState);
    return button;
}

void TLogicDialog::AddOkCancelRow(QBoxLayout *ALayout, TButtonState &AOk, TButtonState &ACancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *ok = GlyphButton("OKBtn", AOk, QStyle::SP_DialogOkButton);
    // GlyphButton switches auto-default off, so Enter must be assigned to OK explicitly.
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(GlyphButton("CancelBtn", ACancel, QStyle::SP_DialogCancelButton));
    ALayout->addLayout(row);
}

// Takes effect only when called before Run.
void TLogicDialog::SetStoredSize(QSize ASize)
{
    FStoredSize = ASize;
}

void TLogicDialog::Register(QWidget *AWidget, const TControlState &AControl)
{
    // Registering the same state again replaces its earlier widget.
    FWidgets.insert(&AControl, AWidget);
}

QWidget *TLogicDialog::WidgetOf(const TControlState &AControl) const
{
    return FWidgets.value(&AControl);
}

void TLogicDialog::BindFocusHook(std::function<void(TControlState &)> &AHook)
{
    // Focus requests for states that are not registered are ignored.
    AHook = [this](TControlState &AControl) {
        if (QWidget *widget = WidgetOf(AControl))
            widget->setFocus();
    };
}

} // namespace vl
