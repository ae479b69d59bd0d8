/*
 * Decides what message boxes show and return, leaving the drawing to a view. For the program's own
 * box, Prepare turns the kind of message into buttons, icon, caption and timer interval, Layout
 * then measures the text, and Shown starts the timer. Clicks, keys, the timer and closing the
 * window all end in SetModalResult, which accepts the first result until the next Prepare. The
 * free functions supply captions, results, position and width for the standard dialog, with
 * TCountDown for timed waits. TfrmShow prepares the text window in the same manner, refusing an
 * empty text.
 */
#include "ui/MessageDialogs.h"

#include "core/Translate.h"

#include <Qt>

#include <algorithm>
#include <cstdint>

namespace vl {

namespace {

// Texts marked with VL_TR_NOOP in the tables below.
QString Dlg(const char *AText)
{
    // The tables hold untranslated literals; the translation is looked up here, when a box is
    // prepared.
    return TrDomain(kDialogsDomain, AText);
}

// One button of a kind: its caption, result, glyph, and the default-button
// choice that makes it the default.
struct TButtonSetup {
    const char *Caption = nullptr; // nullptr: the button is hidden
    TModalResult Result = mrNone;
    TMsgGlyph Glyph = TMsgGlyph::mgNone;
    std::optional<TMsgDlgBtn> DefaultFor;
    bool AlwaysDefault = false;
};

// Close also answers the Escape key, so its Result decides what Escape means for the kind.
struct TKindSetup {
    TMsgIcon Icon;
    const char *Caption;
    TButtonSetup Left, Center, Close;
};

// This is the default button whatever the caller asks for, as it stands alone in its boxes.
// CancelButton has no DefaultFor and is therefore never the default, not even for mbCancel.
const TButtonSetup CloseButton{VL_TR_NOOP("&Close"), mrCancel, TMsgGlyph::mgClose, std::nullopt, true};
const TButtonSetup CancelButton{VL_TR_NOOP("Cancel"), mrCancel, TMsgGlyph::mgCancel, std::nullopt, false};

TKindSetup KindSetup(TMsgDialogType AKind)
{
    using K = TMsgDialogType;
    using B = TMsgDlgBtn;
    const TButtonSetup none{};
    const TButtonSetup yes{VL_TR_NOOP("&Yes"), mrYes, TMsgGlyph::mgYes, B::mbYes, false};
    switch (AKind) {
    case K::mdtInformation:
        return {TMsgIcon::miInformation, VL_TR_NOOP("Information"), none, none, CloseButton};
    case K::mdtWarning:
        return {TMsgIcon::miWarning, VL_TR_NOOP("Warning"), none, none, CloseButton};
    case K::mdtError:
        return {TMsgIcon::miError, VL_TR_NOOP("Error"), none, none, CloseButton};
    // "No" takes the close position, so Escape answers mrNo here, whereas mdtConfirmYesNo keeps a
    // separate Cancel for it.
    case K::mdtConfirm:
        return {TMsgIcon::miQuestion, VL_TR_NOOP("Confirm"), none, yes,
                {VL_TR_NOOP("&No"), mrNo, TMsgGlyph::mgNo, B::mbNo, false}};
    // The button reads "Yes" but returns mrOk, so callers of this kind must not test for mrYes.
    case K::mdtConfirmError:
        return {TMsgIcon::miError, VL_TR_NOOP("Error"), none,
                {VL_TR_NOOP("&Yes"), mrOk, TMsgGlyph::mgYes, B::mbYes, false}, CancelButton};
    case K::mdtConfirmRetry:
        return {TMsgIcon::miError, VL_TR_NOOP("Error"), none,
                {VL_TR_NOOP("&Retry"), mrRetry, TMsgGlyph::mgRetry, B::mbRetry, false}, CancelButton};
    case K::mdtConfirmCancel:
        return {TMsgIcon::miQuestion, VL_TR_NOOP("Confirm"), none, yes, CancelButton};
    case K::mdtConfirmYesNo:
        return {TMsgIcon::miQuestion, VL_TR_NOOP("Confirm"), yes,
                {VL_TR_NOOP("&No"), mrNo, TMsgGlyph::mgNo, B::mbNo, false}, CancelButton};
    case K::mdtCustom:
        break;
    }
    // A custom box has no visible button; it ends by its timer, by a key or by being closed.
    return {TMsgIcon::miNone, VL_TR_NOOP("Information"), none, none, none};
}

// Every property is written, also for a hidden button, so nothing remains from the previous
// message. An empty DefaultFor equals no button, which leaves Default false unless AlwaysDefault
// is set.
void SetUp(TMsgButtonState &AButton, const TButtonSetup &ASetup, TMsgDlgBtn DefaultButton)
{
    AButton.SetVisible(ASetup.Caption != nullptr);
    AButton.SetCaption(ASetup.Caption ? Dlg(ASetup.Caption) : QString());
    AButton.ModalResult = ASetup.Caption ? ASetup.Result : mrNone;
    AButton.Glyph = ASetup.Glyph;
    AButton.Default = ASetup.Caption && (ASetup.AlwaysDefault || ASetup.DefaultFor == DefaultButton);
}

} // namespace

QString ToCrLfLines(const QString &AText)
{
    QString s = AText;
    // Pairs are reduced first; otherwise the CR and the LF of one pair would count as two breaks.
    // "a CRLF b CR c" becomes three lines, and the last step then writes each break as CR LF.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

QString ToLfLines(const QString &AText)
{
    QString s = AText;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// ---------------------------------------------------------------------------
// TShowMsgDialog

TShowMsgDialog::TShowMsgDialog()
{
    // The result is read at the time of the click, so one connection serves every later Prepare.
    for (TMsgButtonState *button : {&btLeft, &btCenter, &btClose})
        button->OnClick = [this, button](TControlState &) { SetModalResult(button->ModalResult); };
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { TimerTick(); });
}

bool TShowMsgDialog::Prepare(const QString &AHint, int32_t Delay, TMsgDialogType DlgType, TMsgDlgBtn DefaultButton)
{
    // The old timer and result are cleared before the test for an empty text, so a refused message
    // leaves mrNone and no running timer. Its buttons and text are still those of the message
    // before.
    FTimer.stop();
    FModalResult = mrNone;
    if (AHint.isEmpty())
        return false;
    FKind = DlgType;
    FText = ToCrLfLines(AHint);
    stInfo.SetCaption(ToLfLines(AHint));

    const TKindSetup setup = KindSetup(DlgType);
    SetUp(btLeft, setup.Left, DefaultButton);
    SetUp(btCenter, setup.Center, DefaultButton);
    SetUp(btClose, setup.Close, DefaultButton);
    FIcon = setup.Icon;
    imgIcon.SetVisible(FIcon != TMsgIcon::miNone);

    // A Delay of 5 gives 5000 ms. A custom text of 50 characters without a delay gives 50 * 120 +
    // 2000 = 8000 ms.
    FRunTimer = DlgType == TMsgDialogType::mdtCustom || Delay > 0;
    if (FRunTimer) {
        // A hint stays long enough to be read: 120 ms a character.
        FInterval = Delay > 0 ? Delay * 1000 : int(AHint.size()) * 120 + 2000;
        // A timed box is titled "Information" whatever its kind; its icon and buttons still follow
        // the kind.
        FCaption = TrDomain(kDialogsDomain, "Information");
    } else {
        FInterval = 0;
        FCaption = Dlg(setup.Caption);
    }
    return true;
}

namespace {

QString WithoutTrailingBlanks(const QString &AText)
{
    qsizetype n = AText.size();
    while (n > 0 && AText[n - 1] == QLatin1Char(' '))
        --n;
    return AText.left(n);
}

// The longest head of AText that fits into AMaxWidth: one character (with
// its surrogate partner) at the least.
qsizetype FittingHead(const QString &AText, int AMaxWidth, const TTextWidthFunc &TextWidth)
{
    // Moves a cut that would fall before a low surrogate behind it, so a pair is never split.
    const auto step = [&AText](qsizetype n) { return n < AText.size() && AText[n].isLowSurrogate() ? n + 1 : n; };
    // Starting with one whole character, even if it is too wide, makes the caller's loop advance
    // each time.
    qsizetype n = step(1);
    while (n < AText.size() && TextWidth(AText.left(step(n + 1))) <= AMaxWidth)
        n = step(n + 1);
    return n;
}

} // namespace

QString WrapTextToWidth(const QString &Text, int MaxWidth, const TTextWidthFunc &TextWidth)
{
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Such a line is taken over untouched, so empty lines and trailing blanks survive.
        if (TextWidth(line) <= MaxWidth) {
            lines << line;
            continue;
        }
        // Pieces that each end where the line may break.
        QStringList pieces;
        // Each piece keeps its delimiter at the end: "usr/lib a" gives "usr/", "lib " and "a".
        qsizetype start = 0;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (QStringView(u" /\\,;").contains(line[i])) {
                pieces << line.mid(start, i + 1 - start);
                start = i + 1;
            }
        if (start < line.size())
            pieces << line.mid(start);
        QString current;
        for (QString piece : pieces) {
            // Trailing blanks don't count, since they are dropped at a break. At one unit a
            // character and a MaxWidth of 7, "one two three" gives "one two" and "three": the
            // first two pieces measure 7 without the last blank.
            if (TextWidth(WithoutTrailingBlanks(current + piece)) <= MaxWidth) {
                current += piece;
                continue;
            }
            // The full line is stored and the piece opens the next one, without leading blanks. A
            // piece of blanks only becomes empty here and adds no line of its own.
            if (!current.isEmpty()) {
                lines << WithoutTrailingBlanks(current);
                while (piece.startsWith(QLatin1Char(' ')))
                    piece.remove(0, 1);
            }
            // A piece wider than a line on its own: between characters.
            while (TextWidth(WithoutTrailingBlanks(piece)) > MaxWidth) {
                // Complete lines are cut off until the rest fits; the rest stays open for the
                // pieces that follow.
                const qsizetype head = FittingHead(piece, MaxWidth, TextWidth);
                lines << piece.left(head);
                piece = piece.mid(head);
            }
            current = piece;
        }
        if (!current.isEmpty())
            lines << WithoutTrailingBlanks(current);
    }
    return lines.join(QLatin1Char('\n'));
}

TMsgBoxLayout TShowMsgDialog::Layout(const TTextWidthFunc &TextWidth, int LineHeight, int MaxClientWidth) const
{
    // 87 + 112 = 199 for two buttons, 286 with the third. The wider of this and the text sets the
    // width of the box.
    int buttons = kButtonWidth + kCloseButtonWidth;
    if (FKind == TMsgDialogType::mdtConfirmYesNo)
        buttons += kButtonWidth;
    // Room for the icon even beside a single short line.
    const int minHeight = FKind == TMsgDialogType::mdtCustom ? 2 * kTextTop : kTextTop + kIconSize;
    // The text beside the icon, never narrower than the buttons.
    const int frame = 2 * kTextTop + kTextLeft;
    // The frame takes 2 * 15 + 45 = 75, so a MaxClientWidth of 400 leaves 325 for the text. One of
    // 200 would leave 125, and the button width of 199 is used instead, which makes the box wider
    // than asked.
    const QString lines = MaxClientWidth > 0
                              ? WrapTextToWidth(FText, std::max(MaxClientWidth - frame, buttons), TextWidth)
                              : ToLfLines(FText);
    const QSize text = MultiLineTextSize(ToCrLfLines(lines), TextWidth, LineHeight);
    const int w = std::max(text.width(), buttons);
    const int h = std::max(text.height(), minHeight);
    TMsgBoxLayout layout;
    layout.Margin = ScaleToFormDpi(kMargin);
    // The three margins are shared out over the height along with the button row. With a margin of
    // 10, a text of 200 x 20 beside an icon has its height raised to 47, giving a client area of
    // 275 x 109.
    layout.Client = QSize(frame + w, h + 3 * layout.Margin + kButtonHeight);
    layout.Text = QRect(kTextLeft, kTextTop, w, h);
    layout.Lines = lines;
    return layout;
}

void TShowMsgDialog::Shown()
{
    // A result that came before the box was shown keeps the timer from starting.
    if (FRunTimer && FModalResult == mrNone)
        FTimer.start(FInterval);
}

void TShowMsgDialog::Closed()
{
    FTimer.stop();
}

void TShowMsgDialog::TimerTick()
{
    SetModalResult(mrCancel);
}

bool TShowMsgDialog::KeyDown(int AKey)
{
    if (FModalResult != mrNone)
        return false;
    // The running timer is tested, not FRunTimer, so the rule for any key applies only from Shown
    // onwards.
    if (AKey == Qt::Key_F11 || FTimer.isActive()) {
        SetModalResult(mrCancel);
        return true;
    }
    // Going through the button gives the result of the kind, such as mrNo for mdtConfirm.
    // UserClose gives mrCancel even there.
    if (AKey == Qt::Key_Escape)
        return btClose.UserClick();
    return false;
}

void TShowMsgDialog::UserClose()
{
    SetModalResult(mrCancel);
}

void TShowMsgDialog::SetModalResult(TModalResult AResult)
{
    // The first result ends the box; what follows before it closes is lost.
    if (FModalResult != mrNone || AResult == mrNone)
        return;
    // The result is stored and the timer stopped before the view is told, so a second result
    // arriving during the callback is ignored.
    FModalResult = AResult;
    FTimer.stop();
    if (OnModalResult)
        OnModalResult(AResult);
}

// ---------------------------------------------------------------------------
// The standard message dialog

TMsgDlgBtn AutoDefaultButton(TMsgDlgButtons Buttons)
{
    if (HasButton(Buttons, TMsgDlgBtn::mbOK))
        return TMsgDlgBtn::mbOK;
    if (HasButton(Buttons, TMsgDlgBtn::mbYes))
        return TMsgDlgBtn::mbYes;
    return TMsgDlgBtn::mbRetry;
}

TModalResult ButtonModalResult(TMsgDlgBtn AButton)
{
    using B = TMsgDlgBtn;
    switch (AButton) {
    case B::mbYes:
        return mrYes;
    case B::mbNo:
        return mrNo;
    case B::mbOK:
        return mrOk;
    case B::mbCancel:
        return mrCancel;
    case B::mbAbort:
        return mrAbort;
    case B::mbRetry:
        return mrRetry;
    case B::mbIgnore:
        return mrIgnore;
    case B::mbAll:
        return mrAll;
    case B::mbNoToAll:
        return mrNoToAll;
    case B::mbYesToAll:
        return mrYesToAll;
    case B::mbHelp:
        return mrHelp;
    case B::mbClose:
        return mrClose;
    }
    // A value that matches no case gives mrNone, the same as no result at all.
    return mrNone;
}

QString ButtonCaption(TMsgDlgBtn AButton)
{
    using B = TMsgDlgBtn;
    switch (AButton) {
    case B::mbYes:
        return TrDomain(kDialogsDomain, "&Yes");
    case B::mbNo:
        return TrDomain(kDialogsDomain, "&No");
    case B::mbOK:
        return TrDomain(kDialogsDomain, "OK");
    case B::mbCancel:
        return TrDomain(kDialogsDomain, "Cancel");
    case B::mbAbort:
        return TrDomain(kDialogsDomain, "&Abort");
    case B::mbRetry:
        return TrDomain(kDialogsDomain, "&Retry");
    case B::mbIgnore:
        return TrDomain(kDialogsDomain, "&Ignore");
    case B::mbAll:
        return TrDomain(kDialogsDomain, "&All");
    case B::mbNoToAll:
        return TrDomain(kDialogsDomain, "N&o to All");
    case B::mbYesToAll:
        return TrDomain(kDialogsDomain, "Yes to &All");
    case B::mbHelp:
        return TrDomain(kDialogsDomain, "&Help");
    case B::mbClose:
        return TrDomain(kDialogsDomain, "&Close");
    }
    return QString();
}

QString StandardDialogCaption(TMsgDlgType DlgType, const QString &AProgramName)
{
    switch (DlgType) {
    case TMsgDlgType::mtWarning:
        return TrDomain(kDialogsDomain, "Warning");
    case TMsgDlgType::mtError:
        return TrDomain(kDialogsDomain, "Error");
    case TMsgDlgType::mtInformation:
        return TrDomain(kDialogsDomain, "Information");
    case TMsgDlgType::mtConfirmation:
        return TrDomain(kDialogsDomain, "Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return AProgramName;
}

std::optional<QPoint> PositionedDialogPos(const TMonitorList &Monitors, QSize FormSize, QPoint APos)
{
    // Only two negative coordinates ask for centring; (-5, 20) is still a position and is moved
    // into the work area.
    if (APos.x() < 0 && APos.y() < 0)
        return std::nullopt;
    int left = APos.x();
    int top = APos.y();
    KeepInWorkArea(Monitors, left, top, FormSize.width(), FormSize.height());
    return QPoint(left, top);
}

int PositionedDialogWidth(int ClientWidth, const QString &ATitle, const TTextWidthFunc &TextWidth)
{
    if (ATitle.isEmpty())
        return ClientWidth;
    // The extra 50 belongs to the title alone: a title 300 wide needs 350, so a client width of
    // 320 grows to 350 and one of 400 stays.
    return std::max(ClientWidth, TextWidth(ATitle) + 50);
}

// One second is 1000 / 100 = 10 passes, so 3 seconds give 30. Limiting Seconds to INT32_MAX / 10
// first keeps the product within an int.
TCountDown::TCountDown(int32_t Seconds)
    : FRemaining(Seconds > 0 ? std::min(Seconds, INT32_MAX / 10) * (1000 / kPassMs) : 0)
{
}

bool TCountDown::Tick()
{
    // True is returned once, on the step from 1 to 0. A wait that began at zero never returns
    // true, so test Expired before waiting for a tick.
    if (FRemaining <= 0)
        return false;
    return --FRemaining == 0;
}

TModalResult TimedDialogResult(TModalResult AButtonResult)
{
    return AButtonResult != mrNone ? AButtonResult : mrOk;
}

// ---------------------------------------------------------------------------
// TfrmShow

TfrmShow::TfrmShow() : FCaption(TrDomain(kDialogsDomain, "Show text"))
{
    btnOK.SetCaption(TrDomain(kDialogsDomain, "OK"));
}

bool TfrmShow::Prepare(const QString &ATitle, const QString &AText, int32_t Delay)
{
    // A refused text leaves the former title, text and delay in place.
    if (AText.isEmpty())
        return false;
    FCaption = ATitle;
    FDelay = Delay;
    btnOK.SetCaption(TrDomain(kDialogsDomain, "OK"));
    memShow.SetCaption(ToLfLines(AText));
    // The test matches Modal(). A negative Delay also hides the buttons, and Wait() then has
    // expired from the start.
    panButtons.SetVisible(Delay == 0);
    return true;
}

} // namespace vl
