// The file preview window's logic: the folder filter, the rows it shows,
// the search and the window's place in the settings file; and the task
// window's preview reaching it through the bound hooks.
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/FilePreviewDialog.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Runs a script on the preview window instead of showing it.
class TScriptedPreviewViews : public THeadlessBackupDialogViews {
public:
    TScriptedPreviewViews() { SetBackupDialogViews(this); }
    ~TScriptedPreviewViews() override { SetBackupDialogViews(nullptr); }
    TScriptedPreviewViews(const TScriptedPreviewViews &) = delete;
    TScriptedPreviewViews &operator=(const TScriptedPreviewViews &) = delete;

    std::function<void(TShowFilePreview &)> OnPreview;
    int Calls = 0;

    void ExecuteFilePreview(TShowFilePreview &D) override
    {
        ++Calls;
        if (OnPreview)
            OnPreview(D);
    }
};

// A root folder with a file, a folder counted empty but followed by a file
// line, a folder left out ("#") and a folder with two files.
TStringList SampleLines()
{
    TStringList lines;
    lines.AddObject(u"*./"_s, 1);
    lines.Add(u" notes.txt|2026-01-02 10:00:00|1.2 KB"_s);
    lines.AddObject(u"*./empty"_s, 0);
    lines.Add(u" leftover.log|2026-02-03 09:00:00|3 B"_s);
    lines.Add(u"#./skipped"_s);
    lines.AddObject(u"*./docs"_s, 2);
    lines.Add(u" report.doc|2026-03-04 11:00:00|15 B"_s);
    lines.Add(u" readme.txt|2026-05-06 12:00:00|700 B"_s);
    return lines;
}

// The captions of the rows shown.
QStringList Captions(const TShowFilePreview &D)
{
    QStringList captions;
    for (int i = 0; i < D.FileCount(); ++i)
        captions << D.ItemCaption(i);
    return captions;
}

} // namespace

// The options set the filter, and each filter passes its rows: "Only not
// empty" drops the folder counted 0 but keeps files listed after it.
TEST(FilePreviewDialog, Filters)
{
    TScriptedPreviewViews views;
    struct TCase {
        int Options;
        int Switch; // filter chosen while shown, -1 none
        bool FilterVisible;
        int Filter;
        QStringList Rows;
    };
    const QStringList all = {u"./"_s,        u"notes.txt"_s, u"./empty"_s,    u"leftover.log"_s,
                             u"./skipped"_s, u"./docs"_s,    u"report.doc"_s, u"readme.txt"_s};
    const QStringList selected = {u"./"_s,     u"notes.txt"_s,  u"./empty"_s,   u"leftover.log"_s,
                                  u"./docs"_s, u"report.doc"_s, u"readme.txt"_s};
    const QStringList notEmpty = {u"./"_s,     u"notes.txt"_s,  u"leftover.log"_s,
                                  u"./docs"_s, u"report.doc"_s, u"readme.txt"_s};
    const TCase cases[] = {
        {0, -1, true, TShowFilePreview::kDirsSelected, selected},
        {poNotEmpty, -1, true, TShowFilePreview::kDirsNotEmpty, notEmpty},
        {poNoDirSel, -1, false, TShowFilePreview::kDirsNotEmpty, notEmpty},
        {poNotEmpty | poNoDirSel, -1, false, TShowFilePreview::kDirsNotEmpty, notEmpty},
        {0, TShowFilePreview::kDirsAll, true, TShowFilePreview::kDirsAll, all},
        {poNotEmpty, TShowFilePreview::kDirsSelected, true, TShowFilePreview::kDirsSelected, selected},
        {0, TShowFilePreview::kDirsNotEmpty, true, TShowFilePreview::kDirsNotEmpty, notEmpty},
    };
    const TStringList lines = SampleLines();
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.Options << " switch " << c.Switch);
        bool visible = false;
        int filter = -1;
        QStringList rows;
        int listCount = -1;
        views.OnPreview = [&](TShowFilePreview &D) {
            if (c.Switch >= 0) {
                EXPECT_TRUE(D.rgDirs.UserSelect(c.Switch));
            }
            visible = D.rgDirs.Visible();
            filter = D.rgDirs.ItemIndex();
            rows = Captions(D);
            listCount = D.lvwFiles.Count();
        };
        TShowFilePreview dialog;
        dialog.Execute(u"Preview"_s, u"/data"_s, u"3 files"_s, c.Options, lines);
        EXPECT_EQ(visible, c.FilterVisible);
        EXPECT_EQ(filter, c.Filter);
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(listCount, c.Rows.size());
    }
}

