// The text viewer's logic: decoding of files, search, section and error
// marks, line breaking and page layout for printing, settings in INI files,
// and the program's one viewer.
#include "ui/TextViewer.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

// Test texts are written as UTF-8 byte escapes and converted here, so the expected strings do not
// depend on how a compiler reads non-ASCII characters in the source.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The size is passed explicitly because test data holds zero bytes: QByteArray("h\0i\0") without a
// size would end at the first zero and hold just "h". A size that does not match the literal
// changes the test silently, so count again after editing one.
QByteArray B(const char *bytes, int size)
{
    return QByteArray(bytes, size);
}

// A window that shows nothing and answers from its fields.
class TFakeView : public ITextViewerView {
public:
    // The fixture hands the view to the dialog through a unique_ptr, so the view refers back to
    // its own owner. A plain reference is enough because the view must not outlive that dialog.
    explicit TFakeView(TShowTextDialog &ADialog) : FDialog(ADialog) {}

    QString Caption;
    // Optional, so that a window that was never placed can be told from one placed at (-1, -1),
    // which some tests expect as a real call.
    std::optional<QPoint> PlacedAt;
    // Tests compare against these start values when settings are missing: 80 and 551 must survive
    // an INI that holds just Left and Width.
    QRect Geom{100, 80, 861, 551};
    bool Showing = false;
    int Shows = 0;
    int Fronts = 0;
    // The answer to every request for a printer. Clearing it before a file is opened plays a
    // machine without printers.
    QString Printer = QStringLiteral("Office");
    std::vector<std::pair<TPrintJob, bool>> Jobs;
    QString OpenAnswer;
    // Left empty, the font question counts as cancelled and the caller's font stays untouched.
    std::optional<TViewerFont> FontAnswer;
    // An index into the offered list, not a code page number; -1 stands for a cancelled choice.
    int CodePageAnswer = -1;
    QStringList CodePageItems;
    // Starts at -2, which is neither a list index nor the -1 of a cancelled choice, so a value
    // left over from the start cannot pass for a recorded one.
    int CodePageIndex = -2;
    std::optional<QPoint> FindShownAt;
    // Runs while a modal window is open.
    std::function<void()> DuringModal;

    void SetCaption(const QString &ACaption) override { Caption = ACaption; }
    void PlaceAt(QPoint APos) override { PlacedAt = APos; }
    QRect Geometry() const override { return Geom; }
    void SetGeometry(const QRect &ARect) override { Geom = ARect; }
    bool IsShowing() const override { return Showing; }
    // Showing is set before FormShow, so the dialog already finds its window visible while it
    // handles the event. A modal call runs the hook and then closes the window before returning,
    // which imitates a call that blocks until the user is done. If the hook has closed the window
    // itself, the second close does nothing.
    void ShowViewer(bool AModal) override
    {
        Showing = true;
        ++Shows;
        FDialog.FormShow();
        if (AModal) {
            if (DuringModal)
                DuringModal();
            CloseViewer();
        }
    }
    // The guard gives FormClose exactly one call per showing. The flag falls before FormClose
    // runs, so a close requested from inside that handler returns at once instead of recursing.
    void CloseViewer() override
    {
        if (!Showing)
            return;
        Showing = false;
        FDialog.FormClose();
    }
    void BringToFront() override { ++Fronts; }
    // Every control gets the same rectangle, offset from the window: with the default geometry it
    // is x 110, y 110, 101 wide and 25 high. The position expected of the find dialog is computed
    // from these numbers. A null control yields the window's rectangle.
    QRect ScreenRect(const TControlState *AControl) const override
    {
        if (!AControl)
            return Geom;
        return {Geom.x() + 10, Geom.y() + 30, 101, 25};
    }
    // The wanted name is ignored on purpose here; picking among installed printers is tested
    // separately through ChoosePrinter.
    QString ResolvePrinter(const QString &) override { return Printer; }
    // Keeps a copy of the job, so tests can look at it after the dialog has gone on to build
    // another one.
    bool PrintJob(const TPrintJob &AJob, bool AShowDialog) override
    {
        Jobs.emplace_back(AJob, AShowDialog);
        return true;
    }
    QString AskOpenFile(const QString &, const QString &) override { return OpenAnswer; }
    bool AskFont(TViewerFont &AFont) override
    {
        if (!FontAnswer)
            return false;
        AFont = *FontAnswer;
        return true;
    }
    // Records what was offered before answering, so a test can check the preselected entry even
    // when the choice is cancelled.
    int AskCodePage(const QStringList &AItems, int AItemIndex) override
    {
        CodePageItems = AItems;
        CodePageIndex = AItemIndex;
        return CodePageAnswer;
    }
    void ShowFindDialog(QPoint APos) override { FindShownAt = APos; }

private:
    TShowTextDialog &FDialog;
};

// Questions of the viewer get Yes unless a test says otherwise.
struct TFakeMessages : test::TMessageRecorder {
    TFakeMessages() { Answer = mrYes; }
};

// A viewer with a fake window.
struct TViewerFixture {
    // Owns the fake window once the constructor has attached it; View is just an observer and is
    // valid as long as the dialog keeps that window.
    TShowTextDialog Dialog;
    TFakeView *View;

    TViewerFixture()
    {
        // The raw pointer has to be taken before the move, because afterwards the local unique_ptr
        // is empty.
        auto view = std::make_unique<TFakeView>(Dialog);
        View = view.get();
        Dialog.AttachView(std::move(view));
    }

    // Opens with fixed texts: sections begin with "Velkor -" and errors with "  *** ", which the
    // navigation tests put into their files. The code page is fixed at 0, automatic, so tests that
    // need another one call Execute themselves. Without ALine the caret goes to the end of the
    // text.
    void Open(const QString &AFile, int ALine = -1, TShowDlgButtons AButtons = kAllShowDlgButtons,
              TShowDlgType AType = TShowDlgType::stShow)
    {
        Dialog.Execute(QStringLiteral("Log"), AFile, QStringLiteral("Prev section"), QStringLiteral("Next section"),
                       QStringLiteral("Velkor -"), QStringLiteral("Prev error"), QStringLiteral("Next error"),
                       QStringLiteral("  *** "), QStringLiteral("Logs|*.log"), QPoint(-1, -1), ALine, AType,
                       AButtons, 0);
    }
};

// Lines "line 1" .. "line n", each ending in a line break.
QByteArray NumberedLines(int ACount)
{
    // The text ends in a line break. Ten lines therefore give an empty eleventh position for the
    // caret, at index 10, which the start line tests count on.
    QByteArray data;
    for (int i = 1; i <= ACount; ++i)
        data += "line " + QByteArray::number(i) + "\n";
    return data;
}

// Returns the full path, which tests keep to read the file back and to build the expected captions
// and messages.
QString WriteFile(const QString &AName, const QByteArray &AData)
{
    const QString path = MakeTempDir() + QLatin1Char('/') + AName;
    WriteBytes(path, AData);
    return path;
}

QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList list;
    for (const char *item : AItems)
        list.append(QString::fromUtf8(item));
    return list;
}

// Measures one unit per character, so the expected pieces of a broken line can be counted by hand.
int OnePerChar(const QString &Text)
{
    return int(Text.size());
}

} // namespace

// ---- Decoding --------------------------------------------------------------

