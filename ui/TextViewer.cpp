/*
 * Loads a text file into a memo state and lets the user search, print and edit it by deleting,
 * while an attached view does the drawing and the dialogs. A file's bytes are decoded to text with
 * plain line feeds, and the format found is kept so that a deletion can be written back the same
 * way. Positions are UTF-16 offsets into that text, and the line helpers translate them. The free
 * functions at the end own the one shared viewer, which a modal run discards when it ends. Without
 * a view factory nothing is shown, and printing goes to the windowless printer.
 */
#include "ui/TextViewer.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

QString Dt(const char *msgid)
{
    return TrDomain(kDialogsDomain, msgid);
}

const QString kViewSection = QStringLiteral("View");

// Characters of a print line after which it may be broken.
bool IsBreakChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\\') || c == QLatin1Char('}');
}

// Characters that continue a word for the whole-word search.
bool IsWordChar(QChar c)
{
    // An underscore is no word character, so a whole-word search for "log" also hits in
    // "log_file".
    return c.isLetterOrNumber();
}

TFontStyles StylesFromInt(int AValue)
{
    // Only the four lowest bits count, so a stray value in the file cannot set unknown styles: 17
    // becomes 1.
    return TFontStyles::FromBits(uint32_t(AValue) & 0x0F);
}

// The code units one character takes at Pos (a surrogate pair: 2).
int CharLength(const QString &Text, int Pos)
{
    return Pos + 1 < Text.size() && Text.at(Pos).isHighSurrogate() && Text.at(Pos + 1).isLowSurrogate() ? 2 : 1;
}

