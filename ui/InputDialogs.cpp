/*
 * Implements the logic of the program's small modal input windows, from a plain text prompt to a
 * placeholder picker, without touching a real widget. An Execute method follows one path: Setup
 * fills the control states, the installed view from InputDialogViews runs the window, and the
 * button handlers record the outcome through CloseModal. Output is taken over only when
 * ModalResult is mrOk, so a cancelled window, or one never shown, leaves the caller's variables as
 * they were. The free functions wrap this for a single call with a dialog object on the stack. Two
 * converters between comma text and item lists serve the memo dialog, which edits one item per
 * line.
 */
#include "ui/InputDialogs.h"

#include "core/Exceptions.h"
#include "core/MessageService.h"
#include "core/Placeholders.h"
#include "core/Translate.h"
#include "ui/History.h"
#include "ui/InputDialogViews.h"

#include <QStringView>

#include <algorithm>
#include <iterator>

namespace vl {

namespace {

const QChar kComma = QLatin1Char(',');
const QChar kQuote = QLatin1Char('"');
const QChar kLineFeed = QLatin1Char('\n');
const QString kCrLf = QStringLiteral("\r\n");

// Compares the code unit, so tabs and line breaks count as well as the blank, while a no-break
// space (160) does not. CommaTextToItems splits at these characters and ItemsToCommaText quotes
// because of them, so both must keep using the same test.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

QString Dlg(const char *AText)
{
    return TrDomain(kDialogsDomain, AText);
}

QStringList TrList(std::initializer_list<const char *> ATexts)
{
    QStringList result;
    for (const char *text : ATexts)
        result << Tr(text);
    return result;
}

// An entry of a placeholder table; empty for an index outside it.
template <size_t N>
QString TableEntry(const QLatin1String (&ATable)[N], int AIndex)
{
    // The sign is tested before the cast, because -1 (nothing selected) would turn into a huge
    // size_t.
    return AIndex >= 0 && size_t(AIndex) < N ? QString(ATable[AIndex]) : QString();
}

// Largest cycle of the "Alternating ..." items: days, weeks, months,
// versions.
constexpr int kFirstCycleItem = 3;
// Indexed by the item index minus kFirstCycleItem, so the order must follow the "Alternating ..."
// items of TmPlaceHolderRG: item 4 (weeks) gives kMaxCycle[1], which is 53.
constexpr int64_t kMaxCycle[] = {366, 53, 12, 99};

} // namespace

// ---------------------------------------------------------------------------
// Comma texts

QStringList CommaTextToItems(const QString &AText)
{
    // Blanks separate items just as commas do, unless they stand inside quotes. For example, the
    // text a b,"c, d", gives four items: a, then b, then c, d as one item, and an empty one for
    // the comma at the end.
    QStringList items;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n && IsBlankOrControl(AText[i]))
        ++i;
    while (i < n) {
        if (AText[i] == kQuote) {
            QString item;
            ++i;
            while (i < n) {
                // Within quotes a doubled quote stands for one quote character, and a single one
                // ends the item. If the closing quote is missing, the item takes the rest of the
                // text.
                if (AText[i] == kQuote) {
                    if (i + 1 < n && AText[i + 1] == kQuote) {
                        item += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
            items << item;
        } else {
            // The item is empty when the loop stands on a comma, as at the second comma of a,,b,
            // which gives a, an empty item and b. The comma is consumed further down, so the outer
            // loop still advances. A quote inside an unquoted item is kept as an ordinary
            // character.
            const qsizetype start = i;
            while (i < n && !IsBlankOrControl(AText[i]) && AText[i] != kComma)
                ++i;
            items << AText.mid(start, i - start);
        }
        while (i < n && IsBlankOrControl(AText[i]))
            ++i;
        if (i < n && AText[i] == kComma) {
            // The outer loop ends after a comma in last place, so the empty item behind it has to
            // be added here: a, gives a and an empty item.
            if (i + 1 == n)
                items << QString();
            ++i;
            while (i < n && IsBlankOrControl(AText[i]))
                ++i;
        }
    }
    return items;
}

QString ItemsToCommaText(const QStringList &AItems)
{
    // Joining a single empty item would give an empty text, which reads back as no items at all. A
    // pair of quotes reads back as one empty item. Longer lists need no such case, since their
    // commas already mark the empty items.
    if (AItems.size() == 1 && AItems.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString &item : AItems) {
        // Quotes are needed exactly for the characters that CommaTextToItems would split at, skip
        // or take as a quote.
        const bool quote = std::any_of(item.begin(), item.end(),
                                       [](QChar c) { return IsBlankOrControl(c) || c == kComma || c == kQuote; });
        if (!quote) {
            out << item;
            continue;
        }
        QString quoted = item;
        // The inner quotes are doubled before the outer ones are added; the other way round would
        // double the outer ones too. The item a"b becomes "a""b".
        quoted.replace(kQuote, QStringLiteral("\"\""));
        out << kQuote + quoted + kQuote;
    }
    return out.join(kComma);
}

// ---------------------------------------------------------------------------
// TInputTextDialog

TInputTextDialog::TInputTextDialog()
{
    Form.SetCaption(Dlg("Edit text"));
    CharTabBtn.SetCaption(Dlg("Character table"));
    OKBtn.SetCaption(Dlg("OK"));
    CancelBtn.SetCaption(Dlg("Cancel"));
    // The handlers capture this, so they are good only for this very object; a copied or moved
    // dialog would still call the old one.
    CharTabBtn.OnClick = [this](TControlState &) { AddCharacter(); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

TInputTextDialog::~TInputTextDialog()
{
    // Without both names there is nowhere to save. They are set only by LoadFromIni, so a dialog
    // filled through SetHistory writes no file.
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    // The file may not be writable, and an exception leaving a destructor would end the program,
    // so the message goes to the service log instead. The list is saved after a cancel too, but
    // then without the typed text, because only Finish adds that.
    try {
        SaveComboHistory(FIniName, FIniSection, true, TextFeld, -1, false, kDropDownCount);
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    }
}

void TInputTextDialog::LoadFromIni(const QString &AIniName, const QString &AIniSection)
{
    // The names are kept before the check because the destructor uses them to save. Call this
    // before Setup or Execute: Setup then puts the caller's text in place of the entry that
    // loading selects.
    FIniName = AIniName;
    FIniSection = AIniSection;
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    LoadComboHistory(FIniName, FIniSection, TextFeld, -1, false, kDropDownCount);
    FDropDown = !TextFeld.Items().isEmpty();
    FAutoComplete = true;
}

void TInputTextDialog::SetHistory(const TStringList &HList, bool Sorted)
{
    QStringList items = HList.Texts();
    if (Sorted) {
        // Sorting works on a separate list, so the caller's HList keeps its order at this point.
        TStringList sorted;
        sorted.SetSorted(true);
        for (const QString &item : std::as_const(items))
            sorted.Add(item);
        items = sorted.Texts();
    }
    TextFeld.SetItems(items);
}

void TInputTextDialog::Setup(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                             const QString &AFontName, const QString &AText)
{
    Position = APos;
    // An empty title keeps the caption set in the constructor.
    if (!Titel.isEmpty())
        Form.SetCaption(Titel);
    Descriptor.SetCaption(Desc);
    CharTabBtn.SetVisible(ShowTable);
    if (!AFontName.isEmpty())
        FFontName = AFontName;
    // Worked out again here because SetHistory may have filled the items without going through
    // LoadFromIni.
    FDropDown = !TextFeld.Items().isEmpty();
    FAutoComplete = true;
    TextFeld.SetText(AText);
    TextFeld.SetHint(Desc);
    // Kept apart from the edit field so that ClientWidth measures the text the dialog opened with,
    // not what has been typed since.
    FInitialText = AText;
}

int TInputTextDialog::ClientWidth(const TTextWidthFunc &ATextWidth) const
{
    return std::max(kDefWidth, ATextWidth(FInitialText) + ScaleToFormDpi(20));
}

void TInputTextDialog::AddCharacter()
{
    // At the button's top-right corner.
    const QRect button = ControlScreenRect(CharTabBtn);
    // An empty rectangle means the button has no place on the screen, so the default position is
    // used. A button at x 100, y 40 with width 80 gives the point 180, 40.
    const QPoint pos = button.isEmpty() ? kDefaultPos : QPoint(button.x() + button.width(), button.y());
    const QChar c = SelectCharacter(pos, FFontName);
    // A null character means the table was cancelled. The new character goes to the end of the
    // text, not to the caret.
    if (!c.isNull())
        TextFeld.SetText(TextFeld.Text() + c);
}

void TInputTextDialog::Finish(QString &AText)
{
    AText = TextFeld.Text();
    // Runs only after OK, so a cancelled text never reaches the history. The destructor later
    // saves the list in the order set up here, newest entry first.
    AddComboHistory(TextFeld, AText, kDropDownCount);
}

bool TInputTextDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                               const QString &AFontName, QString &AText)
{
    Setup(APos, Titel, Desc, ShowTable, AFontName, AText);
    InputDialogViews().ExecuteInputText(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AText);
    return true;
}

bool InputTextEx(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable, const QString &AFontName,
                 TStringList *HList, bool Sorted, QString &AText)
{
    TInputTextDialog dialog;
    if (HList)
        dialog.SetHistory(*HList, Sorted);
    if (!dialog.Execute(APos, Titel, Desc, ShowTable, AFontName, AText))
        return false;
    // The caller's list takes over the combo's items, including the text just entered. With Sorted
    // the older entries therefore come back in sorted order, not in the order they were passed in.
    if (HList)
        HList->SetTexts(dialog.TextFeld.Items());
    return true;
}

bool InputText(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable, QString &AText)
{
    return InputTextEx(APos, Titel, Desc, ShowTable, QString(), nullptr, false, AText);
}

// ---------------------------------------------------------------------------
// TCharTableDialog

void TCharGridState::SetCell(int ARow, int ACol)
{
    // Row 0 and column 0 hold the headers, so the selection is kept at 1 or above. Values out of
    // range are moved to the nearest cell, unlike in UserSelect, which refuses them.
    ARow = std::clamp(ARow, 1, kCells - 1);
    ACol = std::clamp(ACol, 1, kCells - 1);
    // An unchanged cell sends no notification, so a view that hands the selection back does not
    // set off another round.
    if (ARow == FRow && ACol == FCol)
        return;
    FRow = ARow;
    FCol = ACol;
    Notify(TStateAspect::saItemIndex);
}

bool TCharGridState::UserSelect(int ARow, int ACol)
{
    // A click on a header or outside the grid must not select the nearest cell, so it is rejected
    // before SetCell could clamp it. The result is true even if the cell was already selected.
    if (!AcceptsUser() || ARow < 1 || ARow >= kCells || ACol < 1 || ACol >= kCells)
        return false;
    SetCell(ARow, ACol);
    return true;
}

bool TCharGridState::UserDoubleClick(int ARow, int ACol)
{
    // The cell is selected before the event fires, because the dialog's handler closes with mrOk
    // and Result then reads the selected cell. A double click on a header does nothing.
    if (!UserSelect(ARow, ACol))
        return false;
    Fire(OnDblClick);
    return true;
}

QString TCharGridState::HeaderText(int AIndex)
{
    // Index 1 is the first header after the corner, hence the subtraction: 1 gives 00, 11 gives 0A
    // and 16 gives 0F.
    return QString::number(AIndex - 1, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

TCharTableDialog::TCharTableDialog()
{
    Form.SetCaption(Dlg("Character table"));
    leValueLabel.SetCaption(Dlg("Hex value:"));
    OKBtn.SetCaption(Dlg("Select"));
    CancelBtn.SetCaption(Dlg("Cancel"));
    leValue.OnChange = [this](TControlState &) {
        int64_t value = -1;
        // The high hex digit picks the row and the low one the column, each moved by one past the
        // header: 4A is 74, so row 5 and column 11. Text that is no hex number, or lies above FF,
        // leaves the selection alone, so half-typed input does no harm.
        if (TryHexStrToInt64(leValue.Text(), value) && value >= 0 && value <= 0xFF)
            CharGrid.SetCell(int(value / 16) + 1, int(value % 16) + 1);
    };
    CharGrid.OnDblClick = [this](TControlState &) { CloseModal(mrOk); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TCharTableDialog::Setup(QPoint APos, const QString &AFontName)
{
    Position = APos;
    GridFontName = AFontName;
}

int TCharTableDialog::Result() const
{
    // 0 stands for "no character": SelectCharacter turns it into the null QChar that AddCharacter
    // tests for. Code 0 itself therefore cannot be told apart from a cancel.
    return ModalResult() == mrOk ? CharGrid.Code() : 0;
}

int TCharTableDialog::Execute(QPoint APos, const QString &AFontName)
{
    Setup(APos, AFontName);
    InputDialogViews().ExecuteCharTable(*this);
    return Result();
}

QChar SelectCharacter(QPoint APos, const QString &FontName)
{
    TCharTableDialog dialog;
    return QChar(char16_t(dialog.Execute(APos, FontName)));
}

// ---------------------------------------------------------------------------
// TInputStringDialog

TInputStringDialog::TInputStringDialog()
{
    Form.SetCaption(Dlg("Edit text"));
    OKBtn.SetCaption(Dlg("OK"));
    CancelBtn.SetCaption(Dlg("Cancel"));
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TInputStringDialog::Setup(QPoint APos, const QString &Titel, const QString &Desc, const QString &AText)
{
    Position = APos;
    if (!Titel.isEmpty())
        Form.SetCaption(Titel);
    Descriptor.SetCaption(Desc);
    TextFeld.SetText(AText);
    TextFeld.SetHint(Desc);
    // As in TInputTextDialog, the width depends on the opening text only.
    FInitialText = AText;
}

int TInputStringDialog::ClientWidth(const TTextWidthFunc &ATextWidth) const
{
    return std::max(kDefWidth, ATextWidth(FInitialText) + ScaleToFormDpi(20));
}

void TInputStringDialog::Finish(QString &AText) const
{
    AText = TextFeld.Text();
}

bool TInputStringDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    Setup(APos, Titel, Desc, AText);
    InputDialogViews().ExecuteInputString(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AText);
    return true;
}

bool EditString(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TInputStringDialog dialog;
    return dialog.Execute(APos, Titel, Desc, AText);
}

// ---------------------------------------------------------------------------
// TTextEingabe

TTextEingabe::TTextEingabe()
{
    Form.SetCaption(Dlg("Dialog"));
    OKBtn.SetCaption(Dlg("OK"));
    CancelBtn.SetCaption(Dlg("Cancel"));
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TTextEingabe::Setup(QPoint APos, const QString &Titel, const QString &Desc1, const QString &Desc2,
                         const QString &SwDesc, const QString &AText, const QString &BText, TSwitchMode TSw)
{
    Position = APos;
    Form.SetCaption(Titel);
    // tsNotVis hides the switch, and Finish later uses this visibility to decide whether to report
    // a state.
    Switch.SetVisible(TSw != TSwitchMode::tsNotVis);
    if (TSw != TSwitchMode::tsNotVis) {
        Switch.SetCaption(SwDesc);
        Switch.SetChecked(TSw == TSwitchMode::tsOn);
    }
    // An empty second description selects the form with one field. BText is then not shown, and
    // Finish is meant to leave the caller's value as it was.
    const bool two = !Desc2.isEmpty();
    Descriptor2.SetVisible(two);
    Textfeld2.SetVisible(two);
    if (two) {
        TextFeld1.SetHint(Desc1);
        Textfeld2.SetHint(Desc2);
        Descriptor2.SetCaption(Desc2);
        Textfeld2.SetText(BText);
    }
    TextFeld1.SetText(AText);
    Descriptor1.SetCaption(Desc1);
}

void TTextEingabe::Finish(QString &AText, QString &BText, TSwitchMode &TSw) const
{
    AText = TextFeld1.Text();
    if (TwoFields())
        BText = Textfeld2.Text();
    // A hidden switch leaves TSw at tsNotVis, so the caller never gets an on or off state the user
    // could not see.
    if (Switch.Visible())
        TSw = Switch.Checked() ? TSwitchMode::tsOn : TSwitchMode::tsOff;
}

bool TTextEingabe::Execute(QPoint APos, const QString &Titel, const QString &Desc1, const QString &Desc2,
                           const QString &SwDesc, QString &AText, QString &BText, TSwitchMode &TSw)
{
    Setup(APos, Titel, Desc1, Desc2, SwDesc, AText, BText, TSw);
    InputDialogViews().ExecuteTextEingabe(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AText, BText, TSw);
    return true;
}

bool EnterText(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText)
{
    TTextEingabe dialog;
    // Execute needs variables for the second text and the switch. The empty second description and
    // tsNotVis keep both controls hidden, so these values are dropped.
    QString second;
    TSwitchMode mode = TSwitchMode::tsNotVis;
    return dialog.Execute(APos, Titel, Desc1, QString(), QString(), AText, second, mode);
}

// ---------------------------------------------------------------------------
// TMemoDialog

TMemoDialog::TMemoDialog()
{
    Form.SetCaption(Dlg("Dialog"));
    OKBtn.SetCaption(Dlg("OK"));
    CancelBtn.SetCaption(Dlg("Cancel"));
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TMemoDialog::Setup(QPoint APos, const QString &Titel, const QString &Desc, const QString &AText,
                        bool UseCommaText)
{
    Position = APos;
    Form.SetCaption(Titel);
    Descriptor.SetCaption(Desc);
    Memo.SetHint(Desc);
    FCommaText = UseCommaText;
    QString text = UseCommaText ? CommaTextToItems(AText).join(kLineFeed) : AText;
    // Lines splits at the line feed alone. A carriage return left in place would stay at the end
    // of its line, and Finish would write it a second time in front of the line feed.
    text.replace(kCrLf, QString(kLineFeed));
    Memo.SetText(text);
    FCaretPos = int(AText.size());
}

QStringList TMemoDialog::Lines() const
{
    // Splitting an empty text would give one empty line, which ItemsToCommaText writes as a pair
    // of quotes. Returning no lines makes an emptied memo come back as an empty text.
    return Memo.Text().isEmpty() ? QStringList() : Memo.Text().split(kLineFeed);
}

int TMemoDialog::ClientWidth(int ACurrent, const TTextWidthFunc &ATextWidth, int AWorkAreaWidth) const
{
    const int widest = StringsMaxTextWidth(Lines(), ATextWidth);
    // Adds a tenth as spare room, and growth stops at half the work area. With a current width of
    // 300 and a widest line of 400, the result is 440 on a work area of 1920, but 400 on one of
    // 800. The window is never made narrower than it is.
    const int measured = widest + widest / 10;
    if (ACurrent >= measured)
        return ACurrent;
    return std::max(ACurrent, std::min(measured, AWorkAreaWidth / 2));
}

void TMemoDialog::Finish(QString &AText) const
{
    // Reverses the conversion in Setup. Plain text comes back with CR LF between its lines, even
    // if it came in with bare line feeds.
    AText = FCommaText ? ItemsToCommaText(Lines()) : Lines().join(kCrLf);
}

bool TMemoDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText, bool UseCommaText)
{
    Setup(APos, Titel, Desc, AText, UseCommaText);
    InputDialogViews().ExecuteMemo(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AText);
    return true;
}

bool EditCommaText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TMemoDialog dialog;
    return dialog.Execute(APos, Titel, Desc, AText, true);
}

bool EditMemoText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TMemoDialog dialog;
    return dialog.Execute(APos, Titel, Desc, AText, false);
}

// ---------------------------------------------------------------------------
// TPlaceHolderDialog

void TPageState::SetActivePage(int AValue)
{
    if (AValue == FActivePage)
        return;
    FActivePage = AValue;
    Notify(TStateAspect::saItemIndex);
}

TPlaceHolderDialog::TPlaceHolderDialog()
{
    Form.SetCaption(Tr("Insert placeholder"));
    // Result uses the item index to look up the placeholder tables, so the order of these captions
    // must match the tables. Adding or moving an item here means changing the table as well.
    const QStringList date = TrList({VL_TR_NOOP("Date (e.g. 2010-12-04)"), VL_TR_NOOP("Year and week (e.g. 2009-53)"),
                                     VL_TR_NOOP("Short day of the week (e.g. Mon,Tue)"), VL_TR_NOOP("Long day of the week (e.g. Monday)"),
                                     VL_TR_NOOP("Number of day of week (Monday = 1)"), VL_TR_NOOP("Day of year (001 .. 365)"),
                                     VL_TR_NOOP("Week of year (01 .. 53)"), VL_TR_NOOP("Day of month (01 .. 31)"), VL_TR_NOOP("Week of month (1 .. 6)"),
                                     VL_TR_NOOP("Month of year (01 .. 12)"), VL_TR_NOOP("Name of month (e.g. January)"), VL_TR_NOOP("Year (e.g. 2010)"),
                                     VL_TR_NOOP("Other")});
    const QStringList exec = TrList({VL_TR_NOOP("Date and time"), VL_TR_NOOP("Filename of task"), VL_TR_NOOP("Destination path"), VL_TR_NOOP("Name of zip archive"),
                                     VL_TR_NOOP("System directory"), VL_TR_NOOP("Backup task path"), VL_TR_NOOP("Velkor path"), VL_TR_NOOP("User name"), VL_TR_NOOP("Password"),
                                     VL_TR_NOOP("Log file"), VL_TR_NOOP("Backup status")});
    const QStringList log = TrList({VL_TR_NOOP("Date (e.g. 2010-12-04)"), VL_TR_NOOP("Time (000000 .. 235959)"),
                                    VL_TR_NOOP("Year and week (e.g. 2009-53)"), VL_TR_NOOP("Year and month (e.g. 2019-07)"),
                                    VL_TR_NOOP("Year (e.g. 2010)"), VL_TR_NOOP("User name"), VL_TR_NOOP("Computer name"), VL_TR_NOOP("Destination path"),
                                    VL_TR_NOOP("Volume of destination"), VL_TR_NOOP("Volume name of destination")});
    DaPlaceHolderRG.SetItems(date);
    PaPlaceHolderRG.SetItems(TrList({VL_TR_NOOP("Documents"), VL_TR_NOOP("Configuration (~/.config)"), VL_TR_NOOP("Home folder"), VL_TR_NOOP("Desktop"), VL_TR_NOOP("Favorites"),
                                     VL_TR_NOOP("Program files"), VL_TR_NOOP("Velkor path"), VL_TR_NOOP("User name"), VL_TR_NOOP("Computer name"),
                                     VL_TR_NOOP("Other environment variables")}));
    MaPlaceHolderRG.SetItems(TrList({VL_TR_NOOP("Task name"), VL_TR_NOOP("User name"), VL_TR_NOOP("Computer name"), VL_TR_NOOP("Start time of action"),
                                     VL_TR_NOOP("End time of action"), VL_TR_NOOP("Duration of action"), VL_TR_NOOP("Status of action")}));
    SyPlaceholderRG.SetItems(TrList({VL_TR_NOOP("Configuration (~/.config)"), VL_TR_NOOP("User data (~/.local/share)"), VL_TR_NOOP("All users (/etc/xdg)"),
                                     VL_TR_NOOP("Public files (/srv)"), VL_TR_NOOP("Program files"), VL_TR_NOOP("Common program files"), VL_TR_NOOP("Program files (x86)"),
                                     VL_TR_NOOP("Common program files (x86)"), VL_TR_NOOP("Program data (/var/lib)")}));
    PostExPlaceholderRG.SetItems(exec);
    // Leaves out the last two items, log file and backup status. Shortened lists have to be cut at
    // the end, so that the remaining indexes still fit the table shared with the full list.
    PreExPlaceHolderRG.SetItems(exec.mid(0, 9));
    TmPlaceHolderRG.SetItems(TrList({VL_TR_NOOP("Time (000000 .. 235959)"), VL_TR_NOOP("Hour (00 .. 23)"), VL_TR_NOOP("Minute (00 .. 59)"),
                                     VL_TR_NOOP("Alternating days:"), VL_TR_NOOP("Alternating weeks:"), VL_TR_NOOP("Alternating months:"),
                                     VL_TR_NOOP("Alternating versions:"), VL_TR_NOOP("User name"), VL_TR_NOOP("Computer name"), VL_TR_NOOP("Volume name of source"),
                                     VL_TR_NOOP("Backup mode"), VL_TR_NOOP("Other")}));
    BuLogPlaceholderRG.SetItems(log);
    LogPlaceholderRG.SetItems(log.mid(0, 7));
    // Drops the navigation item "Other" from the twelve date items and puts the device name in
    // front, so each date item sits one index higher here than on the date page.
    PortablePlaceholderRG.SetItems(QStringList{Tr("Device name")} + date.mid(0, 12));
    for (int i = 0; i < kPageCount; ++i) {
        TRadioGroupState &group = Page(TPhPage(i));
        group.SetCaption(Tr("Placeholder for"));
        const TPhPage page = TPhPage(i);
        // Item 0 of the two exec pages only leads to the date page and has no placeholder, so they
        // start at item 1. The click handlers are attached after this loop, so the preselection
        // cannot switch pages.
        group.SetItemIndex(page == TPhPage::tsPreExec || page == TPhPage::tsPostExec ? 1 : 0);
    }

    reCycle.Name = QStringLiteral("reCycle");
    // A cycle of 1 would not alternate, so 2 is the least. The upper limit is provisional:
    // TimeItemClick sets the one that fits the chosen item.
    reCycle.SetMinValue(2);
    reCycle.SetMaxValue(99);
    reCycle.SetValue(2);
    reCycle.SetModified(false);
    reCycle.SetVisible(false);
    udCycle.Name = QStringLiteral("udCycle");
    udCycle.SetAssociate(&reCycle);
    udCycle.SetVisible(false);
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    // The navigation items switch pages.
    DaPlaceHolderRG.OnClick = [this](TControlState &) {
        // The navigation item is recognised by being last, so new date items must go before it.
        if (DaPlaceHolderRG.ItemIndex() == DaPlaceHolderRG.Items().size() - 1) {
            ShowPage(TPhPage::tsTime);
            // The time page may still have its own "Other" selected from an earlier switch to this
            // page; going back to item 0 puts a real placeholder in its place.
            TmPlaceHolderRG.SetItemIndex(0);
        }
    };
    PaPlaceHolderRG.OnClick = [this](TControlState &) {
        if (PaPlaceHolderRG.ItemIndex() == PaPlaceHolderRG.Items().size() - 1)
            ShowPage(TPhPage::tsSystem);
    };
    const TNotifyEvent toDate = [this](TControlState &ASender) {
        // The cast holds because this handler is given only to the two exec radio groups.
        if (static_cast<TRadioGroupState &>(ASender).ItemIndex() == 0)
            ShowPage(TPhPage::tsDateTime);
    };
    PreExPlaceHolderRG.OnClick = toDate;
    PostExPlaceholderRG.OnClick = toDate;
    TmPlaceHolderRG.OnClick = [this](TControlState &) { TimeItemClick(); };
    OKBtn.OnClick = [this](TControlState &) { Accept(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

TRadioGroupState &TPlaceHolderDialog::Page(TPhPage APage)
{
    // Indexed by the page value, so the order must follow TPhPage. A value out of range is clamped
    // to the first or last group instead of reading past the array.
    TRadioGroupState *const groups[kPageCount] = {
        &DaPlaceHolderRG,     &PaPlaceHolderRG,    &MaPlaceHolderRG, &SyPlaceholderRG,
        &PostExPlaceholderRG, &PreExPlaceHolderRG, &TmPlaceHolderRG, &BuLogPlaceholderRG,
        &LogPlaceholderRG,    &PortablePlaceholderRG};
    return *groups[std::clamp(int(APage), 0, kPageCount - 1)];
}

void TPlaceHolderDialog::ShowPage(TPhPage APage)
{
    PageControl.SetActivePage(int(APage));
}

void TPlaceHolderDialog::TimeItemClick()
{
    const int item = TmPlaceHolderRG.ItemIndex();
    if (item == TmPlaceHolderRG.Items().size() - 1) {
        ShowPage(TPhPage::tsDateTime);
        DaPlaceHolderRG.SetItemIndex(0);
    }
    // Item 5 (months) gives cycle 2 and so a maximum of 12. Items before the first cycle item, or
    // no selection, give a negative number, and later ones exceed the table; both hide the cycle
    // edit. This also runs after the switch to the date page, so "Other" hides it too.
    const int cycle = item - kFirstCycleItem;
    const bool alternating = cycle >= 0 && cycle < int(std::size(kMaxCycle));
    if (alternating)
        reCycle.SetMaxValue(kMaxCycle[cycle]);
    reCycle.SetVisible(alternating);
    udCycle.SetVisible(alternating);
}

void TPlaceHolderDialog::Setup(QPoint APos, TPhType pt, const QString &AAction)
{
    Position = APos;
    // Types without a case of their own open the date page. The time and system pages have no type
    // here; the navigation items lead to them.
    TPhPage page = TPhPage::tsDateTime;
    switch (pt) {
    case TPhType::ptPath:
        page = TPhPage::tsPath;
        break;
    case TPhType::ptMail:
        page = TPhPage::tsMail;
        MaPlaceHolderRG.SetCaption(Tr("Placeholder for") + QLatin1Char(' ') + AAction);
        break;
    case TPhType::ptPreEx:
        page = TPhPage::tsPreExec;
        break;
    case TPhType::ptPostEx:
        page = TPhPage::tsPostExec;
        break;
    case TPhType::ptBuLog:
        page = TPhPage::tsBuLog;
        break;
    case TPhType::ptOtherLog:
        page = TPhPage::tsOtherLog;
        break;
    case TPhType::ptPortable:
        page = TPhPage::tsPortable;
        break;
    default:
        break;
    }
    ShowPage(page);
}

QString TPlaceHolderDialog::Result() const
{
    // Page returns a reference that can be changed, so it is not const. The cast is harmless as
    // long as the group is only read here.
    auto *self = const_cast<TPlaceHolderDialog *>(this);
    const int item = self->Page(ActivePage()).ItemIndex();
    switch (ActivePage()) {
    case TPhPage::tsDateTime:
        return TableEntry(DatePlaceHolders, item);
    case TPhPage::tsPath:
        return TableEntry(PathPlaceHolders, item);
    case TPhPage::tsMail:
        return TableEntry(MailPlaceHolders, item);
    case TPhPage::tsSystem:
        return TableEntry(SystemPlaceHolders, item);
    case TPhPage::tsPostExec:
    case TPhPage::tsPreExec:
        // Item 0 is the navigation item without a table entry, so item 1 is entry 0. Item 0 itself
        // gives index -1 and thus an empty text.
        return TableEntry(ExecPlaceHolders, item - 1);
    case TPhPage::tsTime: {
        QString text = TableEntry(TimePlaceHolders, item);
        // Only an entry containing "#" takes the cycle number in place of its "?"; a "?" in other
        // entries stays. Accept has the cycle checked through reCycle.Exit before the dialog
        // closes with mrOk.
        if (text.contains(QLatin1Char('#')))
            text.replace(QLatin1Char('?'), QString::number(reCycle.StoredValue()));
        return text;
    }
    case TPhPage::tsBuLog:
    case TPhPage::tsOtherLog:
        return TableEntry(LogPlaceHolders, item);
    case TPhPage::tsPortable:
        return TableEntry(DevicePlaceHolders, item);
    }
    return QString();
}

void TPlaceHolderDialog::Accept()
{
    // The cycle matters only while its edit is in use; on other pages a leftover value must not
    // block OK.
    if (ActivePage() == TPhPage::tsTime && reCycle.Visible()) {
        // Leaving the edit already found a bad entry: its box is coming.
        if (reCycle.ErrorPending())
            return;
        // As when the focus leaves the cycle edit: a cycle outside its
        // range must not end up in the placeholder.
        try {
            reCycle.Exit();
        } catch (const EUserRangeError &e) {
            // Returning without CloseModal keeps the dialog open, so the user can correct the
            // cycle after reading the message.
            ShowErrorBox(e.Message(), 0);
            return;
        }
    }
    CloseModal(mrOk);
}

QString TPlaceHolderDialog::Execute(QPoint APos, TPhType pt, const QString &AAction)
{
    Setup(APos, pt, AAction);
    InputDialogViews().ExecutePlaceHolder(*this);
    // An empty result can mean a cancel as well as a selected item that has no placeholder.
    return ModalResult() == mrOk ? Result() : QString();
}

QString SelectPlaceholder(QPoint APos, TPhType pt, const QString &AAction)
{
    TPlaceHolderDialog dialog;
    return dialog.Execute(APos, pt, AAction);
}

} // namespace vl
