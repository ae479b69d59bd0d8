/*
 * Builds the Qt widgets of three password dialogs and runs them modally. Two are views over a
 * logic object held by reference: the constructor binds the widgets to its states and installs
 * callbacks, a modal result from the logic closes the dialog through done(), and Run returns the
 * result the logic holds. The logic outlives its view, so the destructors take the callbacks out
 * again. The third dialog has no logic object: it keeps the entries in its own edits and checks
 * them in accept(), which leaves the dialog open when the check fails.
 */
#include "ui/qt/PasswordDialogsView.h"
#include "ui/qt/AccessKeys.h"

#include "core/PasswordService.h"
#include "core/Translate.h"
#include "ui/qt/Binding.h"
#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/QtWindowMemory.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// Design sizes (96 dpi).
constexpr int kPwdClientWidth = 360;
// Also the side margin of the input and button rows, so the prompt lines up with them.
constexpr int kPromptLeft = 8;
constexpr int kInputHeight = 36;
constexpr int kEncryptHeight = 56;
constexpr int kButtonRowHeight = 44;
constexpr int kNewPwdClientWidth = 320;
constexpr int kNewPwdPanelHeight = 52;
constexpr int kConfirmPanelHeight = 48;
constexpr int kQualityBarWidth = 120;
constexpr int kQualityBarHeight = 18;

// The fixed height keeps the layout from stretching the panel, so a window height can be summed
// from the panel heights.
QWidget *Panel(QWidget *AParent, const char *AName, int AHeight)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    panel->setFixedHeight(AHeight);
    return panel;
}

QPushButton *Button(QWidget *AParent, const char *AName, TButtonState &AState, QStyle::StandardPixmap AGlyph)
{
    auto *button = new QPushButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setIcon(AParent->style()->standardIcon(AGlyph));
    // An auto-default button would become the default one on getting the focus; with this off,
    // Enter stays with the button given setDefault(true).
    button->setAutoDefault(false);
    BindButton(button, AState);
    return button;
}

QLineEdit *PasswordEdit(QWidget *AParent, const char *AName, TEditState &AState, const QString &ATextHint)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(ATextHint);
    BindEdit(edit, AState);
    return edit;
}

// The shortcut belongs to the dialog and works for its whole window, so F11 is caught whichever
// field has the focus.
void AddHintShortcut(QDialog *ADialog)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F11), ADialog);
    QObject::connect(shortcut, &QShortcut::activated, ADialog, [ADialog] { ShowFocusedControlHint(ADialog); });
}

} // namespace

void ShowPasswordEchoMode(bool AShown, QAbstractButton *AShow, QLineEdit *APwd, QLineEdit *ARepPwd)
{
    {
        // setChecked would emit toggled. The blocker ends with this inner scope, so the button's
        // signals are back before the edits change.
        const QSignalBlocker block(AShow);
        AShow->setChecked(AShown);
    }
    const QLineEdit::EchoMode mode = AShown ? QLineEdit::Normal : QLineEdit::Password;
    APwd->setEchoMode(mode);
    ARepPwd->setEchoMode(mode);
}

// The lid is two quadratic curves between (1,8) and (15,8). A curve reaches only halfway to its
// control point: with controls at y 1 and 15 the lid spans y 4.5 to 11.5, which leaves room for
// the pupil of radius 2.5. The colour is fixed in the pixmap, so a later palette change needs a
// new glyph.
QIcon EyeGlyph(const QPalette &APalette)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(APalette.color(QPalette::ButtonText), 1.5));
    QPainterPath lid;
    lid.moveTo(1, 8);
    lid.quadTo(8, 1, 15, 8);
    lid.quadTo(8, 15, 1, 8);
    painter.drawPath(lid);
    painter.setBrush(APalette.color(QPalette::ButtonText));
    painter.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return QIcon(pixmap);
}

// ---------------------------------------------------------------------------
// TQualityBarView

TQualityBarView::TQualityBarView(const TNewPwdDialog::TQualityState &AState, QWidget *AParent)
    : QWidget(AParent), FState(AState)
{
    // The view only holds a reference to the state and does not watch it; the dialog that owns the
    // bar calls update() when the state changes.
    setObjectName(QStringLiteral("imgBar"));
    setFixedSize(kQualityBarWidth, kQualityBarHeight);
}