QString FileNameOnly(const QString &Name)
{
    // Without a slash lastIndexOf gives -1, and the name is taken from 0, that is, whole.
    return Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// ---- Loading ---------------------------------------------------------------

QString DecodeViewerText(const QByteArray &Bytes, int CodePage, bool *CodePageOk, TViewerTextFormat *Format)
{
    if (CodePageOk)
        *CodePageOk = true;
    TViewerTextFormat format;
    QString text;
    // The mark decides before any zero byte goes: in UTF-16 they are half
    // of every Latin character.
    if (Bytes.startsWith("\xEF\xBB\xBF") || Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        // A byte order mark overrides the requested code page.
        text = DecodeText(Bytes, &format.Encoding);
    } else {
        QByteArray bytes = Bytes;
        bytes.removeIf([](char c) { return c == 0; });
        if (CodePage > 0) {
            // When the page cannot decode the bytes, the text is read as Windows-1252 and the
            // format says so, so that a later write uses the encoding really applied.
            if (DecodeCodePage(bytes, CodePage, text)) {
                format.CodePage = CodePage;
            } else {
                if (CodePageOk)
                    *CodePageOk = false;
                text = DecodeWindows1252(bytes);
                format.Encoding = TTextEncoding::teWindows1252;
            }
        } else {
            text = DecodeText(bytes, &format.Encoding);
        }
    }
    text.remove(QChar(0));
    // The first line end speaks for the whole text: "a\r\nb\nc" is noted as CR LF and would be
    // written back with CR LF throughout.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            break;
        if (text.at(i) == QLatin1Char('\r')) {
            const bool crlf = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
            format.LineBreak = crlf ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    // The pairs must go first; replacing single CRs before them would turn each CR LF into two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (Format)
        *Format = format;
    return text;
}

QByteArray EncodeViewerText(const QString &Text, const TViewerTextFormat &Format, bool *Kept)
{
    QString text = Text;
    // The memo text separates lines with plain line feeds, so each one is exchanged for the file's
    // own line end.
    if (Format.LineBreak != QStringLiteral("\n"))
        text.replace(QLatin1Char('\n'), Format.LineBreak);
    bool ok = true;
    QByteArray bytes;
    if (Format.CodePage > 0)
        ok = EncodeCodePage(text, Format.CodePage, bytes);
    else
        bytes = EncodeText(text, Format.Encoding, &ok);
    // A character the old encoding cannot hold switches the whole text to UTF-8 with a mark. Kept
    // is then false, and the caller has to update its stored format.
    if (!ok)
        bytes = EncodeText(text, TTextEncoding::teUtf8Bom);
    if (Kept)
        *Kept = ok;
    return bytes;
}

// ---- Lines -----------------------------------------------------------------

int MemoLineCount(const QString &Text)
{
    if (Text.isEmpty())
        return 0;
    // A final line break ends the last line and opens no new one: "a\nb" and "a\nb\n" both count
    // 2.
    return int(Text.count(QLatin1Char('\n'))) + (Text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

int MemoLineOfPos(const QString &Text, int Pos)
{
    Pos = std::clamp(Pos, 0, int(Text.size()));
    return int(QStringView(Text).left(Pos).count(QLatin1Char('\n')));
}

int MemoLineStart(const QString &Text, int ALine)
{
    int pos = 0;
    for (int line = 0; line < ALine; ++line) {
        const int nl = int(Text.indexOf(QLatin1Char('\n'), pos));
        if (nl < 0)
            return int(Text.size());
        pos = nl + 1;
    }
    return pos;
}

QStringList MemoLines(const QString &Text, int FirstLine, int LastLine)
{
    // split returns an empty part after a final break, and one for an empty text. Dropping it
    // keeps the list as long as MemoLineCount says.
    QStringList lines = Text.split(QLatin1Char('\n'));
    if (Text.isEmpty() || Text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    // Both ends are clamped, so a last line of -1, as an empty text yields, returns an empty list.
    FirstLine = std::max(FirstLine, 0);
    LastLine = std::min(LastLine, int(lines.size()) - 1);
    if (FirstLine > LastLine)
        return {};
    return lines.mid(FirstLine, LastLine - FirstLine + 1);
}

// ---- Search ----------------------------------------------------------------

int SearchText(const QString &Text, const QString &What, int SelStart, int SelLength, const TFindOptions &Options)
{
    // Nothing to search for counts as not found.
    if (What.isEmpty())
        return -1;
    const int size = int(Text.size());
    SelStart = std::clamp(SelStart, 0, size);
    SelLength = std::clamp(SelLength, 0, size - SelStart);
    const Qt::CaseSensitivity cs = Options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The neighbours on both sides must be no letters or digits; the start and the end of the text
    // count as such borders.
    const auto isHit = [&](int p) {
        if (!Options.WholeWord)
            return true;
        const int end = p + int(What.size());
        return (p == 0 || !IsWordChar(Text.at(p - 1))) && (end >= size || !IsWordChar(Text.at(end)));
    };
    // Starting behind the selection skips the hit selected last: with 3 characters selected at 5
    // the search begins at 8. After a rejected hit it moves on by one character only, so
    // overlapping candidates are seen.
    if (Options.Down) {
        for (int p = int(Text.indexOf(What, SelStart + SelLength, cs)); p >= 0; p = int(Text.indexOf(What, p + 1, cs)))
            if (isHit(p))
                return p;
        return -1;
    }
    // lastIndexOf counts a negative start from the end: stop at 0 by hand.
    for (int from = SelStart - 1; from >= 0;) {
        // A hit must start before the selection, though it may reach into it.
        const int p = int(Text.lastIndexOf(What, from, cs));
        if (p < 0)
            return -1;
        if (isHit(p))
            return p;
        from = p - 1;
    }
    return -1;
}

// ---- Printing --------------------------------------------------------------

int PrintLineHeight(int FontSize)
{
    // Size 10 gives 35.3, rounded to 35.
    return int(std::lround(FontSize * 3.53));
}

QStringList BreakPrintLine(const QString &Line, int MaxWidth, const TTextWidthFunc &TextWidth)
{
    // Strictly less: a piece exactly as wide as MaxWidth does not fit.
    const auto fits = [&](const QString &s) { return TextWidth(s) < MaxWidth; };
    QStringList pieces;
    QString prefix;
    QString rest = Line;
    // With one unit per character and MaxWidth 8, "abc def ghi" becomes "abc ", "* def g" and "*
    // hi". The first piece stops before "def ", which would make it 8 wide. In the second no break
    // character follows "ghi", so the room left is filled by characters. The prefix of a follow-up
    // piece counts towards its width.
    while (!rest.isEmpty() && !fits(prefix + rest)) {
        QString collected;
        bool byChars = false;
        for (;;) {
            const int from = int(collected.size());
            int end = -1;
            for (int i = from; i < rest.size(); ++i)
                if (IsBreakChar(rest.at(i))) {
                    end = i + 1;
                    break;
                }
            if (end < 0) {
                byChars = true;
                break;
            }
            const QString word = rest.mid(from, end - from);
            if (!fits(prefix + collected + word)) {
                // Words are split only when the first one is too wide by itself; otherwise the
                // piece ends after the last word that fitted.
                byChars = collected.isEmpty();
                break;
            }
            collected += word;
        }
        if (byChars) {
            while (collected.size() < rest.size()) {
                // Takes a surrogate pair as a whole, so a piece never ends inside one.
                const QString next = rest.mid(collected.size(), CharLength(rest, int(collected.size())));
                if (!fits(prefix + collected + next))
                    break;
                collected += next;
            }
        }
        // A width that holds not even one character still gets one per
        // piece, so every round shortens the rest.
        if (collected.isEmpty())
            collected = rest.left(CharLength(rest, 0));
        pieces.append(prefix + collected);
        rest.remove(0, collected.size());
        prefix = QStringLiteral("* ");
    }
    // An empty line still gives one empty piece, so blank lines keep their place on paper.
    if (!rest.isEmpty() || pieces.isEmpty())
        pieces.append(prefix + rest);
    return pieces;
}

QString ChoosePrinter(const QStringList &Installed, const QString &Default, const QString &Wanted)
{
    if (Installed.isEmpty())
        return {};
    // The names must match exactly. An unknown wanted printer falls through to the default and
    // then to the first one installed, so the result is empty only when there is no printer to
    // name.
    if (!Wanted.isEmpty() && Installed.contains(Wanted))
        return Wanted;
    // A system may have printers but no default among them.
    if (!Default.isEmpty() && Installed.contains(Default))
        return Default;
    return Installed.first();
}

QList<TPrintItem> LayoutPrintJob(const TPrintJob &Job, int PageWidth, int PageHeight, const TTextWidthFunc &TextWidth,
                                 const TTextWidthFunc &HeaderWidth)
{
    // A page size of zero or less is replaced, so that the layout has a usable area to work with.
    const int pageWidth = PageWidth > 0 ? PageWidth : 2000;
    const int pageHeight = PageHeight > 0 ? PageHeight : 2900;
    const TPrintMargins &m = Job.Settings.Margins;
    // The distance from one line to the next: font size 10 gives 35 + 3 = 38.
    const int step = PrintLineHeight(Job.Settings.FontSize) + 3;
    const int bottom = pageHeight - m.Bottom;
    const int right = pageWidth - m.Right;
    const QString filePrefix = Dt("File: ");

    QList<TPrintItem> items;
    int page = 1;
    int y = m.Top;
    // Runs before each piece. y equal to the top margin marks a page without a header. With the
    // fallback height 2900, margins of 150 and size 10, the header takes 38 + 38 + 20 = 96, so
    // text starts at 246 and the 66th line stands at 2716; the next would be at 2754, past the
    // limit of 2750, and opens page 2.
    const auto headerCheck = [&] {
        // A page that holds nothing yet stays the current one, so a top
        // margin below the bottom limit cannot leave empty pages.
        if (y >= bottom && y != m.Top) {
            ++page;
            y = m.Top;
        }
        if (y != m.Top)
            return;
        const QString pageText = GuardedFormat(Dt("Page: %u"), unsigned(page));
        items.append({page, TPrintItemKind::piHeader, {m.Left, y}, 0, Job.Title});
        // Subtracting the text's own width sets the page number flush with the right margin.
        items.append({page, TPrintItemKind::piHeader, {right - HeaderWidth(pageText), y}, 0, pageText});
        y += step;
        items.append({page, TPrintItemKind::piHeader, {m.Left, y}, 0,
                      filePrefix + ShortenPath(Job.FileName, 80 - int(filePrefix.size()))});
        y += step;
        // A rule starts at its position and carries the x of its right end in the next value,
        // which is 0 for the other kinds.
        items.append({page, TPrintItemKind::piRule, {m.Left, y}, right, {}});
        y += 20;
    };

    for (const QString &line : Job.Lines) {
        // Body text is measured with TextWidth, the header with HeaderWidth, as the two may use
        // different fonts.
        const QStringList pieces = BreakPrintLine(line, right - m.Left, TextWidth);
        for (const QString &piece : pieces) {
            headerCheck();
            items.append({page, TPrintItemKind::piText, {m.Left, y}, 0, piece});
            y += step;
        }
    }
    return items;
}

int PrintPageCount(const QList<TPrintItem> &Items)
{
    // Page numbers only grow in the list, so the last item holds the highest. A job without lines
    // has no items and counts 0 pages.
    return Items.isEmpty() ? 0 : Items.last().Page;
}

// ---- Settings --------------------------------------------------------------

namespace {

// The settings file named last to LoadPrinterSettings or SavePrinterSettings. ShowTextFileEx reads
// a new viewer's window settings from it.
QString gViewSettingsIni;

} // namespace

TPrinterSettings MainPrinterSettings(const QString &AIniName)
{
    TPrinterSettings settings;
    // Without an existing file the structure's own defaults are returned and the remembered
    // settings file stays as it was.
    if (!AIniName.isEmpty() && XlFileExists(AIniName, true))
        LoadPrinterSettings(AIniName, QStringLiteral("Printer"), settings);
    return settings;
}

void LoadPrinterSettings(const QString &IniName, const QString &Section, TPrinterSettings &Settings)
{
    // Set before the check below, so a call with an empty section still names the file for the
    // viewer.
    gViewSettingsIni = IniName;
    if (IniName.isEmpty() || Section.isEmpty())
        return;
    const TMemIniFile ini(IniName);
    // A missing key resets its field to the value given here; what the caller had in Settings is
    // not kept.
    Settings.PrtName = ini.ReadString(Section, QStringLiteral("Printer"), QString());
    Settings.Margins.Top = ini.ReadInteger(Section, QStringLiteral("TopMargin"), 150);
    Settings.Margins.Bottom = ini.ReadInteger(Section, QStringLiteral("BottomMargin"), 150);
    Settings.Margins.Left = ini.ReadInteger(Section, QStringLiteral("LeftMargin"), 200);
    Settings.Margins.Right = ini.ReadInteger(Section, QStringLiteral("RightMargin"), 100);
    Settings.FontName = ini.ReadString(Section, QStringLiteral("FontName"), QStringLiteral("Courier New"));
    Settings.FontSize = ini.ReadInteger(Section, QStringLiteral("FontSize"), 10);
    Settings.FontStyle = StylesFromInt(ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0));
    // Only 1 means landscape; any other number falls back to portrait.
    Settings.Orientation = ini.ReadInteger(Section, QStringLiteral("Orientation"), 0) == 1
                               ? TPrinterOrientation::poLandscape
                               : TPrinterOrientation::poPortrait;
}

void SavePrinterSettings(const QString &IniName, const QString &Section, const TPrinterSettings &Settings)
{
    gViewSettingsIni = IniName;
    if (IniName.isEmpty() || Section.isEmpty())
        return;
    TMemIniFile ini(IniName);
    ini.WriteString(Section, QStringLiteral("Printer"), Settings.PrtName);
    ini.WriteInteger(Section, QStringLiteral("TopMargin"), Settings.Margins.Top);
    ini.WriteInteger(Section, QStringLiteral("BottomMargin"), Settings.Margins.Bottom);
    ini.WriteInteger(Section, QStringLiteral("LeftMargin"), Settings.Margins.Left);
    ini.WriteInteger(Section, QStringLiteral("RightMargin"), Settings.Margins.Right);
    ini.WriteString(Section, QStringLiteral("FontName"), Settings.FontName);
    ini.WriteInteger(Section, QStringLiteral("FontSize"), Settings.FontSize);
    ini.WriteInteger(Section, QStringLiteral("FontStyle"), int(Settings.FontStyle.Bits()));
    // Stored as the enumeration's number, so poLandscape has to stay 1 for LoadPrinterSettings to
    // recognise it.
    ini.WriteInteger(Section, QStringLiteral("Orientation"), int(Settings.Orientation));
    ini.UpdateFile();
}

QString ViewSettingsIni()
{
    return gViewSettingsIni;
}

TViewSettings ReadViewSettings(const TMemIniFile &Ini, const TViewSettings &Defaults)
{
    TViewSettings s;
    const QRect &d = Defaults.Bounds;
    // This QRect constructor takes width and height, not the right and bottom edges, which matches
    // what WriteViewSettings stores.
    s.Bounds = QRect(Ini.ReadInteger(kViewSection, QStringLiteral("Left"), d.left()),
                     Ini.ReadInteger(kViewSection, QStringLiteral("Top"), d.top()),
                     Ini.ReadInteger(kViewSection, QStringLiteral("Width"), d.width()),
                     Ini.ReadInteger(kViewSection, QStringLiteral("Height"), d.height()));
    s.Font.Name = Ini.ReadString(kViewSection, QStringLiteral("FontName"), Defaults.Font.Name);
    s.Font.Size = Ini.ReadInteger(kViewSection, QStringLiteral("FontSize"), Defaults.Font.Size);
    s.Font.Style = StylesFromInt(Ini.ReadInteger(kViewSection, QStringLiteral("FontStyle"), 0));
    return s;
}

void WriteViewSettings(TMemIniFile &Ini, const TViewSettings &Settings)
{
    Ini.WriteInteger(kViewSection, QStringLiteral("Top"), Settings.Bounds.top());
    Ini.WriteInteger(kViewSection, QStringLiteral("Left"), Settings.Bounds.left());
    Ini.WriteInteger(kViewSection, QStringLiteral("Height"), Settings.Bounds.height());
    Ini.WriteInteger(kViewSection, QStringLiteral("Width"), Settings.Bounds.width());
    Ini.WriteString(kViewSection, QStringLiteral("FontName"), Settings.Font.Name);
    Ini.WriteInteger(kViewSection, QStringLiteral("FontSize"), Settings.Font.Size);
    Ini.WriteInteger(kViewSection, QStringLiteral("FontStyle"), int(Settings.Font.Style.Bits()));
}

// ---- Memo ------------------------------------------------------------------

void TMemoState::SetText(const QString &AValue)
{
    FText = AValue;
    // Old offsets mean nothing in the new text, so they are reset before the view hears of the
    // change.
    FSelStart = FSelLength = FCaret = 0;
    FFirstVisibleLine = 0;
    NotifyMemo(TMemoAspect::maText);
    Fire(OnChange);
}

void TMemoState::SetSelection(int AStart, int ALength)
{
    const int size = int(FText.size());
    // Clamping keeps the selection inside the text: start 8, length 5 in 10 characters becomes 8
    // and 2. The start has to be clamped first, as the length's limit depends on it.
    FSelStart = std::clamp(AStart, 0, size);
    FSelLength = std::clamp(ALength, 0, size - FSelStart);
    FCaret = FSelStart + FSelLength;
    // OnSelect is not fired here, so code that selects has to call UpdatePosition itself.
    NotifyMemo(TMemoAspect::maSelection);
}

void TMemoState::ClearSelection()
{
    // Without a selection the text stays the same and nobody is notified.
    if (FSelLength == 0)
        return;
    FText.remove(FSelStart, FSelLength);
    FSelLength = 0;
    FCaret = FSelStart;
    NotifyMemo(TMemoAspect::maText);
    Fire(OnChange);
}

void TMemoState::ScrollLines(int ADelta)
{
    // Only passes the distance on: the view reads it when it gets the scroll notice and does the
    // scrolling.
    FScrollDelta = ADelta;
    NotifyMemo(TMemoAspect::maScroll);
}

void TMemoState::SetFont(const TViewerFont &AValue)
{
    // An unchanged font causes no notice, and so no new layout in the view.
    if (FFont == AValue)
        return;
    FFont = AValue;
    NotifyMemo(TMemoAspect::maFont);
}

void TMemoState::UserSelect(int AStart, int ALength, int ACaret)
{
    // Takes over what the user selected in the view. No notice goes back, since the view already
    // shows it. The caret comes separately because it may stand at either end of the selection.
    const int size = int(FText.size());
    FSelStart = std::clamp(AStart, 0, size);
    FSelLength = std::clamp(ALength, 0, size - FSelStart);
    FCaret = std::clamp(ACaret, 0, size);
    Fire(OnSelect);
}

int TMemoState::SubscribeMemo(TMemoObserver AObserver)
{
    // Numbers are not reused, so an old id cannot remove a later observer.
    const int id = FNextMemoObserver++;
    FMemoObservers.emplace_back(id, std::move(AObserver));
    return id;
}

void TMemoState::UnsubscribeMemo(int AId)
{
    std::erase_if(FMemoObservers, [AId](const auto &o) { return o.first == AId; });
}

void TMemoState::NotifyMemo(TMemoAspect Aspect)
{
    // A copy: observers may unsubscribe while being called.
    const auto observers = FMemoObservers;
    // Since the round runs on the copy, an observer removed during it is still called this once.
    for (const auto &o : observers)
        o.second(Aspect);
}

TFindDialogState::TFindDialogState()
{
    // Joined as one group, so that checking one direction clears the other.
    JoinRadioButtons({&Up, &Down});
    Down.SetChecked(true);
}

// ---- The viewer ------------------------------------------------------------

TShowTextDialog::TShowTextDialog()
{
    PrinterSettings.Init();
    Memo.SetFont({QStringLiteral("Courier New"), 8, {}});

    OpenBtn.SetCaption(Dt("&Open"));
    UpdateBtn.SetHint(Dt("Update"));
    FontBtn.SetHint(Dt("Select font"));
    EncBtn.SetHint(Dt("Select character encoding"));
    PrintBtn.SetCaption(Dt("&Print"));
    DeleteBtn.SetCaption(Dt("&Delete"));
    SearchBtn.SetCaption(Dt("&Search"));
    PrevSectBtn.SetHint(Dt("Go to previous section"));
    NextSectBtn.SetHint(Dt("Go to next section"));
    PrevErrBtn.SetHint(Dt("Go to previous error"));
    NextErrBtn.SetHint(Dt("Go to next error"));
    EndeBtn.SetCaption(Dt("Close"));
    FindDialog.MatchCase.SetCaption(Dt("Match &case"));
    FindDialog.WholeWord.SetCaption(Dt("Match &whole word only"));
    FindDialog.Up.SetCaption(Dt("&Up"));
    FindDialog.Down.SetCaption(Dt("&Down"));
    FindDialog.FindBtn.SetCaption(Dt("&Find Next"));

    // The handlers keep a pointer to this object, so it must stay at its address for as long as
    // its buttons live.
    OpenBtn.OnClick = [this](TControlState &) { OpenBtnClick(); };
    // FTextName is read at the click, so Update follows a file chosen later with Open.
    UpdateBtn.OnClick = [this](TControlState &) { DisplayFile(FTextName); };
    FontBtn.OnClick = [this](TControlState &) { FontBtnClick(); };
    EncBtn.OnClick = [this](TControlState &) { EncBtnClick(); };
    PrintBtn.OnClick = [this](TControlState &) { PrintBtnClick(); };
    DeleteBtn.OnClick = [this](TControlState &) { DeleteBtnClick(); };
    SearchBtn.OnClick = [this](TControlState &) { SearchBtnClick(); };
    PrevSectBtn.OnClick = [this](TControlState &) { Navigate(true, false); };
    NextSectBtn.OnClick = [this](TControlState &) { Navigate(true, true); };
    PrevErrBtn.OnClick = [this](TControlState &) { Navigate(false, false); };
    NextErrBtn.OnClick = [this](TControlState &) { Navigate(false, true); };
    EndeBtn.OnClick = [this](TControlState &) { Close(); };
    FindDialog.FindBtn.OnClick = [this](TControlState &) { FindBtnClick(); };
    // SetText and ClearSelection fire OnChange, UserSelect fires OnSelect; together they keep the
    // line display current.
    Memo.OnChange = [this](TControlState &) { UpdatePosition(); };
    Memo.OnSelect = [this](TControlState &) { UpdatePosition(); };
}

TShowTextDialog::~TShowTextDialog()
{
    // The view is a member and still exists here, so its geometry can be read.
    SaveViewSettings();
}

void TShowTextDialog::AttachView(std::unique_ptr<ITextViewerView> AView)
{
    FView = std::move(AView);
    if (FView)
        FLWidth = FView->Geometry().width();
}

void TShowTextDialog::SaveViewSettings()
{
    // FIniName is set only by LoadViewSettings, so a viewer that loaded no settings saves none.
    // The file has to exist already.
    if (!FView || FIniName.isEmpty() || !XlFileExists(FIniName, true))
        return;
    // The destructor calls this, so a failed write is logged and not passed on.
    try {
        TMemIniFile ini(FIniName);
        WriteViewSettings(ini, {FView->Geometry(), Memo.Font()});
        ini.UpdateFile();
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    }
}

void TShowTextDialog::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    if (FView)
        FView->SetCaption(FCaption);
}

void TShowTextDialog::Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                              const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                              const QString &NextCap2, const QString &SrchText2, const QString &Filter, QPoint APos,
                              int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                              const TPrinterSettings &PrtSettings, int CodePage)
{
    // Stored first, because FormShow picks the printer from these settings while the call below
    // runs.
    PrinterSettings = PrtSettings;
    Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos, Line,
            DlgType, Buttons, CodePage);
}

void TShowTextDialog::Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                              const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                              const QString &NextCap2, const QString &SrchText2, const QString &Filter, QPoint APos,
                              int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, int CodePage)
{
    if (!FView)
        return;
    // A viewer already showing only changes its file; title, buttons, marks and line stay those of
    // the first call. When the file is missing, the window just comes to the front.
    if (Visible()) {
        if (XlFileExists(TextDatei, true))
            DisplayFile(TextDatei);
        FView->BringToFront();
        return;
    }
    // A position from the settings file outranks the one the caller asks for.
    if (!FPosFromIni)
        FView->PlaceAt(APos);
    FTitle = Title;
    SetCaption(Title + QStringLiteral(" [") + TextDatei + QStringLiteral("]"));
    FFilter = Filter;
    // Counts from 1; -1 stands for the end of the text, as DisplayFile resolves it.
    FLPos = Line;

    LayoutButtons(Buttons);
    if (HasShowDlgButton(Buttons, TShowDlgBtn::sbSection)) {
        PrevSectBtn.SetHint(PrevCap1);
        NextSectBtn.SetHint(NextCap1);
        FSectText = SrchText1;
    }
    if (HasShowDlgButton(Buttons, TShowDlgBtn::sbError)) {
        PrevErrBtn.SetHint(PrevCap2);
        NextErrBtn.SetHint(NextCap2);
        FErrText = SrchText2;
    }
    // Built once, on first need, and kept for later calls.
    if (HasShowDlgButton(Buttons, TShowDlgBtn::sbCodepage) && FCodePageList.isEmpty())
        FCodePageList = BuildCodePageList(Dt("Automatic"));
    // Once a page is set, be it the caller's or the user's choice, later calls do not replace it.
    if (FCodePage == 0)
        FCodePage = CodePage;
    FDlgType = DlgType;

    if (XlFileExists(TextDatei, true)) {
        // Set before the window is shown, because FormShow loads the file under this name.
        FTextName = TextDatei;
        const bool modal = DlgType == TShowDlgType::stModal;
        // While this is set the viewer must not be deleted: ShowViewer is still on the stack.
        // FreeTextViewer and the printing code check it.
        FInModalRun = modal;
        FView->ShowViewer(modal);
        FInModalRun = false;
    } else {
        ShowErrorBox(Dt("File: ") + GuardedFormat(Dt("\"%s\" not found!"), TextDatei), 0);
    }
}