// The mark decides before zero bytes go; without one, zero bytes go and the
// chosen code page (or UTF-8, else the 8-bit default) reads the rest.
TEST(TextViewerTest, DecodesByMarkThenCodePage)
{
    // CodePage 0 stands for automatic detection; a number such as 1251 is a page chosen by the
    // user.
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        int CodePage;
        QString Text;
    };
    // Several literals are split after a hex escape because the escape would swallow a following
    // hex digit: "\xFE" followed directly by A would be read as one escape. The UTF-16 cases also
    // show why the mark has to be looked at first: dropping zero bytes beforehand would destroy
    // the two-byte units. With a mark, a zero character is dropped after decoding, so a, 0, b
    // gives "ab". CR LF, a lone CR and a lone LF each become one LF.
    const TCase cases[] = {
        {"UTF-16LE with mark", B("\xFF\xFE" "A\0b\0\r\0\n\0\xE4\0", 12), 0, U("Ab\n\xC3\xA4")},
        {"UTF-16BE with mark", B("\xFE\xFF" "\0A\0b\0\n\x04\x34", 10), 0, U("Ab\n\xD0\xB4")},
        {"UTF-16LE mark beats code page", B("\xFF\xFE" "x\0", 4), 1251, U("x")},
        {"UTF-8 mark beats code page", B("\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e", 10), 1251,
         U("Gr\xC3\xBC\xC3\x9F" "e")},
        {"null character in UTF-16 dropped", B("\xFF\xFE" "a\0\0\0b\0", 8), 0, U("ab")},
        {"automatic: valid UTF-8", B("\xC3\xA4", 2), 0, U("\xC3\xA4")},
        {"automatic: 8-bit", B("\xE4 \x80", 3), 0, U("\xC3\xA4 \xE2\x82\xAC")},
        {"Cyrillic code page", B("\xE4", 1), 1251, U("\xD0\xB4")},
        {"DOS code page", B("\x84", 1), 850, U("\xC3\xA4")},
        {"zero bytes between characters", B("a\0b\0\0c", 6), 0, U("abc")},
        {"UTF-16 without mark runs together", B("h\0i\0", 4), 0, U("hi")},
        {"line ends", B("a\r\nb\rc\n", 7), 0, U("a\nb\nc\n")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts as the opposite of the expected result, so the check fails if the call leaves the
        // flag alone.
        bool ok = false;
        EXPECT_EQ(DecodeViewerText(c.Bytes, c.CodePage, &ok), c.Text);
        EXPECT_TRUE(ok);
    }
}

TEST(TextViewerTest, CodePageThatCannotDecodeFallsBackToAnsi)
{
    // 65001 is UTF-8, and a lone E4 byte is an incomplete UTF-8 sequence; the other two numbers
    // cannot be used for decoding either. In each case the byte is read as Windows-1252, where E4
    // is "ä", and the flag reports that the wish was not met.
    for (int codePage : {65001, 1, 99999}) {
        SCOPED_TRACE(codePage);
        bool ok = true;
        EXPECT_EQ(DecodeViewerText(B("\xE4", 1), codePage, &ok), U("\xC3\xA4"));
        EXPECT_FALSE(ok);
    }
}

TEST(TextViewerTest, CodePageListStartsWithAutomaticAndIsSorted)
{
    const QList<TCodePageEntry> list = BuildCodePageList(QStringLiteral("Automatic"));
    // Stops the test before first() is called on an empty list, and makes sure there are at least
    // three real pages, so the order check has pairs to compare.
    ASSERT_GT(list.size(), 3);
    EXPECT_EQ(list.first().Text, QStringLiteral("Automatic"));
    EXPECT_EQ(list.first().CodePage, 0);
    bool has1251 = false;
    // Starts at 1 because the automatic entry stays on top whatever its text is; the comparison
    // with the predecessor starts at 2 for the same reason.
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (i > 1) {
            EXPECT_LE(QString::compare(list.at(i - 1).Text, list.at(i).Text, Qt::CaseInsensitive), 0);
        }
        EXPECT_TRUE(list.at(i).Text.endsWith(QStringLiteral(" - (%1)").arg(list.at(i).CodePage)));
        QString text;
        // Every page on offer must be able to decode plain ASCII, otherwise the user could pick an
        // entry that leads straight to the fallback.
        EXPECT_TRUE(DecodeCodePage("abc", list.at(i).CodePage, text)) << list.at(i).CodePage;
        has1251 = has1251 || list.at(i).CodePage == 1251;
    }
    EXPECT_TRUE(has1251);
}

// ---- Search ----------------------------------------------------------------

TEST(TextViewerTest, SearchFromTheSelectionInBothDirections)
{
    // The hits for "error" without regard to case are at 0, 10, 21 (inside "terrors") and 28; the
    // text is 39 characters long. The expected values in the table are these offsets.
    const QString text = QStringLiteral("Error one\nerror two\nterrors\nERROR three");
    struct TCase {
        const char *Name;
        QString What;
        int SelStart, SelLength;
        // The three flags are, in order: downwards, match case, whole word.
        TFindOptions Options;
        int Expected;
    };
    // Downwards the search starts behind the selection: with 0 and length 5 selected, the next hit
    // is 10 and not the selected 0. Upwards a hit must lie before the selection start, so from 28
    // it is 21, or 10 when whole words are asked for. A miss gives -1, and so does an empty search
    // text, which would otherwise match everywhere.
    const TCase cases[] = {
        {"down from start", QStringLiteral("error"), 0, 0, {true, false, false}, 0},
        {"down after selection", QStringLiteral("error"), 0, 5, {true, false, false}, 10},
        {"down, case", QStringLiteral("ERROR"), 0, 0, {true, true, false}, 28},
        {"down, whole word skips terrors", QStringLiteral("error"), 11, 0, {true, false, true}, 28},
        {"down, part of a word", QStringLiteral("error"), 11, 0, {true, false, false}, 21},
        {"down, none left", QStringLiteral("error"), 29, 0, {true, false, false}, -1},
        {"up from end", QStringLiteral("error"), 39, 0, {false, false, false}, 28},
        {"up before selection", QStringLiteral("error"), 28, 5, {false, false, false}, 21},
        {"up, case", QStringLiteral("Error"), 39, 0, {false, true, false}, 0},
        {"up, whole word", QStringLiteral("error"), 28, 0, {false, false, true}, 10},
        {"up at start", QStringLiteral("error"), 0, 5, {false, false, false}, -1},
        {"empty text searched", QString(), 0, 0, {true, false, false}, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SearchText(text, c.What, c.SelStart, c.SelLength, c.Options), c.Expected);
    }
}

// ---- Printing --------------------------------------------------------------