// Paints the colours over the full width first, then covers the part not reached with the
// background. A column's colour thus depends on its place in the whole bar and not on the
// percentage.
void TQualityBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int width = this->width();
    const int height = this->height();
    const TQualityBarColors colors = DefaultQualityBarColors();
    for (int x = 0; x < width; ++x) {
        painter.setPen(ToQColor(QualityBarColumnColor(x, width, colors), palette()));
        painter.drawLine(x, 0, x, height - 1);
    }
    // Columns from start on are covered: with a start of 90 in a width of 120, the cover is 30
    // pixels wide and columns 0 to 89 keep their colours.
    const int start = QualityBarFillStart(width, FState.Percent());
    painter.fillRect(QRect(start, 0, width - start, height), palette().color(QPalette::Window));
    painter.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom edges just outside the rectangle's size, hence
    // the -1: at 120 by 18 the edges fall on column 119 and row 17.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The text in black over the colours (all of them light enough for
    // it), in the style's text colour over the background.
    const QRect textArea(0, 0, (width / 2) * 2, height);
    const QString text = QualityBarText(FState.Percent());
    // The text is drawn twice in the same rectangle under two clips that meet at start, so a
    // letter crossing the border changes colour within itself without shifting.
    painter.setClipRect(QRect(0, 0, start, height));
    painter.setPen(Qt::black);
    painter.drawText(textArea, Qt::AlignCenter, text);
    painter.setClipRect(QRect(start, 0, width - start, height));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textArea, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------------------
// TPasswordDialogView

TPasswordDialogView::TPasswordDialogView(TPasswordDialog &ALogic, QWidget *AParent)
    : QDialog(AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(FLogic.Caption());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Zero is provisional: Arrange sets the height once the prompt has been measured. The panel
    // has no layout, so the label is placed by hand there.
    FTop = Panel(this, "pnTop", 0);
    FPrompt = new QLabel(FTop);
    FPrompt->setObjectName(QStringLiteral("lblPrompt"));
    // Without this QLabel guesses the format, and a prompt with angle brackets could be taken for
    // markup.
    FPrompt->setTextFormat(Qt::PlainText);
    FPrompt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    BindLabel(FPrompt, FLogic.lblPrompt);
    layout->addWidget(FTop);

    FInput = Panel(this, "pnInput", kInputHeight);
    auto *inputRow = new QHBoxLayout(FInput);
    inputRow->setContentsMargins(kPromptLeft, 4, kPromptLeft, 4);
    auto *label = new QLabel(FInput);
    BindLabel(label, FLogic.Label1);
    FPwd = PasswordEdit(FInput, "edtPwd", FLogic.edtPwd, FLogic.edtPwdTextHint);
    // The label's access key moves the focus to its buddy, the edit.
    label->setBuddy(FPwd);
    auto *paste = new QToolButton(FInput);
    paste->setObjectName(QStringLiteral("bbPaste"));
    paste->setIcon(QIcon::fromTheme(QStringLiteral("edit-paste"), style()->standardIcon(QStyle::SP_DialogOpenButton)));
    BindButton(paste, FLogic.bbPaste);
    inputRow->addWidget(label);
    inputRow->addWidget(FPwd, 1);
    inputRow->addWidget(paste);
    layout->addWidget(FInput);

    auto *group = new QGroupBox(FLogic.gbEncrypt.Caption(), this);
    group->setObjectName(QStringLiteral("gbEncrypt"));
    group->setFixedHeight(kEncryptHeight);
    BindControl(group, FLogic.gbEncrypt);
    auto *groupRow = new QHBoxLayout(group);
    const std::pair<const char *, TRadioButtonState *> radios[] = {
        {"rbEnc128", &FLogic.rbEnc128}, {"rbEnc256", &FLogic.rbEnc256}, {"rbEncAuto", &FLogic.rbEncAuto}};
    for (const auto &[name, state] : radios) {
        // Radio buttons with the same parent exclude each other, so the group box must be the
        // parent of all three.
        auto *radio = new QRadioButton(group);
        radio->setObjectName(QLatin1String(name));
        BindRadioButton(radio, *state);
        groupRow->addWidget(radio);
    }
    FEncrypt = group;
    layout->addWidget(group);

    FBottom = Panel(this, "pnBottom", kButtonRowHeight);
    auto *buttons = new QHBoxLayout(FBottom);
    buttons->setContentsMargins(kPromptLeft, 6, kPromptLeft, 8);
    buttons->addStretch(1);
    buttons->addWidget(Button(FBottom, "btnSkip", FLogic.btnSkip, QStyle::SP_MediaSkipForward));
    buttons->addWidget(Button(FBottom, "CancelBtn", FLogic.CancelBtn, QStyle::SP_DialogCancelButton));
    QPushButton *ok = Button(FBottom, "OKBtn", FLogic.OKBtn, QStyle::SP_DialogOkButton);
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addWidget(FBottom);

    // The logic reads the clipboard through this function; the text is fetched at the call and not
    // when the dialog is built.
    FLogic.ClipboardText = [] { return QGuiApplication::clipboard()->text(); };
    // done() ends the exec() in Run; Run ignores the code passed here and asks the logic again.
    FLogic.OnModalResult = [this](TModalResult AResult) { done(AResult); };
    AddHintShortcut(this);
    // Needs FTop and FPrompt to exist, and the label's font to be final, since the prompt is
    // measured with it.
    Arrange();
    InstallAccessKeys(this);
}