void TShowTextDialog::LayoutButtons(TShowDlgButtons Buttons)
{
    int x = 2;
    OpenBtn.SetVisible(HasShowDlgButton(Buttons, TShowDlgBtn::sbOpen));
    if (OpenBtn.Visible()) {
        OpenBtn.Left = 2;
        // The same one-pixel overlap as below: left edge 2 plus the width minus 1.
        x = OpenBtn.Width + 1;
    }
    // Neighbours overlap by one pixel; hidden buttons take no room.
    const auto place = [&x](TPanelButtonState &Button, bool Shown) {
        Button.SetVisible(Shown);
        if (!Shown)
            return;
        Button.Left = x;
        x += Button.Width - 1;
    };
    // Update has no flag of its own and comes with Open.
    place(UpdateBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbOpen));
    place(FontBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbFont));
    place(EncBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbCodepage));
    place(PrintBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbPrint));
    place(DeleteBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbErase));
    place(SearchBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbSearch));
    place(PrevSectBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbSection));
    place(NextSectBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbSection));
    place(PrevErrBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbError));
    place(NextErrBtn, HasShowDlgButton(Buttons, TShowDlgBtn::sbError));
}

void TShowTextDialog::LoadViewSettings(const QString &AIniName)
{
    if (!FView || AIniName.isEmpty() || !XlFileExists(AIniName, true))
        return;
    FIniName = AIniName;
    FPosFromIni = true;
    TViewSettings settings;
    try {
        // The present geometry and font serve as defaults, so missing keys leave them as they are.
        settings = ReadViewSettings(TMemIniFile(AIniName), {FView->Geometry(), Memo.Font()});
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
        return;
    }
    FView->SetGeometry(settings.Bounds);
    // FormShow restores this width; without the update it would undo the one just loaded.
    FLWidth = settings.Bounds.width();
    Memo.SetFont(settings.Font);
}

