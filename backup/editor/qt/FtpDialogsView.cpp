/*
 * Binds two generated forms, one for an FTP connection and one for its proxy, to the state objects
 * of their logic classes. Each view records its widgets in FWidgets under the address of their
 * state, and the logic's focus requests are answered by a lookup there. The connection view also
 * supplies clipboard text, history menus on three combo boxes and paired number edits with spin
 * buttons. Callbacks are set in the constructors and cleared in the destructors, because the logic
 * outlives the view that each entry point keeps on its stack.
 */
#include "backup/editor/qt/FtpDialogsView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_FtpDialogsView.h"
#include "ui_FtpProxyDialogView.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <tuple>

namespace vl {

// ---- TFtpDialogView -----------------------------------------------------------

template <typename W, typename S>
W *TFtpDialogView::BindWidget(const char *AName, S &AState)
{
    // Binds by object name, then records the pair. The key is the address of the state, so the
    // logic's members have to stay in place while the view lives.
    W *widget = BindNamed<W>(this, AName, AState);
    FWidgets.insert(&AState, widget);
    Register(widget, AState);
    return widget;
}

TFtpDialogView::TFtpDialogView(TFtpDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::FtpDialogsView().setupUi(this);
    TFtpDialog &f = FLogic;

    BindWidget<QStackedWidget>("pcPages", f.pcPages);
    auto *options = BindWidget<QTabWidget>("pcOptions", f.pcOptions);
    options->setTabText(0, f.tsOptions.Caption());
    options->setTabText(1, f.tsFiles.Caption());

    for (const auto &[name, state] :
         {std::pair{"laServer", &f.laServer}, {"laPort", &f.laPort}, {"laUser", &f.laUser},
          {"laPassword", &f.laPassword}, {"laDir", &f.laDir}, {"laSecure", &f.laSecure}, {"laHours", &f.laHours},
          {"laConnTimeout", &f.laConnTimeout}, {"laRespTimeout", &f.laRespTimeout}, {"laAttempts", &f.laAttempts},
          {"laInvalidChars", &f.laInvalidChars}, {"laFingerprint", &f.laFingerprint}})
        BindWidget<QLabel>(name, *state);
    auto *caseBox = BindWidget<QGroupBox>("gbCase", f.gbCase);
    caseBox->setTitle(f.gbCase.Caption());

    for (const auto &[name, state] : {std::pair{"cbServer", &f.cbServer}, {"cbUser", &f.cbUser}, {"cbDir", &f.cbDir}})
        BindHistory(BindWidget<QComboBox>(name, *state), *state);
    // Bound without BindHistory, so it gets none of the history menu the three combos above have.
    BindWidget<QComboBox>("cbSecure", f.cbSecure);

    for (const auto &[name, state] :
         {std::pair{"edtPort", &f.edtPort}, {"edPassword", &f.edPassword}, {"edProxyInfo", &f.edProxyInfo},
          {"edInvalidChars", &f.edInvalidChars}, {"edFingerprint", &f.edFingerprint}})
        BindWidget<QLineEdit>(name, *state)->setCursorPosition(0); // long texts show their start

    for (const auto &[name, state] :
         {std::pair{"cbPassive", &f.cbPassive}, {"cbUtf8", &f.cbUtf8}, {"cbIPv6", &f.cbIPv6}, {"cbProxy", &f.cbProxy},
          {"cbOpts", &f.cbOpts}, {"cbExts", &f.cbExts}, {"cbHost", &f.cbHost}, {"cbWriteLog", &f.cbWriteLog},
          {"cbKeepAlive", &f.cbKeepAlive}, {"cbTimeOffset", &f.cbTimeOffset}, {"cbLower", &f.cbLower},
          {"cbUpper", &f.cbUpper}, {"cbQuotes", &f.cbQuotes}, {"cbVerify", &f.cbVerify}})
        BindWidget<QCheckBox>(name, *state);
    BindWidget<QRadioButton>("rbInteractive", f.rbInteractive);
    BindWidget<QRadioButton>("rbFingerprint", f.rbFingerprint);

    for (const auto &[name, state] :
         {std::pair{"btnCert", &f.btnCert}, {"btnProxy", &f.btnProxy}, {"btnAdvanced", &f.btnAdvanced},
          {"btnGeneral", &f.btnGeneral}, {"btnCertGeneral", &f.btnCertGeneral}})
        BindWidget<QPushButton>(name, *state);
    for (const auto &[name, state, glyph] :
         {std::tuple{"btnDir", &f.btnDir, QStyle::SP_DirOpenIcon},
          std::tuple{"btnPaste", &f.btnPaste, QStyle::SP_FileDialogContentsView}})
        BindWidget<QToolButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    BindWidget<QToolButton>("btnPlaceholder", f.btnPlaceholder)->setText(QStringLiteral("%"));
    BindWidget<QToolButton>("btnPassword", f.btnPassword)->setText(QStringLiteral("..."));
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &f.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &f.CancelBtn, QStyle::SP_DialogCancelButton}})
        BindWidget<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    // Enter pressed in a line edit then clicks OK.
    findChild<QPushButton *>(QStringLiteral("OKBtn"))->setDefault(true);

    // Number edits with their spin buttons, in the holders of the form.
    for (const auto &[holder, name, edit, spin] :
         {std::tuple{"paOffset", "edOffset", &f.edOffset, &f.udOffset},
          std::tuple{"paConnTimeout", "edConnTimeout", &f.edConnTimeout, &f.udConnTimeout},
          std::tuple{"paRespTimeout", "edRespTimeout", &f.edRespTimeout, &f.udRespTimeout},
          std::tuple{"paAttempts", "edAttempts", &f.edAttempts, &f.udAttempts}}) {
        // These edits need BindNumberEdit in place of BindNamed, so they bypass BindWidget, and
        // the entries in FWidgets and Register are made by hand. The spin buttons are not
        // recorded: WidgetOf() gives nullptr for them.
        auto *line = static_cast<QLineEdit *>(FormWidget(this, name, QLineEdit::staticMetaObject));
        BindNumberEdit(line, *edit);
        FWidgets.insert(edit, line);
        Register(line, *edit);
        auto *row = FormWidget(this, holder, QWidget::staticMetaObject);
        auto *spinView = new TNumUpDownView(*spin, row);
        // name + 2 skips the leading "ed", so "edOffset" yields the object name "udOffset".
        spinView->setObjectName(QLatin1String("ud") + QLatin1String(name + 2));
        BindControl(spinView, *spin);
        // Index 0 puts the pair ahead of anything the form already placed in the holder. The cast
        // is unchecked, so each holder in the form must have a box layout.
        static_cast<QBoxLayout *>(row->layout())->insertWidget(0, NumEditWithSpin(row, line, spinView));
    }

    f.OnFocusControl = [this](TControlState &AControl) {
        // value() gives nullptr for a state that was never recorded, and the request is then
        // ignored.
        if (QWidget *w = FWidgets.value(&AControl))
            w->setFocus();
    };
    // Read at the moment of the call, so the logic gets the current clipboard text and not the one
    // from when the dialog opened.
    f.ClipboardText = [] { return QGuiApplication::clipboard()->text(); };

    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { TFtpDialog::ShowHelp(); });
    if (!TFtpDialog::ShowHints()) {
        // Reaches only the children that exist now, so this has to stay below the creation of the
        // spin buttons; a widget added later would still show its tool tips.
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(this);
    }
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TFtpDialogView::~TFtpDialogView()
{
    // The focus callback captures this view, and a call after this point would reach a destroyed
    // object.
    FLogic.OnFocusControl = nullptr;
    FLogic.ClipboardText = nullptr;
}