// Both functions are withdrawn because the logic lives on: a result set later would otherwise call
// done() on a destroyed dialog.
TPasswordDialogView::~TPasswordDialogView()
{
    FLogic.OnModalResult = nullptr;
    FLogic.ClipboardText = nullptr;
}

// The logic computes the sizes but knows no fonts, so it gets a function that measures text, the
// line height and the design sizes. The lambda refers to the local metrics and is valid only
// during this call.
void TPasswordDialogView::Arrange()
{
    const QFontMetrics metrics(FPrompt->font());
    const TPasswordDialogLayout layout =
        FLogic.Layout([&metrics](const QString &s) { return metrics.horizontalAdvance(s); }, metrics.height(),
                      kPwdClientWidth, kPromptLeft, kInputHeight, kButtonRowHeight, kEncryptHeight);
    const int m = ScaleToFormDpi(2);
    FTop->setFixedHeight(layout.TopPanelHeight);
    FPrompt->setGeometry(kPromptLeft, m, layout.Prompt.width(), layout.Prompt.height());
    // Fixed, so the user cannot resize the window away from the hand-placed prompt.
    setFixedSize(layout.ClientWidth, layout.ClientHeight);
}

TModalResult TPasswordDialogView::Run(QPoint APos)
{
    PlaceFormAt(this, APos);
    ApplyShowHintSetting(this);
    FPwd->setFocus();
    exec();
    // If exec() returns while the logic still has no result, the answer counts as Cancel; callers
    // never get mrNone.
    return FLogic.ModalResult() != mrNone ? FLogic.ModalResult() : mrCancel;
}

void TPasswordDialogView::reject()
{
    // Escape and the close box answer as Cancel does.
    FLogic.CancelBtn.Click();
    // The click may already have closed the dialog through OnModalResult. If it has not, done()
    // closes it here, since QDialog::reject is not called and the window would stay open.
    if (isVisible())
        done(FLogic.ModalResult());
}

// ---------------------------------------------------------------------------
// TNewPwdDialogView