void TShowTextDialog::ReloadText()
{
    if (Visible())
        DisplayFile(FTextName);
}

void TShowTextDialog::DisplayFile(const QString &AName)
{
    // A refused file and a thrown error end the same way: the memo shows an error line, and
    // FMemoHoldsFile stays false, which keeps DeleteSelection from writing that line to the file.
    bool loaded = false;
    try {
        loaded = LoadTextFile(AName);
    } catch (const Exception &) {
        loaded = false;
    }
    if (!loaded)
        Memo.SetText(QStringLiteral("*** ") + GuardedFormat(Dt("Error loading file: \"%s\""), AName));
    const int count = Memo.LineCount();
    // With 10 lines and FLPos 3 the caret goes to the start of index 2, the third line. -1, 0, or
    // 10 and above put it at the end.
    if (FLPos > 0 && FLPos < count)
        Memo.SetSelection(MemoLineStart(Memo.Text(), FLPos - 1), 0);
    else
        Memo.SetSelection(MemoLineStart(Memo.Text(), count), 0);
    UpdatePosition();
    // From the end of the text only an upward search can find something.
    FindDialog.Up.SetChecked(true);
}

bool TShowTextDialog::LoadTextFile(const QString &AName)
{
    FTextName = AName;
    // Stays false until the new text is in place, so each early exit leaves the viewer unable to
    // save.
    FMemoHoldsFile = false;
    // The size is checked before reading, so a huge file is not pulled into memory.
    if (XlFileSize(AName) >= kMaxViewerFileSize)
        return false;
    QByteArray bytes;
    // A nonzero result is the system's error code; DisplayFile turns the exception into the error
    // line.
    if (const uint32_t code = ReadFileBytes(AName, bytes)) {
        const char *reason = SysErrorText(code);
        throw EFOpenError(GuardedFormat(Tr("Cannot open file \"%s\". %s"), AName,
                                        reason ? Tr(reason) : QString::number(code)));
    }
    bool codePageOk = true;
    // Page 0 means automatic detection. The format found is kept for writing the file back.
    const QString text = DecodeViewerText(bytes, FCodePage, &codePageOk, &FTextFormat);
    if (!codePageOk) {
        const QRect enc = FView ? FView->ScreenRect(&EncBtn) : QRect();
        ShowErrorBoxAt(enc.bottomLeft() + QPoint(0, 1), Dt("Invalid character encoding - Western European (1252) is used!"),
                       TDefaultMonitor::dmActiveForm);
        // Remembers the page really used, so the next load does not try the failing one and
        // complain again.
        FCodePage = kAnsiCodePage;
    }
    Memo.SetText(text);
    FMemoHoldsFile = true;
    // Taken from the raw bytes and not the decoded text, so that FileUnchanged can compare it with
    // the file on disk.
    FLoadedDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    return true;
}