// What each kind of row shows, the column headers by the options, the
// shortened base line and the first row selected when the window opens.
TEST(FilePreviewDialog, RowsAndHeaders)
{
    TScriptedPreviewViews views;
    const TStringList lines = SampleLines();
    const QString base = u"/home/user/a/rather/long/path/to/the/folder/that/is/backed/up"_s;
    for (const int options : {0, poExclude | poShowCrTm}) {
        SCOPED_TRACE(options);
        const bool exclude = (options & poExclude) != 0;
        views.OnPreview = [&](TShowFilePreview &D) {
            D.rgDirs.UserSelect(TShowFilePreview::kDirsAll);
            ASSERT_EQ(D.FileCount(), 8);
            EXPECT_EQ(D.Form.Caption(), u"Preview of excluded files"_s);
            EXPECT_EQ(D.lblBase.Caption(), ShortenPath(base, 45));
            EXPECT_LE(D.lblBase.Caption().size(), 45);
            EXPECT_EQ(D.lblHinweis1.Caption(), u"3 files totaling 2 KB"_s);
            EXPECT_EQ(D.ColumnCaptions(),
                      (QStringList{u"Name"_s, exclude ? u"Created"_s : u"Modified"_s, u"Size"_s}));
            struct TRow {
                int Item;
                int Icon;
                TColor Color;
                QStringList Sub;
            };
            const TRow rows[] = {
                {0, 1, kPreviewDirColor, {u"1 file"_s}},
                {1, 0, kPreviewNoColor, {u"2026-01-02 10:00:00"_s, u"1.2 KB"_s}},
                {2, 1, kPreviewDirColor, {u"No files"_s}},
                {4, 2, kPreviewTaggedColor, {exclude ? u"not excluded"_s : u"excluded"_s}},
                {5, 1, kPreviewDirColor, {u"2 files"_s}},
            };
            for (const TRow &r : rows) {
                SCOPED_TRACE(r.Item);
                EXPECT_EQ(D.ItemIcon(r.Item), r.Icon);
                EXPECT_EQ(D.ItemColor(r.Item), r.Color);
                EXPECT_EQ(D.ItemSubItems(r.Item), r.Sub);
            }
        };
        views.Calls = 0;
        TShowFilePreview dialog;
        int firstRow = -2;
        dialog.lvwFiles.Subscribe([&](TControlState &, TStateAspect A) {
            if (A == TStateAspect::saItemIndex && firstRow == -2)
                firstRow = dialog.lvwFiles.ItemIndex();
        });
        dialog.Execute(u"Preview of excluded files"_s, base, u"3 files totaling 2 KB"_s, options, lines);
        EXPECT_EQ(views.Calls, 1);
        EXPECT_EQ(firstRow, 0);
        // The rows are gone once the window is closed.
        EXPECT_EQ(dialog.FileCount(), 0);
    }
}

