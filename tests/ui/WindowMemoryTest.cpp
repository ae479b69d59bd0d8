/*
 * Checks the helpers around windows: restoring and storing a form's position, finding and opening
 * help pages, splitting file type lists and small edit and combo box helpers. The position tests
 * pass a TFormPos record, a fake form and the monitors (a list to restore, a count to store) and
 * then look at both form and record, since restoring also writes to the record. The help tests
 * change the global ProgramPath and the help opener, and put them back at the end.
 */
#include "ui/WindowMemory.h"

#include "core/ProgramEnv.h"
#include "common/TestUtils.h"
#include "ListTestViews.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this through the namespace of the argument type, so it has to stand at global
// scope like QPoint and not in the unnamed namespace below. It makes failed comparisons show
// coordinates.
static void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// A window the size of whose frame the window system does not change.
class TFakeForm : public IFormPlacement {
public:
    bool FVisible = true;
    QPoint FPos;
    // Differs from the sizes the restore table expects, so a match there proves that SetClientSize
    // was called.
    QSize FClient{400, 300};

    bool Visible() const override { return FVisible; }
    QPoint Pos() const override { return FPos; }
    void SetPos(QPoint APos) override { FPos = APos; }
    QSize ClientSize() const override { return FClient; }
    void SetClientSize(QSize ASize) override { FClient = ASize; }
};

// The two work areas touch at x = 1920, so an x of 2500 lies on Second.
const TMonitorArea Primary{QRect(0, 0, 1920, 1040), 96};
const TMonitorArea Second{QRect(1920, 0, 1280, 1000), 96};

} // namespace

TEST(WindowMemoryTest, RestoreKeepsTheWindowInsideTheWorkAreaOfItsMonitor)
{
    struct Case {
        const char *name;
        TMonitorList monitors;
        // The order is xprim, xmult, yprim, ymult, w, h, wdiff, dpi. One monitor uses the prim
        // pair, two use the mult pair: 100, 2500, 80, 90 gives (100, 80) or (2500, 90).
        TFormPos pos;
        // A window that reaches past the right or bottom edge moves back to leave 50 pixels: 1920
        // - 600 - 50 = 1270 and 1040 - 400 - 50 = 590. A position that fits stays, even the y of
        // 10 that is nearer to the edge than 50.
        QPoint at;
        // A size that still does not fit is cut. The width keeps a margin on the left only, 1920 -
        // 50 = 1870; the height keeps one at both ends, 1040 - 100 = 940.
        QSize client;
    } cases[] = {
        {"one monitor: single-monitor position", {Primary}, {100, 2500, 80, 90, 600, 400, 0, 96}, {100, 80},
         {600, 400}},
        {"two monitors: on the second", {Primary, Second}, {100, 2500, 80, 90, 600, 400, 0, 96}, {2500, 90},
         {600, 400}},
        {"second monitor gone", {Primary}, {3000, 3000, 2000, 2000, 600, 400, 0, 96}, {1270, 590}, {600, 400}},
        {"point on no monitor: primary", {Primary, Second}, {0, -900, 0, -500, 600, 400, 0, 96}, {50, 50},
         {600, 400}},
        {"too wide", {Primary}, {300, 0, 10, 0, 1900, 400, 0, 96}, {50, 10}, {1870, 400}},
        {"too high", {Primary}, {10, 0, 300, 0, 600, 1000, 0, 96}, {10, 50}, {600, 940}},
        {"no monitor known: as stored", {}, {100, 0, 80, 0, 600, 400, 0, 96}, {100, 80}, {600, 400}},
    };
    for (const Case &c : cases) {
        TFakeForm form;
        // A copy, because RestoreFormPos writes the size it really used back into the record: 1870
        // replaces 1900 in the row "too wide".
        TFormPos pos = c.pos;
        RestoreFormPos(pos, form, c.monitors);
        EXPECT_EQ(form.FPos, c.at) << c.name;
        EXPECT_EQ(form.FClient, c.client) << c.name;
        EXPECT_EQ(pos.w, c.client.width()) << c.name;
        EXPECT_EQ(pos.wdiff, 0) << c.name;
    }
}

TEST(WindowMemoryTest, OnAnotherDpiTheFormKeepsItsSizeAndThePositionRecordTakesIt)
{
    TFakeForm form;
    form.FClient = QSize(900, 675); // as scaled for 144 dpi
    // Stored at 96 dpi, while the monitor has 144: 600 x 450 times 1.5 is the 900 x 675 the form
    // already has. The position is not scaled.
    TFormPos pos{100, 0, 100, 0, 600, 450, 0, 96};
    RestoreFormPos(pos, form, {TMonitorArea{QRect(0, 0, 2560, 1400), 144}});
    EXPECT_EQ(form.FClient, QSize(900, 675));
    EXPECT_EQ(pos.w, 900);
    EXPECT_EQ(pos.h, 675);
    EXPECT_EQ(form.FPos, QPoint(100, 100));
}

TEST(WindowMemoryTest, WdiffIsWhatTheWindowSystemMadeOfTheWidth)
{
    // A window whose minimum width is larger than the stored one.
    class TMinWidthForm : public TFakeForm {
    public:
        void SetClientSize(QSize ASize) override { FClient = QSize(std::max(ASize.width(), 500), ASize.height()); }
    } form;
    TFormPos pos{100, 0, 100, 0, 450, 300, 0, 96};
    RestoreFormPos(pos, form, {Primary});
    // The form made 500 of the requested 450, and the difference of 50 is kept in wdiff.
    EXPECT_EQ(pos.wdiff, 50);
}