bool TShowTextDialog::LoadForPrint(const QString &AName, int ACodePage)
{
    FTextName = AName;
    // Stays false to the end: neither format nor digest is recorded here, so this text must not be
    // written back.
    FMemoHoldsFile = false;
    // PrintJobOf uses the caption as the document name.
    SetCaption(FileNameOnly(AName));
    QByteArray bytes;
    if (XlFileSize(AName) >= kMaxViewerFileSize || ReadFileBytes(AName, bytes) != 0)
        return false;
    // A negative page counts as 0, automatic. A page that cannot decode the file falls back to
    // Windows-1252 without a message, as nobody may be watching.
    Memo.SetText(DecodeViewerText(bytes, std::max(ACodePage, 0)));
    return true;
}

void TShowTextDialog::UpdatePosition()
{
    // Lines are shown counting from 1. The total is one more than LineCount, for the empty line
    // after a final break, where the caret may stand.
    StatusPanels[0].SetCaption(
        GuardedFormat(Dt(" Line: %u of %u"), unsigned(Memo.CaretLine() + 1), unsigned(Memo.LineCount() + 1)));
}

void TShowTextDialog::FormShow()
{
    // The wanted printer is replaced by the one the view settles on; an empty name means there is
    // none, and Print is disabled.
    PrinterSettings.PrtName = FView->ResolvePrinter(PrinterSettings.PrtName);
    PrintBtn.SetEnabled(!PrinterSettings.PrtName.isEmpty());
    // Only the width is carried over from the last showing; position and height stay as the view
    // has them.
    if (FLWidth > 0) {
        QRect bounds = FView->Geometry();
        bounds.setWidth(FLWidth);
        FView->SetGeometry(bounds);
    }
    DisplayFile(FTextName);
    FView->BringToFront();
}