void TFtpDialogView::BindHistory(QComboBox *ACombo, TComboBoxState &AState)
{
    // "Edit list ..." on the combo and on its edit alike.
    auto popup = [this, ACombo, &AState](QWidget *AOn, const QPoint &APos) {
        // One pmHistList serves all the history combos, so the logic is told which combo is meant
        // before the menu is bound and shown.
        FLogic.PopupOn(AState);
        // Built anew for each request and destroyed when exec() returns, so it holds no bindings
        // between two openings.
        QMenu menu(ACombo);
        BindMenu(&menu, FLogic.pmHistList);
        // APos is relative to the widget that was clicked, so that same widget has to map it: the
        // combo and its edit have different origins.
        menu.exec(AOn->mapToGlobal(APos));
    };
    // Up to this many entries drop down without a scroll bar.
    ACombo->setMaxVisibleItems(kFtpHistoryCount);
    ACombo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ACombo, &QWidget::customContextMenuRequested, this,
            [ACombo, popup](const QPoint &APos) { popup(ACombo, APos); });
    // A combo that is not editable has no line edit. Where there is one, it receives the right
    // click itself and would show its own standard menu, so it needs the same policy and handler.
    if (QLineEdit *edit = ACombo->lineEdit()) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
                [edit, popup](const QPoint &APos) { popup(edit, APos); });
    }
}