// Widths of one unit per character: a line fits when it is narrower than
// the width.
TEST(TextViewerTest, PrintLinesBreakAfterWordsOrCharacters)
{
    // Pieces holds the expected printed lines. From the second piece on they begin with "* ",
    // which counts towards the width.
    struct TCase {
        const char *Name;
        QString Line;
        int MaxWidth;
        QStringList Pieces;
    };
    // Width 5 leaves room for four units: "abcdefghij" gives "abcd", then two characters per
    // piece, because the prefix takes the other two. In "abcdefgh ij" with width 6 the second
    // piece is "* fgh": with the blank it would be 6 units wide and no longer narrower than the
    // limit, so the blank moves on and the third piece reads "*  ij". Joined without their
    // prefixes, the pieces give the original line again, blanks included.
    const TCase cases[] = {
        {"fits", QStringLiteral("short"), 10, {QStringLiteral("short")}},
        {"empty", QString(), 10, {QString()}},
        {"exactly as wide is broken", QStringLiteral("abcde"), 5, {QStringLiteral("abcd"), QStringLiteral("* e")}},
        {"after blanks", QStringLiteral("aaa bbb ccc"), 9, {QStringLiteral("aaa bbb "), QStringLiteral("* ccc")}},
        {"after backslashes", QStringLiteral("C:\\dir\\sub\\file.txt"), 12,
         {QStringLiteral("C:\\dir\\sub\\"), QStringLiteral("* file.txt")}},
        {"after a closing brace", QStringLiteral("ab} cd"), 5, {QStringLiteral("ab} "), QStringLiteral("* cd")}},
        {"no break left: filled with characters", QStringLiteral("aaa bbbbbbbb"), 9,
         {QStringLiteral("aaa bbbb"), QStringLiteral("* bbbb")}},
        {"no break at all", QStringLiteral("abcdefghij"), 5,
         {QStringLiteral("abcd"), QStringLiteral("* ef"), QStringLiteral("* gh"), QStringLiteral("* ij")}},
        {"first word too wide", QStringLiteral("abcdefgh ij"), 6,
         {QStringLiteral("abcde"), QStringLiteral("* fgh"), QStringLiteral("*  ij")}},
        // Not even one character fits: one per piece, and the job ends.
        {"width 0", QStringLiteral("abc"), 0, {QStringLiteral("a"), QStringLiteral("* b"), QStringLiteral("* c")}},
        {"only the prefix fits", QStringLiteral("abc"), 2,
         {QStringLiteral("a"), QStringLiteral("* b"), QStringLiteral("* c")}},
        {"negative width", QStringLiteral("ab"), -50, {QStringLiteral("a"), QStringLiteral("* b")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BreakPrintLine(c.Line, c.MaxWidth, OnePerChar), c.Pieces);
    }
}

TEST(TextViewerTest, PrintLineHeightFollowsFontSize)
{
    // All three sizes come to 3.5 units per point: 10 gives 35, 8 gives 28 and 12 gives 42.
    EXPECT_EQ(PrintLineHeight(10), 35);
    EXPECT_EQ(PrintLineHeight(8), 28);
    EXPECT_EQ(PrintLineHeight(12), 42);
}

// A page of 2000 x 600 with the default margins (top 150, bottom 150) and
// 10 pt (steps of 38): the header ends at 246, lines start below it at
// 246, 284, ..., 436, so six lines fit a page.
TEST(TextViewerTest, PagesRepeatTheHeaderAndBrokenLinesContinue)
{
    // The default margins put the text between x 200 and x 1900 on a page 2000 wide, which leaves
    // 1700 units. At 20 units per character 85 characters would be exactly 1700 and so do not fit;
    // 84 take 1680 and do.
    TPrintJob job;
    job.Title = QStringLiteral("Backup log");
    // The path is 94 characters long, well above the 74 allowed in the header, so the test is sure
    // to see it shortened.
    job.FileName = QStringLiteral("/home/user/logs/") + QString(70, QLatin1Char('d')) + QStringLiteral("/run.log");
    job.Settings.Init();
    for (int i = 1; i <= 5; ++i)
        job.Lines.append(QStringLiteral("line %1").arg(i));
    // 20 units per character and 1700 usable: 84 characters fit a line.
    job.Lines.append(QString(100, QLatin1Char('x')));
    // Eleven short lines and one long line in two pieces make 13 printed lines. At six per page
    // that is 6 + 6 + 1, hence three pages.
    for (int i = 7; i <= 12; ++i)
        job.Lines.append(QStringLiteral("line %1").arg(i));
    const auto width = [](const QString &s) { return 20 * int(s.size()); };

    // The same measure is passed for both widths, so the header and the body can be computed with
    // one factor of 20.
    const QList<TPrintItem> items = LayoutPrintJob(job, 2000, 600, width, width);
    EXPECT_EQ(PrintPageCount(items), 3);

    // Headers and rules are mixed in with the text in one list; filtering keeps the indexes below
    // tied to the printed lines.
    QList<TPrintItem> texts;
    for (const TPrintItem &item : items) {
        if (item.Kind == TPrintItemKind::piText)
            texts.append(item);
    }
    ASSERT_EQ(texts.size(), 13);
    // The first line starts at the left margin and right at the end of the header. The sixth one
    // is at 246 + 5 * 38 = 436; a seventh at 474 would be beyond the lower limit of 600 - 150 =
    // 450.
    EXPECT_EQ(texts.at(0).Pos, QPoint(200, 246));
    EXPECT_EQ(texts.at(5).Text, QString(84, QLatin1Char('x')));
    EXPECT_EQ(texts.at(5).Page, 1);
    // The rest of the broken line opens page 2, below a new header.
    EXPECT_EQ(texts.at(6).Text, QStringLiteral("* ") + QString(16, QLatin1Char('x')));
    EXPECT_EQ(texts.at(6).Page, 2);
    EXPECT_EQ(texts.at(6).Pos, QPoint(200, 246));
    EXPECT_EQ(texts.at(12).Text, QStringLiteral("line 12"));
    EXPECT_EQ(texts.at(12).Page, 3);

    // The header is checked page by page, because a layout that draws it just once would still
    // pass the checks on the text lines.
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        QStringList headers;
        int rules = 0;
        for (const TPrintItem &item : items) {
            if (item.Page != page)
                continue;
            if (item.Kind == TPrintItemKind::piHeader)
                headers.append(item.Text);
            if (item.Kind == TPrintItemKind::piRule) {
                ++rules;
                // The rule runs from the left margin to the right limit, 20 units above the first
                // text line at 246.
                EXPECT_EQ(item.Pos, QPoint(200, 226));
                EXPECT_EQ(item.Right, 1900);
            }
            // The page number ends at the right limit.
            if (item.Text == QStringLiteral("Page: %1").arg(page)) {
                // Right-aligned by measured width: "Page: 1" has 7 characters or 140 units and so
                // starts at 1900 - 140 = 1760. Should the item be missing, this check never runs;
                // the comparison of the second header below catches that.
                EXPECT_EQ(item.Pos, QPoint(1900 - 20 * int(item.Text.size()), 150));
            }
        }
        ASSERT_EQ(headers.size(), 3);
        EXPECT_EQ(headers.at(0), job.Title);
        EXPECT_EQ(headers.at(1), QStringLiteral("Page: %1").arg(page));
        // "File: " takes 6 characters and the shortened path at most 74, which together stay
        // within 80.
        EXPECT_EQ(headers.at(2), QStringLiteral("File: ") + ShortenPath(job.FileName, 74));
        EXPECT_LE(headers.at(2).size(), 80);
        EXPECT_EQ(rules, 1);
    }
}

TEST(TextViewerTest, MarginsWiderThanThePageStillEndTheJob)
{
    TPrintJob job;
    job.Settings.Init();
    // The order is left, top, right, bottom, as the settings round trip shows. On a page of size 0
    // these margins make both the usable width and height negative.
    job.Settings.Margins = {1500, 3000, 1500, 3000};
    job.Lines = {QStringLiteral("abc"), QStringLiteral("de")};
    // The layout must make progress even without room: at least one character goes into a piece
    // and at least one piece onto a page. Without that rule it would loop forever. "abc" gives
    // three pieces and "de" two, so five pages come out.
    const QList<TPrintItem> items = LayoutPrintJob(job, 0, 0, OnePerChar, OnePerChar);
    QStringList texts;
    for (const TPrintItem &item : items)
        if (item.Kind == TPrintItemKind::piText)
            texts.append(item.Text);
    EXPECT_EQ(texts, L({"a", "* b", "* c", "d", "* e"}));
    // Every piece needs its own page, none of them empty.
    EXPECT_EQ(PrintPageCount(items), 5);
}

// ---- Settings --------------------------------------------------------------

TEST(TextViewerTest, PrinterSettingsRoundTripAndDefaults)
{
    // The file does not exist yet, so the first load has nothing to read and must deliver
    // defaults.
    const QString ini = MakeTempDir() + QStringLiteral("/velkor.ini");
    TPrinterSettings read;
    read.Init();
    // A name left over from before must not survive a load that finds no printer name, which is
    // why it is expected to be empty afterwards.
    read.PrtName = QStringLiteral("stale");
    LoadPrinterSettings(ini, QStringLiteral("Printer"), read);
    TPrinterSettings defaults;
    defaults.Init();
    EXPECT_EQ(read.PrtName, QString());
    EXPECT_EQ(read.Margins.Left, 200);
    EXPECT_EQ(read.Margins.Top, 150);
    EXPECT_EQ(read.FontName, defaults.FontName);
    EXPECT_EQ(read.FontSize, 10);
    // Loading printer settings has a side effect: the path is remembered for the whole program,
    // and a new viewer takes its window settings from that file.
    EXPECT_EQ(ViewSettingsIni(), ini);

    TPrinterSettings saved;
    saved.Init();
    saved.PrtName = QStringLiteral("Laser");
    // Four different numbers, so that two margins swapped in saving or loading would show.
    saved.Margins = {11, 22, 33, 44};
    saved.FontName = QStringLiteral("Mono");
    saved.FontSize = 9;
    saved.FontStyle = TFontStyles({TFontStyle::fsBold, TFontStyle::fsUnderline});
    saved.Orientation = TPrinterOrientation::poLandscape;
    SavePrinterSettings(ini, QStringLiteral("Printer"), saved);
    // Styles are stored as a sum of bits: bold is 1, italic 2 and underline 4, so bold with
    // underline gives 5. The default of -1 would reveal a missing key.
    EXPECT_EQ(ReadIniInteger(ini, QStringLiteral("Printer"), QStringLiteral("FontStyle"), -1), 5);

    LoadPrinterSettings(ini, QStringLiteral("Printer"), read);
    EXPECT_EQ(read.PrtName, saved.PrtName);
    EXPECT_EQ(read.Margins.Left, 11);
    EXPECT_EQ(read.Margins.Top, 22);
    EXPECT_EQ(read.Margins.Right, 33);
    EXPECT_EQ(read.Margins.Bottom, 44);
    EXPECT_EQ(read.FontName, saved.FontName);
    EXPECT_EQ(read.FontSize, 9);
    EXPECT_EQ(read.FontStyle, saved.FontStyle);
    EXPECT_EQ(read.Orientation, TPrinterOrientation::poLandscape);

    // 2 is outside the stored values that mean something here, and the load has to fall back to
    // portrait instead of casting it to the enumeration. The previous value was landscape, so a
    // load that merely kept it would fail.
    WriteIniInteger(ini, QStringLiteral("Printer"), QStringLiteral("Orientation"), 2);
    LoadPrinterSettings(ini, QStringLiteral("Printer"), read);
    EXPECT_EQ(read.Orientation, TPrinterOrientation::poPortrait);

    // An empty section reads nothing but still names the INI.
    read.FontSize = 77;
    LoadPrinterSettings(ini, QString(), read);
    EXPECT_EQ(read.FontSize, 77);
    // Saving replaces the remembered path as well. Passing none leaves the program without one, so
    // viewers of later tests do not pick up this folder.
    SavePrinterSettings(QString(), QStringLiteral("Printer"), saved);
    EXPECT_EQ(ViewSettingsIni(), QString());
}