void TShowTextDialog::FormClose()
{
    if (FView)
        FLWidth = FView->Geometry().width();
}

void TShowTextDialog::Close()
{
    if (Visible())
        FView->CloseViewer();
}

bool TShowTextDialog::Visible() const
{
    return FView && FView->IsShowing();
}

void TShowTextDialog::OpenBtnClick()
{
    // An empty name means that the user cancelled.
    const QString name = FView->AskOpenFile(FFilter, FTextName);
    if (name.isEmpty())
        return;
    SetCaption(FTitle + QStringLiteral(" [") + name + QStringLiteral("]"));
    DisplayFile(name);
}

void TShowTextDialog::FontBtnClick()
{
    TViewerFont font = Memo.Font();
    if (FView->AskFont(font))
        Memo.SetFont(font);
}

void TShowTextDialog::EncBtnClick()
{
    QStringList items;
    int index = -1;
    for (const TCodePageEntry &entry : FCodePageList) {
        // Remembers the row of the page in use; -1 leaves nothing preselected.
        if (entry.CodePage == FCodePage)
            index = int(items.size());
        items.append(entry.Text);
    }
    const int chosen = FView->AskCodePage(items, index);
    // An index outside the list means cancelled and keeps the present page.
    if (chosen < 0 || chosen >= FCodePageList.size())
        return;
    FCodePage = FCodePageList.at(chosen).CodePage;
    DisplayFile(FTextName);
}

void TShowTextDialog::PrintBtnClick()
{
    // Checked here as well as in Print, so that no question appears while a print is running.
    if (FPrinting)
        return;
    const bool selected = Memo.SelLength() > 0 && ConfirmBox(Dt("Print selected lines?"));
    Print(false, selected);
}

TPrintJob TShowTextDialog::PrintJobOf(bool SelectedOnly) const
{
    TPrintJob job;
    job.DocName = FCaption;
    job.Title = FTitle;
    job.FileName = FTextName;
    job.Settings = PrinterSettings;
    const QString &text = Memo.Text();
    // Works on whole lines: one that is only partly selected is printed in full.
    if (SelectedOnly)
        job.Lines = MemoLines(text, MemoLineOfPos(text, Memo.SelStart()),
                              MemoLineOfPos(text, Memo.SelStart() + Memo.SelLength()));
    else
        job.Lines = MemoLines(text, 0, Memo.LineCount() - 1);
    return job;
}