// The search: a text without wildcards is found anywhere in a line (also
// in the time or size), a mask on a whole line or on the name alone; no
// further match keeps the position and says so; "Find" starts again.
TEST(FilePreviewDialog, Search)
{
    TScriptedPreviewViews views;
    TMessageRecorder messages;
    const TStringList lines = SampleLines();
    const QString none = u"No more matches found!"_s;
    struct TStep {
        const char *Text;
        bool Restart; // "Find" rather than "Find next"
        int Selected; // row selected after the step; kSame: as before it
        bool NoMore;
    };
    constexpr int kSame = -2;
    struct TCase {
        int Filter;
        std::vector<TStep> Steps;
    };
    // Rows with "Only selected": 0 "./", 1 notes.txt, 2 ./empty,
    // 3 leftover.log, 4 ./docs, 5 report.doc, 6 readme.txt.
    const TCase cases[] = {
        // Names ending in ".txt": the mask matches the name field alone.
        {TShowFilePreview::kDirsSelected,
         {{"*.txt", true, 1, false}, {"*.txt", false, 6, false}, {"*.txt", false, kSame, true}, {"*.txt", true, 1, false}}},
        // A mask matching whole lines still does.
        {TShowFilePreview::kDirsSelected, {{"*|15 B", true, 5, false}, {"*|15 B", false, kSame, true}}},
        // Plain text anywhere: in the size field, in a folder name.
        {TShowFilePreview::kDirsSelected, {{"700 B", true, 6, false}, {"DOCS", true, 4, false}}},
        // Nothing at all, and an invalid mask: the position stays.
        {TShowFilePreview::kDirsSelected, {{"notes", true, 1, false}, {"zzz", false, kSame, true}, {"[a", true, kSame, true}}},
        // The search runs over the rows shown: the "#" folder only with "All".
        {TShowFilePreview::kDirsSelected, {{"skipped", true, kSame, true}}},
        {TShowFilePreview::kDirsAll, {{"skipped", true, 4, false}}},
    };
    for (const TCase &c : cases) {
        views.OnPreview = [&](TShowFilePreview &D) {
            D.rgDirs.UserSelect(c.Filter);
            for (const TStep &s : c.Steps) {
                SCOPED_TRACE(s.Text);
                messages.Texts.clear();
                const int before = D.lvwFiles.ItemIndex();
                D.edSearch.UserEdit(QString::fromUtf8(s.Text));
                EXPECT_TRUE(s.Restart ? D.btnFind.UserClick() : D.btnFindNext.UserClick());
                EXPECT_EQ(D.lvwFiles.ItemIndex(), s.Selected == kSame ? before : s.Selected);
                EXPECT_EQ(messages.Texts, s.NoMore ? QStringList{none} : QStringList());
            }
        };
        TShowFilePreview dialog;
        dialog.Execute(u"Preview"_s, u"/data"_s, QString(), 0, lines);
    }
}

// Names are written as they are and may hold "|": a folder's name is the
// whole rest of its line, a file's name everything before its time and
// size. The search reads the name field the same way.
TEST(FilePreviewDialog, NamesHoldingBars)
{
    TScriptedPreviewViews views;
    TMessageRecorder messages;
    TStringList lines;
    lines.AddObject(u"*./x|y"_s, 2);
    lines.Add(u" a|b.txt|2026-01-02 10:00:00|3 B"_s);
    lines.Add(u" ||c|2026-01-03 11:00:00|4 B"_s);
    lines.Add(u"#./p|q|r"_s);
    lines.Add(u" plain.txt|2026-01-04 12:00:00|5 B"_s);
    views.OnPreview = [&](TShowFilePreview &D) {
        D.rgDirs.UserSelect(TShowFilePreview::kDirsAll);
        struct TRow {
            QString Caption;
            QStringList Sub;
        };
        const TRow rows[] = {
            {u"./x|y"_s, {u"2 files"_s}},
            {u"a|b.txt"_s, {u"2026-01-02 10:00:00"_s, u"3 B"_s}},
            {u"||c"_s, {u"2026-01-03 11:00:00"_s, u"4 B"_s}},
            {u"./p|q|r"_s, {u"excluded"_s}},
            {u"plain.txt"_s, {u"2026-01-04 12:00:00"_s, u"5 B"_s}},
        };
        ASSERT_EQ(D.FileCount(), int(std::size(rows)));
        for (int i = 0; i < D.FileCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(D.ItemCaption(i), rows[i].Caption);
            EXPECT_EQ(D.ItemSubItems(i), rows[i].Sub);
        }
        // Masks that match only a whole name holding "|".
        struct TFind {
            QString Text;
            int Row;
        };
        const TFind finds[] = {
            {u"a|b.*"_s, 1}, {u"./x|?"_s, 0}, {u"./p|q|?"_s, 3}, {u"|?c"_s, 2}, {u"*.txt"_s, 1},
        };
        for (const TFind &f : finds) {
            SCOPED_TRACE(f.Text.toStdString());
            D.edSearch.UserEdit(f.Text);
            D.btnFind.UserClick();
            EXPECT_EQ(D.lvwFiles.ItemIndex(), f.Row);
        }
        D.btnFindNext.UserClick(); // "*.txt" again: the next is plain.txt
        EXPECT_EQ(D.lvwFiles.ItemIndex(), 4);
        EXPECT_TRUE(messages.Texts.isEmpty());
    };
    TShowFilePreview dialog;
    dialog.Execute(u"Preview"_s, u"/data"_s, QString(), 0, lines);
    EXPECT_EQ(views.Calls, 1);
}