TEST(TextViewerTest, ViewSettingsComeFromAndGoToTheIni)
{
    const QString ini = MakeTempDir() + QStringLiteral("/velkor.ini");
    // Top, Height and FontSize are left out on purpose; the expected 80, 551 and 8 are what the
    // window and the memo had before loading.
    WriteIniInteger(ini, QStringLiteral("View"), QStringLiteral("Left"), 300);
    WriteIniInteger(ini, QStringLiteral("View"), QStringLiteral("Width"), 700);
    WriteIniString(ini, QStringLiteral("View"), QStringLiteral("FontName"), QStringLiteral("Mono"));
    WriteIniInteger(ini, QStringLiteral("View"), QStringLiteral("FontStyle"), 2);
    {
        // The inner scope matters: the settings are written back when the dialog is destroyed, so
        // the file can be checked just after the closing brace.
        TViewerFixture f;
        f.Dialog.LoadViewSettings(ini);
        EXPECT_TRUE(f.Dialog.PosFromIni());
        // Missing keys keep the current values.
        EXPECT_EQ(f.View->Geom, QRect(300, 80, 700, 551));
        EXPECT_EQ(f.Dialog.LWidth(), 700);
        EXPECT_EQ(f.Dialog.Memo.Font(), (TViewerFont{QStringLiteral("Mono"), 8, TFontStyles({TFontStyle::fsItalic})}));
        // Changes the window directly, without telling the dialog. The new size reaches the file
        // just because the dialog asks its view for the geometry when it saves.
        f.View->Geom = QRect(5, 6, 640, 480);
        f.Dialog.Memo.SetFont({QStringLiteral("Fixed"), 12, TFontStyles({TFontStyle::fsBold})});
    }
    // Opened after the viewer is gone, so it reads the values written by the destructor and not
    // the ones prepared above.
    const TMemIniFile saved(ini);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("Left"), 0), 5);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("Top"), 0), 6);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("Width"), 0), 640);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("Height"), 0), 480);
    EXPECT_EQ(saved.ReadString(QStringLiteral("View"), QStringLiteral("FontName"), QString()), QStringLiteral("Fixed"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("FontSize"), 0), 12);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("View"), QStringLiteral("FontStyle"), 0), 1);
}

TEST(TextViewerTest, MissingViewIniIsNeitherReadNorCreated)
{
    const QString ini = MakeTempDir() + QStringLiteral("/none.ini");
    {
        // Destroying the dialog would normally write the settings. Since the file was missing at
        // loading, it must not appear at the end of this scope either.
        TViewerFixture f;
        f.Dialog.LoadViewSettings(ini);
        EXPECT_FALSE(f.Dialog.PosFromIni());
        EXPECT_EQ(f.View->Geom, QRect(100, 80, 861, 551));
    }
    EXPECT_FALSE(QFile::exists(ini));
}

// ---- Opening -----------------------------------------------------------------

TEST(TextViewerTest, ButtonsOverlapByOnePixelAndHiddenOnesTakeNoRoom)
{
    const QString file = WriteFile(QStringLiteral("a.log"), NumberedLines(3));
    TViewerFixture f;
    f.Open(file, 1,
           ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbPrint, TShowDlgBtn::sbSearch, TShowDlgBtn::sbError}));
    TShowTextDialog &d = f.Dialog;
    // A button starts one pixel before the end of its left neighbour, so their borders fall
    // together. A wide one moves the next by 100 and a narrow one by 35: 2, 102, 137, 237, 337,
    // 372. The update button has its place at 102 although the set passed in does not name it.
    EXPECT_EQ(d.OpenBtn.Left, 2);
    EXPECT_EQ(d.UpdateBtn.Left, 102);
    EXPECT_EQ(d.PrintBtn.Left, 137);
    EXPECT_EQ(d.SearchBtn.Left, 237);
    EXPECT_EQ(d.PrevErrBtn.Left, 337);
    EXPECT_EQ(d.NextErrBtn.Left, 372);
    for (const TPanelButtonState *hidden : {&d.FontBtn, &d.EncBtn, &d.DeleteBtn, &d.PrevSectBtn, &d.NextSectBtn})
        EXPECT_FALSE(hidden->Visible());
    EXPECT_TRUE(d.NextErrBtn.Visible());
    EXPECT_EQ(d.NextErrBtn.Hint(), QStringLiteral("Next error"));
    EXPECT_EQ(d.ErrText(), QStringLiteral("  *** "));
    // The section text was passed to Execute but is not kept, because the set has no section
    // button; the error text above is kept for the same reason turned round.
    EXPECT_EQ(d.SectText(), QString());
    // The list of code pages is built just for a viewer that shows the code page button, as the
    // second viewer below confirms.
    EXPECT_TRUE(d.CodePageList().isEmpty());
    EXPECT_EQ(f.View->Caption, QStringLiteral("Log [") + file + QStringLiteral("]"));
    EXPECT_EQ(f.View->PlacedAt, QPoint(-1, -1));

    TViewerFixture g;
    g.Open(file, 1, ShowDlgButtons({TShowDlgBtn::sbFont, TShowDlgBtn::sbCodepage}));
    EXPECT_FALSE(g.Dialog.OpenBtn.Visible());
    EXPECT_EQ(g.Dialog.FontBtn.Left, 2);
    EXPECT_EQ(g.Dialog.EncBtn.Left, 37);
    EXPECT_FALSE(g.Dialog.CodePageList().isEmpty());
}

TEST(TextViewerTest, MissingFileGivesAnErrorBoxAndNoWindow)
{
    // Declared before the viewer and so destroyed after it, which means that messages raised while
    // the viewer goes away are still caught.
    TFakeMessages messages;
    TViewerFixture f;
    const QString missing = MakeTempDir() + QStringLiteral("/gone.log");
    f.Open(missing);
    // The check for the file comes before the window: nothing may have been shown, not even
    // briefly.
    EXPECT_EQ(f.View->Shows, 0);
    EXPECT_EQ(messages.Texts, QStringList({QStringLiteral("File: \"") + missing + QStringLiteral("\" not found!")}));
}

