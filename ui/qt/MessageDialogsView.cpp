/*
 * Puts message boxes and a read-only text window on the screen and places dialogs relative to the
 * program's windows. A message box view binds its widgets to a logic object, lets that logic
 * measure and wrap the text, and then sets every geometry by hand in Arrange. Keys and close
 * requests go to the logic first; its answer comes back through OnModalResult, which ends the
 * modal loop. Both views leave callbacks that capture them in their logic, so their destructors
 * clear these hooks while the logic still lives.
 */
#include "ui/qt/MessageDialogsView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtStyles.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>


namespace vl {

namespace {

// Takes the first visible QMainWindow among the top-level widgets; a hidden one is passed over, as
// it would be no sign of where the user is looking.
QWidget *MainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

// The window a dialog for AMonitor relates to; nullptr: the primary screen.
QWidget *AnchorWindow(const QWidget *AForm, TDefaultMonitor AMonitor)
{
    QWidget *anchor = nullptr;
    switch (AMonitor) {
    case TDefaultMonitor::dmActiveForm:
        anchor = QApplication::activeWindow();
        // A form that is already active cannot be its own anchor; it falls back to the main
        // window, as when no window is active.
        if (anchor == AForm)
            anchor = nullptr;
        if (!anchor)
            anchor = MainWindow();
        break;
    case TDefaultMonitor::dmMainForm:
        anchor = MainWindow();
        break;
    case TDefaultMonitor::dmDesktop:
    case TDefaultMonitor::dmPrimary:
        break;
    }
    return anchor && anchor->isVisible() ? anchor : nullptr;
}

} // namespace

int MessageBoxMaxWidth()
{
    QWidget *active = QApplication::activeWindow();
    // Multiplying before dividing keeps the rounding small: a work area 1366 wide gives 4098 / 4 =
    // 1024.
    QScreen *screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
    // Three quarters of the work area: a box stays a box, with room for
    // its frame on the smallest screen.
    return screen ? screen->availableGeometry().width() * 3 / 4 : 0;
}

// Centres within the available geometry, which leaves out task bars and panels. In an area 1920
// wide starting at 0, a form 496 wide lands at x = 712.
void CentreOnScreen(QWidget *AForm, TDefaultMonitor AMonitor)
{
    QWidget *anchor = AnchorWindow(AForm, AMonitor);
    QRect area;
    if (anchor && anchor->screen())
        area = anchor->screen()->availableGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Without any screen the rectangle stays default-constructed, hence invalid, and the form
    // keeps its position.
    if (!area.isValid())
        return;
    const QSize size = AForm->frameGeometry().size();
    const QPoint topLeft(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    AForm->move(KeepFormInWorkArea(CurrentMonitors(), QRect(topLeft, size)));
}

// ---------------------------------------------------------------------------
// Helpers

bool ShowFocusedControlHint(QWidget *AWindow)
{
    // A given window answers with its own focus child, even while another window is active; null
    // asks for the focus of the whole application.
    QWidget *focused = AWindow ? AWindow->focusWidget() : QApplication::focusWidget();
    if (!focused)
        return false;
    QString hint;
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        hint = edit->placeholderText();
    if (hint.isEmpty())
        hint = focused->toolTip();
    if (hint.isEmpty())
        return false;
    ShowMessageBox(hint, TMsgDialogType::mdtCustom);
    return true;
}

// miNone yields a null icon, whose pixmap is null too, so the icon label stays empty.
QIcon MsgIconImage(TMsgIcon AIcon)
{
    QStyle *style = QApplication::style();
    switch (AIcon) {
    case TMsgIcon::miWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TMsgIcon::miError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TMsgIcon::miInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case TMsgIcon::miQuestion:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case TMsgIcon::miNone:
        break;
    }
    return QIcon();
}

QIcon MsgGlyphImage(TMsgGlyph AGlyph)
{
    QStyle *style = QApplication::style();
    switch (AGlyph) {
    case TMsgGlyph::mgClose:
        return style->standardIcon(QStyle::SP_DialogCloseButton);
    case TMsgGlyph::mgCancel:
        return style->standardIcon(QStyle::SP_DialogCancelButton);
    case TMsgGlyph::mgYes:
        return style->standardIcon(QStyle::SP_DialogYesButton);
    case TMsgGlyph::mgNo:
        return style->standardIcon(QStyle::SP_DialogNoButton);
    case TMsgGlyph::mgRetry:
        return style->standardIcon(QStyle::SP_BrowserReload);
    case TMsgGlyph::mgNone:
        break;
    }
    return QIcon();
}

// ---------------------------------------------------------------------------
// TShowMsgDialogView

TShowMsgDialogView::TShowMsgDialogView(TShowMsgDialog &ALogic, QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FLogic(ALogic), FIcon(new QLabel(this)), FInfo(new QLabel(this)), FLeft(new QPushButton(this)),
      FCenter(new QPushButton(this)), FClose(new QPushButton(this))
{
    setObjectName(QStringLiteral("ShowMsgDialog"));
    FIcon->setObjectName(QStringLiteral("imgIcon"));
    FInfo->setObjectName(QStringLiteral("stInfo"));
    FLeft->setObjectName(QStringLiteral("btLeft"));
    FCenter->setObjectName(QStringLiteral("btCenter"));
    FClose->setObjectName(QStringLiteral("btClose"));
    // The text is a tab stop, so screen readers and keyboard users reach it.
    FInfo->setFocusPolicy(Qt::StrongFocus);
    FInfo->setTextFormat(Qt::PlainText);
    FInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    setWindowTitle(FLogic.Caption());
    BindControl(FIcon, FLogic.imgIcon);
    // The icon, the window title and the button glyphs are read once here, so the logic must be
    // prepared before the view is built.
    FIcon->setPixmap(MsgIconImage(FLogic.Icon()).pixmap(TShowMsgDialog::kIconSize, TShowMsgDialog::kIconSize));
    BindLabel(FInfo, FLogic.stInfo);
    const std::pair<QPushButton *, TMsgButtonState *> buttons[] = {
        {FLeft, &FLogic.btLeft}, {FCenter, &FLogic.btCenter}, {FClose, &FLogic.btClose}};
    for (const auto &[widget, state] : buttons) {
        BindButton(widget, *state);
        widget->setIcon(MsgGlyphImage(state->Glyph));
        // Push buttons in a QDialog are auto-default by nature and would become the default on
        // gaining focus; switched off, the default stays where the logic put it.
        widget->setAutoDefault(false);
        widget->setDefault(state->Default);
    }
    FLogic.OnModalResult = [this](TModalResult AResult) { done(AResult); };
    // The dialog itself is filtered too, because QDialog acts on Esc and Enter in its own key
    // handler, and the logic must see them before that.
    for (QWidget *w : std::initializer_list<QWidget *>{this, FInfo, FLeft, FCenter, FClose})
        w->installEventFilter(this);
    // Last, since it relies on the bound text and on which buttons the binding has hidden.
    Arrange();
}

// The hook goes first, so that nothing Closed sets off can call done on a view being destroyed.
// For a box that was run, this is a second Closed after the one in Run.
TShowMsgDialogView::~TShowMsgDialogView()
{
    FLogic.OnModalResult = nullptr;
    FLogic.Closed();
}

void TShowMsgDialogView::Arrange()
{
    const QFontMetrics metrics(FInfo->font());
    const TMsgBoxLayout layout = FLogic.Layout([&metrics](const QString &s) { return metrics.horizontalAdvance(s); },
                                               metrics.height(), MessageBoxMaxWidth());
    // Long lines come wrapped, a long path broken at its delimiters.
    FLogic.stInfo.SetCaption(layout.Lines);
    // The label's own measure of the lines has the last word: its line
    // spacing may exceed the font's height over many lines.
    const QSize need = FInfo->minimumSizeHint();
    // Grows only, never shrinks: planned text of 300 x 64 against a needed 310 x 60 gives 10 x 0.
    // The same amount is added to the client and to the label, so the space around the text is
    // kept.
    const QSize grow(std::max(0, need.width() - layout.Text.width()), std::max(0, need.height() - layout.Text.height()));
    const QSize client = layout.Client + grow;
    setFixedSize(client);
    FInfo->setGeometry(QRect(layout.Text.topLeft(), layout.Text.size() + grow));
    FIcon->setGeometry(layout.Margin / 2 + 2, TShowMsgDialog::kTextTop, TShowMsgDialog::kIconSize,
                       TShowMsgDialog::kIconSize);
    // Buttons anchored to the bottom right, right to left.
    const int top = client.height() - layout.Margin - TShowMsgDialog::kButtonHeight;
    // The right edge of the next button. With a client 400 wide, a margin of 10 and a button 80
    // wide, that button spans 310 to 390 and the next one ends at 305.
    int right = client.width() - layout.Margin;
    const std::pair<QPushButton *, int> buttons[] = {{FClose, TShowMsgDialog::kCloseButtonWidth},
                                                     {FCenter, TShowMsgDialog::kButtonWidth},
                                                     {FLeft, TShowMsgDialog::kButtonWidth}};
    for (const auto &[button, width] : buttons) {
        button->setGeometry(right - width, top, width, TShowMsgDialog::kButtonHeight);
        // A hidden button takes no room, so the others close up. isVisible would not do here:
        // before the box is shown it is false for all of them.
        if (!button->isHidden())
            right -= width + layout.Margin / 2;
    }
}

// The answer is read from the logic and not from exec, so a loop that ended without a result
// counts as mrCancel.
TModalResult TShowMsgDialogView::Run(QPoint APos)
{
    PlaceFormAt(this, APos);
    exec();
    FLogic.Closed();
    return FLogic.ModalResult() != mrNone ? FLogic.ModalResult() : mrCancel;
}

void TShowMsgDialogView::reject()
{
    // Closing by the window frame or a key Qt handles itself.
    FLogic.UserClose();
    // UserClose may already have ended the dialog through OnModalResult; done hides it, and this
    // test then prevents a second done. A box still visible is closed here with whatever result
    // the logic holds.
    if (isVisible())
        done(FLogic.ModalResult());
}

void TShowMsgDialogView::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Focus starts on the text rather than on a button, so a screen reader begins with the
    // message.
    FInfo->setFocus();
    FLogic.Shown();
}

// A key the logic takes is swallowed; the rest go on to the focused control, so Tab and Space keep
// working unless the logic claims them.
bool TShowMsgDialogView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Every key reaches the box before its controls.
    if (AEvent->type() == QEvent::KeyPress && FLogic.KeyDown(static_cast<QKeyEvent *>(AEvent)->key()))
        return true;
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------
// TfrmShowView

TfrmShowView::TfrmShowView(TfrmShow &ALogic, QWidget *AParent)
    : QDialog(AParent), FLogic(ALogic), FMemo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmShow"));
    setWindowTitle(FLogic.Caption());
    resize(496, 283);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FMemo->setObjectName(QStringLiteral("memShow"));
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab passes over the memo, leaving the keyboard to the OK button; a click still allows
    // selecting and scrolling.
    FMemo->setFocusPolicy(Qt::ClickFocus);
    FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Copied once: the memo is not bound, so later changes to memShow do not reach an open window.
    FMemo->setPlainText(FLogic.memShow.Caption());
    layout->addWidget(FMemo, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panButtons"));
    panel->setFixedHeight(41);
    auto *row = new QHBoxLayout(panel);
    auto *ok = new QPushButton(panel);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    layout->addWidget(panel);
    BindControl(panel, FLogic.panButtons);
    BindButton(ok, FLogic.btnOK);
    // Serves both ways of running: done ends exec when modal, and otherwise emits finished, which
    // stops the count-down.
    FLogic.btnOK.OnClick = [this](TControlState &) { done(mrOk); };
}

TfrmShowView::~TfrmShowView()
{
    // The logic outlives the view, and its button would otherwise keep a callback into a destroyed
    // dialog.
    FLogic.btnOK.OnClick = nullptr;
}

void TfrmShowView::Run()
{
    CentreOnScreen(this, TDefaultMonitor::dmPrimary);
    if (FLogic.Modal()) {
        exec();
        return;
    }
    show();
    // Paints at once instead of waiting for the event loop, since WaitCountDown returns without
    // running one when the count-down has already expired.
    repaint();
    // Closing the window ends the wait early.
    WaitCountDown(FLogic.Wait(), this, &QDialog::finished);
    // After an early end by the user the dialog is already hidden, and closing it again does no
    // harm; after a full wait this is what takes it off the screen.
    close();
}

} // namespace vl