// The constructor installs this filter on the children only when ShowHints() is false, so the
// setting is not asked again here. Returning true ends the event before the child can show its
// tip.
bool TFtpDialogView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Tool tips only when the settings ask for them (F11 still shows a
    // control's hint).
    if (AEvent->type() == QEvent::ToolTip)
        return true;
    return TLogicDialog::eventFilter(AWatched, AEvent);
}

// ---- TFtpProxyDialogView --------------------------------------------------------

TFtpProxyDialogView::TFtpProxyDialogView(TFtpProxyDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::FtpProxyDialogView().setupUi(this);
    TFtpProxyDialog &f = FLogic;
    for (const auto &[name, state] : {std::pair{"laProxy", &f.laProxy}, {"laPort", &f.laPort}, {"laUser", &f.laUser},
                                      {"laPassword", &f.laPassword}})
        BindNamed<QLabel>(this, name, *state);
    for (const auto &[name, state] : {std::pair{"edProxy", &f.edProxy}, {"edtPort", &f.edtPort},
                                      {"edUser", &f.edUser}, {"edProxyPwd", &f.edProxyPwd}}) {
        auto *edit = BindNamed<QLineEdit>(this, name, *state);
        FWidgets.insert(state, edit);
        Register(edit, *state);
    }
    // Has to follow the loop that fills FWidgets. The casts hold because every widget recorded
    // there is a QLineEdit.
    FServer = static_cast<QLineEdit *>(FWidgets.value(&f.edProxy));
    FPwd = static_cast<QLineEdit *>(FWidgets.value(&f.edProxyPwd));
    auto *show = BindNamed<QCheckBox>(this, "cbShowPwd", f.cbShowPwd);
    // In clear only while "Show password" is checked.
    auto showPassword = [this] {
        // Reads the logic's state rather than the check box, so the edit also follows a change
        // made by the logic. FPwd must be set before the first call.
        FPwd->setEchoMode(FLogic.cbShowPwd.Checked() ? QLineEdit::Normal : QLineEdit::Password);
    };
    // Sets the starting mode; the observer below handles later changes. It ignores the aspect,
    // since working out the mode again from the same state changes nothing.
    showPassword();
    ObserveState(show, f.cbShowPwd, [showPassword](TStateAspect) { showPassword(); });
    BindNamed<QGroupBox>(this, "rgMethod", f.rgMethod);
    for (const auto &[name, state, glyph] :
         {std::tuple{"OKBtn", &f.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &f.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    findChild<QPushButton *>(QStringLiteral("OKBtn"))->setDefault(true);
    f.OnFocusControl = [this](TControlState &AControl) {
        if (QWidget *w = FWidgets.value(&AControl))
            w->setFocus();
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TFtpProxyDialogView::~TFtpProxyDialogView()
{
    FLogic.OnFocusControl = nullptr;
}

void TFtpProxyDialogView::showEvent(QShowEvent *AEvent)
{
    TLogicDialog::showEvent(AEvent);
    // Set after the base class has handled the event, so the proxy edit ends up with the focus
    // whenever the dialog is shown.
    FServer->setFocus();
}

// ---- The views' entry points --------------------------------------------------

void RunFtpView(TFtpDialog &ADialog)
{
    TFtpDialogView view(ADialog);
    view.Run();
}

void RunFtpProxyView(TFtpProxyDialog &ADialog)
{
    // Destroyed on return, which also clears the callback in ADialog, so the same logic can be
    // shown again with a new view.
    TFtpProxyDialogView view(ADialog);
    view.Run();
}

} // namespace vl