TEST(TextViewerTest, StartLineOrEnd)
{
    struct TCase {
        int Lines;
        int Line;
        int CaretLine;
        QString Panel;
    };
    // Line counts from 1, CaretLine from 0. With ten lines, 9 leads to index 8, but 10 already
    // leads to the end at index 10, as do numbers beyond the text, 0 and -1. The total in the
    // panel is one more than the number of lines written, hence 11 and 4.
    const TCase cases[] = {
        {10, 2, 1, QStringLiteral(" Line: 2 of 11")},
        {10, 1, 0, QStringLiteral(" Line: 1 of 11")},
        {10, 9, 8, QStringLiteral(" Line: 9 of 11")},
        {10, 10, 10, QStringLiteral(" Line: 11 of 11")},
        {3, 5, 3, QStringLiteral(" Line: 4 of 4")},
        {3, -1, 3, QStringLiteral(" Line: 4 of 4")},
        {3, 0, 3, QStringLiteral(" Line: 4 of 4")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Lines << " lines, line " << c.Line);
        TViewerFixture f;
        f.Open(WriteFile(QStringLiteral("a.log"), NumberedLines(c.Lines)), c.Line);
        EXPECT_EQ(f.Dialog.Memo.CaretLine(), c.CaretLine);
        EXPECT_EQ(f.Dialog.StatusPanels[0].Caption(), c.Panel);
        // The find direction is upwards after loading.
        EXPECT_TRUE(f.Dialog.FindDialog.Up.Checked());
    }
}

TEST(TextViewerTest, UnreadableFileShowsOneErrorLine)
{
    TViewerFixture f;
    // A folder exists but cannot be read as a file, which gives a read error without touching
    // access rights. DisplayFile is called directly to get to the loading itself.
    const QString dir = MakeTempDir();
    f.Dialog.DisplayFile(dir);
    EXPECT_EQ(f.Dialog.Memo.Text(), QStringLiteral("*** Error loading file: \"") + dir + QStringLiteral("\""));
}

TEST(TextViewerTest, UnusableCodePageWarnsAndTurnsToAnsi)
{
    TFakeMessages messages;
    TViewerFixture f;
    // E9 followed by a line break is not valid UTF-8, so the page 65001 asked for below cannot
    // decode the file; in Windows-1252 the byte is "é".
    const QString file = WriteFile(QStringLiteral("a.txt"), "caf\xE9\n");
    f.Dialog.Execute(QStringLiteral("T"), file, {}, {}, {}, {}, {}, {}, {}, QPoint(-1, -1), 1, TShowDlgType::stShow,
                     kAllShowDlgButtons, 65001);
    EXPECT_EQ(messages.Texts, QStringList({QStringLiteral("Invalid character encoding - Western European (1252) is used!")}));
    // The fallback is stored as the current code page, so it is no longer 65001 that a later
    // reload starts from.
    EXPECT_EQ(f.Dialog.CodePage(), kAnsiCodePage);
    EXPECT_EQ(f.Dialog.Memo.Text(), U("caf\xC3\xA9\n"));
}

TEST(TextViewerTest, ChosenCodePageReloadsTheFile)
{
    TViewerFixture f;
    // One byte that reads differently by code page: E4 is "ä" in Windows-1252, which automatic
    // detection ends up with, and "д" in 1251.
    f.Open(WriteFile(QStringLiteral("a.txt"), "\xE4\n"));
    EXPECT_EQ(f.Dialog.Memo.Text(), U("\xC3\xA4\n"));
    // The position of 1251 depends on the sorted list, so it is looked up. The window answers with
    // this index, and the dialog has to translate it into the page.
    int cyrillic = -1;
    for (qsizetype i = 0; i < f.Dialog.CodePageList().size(); ++i)
        if (f.Dialog.CodePageList().at(i).CodePage == 1251)
            cyrillic = int(i);
    ASSERT_GE(cyrillic, 0);
    f.View->CodePageAnswer = cyrillic;
    f.Dialog.EncBtn.UserClick();
    EXPECT_EQ(f.View->CodePageIndex, 0); // "Automatic" was current
    EXPECT_EQ(f.Dialog.CodePage(), 1251);
    EXPECT_EQ(f.Dialog.Memo.Text(), U("\xD0\xB4\n"));
    // A cancelled choice keeps the page. The question must now preselect the Cyrillic entry, which
    // shows that the index follows the current page.
    f.View->CodePageAnswer = -1;
    f.Dialog.EncBtn.UserClick();
    EXPECT_EQ(f.View->CodePageIndex, cyrillic);
    EXPECT_EQ(f.Dialog.CodePage(), 1251);
}

// ---- Search and navigation ---------------------------------------------------

TEST(TextViewerTest, FindDialogSearchesInItsDirectionAndF3Reverses)
{
    TFakeMessages messages;
    TViewerFixture f;
    // "copy" stands at 0, 7 and 14 in three different spellings, so matching case leaves just the
    // hit at 7.
    f.Open(WriteFile(QStringLiteral("a.log"), "Copy a\ncopy b\nCOPY c\n"), 1);
    TShowTextDialog &d = f.Dialog;
    d.SearchBtn.UserClick();
    // The find dialog opens at the top right corner of the search button: the fake puts the button
    // at x 110 with a width of 101, which gives x 211, and at y 110.
    EXPECT_EQ(f.View->FindShownAt, QPoint(100 + 10 + 101, 80 + 30));

    d.FindDialog.FindText.UserEdit(QStringLiteral("copy"));
    // Needed because loading sets the direction to upwards, and from the start of the text nothing
    // would be found that way.
    d.FindDialog.Down.UserClick();
    d.FindDialog.FindBtn.UserClick();
    EXPECT_EQ(d.Memo.SelStart(), 0);
    d.FindAgain(false);
    EXPECT_EQ(d.Memo.SelStart(), 7);
    EXPECT_EQ(d.StatusPanels[0].Caption(), QStringLiteral(" Line: 2 of 4"));
    // Passing true turns the direction round for this one search: from 7 it goes up to 0. The
    // dialog's own setting stays downwards, as the next search shows.
    d.FindAgain(true);
    EXPECT_EQ(d.Memo.SelStart(), 0);

    // With case matched, the hit at 0 is selected and the search goes on from 4 to 7. The
    // following one skips "COPY" at 14 and reports a miss, which leaves the selection where it
    // was.
    d.FindDialog.MatchCase.UserClick();
    d.FindAgain(false);
    EXPECT_EQ(d.Memo.SelStart(), 7);
    EXPECT_EQ(d.Memo.SelLength(), 4);
    EXPECT_TRUE(messages.Texts.isEmpty());
    d.FindAgain(false);
    EXPECT_EQ(messages.Texts, QStringList({QStringLiteral("\"copy\" not found!")}));
    EXPECT_EQ(d.Memo.SelStart(), 7);
}