// The window's place and size go to the "Preview" section when the window
// is freed and come back from it; only the first settings file counts.
TEST(FilePreviewDialog, SettingsRoundTrip)
{
    const QString dir = MakeTempDir(u"preview-ini"_s);
    const QString ini = dir + u"/velkor.ini"_s;
    const QString other = dir + u"/other.ini"_s;
    {
        TMemIniFile file(other);
        file.WriteInteger(u"Preview"_s, u"Width"_s, 999);
        file.UpdateFile();
    }
    {
        TShowFilePreview dialog;
        const int defaultHeight = dialog.ClientHeight;
        dialog.Init(ini); // nothing stored yet: the defaults stay
        EXPECT_EQ(dialog.ClientHeight, defaultHeight);
        dialog.Init(other);
        EXPECT_EQ(dialog.IniName(), ini);
        EXPECT_NE(dialog.ClientWidth, 999);
        dialog.Top = 120;
        dialog.Left = 80;
        dialog.ClientHeight = 500;
        dialog.ClientWidth = 640;
    }
    {
        const TMemIniFile file(ini);
        EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Top"_s, 0), 120);
        EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Left"_s, 0), 80);
        EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Height"_s, 0), 500);
        EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Width"_s, 0), 640);
    }
    TScriptedPreviewViews views;
    QPoint pos;
    views.OnPreview = [&](TShowFilePreview &D) { pos = D.Position; };
    TShowFilePreview dialog;
    dialog.Init(ini);
    EXPECT_EQ(dialog.ClientHeight, 500);
    EXPECT_EQ(dialog.ClientWidth, 640);
    dialog.Execute(u"Preview"_s, u"/data"_s, QString(), 0, TStringList());
    EXPECT_EQ(pos, QPoint(80, 120));
}

// The task window's preview button, with the hooks bound, opens the
// preview window on the scanned lines and the window's flags.
TEST(FilePreviewDialog, ThroughTheTaskWindow)
{
    SetFormatSettings(TFormatSettings::Invariant());
    const QString root = MakeTempDir(u"preview-window"_s);
    ASSERT_EQ(MakeDirs(root + u"/sub"_s), 0u);
    WriteBytes(root + u"/a.txt"_s, QByteArray(3, 'x'));
    WriteBytes(root + u"/sub/b.txt"_s, QByteArray(4, 'x'));
    const QString savedIni = IniFileName;
    IniFileName.clear();

    TScriptedPreviewViews views;
    TBackupForm f;
    TExtensionList list(f.NewPeriod, TSubDirMode::sdmNormal);
    list.SPath = root;
    list.VPath = root;
    list.IsAvailable = true;
    list.TmPeriod.TmRef = TTimeRef::trCreate;
    f.SelectedDirBox.Add(list.SPath, std::move(list));
    f.SelectedDirBox.SetItemIndex(0);
    f.ExtList = &f.SelectedDirBox.Objects(0);
    BindDialogHooks(f);

    QString caption;
    QString hint;
    QStringList rows;
    QStringList headers;
    views.OnPreview = [&](TShowFilePreview &D) {
        caption = D.Form.Caption();
        hint = D.lblHinweis1.Caption();
        headers = D.ColumnCaptions();
        D.edSearch.UserEdit(u"*.txt"_s);
        D.btnFind.UserClick();
        if (D.lvwFiles.ItemIndex() >= 0)
            rows << D.ItemCaption(D.lvwFiles.ItemIndex());
        D.btnFindNext.UserClick();
        if (D.lvwFiles.ItemIndex() >= 0)
            rows << D.ItemCaption(D.lvwFiles.ItemIndex());
        D.btnOk.UserClick();
    };
    f.PreviewBtnClick();
    UnbindDialogHooks(f);
    IniFileName = savedIni;

    EXPECT_EQ(views.Calls, 1);
    EXPECT_EQ(caption, u"Preview of backup selection"_s);
    EXPECT_EQ(hint, u"2 files totaling 7 B"_s);
    EXPECT_EQ(headers[1], u"Created"_s);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{u"a.txt"_s, u"b.txt"_s}));
}