bool TShowTextDialog::Print(bool NoDialog, bool SelectedOnly)
{
    if (FPrinting || !FView)
        return false;
    FPrinting = true;
    // The job holds its own copy of the lines, so it does not depend on the memo while the view
    // prints.
    const TPrintJob job = PrintJobOf(SelectedOnly);
    bool printed = false;
    try {
        printed = FView->PrintJob(job, !NoDialog);
    } catch (...) {
        // The flag must fall on an exception too, or each later print would be refused.
        FPrinting = false;
        throw;
    }
    FPrinting = false;
    return printed;
}

void TShowTextDialog::DeleteBtnClick()
{
    if (Memo.SelLength() > 0)
        DeleteSelection();
    else
        DeleteShownFile();
}

void TShowTextDialog::DeleteKey()
{
    // Unlike the button, the key without a selection does nothing, so it cannot delete the file.
    if (Memo.SelLength() > 0)
        DeleteSelection();
}

bool TShowTextDialog::FileUnchanged() const
{
    QByteArray bytes;
    // A file that can no longer be read counts as changed.
    return ReadFileBytes(FTextName, bytes) == 0 &&
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) == FLoadedDigest;
}

void TShowTextDialog::DeleteSelection()
{
    // An error line in place of the file is no text to save over it.
    if (!FMemoHoldsFile)
        return;
    const QPoint at = FView->ScreenRect(nullptr).topLeft() + QPoint(200, 100);
    if (!ConfirmBoxAt(at, Dt("Delete selected text?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    // Lines a run appended since loading would be lost with the rewrite.
    if (!FileUnchanged()) {
        // The reload gives the memo new text and drops the selection, so the user has to select
        // again in what is there now.
        DisplayFile(FTextName);
        ShowErrorBox(GuardedFormat(Dt("\"%s\" has changed meanwhile and is shown again; nothing was deleted."),
                                   FTextName),
                     0);
        return;
    }
    Memo.ClearSelection();
    // Written back as it was read (mark, code page, line ends), so programs
    // that read or append to the file still understand it.
    bool kept = true;
    const QByteArray bytes = EncodeViewerText(Memo.Text(), FTextFormat, &kept);
    if (WriteFileAtomically(FTextName, bytes) != 0) {
        ShowErrorBox(GuardedFormat(Dt("Error writing to \"%s\""), FTextName), 0);
        return;
    }
    // Without the new digest the next deletion would take this write for a foreign change.
    FLoadedDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    // The file is UTF-8 with a mark now. The code page must be cleared as well, because
    // EncodeViewerText prefers it to the encoding.
    if (!kept) {
        FTextFormat.Encoding = TTextEncoding::teUtf8Bom;
        FTextFormat.CodePage = 0;
    }
}

void TShowTextDialog::DeleteShownFile()
{
    const QPoint at = FView->ScreenRect(nullptr).topLeft() + QPoint(200, 100);
    if (ConfirmBoxAt(at, GuardedFormat(Dt("Delete file \"%s\"?"), FTextName), TMsgDlgBtn::mbYes,
                     TDefaultMonitor::dmActiveForm)) {
        if (const uint32_t code = XlDeleteFileEx(FTextName, false)) {
            const char *reason = SysErrorText(code);
            ShowErrorBox(GuardedFormat(Dt("Could not delete \"%s\". %s"), FTextName,
                                       reason ? Tr(reason) : QString::number(code)),
                         0);
        } else {
            // With the file gone, the memo must not be written back to its name.
            FMemoHoldsFile = false;
            Memo.SetText(QString());
        }
    }
    if (FDlgType == TShowDlgType::stModal)
        Close();
}

void TShowTextDialog::SearchBtnClick()
{
    const QRect r = FView->ScreenRect(&SearchBtn);
    FView->ShowFindDialog(QPoint(r.x() + r.width(), r.y()));
}

TFindOptions TShowTextDialog::FindOptions(bool Down) const
{
    // The direction comes from the caller, as Find Next, F3 and the section buttons choose it
    // differently; the other two options are read from the dialog.
    return {Down, FindDialog.MatchCase.Checked(), FindDialog.WholeWord.Checked()};
}

bool TShowTextDialog::FindNext(const QString &What, bool Down)
{
    const int pos = SearchText(Memo.Text(), What, Memo.SelStart(), Memo.SelLength(), FindOptions(Down));
    if (pos < 0) {
        MessageService().PositionedMessageDlg(QString(), GuardedFormat(Dt("\"%s\" not found!"), What),
                                              TMsgDlgType::mtCustom, MsgDlgButtons({TMsgDlgBtn::mbOK}),
                                              TMsgDlgBtn::mbOK, kDefaultPos, 0, TDefaultMonitor::dmActiveForm);
        return false;
    }
    // Selecting the hit also sets the starting point of the next search.
    Memo.SetSelection(pos, int(What.size()));
    UpdatePosition();
    return true;
}

void TShowTextDialog::FindBtnClick()
{
    FindNext(FindDialog.FindText.Text(), FindDialog.Down.Checked());
}

void TShowTextDialog::FindAgain(bool AReverse)
{
    const QString what = FindDialog.FindText.Text();
    // Without a search text yet, the dialog opens to ask for one.
    if (what.isEmpty()) {
        SearchBtnClick();
        return;
    }
    // The inequality flips the dialog's direction when AReverse is set: Down checked and reversed
    // searches up.
    FindNext(what, FindDialog.Down.Checked() != AReverse);
}

void TShowTextDialog::Navigate(bool Section, bool Down)
{
    const QString mark = Section ? FSectText : FErrText;
    // The mark becomes the find text, so F3 goes on with it.
    FindDialog.FindText.SetText(mark);
    const QString none = Section ? Dt("No further sections!") : Dt("No further errors!");
    // Match case and whole word from the dialog apply here too.
    const int pos = SearchText(Memo.Text(), mark, Memo.SelStart(), Memo.SelLength(), FindOptions(Down));
    if (pos >= 0) {
        Memo.SetSelection(pos, int(mark.size()));
        // Some lines below the hit show what follows it.
        if (Down && MemoLineOfPos(Memo.Text(), pos) > Memo.FirstVisibleLine())
            Memo.ScrollLines(2);
        // Clears a "No further" message left by an earlier miss.
        StatusPanels[1].SetCaption(QString());
    } else {
        // A miss moves the caret to the end or the start, so the button for the other direction
        // then searches the whole text.
        Memo.SetSelection(Down ? MemoLineStart(Memo.Text(), Memo.LineCount()) : 0, 0);
        StatusPanels[1].SetCaption(none);
    }
    UpdatePosition();
}

void TShowTextDialog::ShowControlHint(const QString &AHint)
{
    if (!AHint.isEmpty())
        ShowMessageBox(AHint, TMsgDialogType::mdtCustom);
}

// ---- The program's viewer --------------------------------------------------

namespace {

TTextViewerViewFactory gViewFactory;
TWindowlessPrinter gWindowlessPrinter;
// The shared viewer, or null. Owned here and released by FreeTextViewer, a finished modal run or
// PrintTextFile.
TShowTextDialog *gViewer = nullptr;

TShowTextDialog *NewViewer()
{
    auto *viewer = new TShowTextDialog;
    // Needs a factory: both callers check for it first, since calling an empty one throws.
    viewer->AttachView(gViewFactory(*viewer));
    return viewer;
}

} // namespace

void SetTextViewerViewFactory(TTextViewerViewFactory AFactory)
{
    gViewFactory = std::move(AFactory);
}

void SetWindowlessPrinter(TWindowlessPrinter APrinter)
{
    gWindowlessPrinter = std::move(APrinter);
}

TShowTextDialog *ShowTextDialog()
{
    return gViewer;
}

void FreeTextViewer()
{
    TShowTextDialog *viewer = gViewer;
    if (!viewer)
        return;
    viewer->Close();
    // A modal run in progress frees its viewer when it returns.
    if (viewer->InModalRun())
        return;
    // Cleared before the delete, so ShowTextDialog cannot hand out a viewer that is being
    // destroyed.
    gViewer = nullptr;
    delete viewer;
}

void ShowTextFileEx(const QString &Title, const QString &TextDatei, const QString &PrevCap1, const QString &NextCap1,
                    const QString &SrchText1, const QString &PrevCap2, const QString &NextCap2,
                    const QString &SrchText2, const QString &Filter, QPoint APos, int Line, TShowDlgType DlgType,
                    TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, int CodePage)
{
    if (!gViewFactory) {
        WriteServiceLog(GuardedFormat(Dt("%s: \"%s\" (not shown: no display)"), Title, TextDatei));
        return;
    }
    // A viewer left from a non-modal call is used again. Window settings are loaded only for a new
    // one, and not when the position is (0, -1).
    if (!gViewer) {
        gViewer = NewViewer();
        if (APos != QPoint(0, -1))
            gViewer->LoadViewSettings(ViewSettingsIni());
    }
    // A local copy, because code running inside a modal Execute may change gViewer; the check
    // afterwards compares the two.
    TShowTextDialog *viewer = gViewer;
    viewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos,
                    Line, DlgType, Buttons, PrtSettings, CodePage);
    // A viewer whose modal run is still going on (this call came from
    // inside it) stays until that run returns.
    if (DlgType == TShowDlgType::stModal && gViewer == viewer && !viewer->InModalRun()) {
        gViewer = nullptr;
        delete viewer;
    }
}

void ShowTextFile(const QString &Title, const QString &TextDatei, QPoint APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, bool AtEnd, int CodePage)
{
    // No section or error marks. The line is -1 for the end of the text, else 1.
    ShowTextFileEx(Title, TextDatei, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                   APos, AtEnd ? -1 : 1, DlgType, Buttons, PrtSettings, CodePage);
}

bool PrintTextFile(const QString &FileName, const TPrinterSettings &PrtSettings, int CodePage, QString *AWhyNot)
{
    QString whyNot;
    bool printed = false;
    if (!XlFileExists(FileName, true)) {
        // Nothing to print is no failure to report on its own.
        if (AWhyNot)
            *AWhyNot = GuardedFormat(Dt("\"%s\" not found"), FileName);
        // Returns before the service log is reached; only a caller that passed AWhyNot learns the
        // reason.
        return false;
    }
    if (!gViewFactory) {
        // No display: the job goes to the printer without a window.
        TShowTextDialog viewer;
        // This viewer has no view, so loading fills only its state, and its destructor saves
        // nothing.
        viewer.PrinterSettings = PrtSettings;
        if (!gWindowlessPrinter)
            whyNot = Dt("no display, and no print support without one");
        else if (!viewer.LoadForPrint(FileName, CodePage))
            whyNot = GuardedFormat(Dt("Error loading file: \"%s\""), FileName);
        else
            printed = gWindowlessPrinter(viewer.PrintJobOf(false), whyNot);
    } else {
        // A viewer in a modal run keeps its text; the print gets its own.
        const bool own = !gViewer || gViewer->InModalRun();
        // Loading for print replaces the viewer's text, so the shared one is used only outside a
        // modal run, and it is closed and deleted afterwards like an own one.
        TShowTextDialog *viewer = own ? NewViewer() : gViewer;
        viewer->PrinterSettings = PrtSettings;
        if (!viewer->LoadForPrint(FileName, CodePage))
            whyNot = GuardedFormat(Dt("Error loading file: \"%s\""), FileName);
        else if (!(printed = viewer->Print(true, false)))
            whyNot = Dt("no printer");
        viewer->Close();
        // The pointer must not outlive the viewer, or the next call would use a deleted object.
        if (viewer == gViewer)
            gViewer = nullptr;
        delete viewer;
    }
    if (printed)
        return true;
    // Nobody waits for this print: the caller's log, else the service log.
    if (AWhyNot)
        *AWhyNot = whyNot;
    else
        WriteServiceLog(GuardedFormat(Dt("\"%s\" not printed: %s"), FileName, whyNot));
    return false;
}

} // namespace vl