TEST(TextViewerTest, MarksNavigateAndMissesGoToTheEnds)
{
    TViewerFixture f;
    f.Open(WriteFile(QStringLiteral("a.log"), "Velkor - run 1\n"    // 0
                                              "  *** first\n"       // 15
                                              "ok\n"                // 27
                                              "Velkor - run 2\n"    // 30
                                              "  *** second\n"),    // 45, 58 at the end
           1);
    TShowTextDialog &d = f.Dialog;
    std::vector<int> scrolls;
    // Records the scroll distances the memo asks for, as the text itself does not show them.
    d.Memo.SubscribeMemo([&](TMemoAspect a) {
        if (a == TMemoAspect::maScroll)
            scrolls.push_back(d.Memo.ScrollDelta());
    });
    const QString noErrors = QStringLiteral("No further errors!");
    const QString noSections = QStringLiteral("No further sections!");
    // Panel0 is the position display and Panel1 the message about a miss, which has to vanish
    // again with the next hit.
    struct TStep {
        TButtonState *Button;
        int SelStart;
        int SelLength;
        QString Panel0;
        QString Panel1;
    };
    // The steps depend on their order, since each search starts from the selection the previous
    // one left. Errors are at 15 and 45, sections at 0 and 30. A miss downwards puts the caret at
    // 58 and a miss upwards at 0, without a selection. From that empty position at 0 the next
    // section is the one at 0 itself; once it is selected, the search goes on to 30.
    const TStep steps[] = {
        {&d.NextErrBtn, 15, 6, QStringLiteral(" Line: 2 of 6"), QString()},
        {&d.NextErrBtn, 45, 6, QStringLiteral(" Line: 5 of 6"), QString()},
        {&d.NextErrBtn, 58, 0, QStringLiteral(" Line: 6 of 6"), noErrors},
        {&d.PrevSectBtn, 30, 8, QStringLiteral(" Line: 4 of 6"), QString()},
        {&d.PrevErrBtn, 15, 6, QStringLiteral(" Line: 2 of 6"), QString()},
        {&d.PrevErrBtn, 0, 0, QStringLiteral(" Line: 1 of 6"), noErrors},
        {&d.NextSectBtn, 0, 8, QStringLiteral(" Line: 1 of 6"), QString()},
        {&d.NextSectBtn, 30, 8, QStringLiteral(" Line: 4 of 6"), QString()},
        {&d.NextSectBtn, 58, 0, QStringLiteral(" Line: 6 of 6"), noSections},
    };
    for (const TStep &s : steps) {
        SCOPED_TRACE(testing::Message() << "to " << s.SelStart);
        s.Button->UserClick();
        EXPECT_EQ(d.Memo.SelStart(), s.SelStart);
        EXPECT_EQ(d.Memo.SelLength(), s.SelLength);
        EXPECT_EQ(d.StatusPanels[0].Caption(), s.Panel0);
        EXPECT_EQ(d.StatusPanels[1].Caption(), s.Panel1);
    }
    // Hits below the first visible line scroll two lines on (downwards only).
    EXPECT_EQ(scrolls, std::vector<int>({2, 2, 2}));

    // The last mark is the find text, searched upwards after loading: F3
    // finds the mark again after a miss at the end.
    EXPECT_EQ(d.FindDialog.FindText.Text(), QStringLiteral("Velkor -"));
    // This miss replaces the find text "Velkor -" with the error mark and leaves the caret at 58.
    // FindAgain then searches upwards, as set by loading, and comes to the error at 45.
    d.NextErrBtn.UserClick();
    EXPECT_EQ(d.Memo.SelStart(), 58);
    d.FindAgain(false);
    EXPECT_EQ(d.Memo.SelStart(), 45);
    EXPECT_EQ(d.Memo.SelText(), QStringLiteral("  *** "));
}

// ---- Deleting ------------------------------------------------------------------