TNewPwdDialogView::TNewPwdDialogView(TNewPwdDialog &ALogic, QWidget *AParent)
    : QDialog(AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("NewPwdDialog"));
    setWindowTitle(FLogic.Caption());
    // A starting width only; it is set again below once the captions can be measured.
    setFixedWidth(kNewPwdClientWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FPwdPanel = Panel(this, "paPwd", kNewPwdPanelHeight);
    auto *pwdColumn = new QVBoxLayout(FPwdPanel);
    pwdColumn->setContentsMargins(8, 6, 8, 2);
    pwdColumn->setSpacing(2);
    auto *pwdLabel = new QLabel(FLogic.edtPwd.Caption(), FPwdPanel);
    FPwd = PasswordEdit(FPwdPanel, "edtPwd", FLogic.edtPwd, FLogic.edtPwdTextHint);
    pwdLabel->setBuddy(FPwd);
    FShow = new QToolButton(FPwdPanel);
    FShow->setObjectName(QStringLiteral("btnShow"));
    FShow->setCheckable(true);
    FShow->setIcon(EyeGlyph(palette()));
    // Only the general control state is bound here; the click and the checked state are connected
    // by hand below.
    BindControl(FShow, FLogic.btnShow);
    auto *pwdRow = new QHBoxLayout;
    pwdRow->addWidget(FPwd, 1);
    pwdRow->addWidget(FShow);
    pwdColumn->addWidget(pwdLabel);
    pwdColumn->addLayout(pwdRow);
    layout->addWidget(FPwdPanel);

    FConfirmPanel = Panel(this, "paConfirm", kConfirmPanelHeight);
    auto *confirmColumn = new QVBoxLayout(FConfirmPanel);
    confirmColumn->setContentsMargins(8, 2, 8, 2);
    confirmColumn->setSpacing(2);
    auto *repLabel = new QLabel(FLogic.edtRepPwd.Caption(), FConfirmPanel);
    FRepPwd = PasswordEdit(FConfirmPanel, "edtRepPwd", FLogic.edtRepPwd, FLogic.edtRepPwdTextHint);
    repLabel->setBuddy(FRepPwd);
    confirmColumn->addWidget(repLabel);
    confirmColumn->addWidget(FRepPwd);
    BindControl(FConfirmPanel, FLogic.paConfirm);
    layout->addWidget(FConfirmPanel);

    FBottom = Panel(this, "paBottom", kButtonRowHeight);
    auto *bottom = new QHBoxLayout(FBottom);
    bottom->setContentsMargins(8, 6, 8, 8);
    auto *quality = new QLabel(FLogic.imgBar.Caption(), FBottom);
    FBar = new TQualityBarView(FLogic.imgBar, FBottom);
    bottom->addWidget(quality);
    bottom->addWidget(FBar);
    bottom->addStretch(1);
    bottom->addWidget(Button(FBottom, "CancelBtn", FLogic.CancelBtn, QStyle::SP_DialogCancelButton));
    QPushButton *ok = Button(FBottom, "OKBtn", FLogic.OKBtn, QStyle::SP_DialogOkButton);
    ok->setDefault(true);
    bottom->addWidget(ok);
    layout->addWidget(FBottom);

    // After the binding's handler: a refused OK sends the focus to the edit
    // to correct.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (FLogic.ModalResult() != mrNone || !FLogic.FocusControl())
            return;
        // Any control other than edtPwd leads to the repeat field.
        QLineEdit *edit = FLogic.FocusControl() == &FLogic.edtPwd ? FPwd : FRepPwd;
        edit->setFocus();
        edit->selectAll();
    });
    // Qt has already flipped the checkable button when clicked arrives. UserClick passes the click
    // to the logic, and ShowEchoMode then sets the button from the logic's state, which also puts
    // it back if the logic did not change.
    connect(FShow, &QToolButton::clicked, this, [this] {
        FLogic.btnShow.UserClick();
        ShowEchoMode();
    });
    // editingFinished comes on Enter as well as when the edit loses the focus, so PasswordExit can
    // run more than once for the same text.
    connect(FPwd, &QLineEdit::editingFinished, this, [this] { FLogic.PasswordExit(); });
    // Covers a checked state changed by the logic and not by a click here. The returned number is
    // kept for Unsubscribe.
    FShowObserver = FLogic.btnShow.Subscribe([this](TControlState &, TStateAspect aspect) {
        if (aspect == TStateAspect::saChecked)
            ShowEchoMode();
    });
    // Showing or hiding the repeat field changes the height the window needs, which is fixed and
    // would not follow by itself.
    FConfirmObserver = FLogic.paConfirm.Subscribe([this](TControlState &, TStateAspect aspect) {
        if (aspect == TStateAspect::saVisible)
            FitHeight();
    });
    FLogic.imgBar.OnChange = [this] { FBar->update(); };
    FLogic.OnModalResult = [this](TModalResult AResult) { done(AResult); };
    AddHintShortcut(this);
    ShowEchoMode();
    // Wider than designed where a language's captions need it.
    layout->activate();
    // activate() comes first so that the minimum size is up to date. A minimum of 350 widens the
    // window to 350, while one of 300 leaves it at 320.
    setFixedWidth(std::max(kNewPwdClientWidth, layout->totalMinimumSize().width()));
    FitHeight();
    InstallAccessKeys(this);
}

TNewPwdDialogView::~TNewPwdDialogView()
{
    // A dialog destroyed while shown hides itself in QWidget's destructor;
    // the edit's focus-out would then call into this part of it, gone by then.
    disconnect(FPwd, nullptr, this, nullptr);
    // The observers and callbacks capture this, and the logic outlives the view, so each is
    // removed before the widgets go.
    FLogic.btnShow.Unsubscribe(FShowObserver);
    FLogic.paConfirm.Unsubscribe(FConfirmObserver);
    FLogic.imgBar.OnChange = nullptr;
    FLogic.OnModalResult = nullptr;
}

// The logic's checked state is the single source: the button and both edits are set from it, so
// they cannot disagree.
void TNewPwdDialogView::ShowEchoMode()
{
    ShowPasswordEchoMode(FLogic.btnShow.Checked(), FShow, FPwd, FRepPwd);
}

