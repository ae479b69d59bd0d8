/*
 * Connects the widgets of the mail settings form to the state objects of a TMailDialog, choosing a
 * binding to suit each kind: plain, history box, number edit or list. InstallMailDialogView
 * registers RunMailDialogView, which builds a view for one run and destroys it on return. Each
 * bound widget is also registered with its state in the base class. The logic is held by reference
 * and must outlive the view.
 */
#include "starter/qt/MailDialogView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/HistoryComboBinding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_MailDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <tuple>
#include <utility>

namespace vl::MailDlg {

namespace {

// Rows the server and user boxes drop down: their whole history.
constexpr int kHistoryRows = 15;

} // namespace

TMailDialogQtView::TMailDialogQtView(TMailDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // Must come first, because the bindings below find the widgets by the object names set here.
    Ui::StarterMailDialogView().setupUi(this);
    Register(this, FLogic.Form);
    setWindowTitle(FLogic.Form.Caption());
    TMailDialog &d = FLogic;
    for (const auto &[name, state] :
         {std::pair{"laServer", &d.laServer}, {"laSecure", &d.laSecure}, {"laPort", &d.laPort}, {"laUser", &d.laUser},
          {"laPwd", &d.laPwd}, {"laSender", &d.laSender}, {"laReplyTo", &d.laReplyTo},
          {"laSubject", &d.laSubject}, {"laRecipients", &d.laRecipients}})
        Register(BindNamed<QLabel>(this, name, *state), *state);
    for (const auto &[name, state] : {std::pair{"cbServer", &d.cbServer}, {"cbUser", &d.cbUser}}) {
        // The history boxes are looked up and then bound separately, since they need
        // BindHistoryCombo in place of the plain binding that BindNamed makes.
        auto *combo = FormChild<QComboBox>(this, name);
        combo->setMaxVisibleItems(kHistoryRows);
        BindHistoryCombo(combo, *state);
        Register(combo, *state);
    }
    for (const auto &[name, state] :
         {std::pair{"cbSender", &d.cbSender}, {"cbReplyTo", &d.cbReplyTo}, {"cbSecure", &d.cbSecure}})
        Register(BindNamed<QComboBox>(this, name, *state), *state);
    auto *pwd = BindNamed<QLineEdit>(this, "edPwd", d.edPwd);
    // Stops typing only; text set by the program still appears in the box.
    pwd->setReadOnly(true);
    Register(pwd, d.edPwd);
    Register(BindNamed<QLineEdit>(this, "edSubject", d.edSubject), d.edSubject);
    auto *port = FormChild<QLineEdit>(this, "edPort");
    BindNumberEdit(port, d.edPort);
    // Enough for 32767, the highest port ReadMailSettings accepts. It limits the length, not the
    // value.
    port->setMaxLength(5);
    // Measured in the current font, so the box grows with it: room for six digits, one more than
    // can be typed, plus 16 pixels for the border.
    port->setFixedWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    Register(port, d.edPort);
    for (const auto &[name, state] :
         {std::pair{"cbEnabled", &d.cbEnabled}, {"cbShowPwd", &d.cbShowPwd}, {"cbWriteLog", &d.cbWriteLog}})
        Register(BindNamed<QCheckBox>(this, name, *state), *state);
    auto *recipients = FormChild<QListWidget>(this, "lbRecipients");
    BindListItems(recipients, d.lbRecipients);
    Register(recipients, d.lbRecipients);

    // Name, state and icon stand in one row, so a further button needs only a further row here.
    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> buttons[] = {
        {"btnPwd", &d.btnPwd, QStyle::SP_DialogResetButton},
        {"btnAddRcpt", &d.btnAddRcpt, QStyle::SP_FileDialogNewFolder},
        {"btnEditRcpt", &d.btnEditRcpt, QStyle::SP_FileDialogDetailedView},
        {"btnRemRcpt", &d.btnRemRcpt, QStyle::SP_TrashIcon},
        {"OKBtn", &d.OKBtn, QStyle::SP_DialogOkButton},
        {"CancelBtn", &d.CancelBtn, QStyle::SP_DialogCancelButton}};
    for (const auto &[name, state, glyph] : buttons) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }

    BindFocusHook(d.OnFocusControl);
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TMailDialogQtView::~TMailDialogQtView()
{
    // The hook belongs to this window, while the logic goes on existing after it.
    FLogic.OnFocusControl = nullptr;
}

void RunMailDialogView(TMailDialog &ADialog)
{
    TMailDialogQtView view(ADialog);
    // Nothing is copied back after the run, neither place nor size, unlike in the application
    // dialog.
    view.Run();
}

void InstallMailDialogView()
{
    SetMailDialogView(RunMailDialogView);
}

void ReleaseMailDialogView()
{
    SetMailDialogView(nullptr);
}

} // namespace vl::MailDlg