// The file keeps the encoding, mark and line ends it was read in, so a
// log written in a code page or UTF-16 stays readable for its writers.
TEST(TextViewerTest, DeletedSelectionIsSavedAsTheFileWasRead)
{
    // Before and After are raw bytes, because a change of encoding or line ends would not show in
    // the decoded text.
    struct TCase {
        const char *Name;
        QByteArray Before;
        int CodePage;
        QByteArray After;
    };
    // In each case the second line goes together with its line break, whether that takes one byte,
    // two bytes or four as in UTF-16. "ä" is kept in the bytes it came in: E9 and E4 stay single
    // bytes, and a mark at the start stays in place.
    const TCase cases[] = {
        {"8-bit", "caf\xE9\ngone\nend\n", 0, "caf\xE9\nend\n"},
        {"UTF-8 with CR LF", "\xC3\xA4\r\ngone\r\nend", 0, "\xC3\xA4\r\nend"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" "a\ngone\nb\n", 0, "\xEF\xBB\xBF" "a\nb\n"},
        {"UTF-16LE", B("\xFF\xFE" "a\0\r\0\n\0g\0\r\0\n\0b\0", 16), 0, B("\xFF\xFE" "a\0\r\0\n\0b\0", 10)},
        {"chosen code page", "\xE4\ngone\n\xE4\n", 1251, "\xE4\n\xE4\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeMessages messages;
        TViewerFixture f;
        const QString file = WriteFile(QStringLiteral("a.txt"), c.Before);
        // Execute is called directly because the fixture's Open has no parameter for the code
        // page.
        f.Dialog.Execute(QStringLiteral("T"), file, {}, {}, {}, {}, {}, {}, {}, QPoint(-1, -1), 1,
                         TShowDlgType::stShow, kAllShowDlgButtons, c.CodePage);
        const QString text = f.Dialog.Memo.Text();
        // Lines count from 0 here, so this is the start of the second line. The length up to the
        // start of the third one includes the line break, and the positions are those of the
        // decoded text, where a break is one character.
        const int second = MemoLineStart(text, 1);
        f.Dialog.Memo.UserSelect(second, MemoLineStart(text, 2) - second, second);
        // Refusing first proves that nothing is written before the question has been answered.
        messages.Answer = mrNo;
        f.Dialog.DeleteKey();
        EXPECT_EQ(ReadBytes(file), c.Before);

        // The selection has survived the refusal, so the button can delete it without selecting
        // again. Key and button ask the same question.
        messages.Answer = mrYes;
        f.Dialog.DeleteBtn.UserClick();
        EXPECT_EQ(messages.Texts, L({"Delete selected text?", "Delete selected text?"}));
        EXPECT_EQ(ReadBytes(file), c.After);
        // The total is the number of lines plus one even when the last line has no break: "ä" and
        // "end" are two lines and are still shown as 3.
        EXPECT_EQ(f.Dialog.StatusPanels[0].Caption(), QStringLiteral(" Line: 2 of 3"));
        // A second deletion goes on from the text just written.
        f.Dialog.Memo.UserSelect(0, 1, 1);
        // Before writing, the viewer checks that the file is still what it read. After its first
        // deletion it must compare with the bytes it wrote itself, or it would take its own change
        // for a foreign one.
        f.Dialog.DeleteKey();
        bool ok = false;
        TViewerTextFormat format;
        // The file must decode to the text in the memo, and encoding that text with the detected
        // format must give the same bytes, so nothing was lost in either direction.
        EXPECT_EQ(DecodeViewerText(ReadBytes(file), c.CodePage, &ok, &format), f.Dialog.Memo.Text());
        EXPECT_EQ(EncodeViewerText(f.Dialog.Memo.Text(), format), ReadBytes(file));
    }
}

TEST(TextViewerTest, TextTheFormatCannotHoldIsSavedAsUtf8)
{
    bool kept = true;
    // The fields are the encoding, the code page and the line break used for writing.
    const TViewerTextFormat ansi{TTextEncoding::teWindows1252, 0, QStringLiteral("\r\n")};
    // "д" does not exist in Windows-1252, so the text is written as UTF-8 with a mark, and kept
    // reports the change. The line break of the format still applies, so LF becomes CR LF.
    EXPECT_EQ(EncodeViewerText(U("\xD0\xB4\n"), ansi, &kept), QByteArray("\xEF\xBB\xBF\xD0\xB4\r\n"));
    EXPECT_FALSE(kept);
    // A code page other than 0 takes precedence over the encoding next to it: the euro sign
    // becomes the single byte 88 of 1251 and not three bytes of UTF-8. "ä" is missing in 1251 and
    // leads to UTF-8 again; the mark makes the file readable later even with 1251 chosen.
    const TViewerTextFormat cyrillic{TTextEncoding::teUtf8, 1251, QStringLiteral("\n")};
    EXPECT_EQ(EncodeViewerText(U("\xE2\x82\xAC"), cyrillic, &kept), QByteArray("\x88"));
    EXPECT_TRUE(kept);
    EXPECT_EQ(EncodeViewerText(U("\xC3\xA4"), cyrillic, &kept), QByteArray("\xEF\xBB\xBF\xC3\xA4"));
    EXPECT_FALSE(kept);
}

// The memo no longer matches the file: deleting must not write it over.
TEST(TextViewerTest, DeletingASelectionNeverOverwritesWhatTheMemoDoesNotHold)
{
    TFakeMessages messages;
    {
        // Too large to show: the memo holds an error line.
        TViewerFixture f;
        const QString file = WriteFile(QStringLiteral("big.log"), "x");
        {
            // Closed by the inner scope before the viewer opens the file.
            QFile big(file);
            // A file of exactly this size already counts as too large, so the limit itself is the
            // first size that is refused.
            ASSERT_TRUE(big.resize(kMaxViewerFileSize));
        }
        f.Open(file, 1);
        ASSERT_TRUE(f.Dialog.Memo.Text().startsWith(QStringLiteral("*** ")));
        f.Dialog.Memo.UserSelect(0, 4, 4);
        // Not even the question may appear, neither for the key nor for the button: what is
        // selected is a piece of the error line and not of the file.
        f.Dialog.DeleteKey();
        f.Dialog.DeleteBtn.UserClick();
        EXPECT_TRUE(messages.Texts.isEmpty());
        EXPECT_EQ(QFile(file).size(), kMaxViewerFileSize);
    }
    {
        // A run appended to the log after it was shown.
        TViewerFixture f;
        const QString file = WriteFile(QStringLiteral("run.log"), NumberedLines(3));
        f.Open(file, 1);
        // Plays another program writing to the log: the first three lines stay the same and a
        // fourth is added, while the memo still holds three.
        WriteBytes(file, NumberedLines(4));
        f.Dialog.Memo.UserSelect(0, 7, 7);
        f.Dialog.DeleteKey();
        EXPECT_EQ(ReadBytes(file), NumberedLines(4));
        EXPECT_EQ(f.Dialog.Memo.Text(), QString::fromLatin1(NumberedLines(4)));
        // The recorder is shared with the block above, which left it empty. The two messages are
        // therefore the question, answered with Yes, and the notice that nothing was deleted.
        ASSERT_EQ(messages.Texts.size(), 2);
        EXPECT_EQ(messages.Texts.at(1), QStringLiteral("\"") + file +
                                            QStringLiteral("\" has changed meanwhile and is shown again; "
                                                           "nothing was deleted."));
        // Shown again, it can be edited.
        f.Dialog.Memo.UserSelect(0, 7, 7);
        // Reloading has also renewed what the viewer compares the file with, so the same deletion
        // now goes through and keeps the fourth line.
        f.Dialog.DeleteKey();
        EXPECT_EQ(ReadBytes(file), QByteArray("line 2\nline 3\nline 4\n"));
    }
}

TEST(TextViewerTest, DeletingTheFileEmptiesTheMemoAndClosesAModalViewer)
{
    struct TCase {
        TModalResult Answer;
        TShowDlgType Type;
        bool FileKept;
        bool StillShowing;
    };
    // With nothing selected, the delete button is about the whole file. A modal viewer is closed
    // after the question, for No as well as for Yes; the non-modal one stays open with an empty
    // memo.
    const TCase cases[] = {
        {mrYes, TShowDlgType::stModal, false, false},
        {mrNo, TShowDlgType::stModal, true, false},
        {mrYes, TShowDlgType::stShow, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Answer << " " << int(c.Type));
        TFakeMessages messages;
        messages.Answer = c.Answer;
        TViewerFixture f;
        const QString file = WriteFile(QStringLiteral("a.log"), NumberedLines(2));
        bool showingAfterDelete = true;
        // Notes the state right after the click. In a modal run that is before the fake closes the
        // window by itself, so a closed window here was closed by the dialog.
        const auto remove = [&] {
            f.Dialog.DeleteBtn.UserClick();
            showingAfterDelete = f.View->Showing;
        };
        // A modal Open returns just when the window has closed, so the click has to come from the
        // hook. In the non-modal case it follows after Open.
        if (c.Type == TShowDlgType::stModal)
            f.View->DuringModal = remove;
        f.Open(file, 1, kAllShowDlgButtons, c.Type);
        if (c.Type == TShowDlgType::stShow)
            remove();
        EXPECT_EQ(messages.Texts, QStringList({QStringLiteral("Delete file \"") + file + QStringLiteral("\"?")}));
        EXPECT_EQ(QFile::exists(file), c.FileKept);
        EXPECT_EQ(f.Dialog.Memo.Text().isEmpty(), !c.FileKept);
        EXPECT_EQ(showingAfterDelete, c.StillShowing);
    }
}

// ---- Printing from the viewer ------------------------------------------------

TEST(TextViewerTest, PrintButtonPrintsAllOrTheSelectedLines)
{
    TFakeMessages messages;
    TViewerFixture f;
    const QString file = WriteFile(QStringLiteral("a.log"), NumberedLines(4));
    f.Open(file, 1);
    TShowTextDialog &d = f.Dialog;
    EXPECT_TRUE(d.PrintBtn.Enabled());
    // The name the window resolved is written back into the settings, so a print job uses the
    // printer that was really found.
    EXPECT_EQ(d.PrinterSettings.PrtName, QStringLiteral("Office"));

    // Without a selection there is no question and the whole text is printed, so three clicks lead
    // to two questions.
    d.PrintBtn.UserClick();
    d.Memo.UserSelect(9, 7, 16); // from inside line 2 into line 3
    messages.Answer = mrYes;
    d.PrintBtn.UserClick();
    // No does not cancel: it prints all lines instead of the selected ones.
    messages.Answer = mrNo;
    d.PrintBtn.UserClick();

    ASSERT_EQ(f.View->Jobs.size(), 3u);
    EXPECT_EQ(messages.Texts, L({"Print selected lines?", "Print selected lines?"}));
    const QStringList all = L({"line 1", "line 2", "line 3", "line 4"});
    EXPECT_EQ(f.View->Jobs[0].first.Lines, all);
    EXPECT_EQ(f.View->Jobs[1].first.Lines, L({"line 2", "line 3"}));
    EXPECT_EQ(f.View->Jobs[2].first.Lines, all);
    const TPrintJob &job = f.View->Jobs[0].first;
    EXPECT_TRUE(f.View->Jobs[0].second); // with the print dialog
    EXPECT_EQ(job.DocName, QStringLiteral("Log [") + file + QStringLiteral("]"));
    EXPECT_EQ(job.Title, QStringLiteral("Log"));
    EXPECT_EQ(job.FileName, file);
}

TEST(TextViewerTest, WithoutPrinterThePrintButtonIsDisabled)
{
    TViewerFixture f;
    // Must happen before Open, because the printer is asked for while the viewer is being opened.
    f.View->Printer.clear();
    f.Dialog.PrinterSettings.PrtName = QStringLiteral("Gone");
    f.Open(WriteFile(QStringLiteral("a.log"), NumberedLines(1)));
    EXPECT_FALSE(f.Dialog.PrintBtn.Enabled());
    // The unusable name is cleared too, instead of staying in the settings next to a disabled
    // button.
    EXPECT_EQ(f.Dialog.PrinterSettings.PrtName, QString());
}

TEST(TextViewerTest, ChoosesAnInstalledPrinter)
{
    struct TCase {
        QStringList Installed;
        QString Default;
        QString Wanted;
        QString Chosen;
    };
    // The order of preference is the wanted printer if it is installed, then the default, then the
    // first in the list. "Gone" with the default "Ink" gives "Ink", and without a default it gives
    // "Laser". With no printers at all the result is empty.
    const TCase cases[] = {
        {{}, QString(), QStringLiteral("Laser"), QString()},
        {L({"Laser", "Ink"}), QStringLiteral("Ink"), QStringLiteral("Laser"), QStringLiteral("Laser")},
        {L({"Laser", "Ink"}), QStringLiteral("Ink"), QStringLiteral("Gone"), QStringLiteral("Ink")},
        {L({"Laser", "Ink"}), QStringLiteral("Ink"), QString(), QStringLiteral("Ink")},
        {L({"Laser", "Ink"}), QString(), QStringLiteral("Gone"), QStringLiteral("Laser")},
        {L({"PDF"}), QStringLiteral("PDF"), QStringLiteral("PDF"), QStringLiteral("PDF")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Installed.join(QLatin1Char(',')).toStdString() + " / " + c.Wanted.toStdString());
        EXPECT_EQ(ChoosePrinter(c.Installed, c.Default, c.Wanted), c.Chosen);
    }
}

// ---- The program's viewer ----------------------------------------------------

namespace {

// Installs fake windows for the program's viewer and removes them again.
struct TInstalledViewer {
    std::vector<std::pair<TPrintJob, bool>> Jobs; // of every viewer, also freed ones
    // Points into a viewer that the program owns, and dangles once that viewer is freed; use it
    // just while the viewer exists.
    TFakeView *Last = nullptr;
    std::function<void()> DuringModal;
    bool PrintResult = true;

    TInstalledViewer()
    {
        // The factory captures this object, so it must not stay installed longer than the object
        // lives.
        SetTextViewerViewFactory([this](TShowTextDialog &ADialog) {
            auto view = std::make_unique<TJobView>(ADialog, *this);
            Last = view.get();
            return view;
        });
    }
    // The viewer goes first, because its window refers to this object and may still be called
    // while closing. After that the factory is removed, so that no later viewer reaches a
    // destroyed object through it.
    ~TInstalledViewer()
    {
        FreeTextViewer();
        SetTextViewerViewFactory({});
    }

    struct TJobView : TFakeView {
        TJobView(TShowTextDialog &ADialog, TInstalledViewer &AOwner) : TFakeView(ADialog), Owner(AOwner)
        {
            // Looks up the owner's hook when the modal window runs, not when the view is made, so
            // a test may set or change it at any time before that.
            DuringModal = [this] {
                if (Owner.DuringModal)
                    Owner.DuringModal();
            };
        }
        // Records with the owner instead of the base class, as the view is destroyed together with
        // its viewer before a test can look at an unattended print.
        bool PrintJob(const TPrintJob &AJob, bool AShowDialog) override
        {
            Owner.Jobs.emplace_back(AJob, AShowDialog);
            return Owner.PrintResult;
        }
        TInstalledViewer &Owner;
    };
};

void ShowLog(const QString &AFile, TShowDlgType AType, QPoint APos = QPoint(-1, -1))
{
    TPrinterSettings printer;
    printer.Init();
    ShowTextFileEx(QStringLiteral("Log"), AFile, {}, {}, {}, {}, {}, {}, {}, APos, -1, AType, kAllShowDlgButtons,
                   printer, 0);
}

} // namespace

TEST(TextViewerTest, WithoutDisplayTheViewerOnlyWritesToTheLog)
{
    QStringList lines;
    // The sink refers to the local list and must be removed before that list goes out of scope. No
    // factory is installed here, which is what leaves the viewer without a window.
    SetServiceLogSink([&](const QString &ALine) { lines.append(ALine); });
    const QString file = WriteFile(QStringLiteral("a.log"), NumberedLines(2));
    TPrinterSettings printer;
    printer.Init();
    ShowTextFile(QStringLiteral("Log"), file, QPoint(-1, -1), TShowDlgType::stModal, kAllShowDlgButtons, printer, true,
                 0);
    PrintTextFile(file, printer, 0);
    SetServiceLogSink({});
    // Neither call may leave a viewer behind, and the modal one has to return although nobody
    // could close a window. Each writes one log entry naming the file.
    EXPECT_EQ(ShowTextDialog(), nullptr);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(file));
    EXPECT_TRUE(lines.at(1).contains(file));
}

TEST(TextViewerTest, ModalViewerIsFreedNonModalStays)
{
    TInstalledViewer installed;
    const QString first = WriteFile(QStringLiteral("a.log"), NumberedLines(2));
    const QString second = WriteFile(QStringLiteral("b.log"), NumberedLines(5));

    bool visibleDuringRun = false;
    // The state has to be read from inside the modal run, because the viewer is gone by the time
    // ShowLog returns.
    installed.DuringModal = [&] { visibleDuringRun = ShowTextDialog() && ShowTextDialog()->Visible(); };
    ShowLog(first, TShowDlgType::stModal);
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_EQ(ShowTextDialog(), nullptr);

    ShowLog(first, TShowDlgType::stShow);
    TShowTextDialog *viewer = ShowTextDialog();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->Visible());
    TFakeView *view = installed.Last;
    // A visible viewer takes the new file and keeps its caption.
    ShowLog(second, TShowDlgType::stShow);
    EXPECT_EQ(ShowTextDialog(), viewer);
    // The second call reuses the window: it was shown once but brought to the front by both calls.
    EXPECT_EQ(view->Shows, 1);
    EXPECT_EQ(view->Fronts, 2);
    // LineCount gives the five lines written, without the extra one that the status panel adds.
    EXPECT_EQ(viewer->Memo.LineCount(), 5);
    EXPECT_EQ(viewer->TextName(), second);
    EXPECT_EQ(view->Caption, QStringLiteral("Log [") + first + QStringLiteral("]"));

    FreeTextViewer();
    EXPECT_EQ(ShowTextDialog(), nullptr);
}