TEST(WindowMemoryTest, StoreUsesTheFieldsOfTheMonitorLayoutAndSkipsHiddenForms)
{
    TFakeForm form;
    form.FPos = QPoint(30, 40);
    form.FClient = QSize(700, 500);
    // Eight different numbers, so that a field StoreFormPos must leave alone can be told from one
    // it writes.
    TFormPos pos{1, 2, 3, 4, 5, 6, 7, 8};
    StoreFormPos(pos, form, 1);
    EXPECT_EQ((QList<int>{pos.xprim, pos.xmult, pos.yprim, pos.ymult, pos.w, pos.h, pos.wdiff, pos.dpi}),
              (QList<int>{30, 2, 40, 4, 700, 500, 7, 8}));
    form.FPos = QPoint(2000, 50);
    // With two monitors the position goes to xmult and ymult, while xprim and yprim keep the 30
    // and 40 from the first call.
    StoreFormPos(pos, form, 2);
    EXPECT_EQ((QList<int>{pos.xprim, pos.xmult, pos.yprim, pos.ymult}), (QList<int>{30, 2000, 40, 50}));

    form.FVisible = false;
    // Would turn up in xprim if a hidden form were stored.
    form.FPos = QPoint(9, 9);
    const TFormPos before = pos;
    StoreFormPos(pos, form, 1);
    EXPECT_EQ(pos.xprim, before.xprim);
    EXPECT_EQ(pos.w, before.w);
}

TEST(WindowMemoryTest, HelpTopicsArePagesInTheProgramsHelpFolder)
{
    const QString saved = ProgramPath;
    ProgramPath = u"/opt/velkor/"_s;
    struct Case {
        QString topic;
        // A topic gets the prefix "vl-" and the ending ".html" where they are missing, "htm"
        // becomes "html", and an anchor stays behind the ending. An empty topic leads to the index
        // page.
        QString url;
    } cases[] = {
        {u"tasks.htm"_s, u"file:///opt/velkor/help/vl-tasks.html"_s},
        {u"ftp.html#proxy"_s, u"file:///opt/velkor/help/vl-ftp.html#proxy"_s},
        {u"filter"_s, u"file:///opt/velkor/help/vl-filter.html"_s},
        {u""_s, u"file:///opt/velkor/help/vl-index.html"_s},
        {u"vl-mvbu.html"_s, u"file:///opt/velkor/help/vl-mvbu.html"_s},
        {u"vl-panel.html#rest"_s, u"file:///opt/velkor/help/vl-panel.html#rest"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HelpTopicUrl(c.topic).toString(), c.url);
    ProgramPath = saved;
}

TEST(WindowMemoryTest, ShowHelpTopicOpensThePageOrSaysHelpIsNotAvailable)
{
    const QString saved = ProgramPath;
    ProgramPath = test::MakeTempDir() + u"/"_s;
    QDir().mkpath(ProgramPath + u"help"_s);
    // An empty file is enough, as the page only has to exist.
    QFile page(ProgramPath + u"help/vl-tasks.html"_s);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();

    test::TRecordingMessages messages;
    ShowHelpTopic(u"tasks.htm"_s); // no opener: nothing at all
    QList<QUrl> opened;
    bool works = true;
    // The opener refers to local variables of this test, so it must be removed before they go out
    // of scope.
    SetHelpOpener([&](const QUrl &Url) {
        opened << Url;
        return works;
    });
    ShowHelpTopic(u"tasks.htm"_s);
    ShowHelpTopic(u"missing"_s);
    works = false;
    ShowHelpTopic(u"tasks.htm"_s);
    SetHelpOpener(nullptr);
    ProgramPath = saved;

    // Only the second and the last call reach the opener: the first came before it was set, and
    // "missing" has no file. This must hold before opened[0] is read.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].fileName(), u"vl-tasks.html"_s);
    // A missing page; a page there without a program to open it, which
    // the message names with the page.
    EXPECT_EQ(messages.Texts,
              (QStringList{u"Help is not available on this system!"_s,
                           u"The help page cannot be shown: the desktop's opener \"xdg-open\" could not be started (is "
                           u"it installed?).\r\nThe page: \""_s
                               + opened[0].toLocalFile() + u'"'}));
}

TEST(WindowMemoryTest, FileTypeItemsFromPairs)
{
    struct Case {
        QString pairs;
        TFileTypeItems items;
    } cases[] = {
        {u"Text files|*.txt|All files|*.*"_s, {{u"Text files"_s, u"*.txt"_s}, {u"All files"_s, u"*.*"_s}}},
        {u""_s, {{u""_s, u""_s}}},
        {u"Logs|*.log;*.txt"_s, {{u"Logs"_s, u"*.log;*.txt"_s}}},
        {u"Only a name"_s, {{u"Only a name"_s, u""_s}}},
    };
    for (const Case &c : cases) {
        // Starts with an old entry to show that the list is replaced, not extended. An empty
        // string still gives one item with empty name and mask, and a name without a mask gets an
        // empty one.
        TFileTypeItems items{{u"old"_s, u"*"_s}};
        SetFileTypeItems(items, c.pairs);
        EXPECT_EQ(items, c.items) << c.pairs.toStdString();
    }
}

TEST(WindowMemoryTest, ControlHelpers)
{
    TEditState edit;
    edit.SetText(u"C:"_s);
    AppendToEdit(edit, u"/data"_s);
    EXPECT_EQ(edit.Text(), u"C:/data"_s);

    TComboBoxState combo(true);
    combo.SetItems({u"b"_s});
    combo.SetText(u"a"_s);
    UpdateComboHistory(combo);
    AddToComboHistory(combo, u"B"_s);
    // The text "a" joins the list first. "B" then goes to the front and pushes out "b", which
    // differs only in case.
    EXPECT_EQ(combo.Items(), (QStringList{u"B"_s, u"a"_s}));

    EXPECT_EQ(ValueForStyle(1, 2), 1); // no style manager: the system style
}