// The height is the sum of the visible panels: 52 + 44 = 96 without the repeat field, 144 with its
// 48.
void TNewPwdDialogView::FitHeight()
{
    // Without the repeat field its panel has no room.
    setFixedHeight(kNewPwdPanelHeight + kButtonRowHeight + (FLogic.paConfirm.Visible() ? kConfirmPanelHeight : 0));
}

TModalResult TNewPwdDialogView::Run(QPoint APos)
{
    PlaceFormAt(this, APos);
    ApplyShowHintSetting(this);
    FPwd->setFocus();
    exec();
    // A dialog ended without a result from the logic is reported as mrCancel.
    return FLogic.ModalResult() != mrNone ? FLogic.ModalResult() : mrCancel;
}

// Escape and the close box go through the logic's Cancel button, so it records the result. The
// dialog is closed here only if that click has not closed it already.
void TNewPwdDialogView::reject()
{
    FLogic.CancelBtn.Click();
    if (isVisible())
        done(FLogic.ModalResult());
}

// ---------------------------------------------------------------------------
// TCryptPwdDialog

TCryptPwdDialog::TCryptPwdDialog(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("CryptPwdDialog"));
    setFixedWidth(kNewPwdClientWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    QFont bold = lblPrompt->font();
    bold.setBold(true);
    lblPrompt->setFont(bold);
    QPalette red = lblPrompt->palette();
    // Worked out once from the palette at construction; a later change of style does not recompute
    // it.
    red.setColor(QPalette::WindowText, ReadableOn(Qt::red, red.color(QPalette::Window)));
    lblPrompt->setPalette(red);
    lblPrompt->setWordWrap(true);
    layout->addWidget(lblPrompt);

    // Adds a label and a masked edit below what is there, so the order of the calls is the order
    // on screen. The hint is also the tooltip because a placeholder disappears once text is typed.
    const auto addEdit = [this, layout](const char *AName, const QString &ACaption, const QString &AHint) {
        auto *label = new QLabel(ACaption, this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(AName));
        edit->setEchoMode(QLineEdit::Password);
        edit->setPlaceholderText(AHint);
        edit->setToolTip(AHint);
        label->setBuddy(edit);
        layout->addWidget(label);
        layout->addWidget(edit);
        return edit;
    };
    edtPwd = addEdit("edtPwd", TrDomain(kDialogsDomain, "Enter password:"), TrDomain(kDialogsDomain, "Password"));
    edtRepPwd = addEdit("edtRepPwd", TrDomain(kDialogsDomain, "Repeat password:"),
                        TrDomain(kDialogsDomain, "Confirm password"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                   TrDomain(kDialogsDomain, "Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), TrDomain(kDialogsDomain, "OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // accept is overridden, so OK runs the check first and does not close the dialog by itself.
    connect(ok, &QPushButton::clicked, this, &TCryptPwdDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &TCryptPwdDialog::reject);
    AddHintShortcut(this);
    InstallAccessKeys(this);
}

// Closes only on a passed check. Otherwise exec() goes on, both entries are kept, and the edit
// named by the check is selected so that typing replaces its text.
void TCryptPwdDialog::accept()
{
    const TCryptPwdCheck check = CheckCryptPasswordEntries(edtPwd->text(), edtRepPwd->text(), FMinLen);
    if (check.Ok) {
        QDialog::accept();
        return;
    }
    ShowErrorBox(check.Error, 0);
    QLineEdit *edit = check.Focus == TCryptPwdFocus::cfRepeat ? edtRepPwd : edtPwd;
    edit->setFocus();
    edit->selectAll();
}

// One dialog object can be run repeatedly: title, prompt, entries and minimum length are all set
// anew. FMinLen must be in place before exec(), since accept() reads it while the dialog runs.
bool TCryptPwdDialog::Execute(const QString &Title, const QString &Prompt, QString &Pwd, int32_t MinLen)
{
    setWindowTitle(Title);
    // The copy is needed because replace() works in place. A prompt "A\r\nB" is shown as "A\nB".
    lblPrompt->setText(QString(Prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    edtPwd->clear();
    edtRepPwd->clear();
    FMinLen = MinLen;
    PlaceFormAt(this, kDefaultPos);
    ApplyShowHintSetting(this);
    edtPwd->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    Pwd = edtPwd->text();
    return true;
}

// Runs the overload above and converts afterwards, so the minimum length applies to the typed
// characters and not to the converted bytes.
bool TCryptPwdDialog::Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd, int32_t MinLen)
{
    QString text;
    if (!Execute(Title, Prompt, text, MinLen))
        return false;
    Pwd = PasswordToAnsi(text);
    return true;
}

} // namespace vl