TEST(TextViewerTest, NewViewerTakesViewSettingsUnlessAskedNotTo)
{
    TInstalledViewer installed;
    const QString ini = MakeTempDir() + QStringLiteral("/velkor.ini");
    WriteIniInteger(ini, QStringLiteral("View"), QStringLiteral("Width"), 700);
    TPrinterSettings printer;
    // Called for its side effect of remembering the INI path. The settings read here are not
    // passed on, as ShowLog prepares its own.
    LoadPrinterSettings(ini, QStringLiteral("Printer"), printer);
    const QString file = WriteFile(QStringLiteral("a.log"), NumberedLines(2));

    ShowLog(file, TShowDlgType::stShow);
    ASSERT_NE(ShowTextDialog(), nullptr);
    EXPECT_TRUE(ShowTextDialog()->PosFromIni());
    EXPECT_EQ(installed.Last->Geom.width(), 700);
    // The position comes from the settings, so the window must not be placed as well; that would
    // override it.
    EXPECT_FALSE(installed.Last->PlacedAt.has_value());
    // Needed before the second part: a visible viewer would be reused for the next file, and view
    // settings are for a new one.
    FreeTextViewer();

    // One coordinate other than -1 is enough to count as a given position: the view settings are
    // then skipped and the window is placed as asked.
    ShowLog(file, TShowDlgType::stShow, QPoint(0, -1));
    ASSERT_NE(ShowTextDialog(), nullptr);
    EXPECT_FALSE(ShowTextDialog()->PosFromIni());
    EXPECT_EQ(installed.Last->PlacedAt, QPoint(0, -1));
    // Clears the remembered path, which would otherwise carry over into viewers of other tests.
    LoadPrinterSettings(QString(), QString(), printer);
}

TEST(TextViewerTest, PrintTextFilePrintsWithoutDialogAndFreesTheViewer)
{
    TInstalledViewer installed;
    const QString shown = WriteFile(QStringLiteral("shown.log"), NumberedLines(1));
    const QString file = WriteFile(QStringLiteral("run.log"), "\xE4\n");
    // A viewer is already open when the printing starts, to show that printing ends with no viewer
    // left at all.
    ShowLog(shown, TShowDlgType::stShow);
    TFakeView *view = installed.Last;
    ASSERT_TRUE(view->Showing);

    TPrinterSettings printer;
    printer.Init();
    printer.PrtName = QStringLiteral("Laser");
    PrintTextFile(file, printer, 1251);
    EXPECT_EQ(ShowTextDialog(), nullptr);
    ASSERT_EQ(installed.Jobs.size(), 1u);
    // Refers to an element of the vector, so it must not be used after another job has been added
    // below.
    const auto &[job, withDialog] = installed.Jobs.front();
    EXPECT_FALSE(withDialog);
    // An unattended print is named after the bare file name, unlike printing from the window,
    // which uses the caption with title and path.
    EXPECT_EQ(job.DocName, QStringLiteral("run.log"));
    EXPECT_EQ(job.FileName, file);
    // E4 read as "д" proves that the code page passed to the call was used; automatic detection
    // would have given "ä".
    EXPECT_EQ(job.Lines, QStringList({U("\xD0\xB4")}));
    EXPECT_EQ(job.Settings.PrtName, QStringLiteral("Laser"));

    QStringList log;
    SetServiceLogSink([&](const QString &ALine) { log.append(ALine); });
    // A missing file is passed over quietly: no job is added and nothing is logged.
    PrintTextFile(MakeTempDir() + QStringLiteral("/missing.log"), printer, 0);
    EXPECT_EQ(installed.Jobs.size(), 1u);
    EXPECT_TRUE(log.isEmpty());
    // Nobody watches an unattended print: a failed one is logged.
    installed.PrintResult = false;
    PrintTextFile(file, printer, 0);
    SetServiceLogSink({});
    // The failed job is counted too, because the fake records it before it returns the result.
    EXPECT_EQ(installed.Jobs.size(), 2u);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains(file));
}
