// Picking a folder with placeholders and single files of a folder, and the
// confirmations of removing a source folder and deleting source files:
// what each dialog gives back, driven by scripts on real folders.
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/SelectionDialogs.h"
#include "common/FolderChoice.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::TMessageRecorder;
using vl::test::WriteBytes;

namespace {

// Runs a test's script in place of each dialog's window.
class TScriptedSelectionViews : public THeadlessBackupDialogViews {
public:
    TScriptedSelectionViews() { SetBackupDialogViews(this); }
    ~TScriptedSelectionViews() override { SetBackupDialogViews(nullptr); }

    std::function<void(TPhDirDialog &)> OnPhDir;
    std::function<void(TSelectFilesDialog &)> OnSelectFiles;
    std::function<void(TConfirmDelDirDialog &)> OnConfirmDelDir;
    std::function<void(TConfirmDeleteDialog &)> OnConfirmDelete;

    void ExecutePhDir(TPhDirDialog &D) override { Run(OnPhDir, D); }
    void ExecuteSelectFiles(TSelectFilesDialog &D) override { Run(OnSelectFiles, D); }
    void ExecuteConfirmDelDir(TConfirmDelDirDialog &D) override { Run(OnConfirmDelDir, D); }
    void ExecuteConfirmDelete(TConfirmDeleteDialog &D) override { Run(OnConfirmDelete, D); }

private:
    template <class F, class D>
    static void Run(const F &AScript, D &ADialog)
    {
        if (AScript)
            AScript(ADialog);
    }
};

// Selects the existing files named ANames (and only them).
void SelectExisting(TSelectFilesDialog &D, const QStringList &ANames)
{
    QList<int> rows;
    for (const QString &name : ANames) {
        const int row = int(D.FileListBox.Texts().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        rows << row;
    }
    ASSERT_TRUE(D.FileListBox.UserSelect(rows, rows.value(0, -1)));
}

// A file whose name is given as bytes (need not be UTF-8).
void CreateRawFile(const QString &ADir, const QByteArray &AName)
{
    const QByteArray path = EncodeFileName(ADir) + '/' + AName;
    FILE *f = std::fopen(path.constData(), "w");
    ASSERT_NE(f, nullptr) << path.constData();
    std::fclose(f);
}

// The placeholder picker: records its page and picks Item (-1: Cancel).
class TPlaceholderPicker : public THeadlessInputDialogViews {
public:
    TPlaceholderPicker() { SetInputDialogViews(this); }
    ~TPlaceholderPicker() override { SetInputDialogViews(nullptr); }

    int Item = -1;
    int Shown = 0;
    TPhPage Page{};

    void ExecutePlaceHolder(TPlaceHolderDialog &D) override
    {
        ++Shown;
        Page = D.ActivePage();
        if (Item < 0) {
            D.CancelBtn.UserClick();
            return;
        }
        ASSERT_TRUE(D.ActiveGroup().UserSelect(Item));
        D.OKBtn.UserClick();
    }
};

class SelectionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = MakeTempDir(u"select"_s); }
    void Create(const QStringList &ANames)
    {
        for (const QString &name : ANames)
            WriteBytes(Dir + u'/' + name, "x");
    }

    TScriptedSelectionViews Views;
    TMessageRecorder Messages;
    QString Dir;
};

} // namespace

// The list of existing files holds every file of the folder, hidden ones
// and names that are not UTF-8 too, but no folder; a picked name comes back
// with its bytes intact.
TEST_F(SelectionDialogsTest, ExistingFilesListEveryFileLosslessly)
{
    Create({u"b.txt"_s, u".hidden"_s});
    ASSERT_EQ(MakeDirs(Dir + u"/sub"_s), 0u);
    const QByteArray raw("caf\xe9");
    CreateRawFile(Dir, raw);
    const QString latin = DecodeFileName(raw);

    QStringList names;
    bool except = false;
    Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Files to be backed up"_s);
        EXPECT_EQ(D.lePath.Text(), Dir);
        EXPECT_EQ(D.FileListBox.Texts(), (QStringList{u".hidden"_s, u"b.txt"_s, latin}));
        SelectExisting(D, {latin, u".hidden"_s});
        D.btnAdd.UserClick();
        D.OKBtn.UserClick();
    };
    ASSERT_TRUE(SelectFiles(Dir, names, except));
    // Added in the order of the list.
    ASSERT_EQ(names, (QStringList{u".hidden"_s, latin}));
    EXPECT_EQ(EncodeFileName(Dir + u'/' + names.at(1)), EncodeFileName(Dir) + '/' + raw);
    EXPECT_TRUE(PathExists(Dir + u'/' + names.at(1), true));
    EXPECT_FALSE(except);
}

// The names given are the picked lines; adding a name already picked keeps
// one line (names differing by case are different files); removing drops
// the selected lines; OK returns the lines and the "except" box.
TEST_F(SelectionDialogsTest, AddRemoveAndOk)
{
    Create({u"a.txt"_s, u"A.txt"_s, u"b.txt"_s, u"c.txt"_s});
    QStringList names{u"a.txt"_s, u"b.txt"_s};
    bool except = false;
    Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
        EXPECT_EQ(D.lbFiles.Texts(), names);
        EXPECT_FALSE(D.cbInvert.Checked());
        SelectExisting(D, {u"a.txt"_s, u"A.txt"_s, u"c.txt"_s});
        D.btnAdd.UserClick();
        D.FileListBox.UserDoubleClick(D.FileListBox.ItemIndex()); // adds the same again
        EXPECT_EQ(D.lbFiles.Texts(), (QStringList{u"a.txt"_s, u"b.txt"_s, u"A.txt"_s, u"c.txt"_s}));
        D.lbFiles.UserSelect({0, 3}, 0);
        D.btnRemove.UserClick();
        EXPECT_EQ(D.lbFiles.Texts(), (QStringList{u"b.txt"_s, u"A.txt"_s}));
        D.lbFiles.UserSelect({0}, 0);
        D.lbFiles.UserDoubleClick(0);
        D.cbInvert.UserClick();
        D.OKBtn.UserClick();
    };
    ASSERT_TRUE(SelectFilesAt(QPoint(10, 20), Dir, names, except));
    EXPECT_EQ(names, QStringList{u"A.txt"_s});
    EXPECT_TRUE(except);
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// Cancel, and a window closed without a button, change neither the names
// nor the mode.
TEST_F(SelectionDialogsTest, CancelKeepsNamesAndMode)
{
    Create({u"a.txt"_s, u"b.txt"_s});
    const QStringList start{u"a.txt"_s};
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "closed");
        QStringList names = start;
        bool except = true;
        Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
            EXPECT_TRUE(D.cbInvert.Checked());
            SelectExisting(D, {u"b.txt"_s});
            D.btnAdd.UserClick();
            D.cbInvert.UserClick();
            if (cancel)
                D.CancelBtn.UserClick();
        };
        EXPECT_FALSE(SelectFiles(Dir, names, except));
        EXPECT_EQ(names, start);
        EXPECT_TRUE(except);
    }
}

// A filter splits its text at "|" and reads a leading "!" or "+" as an
// operator, so such a name cannot be picked: adding it shows a box naming
// it and leaves it out, and a list that holds one already is refused at OK
// (that line selected) until it is removed. Other names go in as they are.
TEST_F(SelectionDialogsTest, NamesAFilterCannotHoldAreRefused)
{
    struct TCase {
        QString Name;
        bool Refused;
    };
    const TCase cases[] = {
        {u"a|b"_s, true},  {u"!x"_s, true},  {u"+y"_s, true},     {u"|"_s, true},
        {u"ok!"_s, false}, {u"x+y"_s, false}, {u"a*b?[c]"_s, false}, {u" !z"_s, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Dir = MakeTempDir(u"refuse"_s);
        Create({c.Name, u"plain.txt"_s});
        Messages.Texts.clear();

        // On add.
        QStringList names;
        bool except = false;
        Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
            SelectExisting(D, {c.Name, u"plain.txt"_s});
            D.btnAdd.UserClick();
            D.OKBtn.UserClick();
        };
        ASSERT_TRUE(SelectFiles(Dir, names, except));
        if (c.Refused) {
            EXPECT_EQ(names, QStringList{u"plain.txt"_s});
            ASSERT_EQ(Messages.Texts.size(), 1);
            EXPECT_TRUE(Messages.Texts.at(0).contains(c.Name));
        } else {
            EXPECT_EQ(names.size(), 2);
            EXPECT_TRUE(names.contains(c.Name));
            EXPECT_TRUE(Messages.Texts.isEmpty());
        }

        // On OK, for a name the list held from the start.
        Messages.Texts.clear();
        names = QStringList{u"plain.txt"_s, c.Name};
        Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
            EXPECT_EQ(D.Accept(), !c.Refused);
            if (!c.Refused)
                return;
            EXPECT_EQ(D.ModalResult(), mrNone);
            ASSERT_EQ(Messages.Texts.size(), 1);
            EXPECT_TRUE(Messages.Texts.at(0).contains(c.Name));
            EXPECT_EQ(D.lbFiles.SelectedRows(), QList<int>{1});
            D.btnRemove.UserClick();
            D.OKBtn.UserClick();
        };
        ASSERT_TRUE(SelectFiles(Dir, names, except));
        EXPECT_EQ(names, c.Refused ? QStringList{u"plain.txt"_s} : (QStringList{u"plain.txt"_s, c.Name}));
    }
}

// Through the task window: files picked in the dialog become a mask list
// (expression mode off) that selects exactly those files, even where a
// name holds mask characters.
TEST_F(SelectionDialogsTest, PickedNamesSelectOnlyThemselvesInTheWindow)
{
    Create({u"a*b"_s, u"aXb"_s, u"ab"_s, u"a[x]b"_s, u"axb"_s});
    TBackupForm form;
    BindDialogHooks(form);
    TExtensionList list(form.NewPeriod, TSubDirMode::sdmFiles);
    list.SPath = Dir;
    list.VPath = Dir;
    list.IsAvailable = true;
    // An expression filter would read the names as an expression.
    list.FFilter.SetRegular(true);
    list.FFilter.SetFilter(u"^never$"_s);
    form.SelectedDirBox.Add(Dir, std::move(list));
    form.SelectedDirBox.SetItemIndex(0);
    form.ExtList = &form.SelectedDirBox.Objects(0);
    form.ShowFileFilterPage();

    Views.OnSelectFiles = [&](TSelectFilesDialog &D) {
        EXPECT_TRUE(D.lbFiles.Texts().isEmpty());
        SelectExisting(D, {u"a*b"_s, u"a[x]b"_s});
        D.btnAdd.UserClick();
        D.OKBtn.UserClick();
    };
    ASSERT_TRUE(form.FilterBtn.UserClick());
    const TTextFilter &filter = form.ExtList->FFilter;
    EXPECT_FALSE(filter.Regular());
    EXPECT_EQ(filter.Mode(), TFilterMode::fmInclude);
    for (const QString &name : {u"a*b"_s, u"a[x]b"_s})
        EXPECT_TRUE(filter.MatchesFilter(name)) << name.toStdString();
    for (const QString &name : {u"aXb"_s, u"ab"_s, u"axb"_s, u"a*b.txt"_s})
        EXPECT_FALSE(filter.MatchesFilter(name)) << name.toStdString();
    EXPECT_TRUE(Messages.Texts.isEmpty());
    UnbindDialogHooks(form);
}

// Removing a source folder: "No" keeps the entry (mrCancel), "Yes" removes
// it and deletes its backup only with the box ticked (mrYes), else mrNo.
// Without a backup folder the box and the folder line are hidden and "Yes"
// is always mrNo.
TEST_F(SelectionDialogsTest, DirectoryRemovalResults)
{
    enum TAction { aNone, aTick, aTickUntick };
    enum TButton { bYes, bNo, bClose };
    struct TCase {
        QString Backup;
        TAction Action;
        TButton Button;
        TModalResult Result;
    };
    const QString backup = u"/backups/photos"_s;
    const TCase cases[] = {
        {backup, aNone, bYes, mrNo},       {backup, aTick, bYes, mrYes},    {backup, aTickUntick, bYes, mrNo},
        {backup, aTick, bNo, mrCancel},    {backup, aTick, bClose, mrCancel}, {QString(), aNone, bYes, mrNo},
        {QString(), aTick, bYes, mrNo},    {QString(), aNone, bNo, mrCancel},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "backup '" << c.Backup.toStdString() << "', action " << c.Action
                                        << ", button " << c.Button);
        Views.OnConfirmDelDir = [&](TConfirmDelDirDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Confirmation"_s);
            EXPECT_EQ(D.laSDir.Caption(), u"/home/me/photos"_s);
            EXPECT_EQ(D.SourceDir(), u"/home/me/photos"_s);
            EXPECT_FALSE(D.cbConfirm.Checked());
            EXPECT_EQ(D.cbConfirm.Visible(), !c.Backup.isEmpty());
            EXPECT_EQ(D.laDDir.Visible(), !c.Backup.isEmpty());
            EXPECT_EQ(D.laDDirLabel.Visible(), !c.Backup.isEmpty());
            // A hidden box cannot be ticked by the user; code can.
            if (c.Action != aNone)
                D.cbConfirm.SetChecked(true);
            if (c.Action == aTickUntick)
                D.cbConfirm.UserClick();
            if (c.Button == bYes)
                D.YesBtn.UserClick();
            else if (c.Button == bNo)
                D.NoBtn.UserClick();
        };
        EXPECT_EQ(ConfirmDirectoryRemoval(QPoint(-1, -1), u"/home/me/photos"_s, c.Backup), c.Result);
    }
}

// The paths are shortened to the widths of their lines, from the full
// paths each time (a wider window shows more again).
TEST_F(SelectionDialogsTest, DirectoryRemovalFitsPaths)
{
    TConfirmDelDirDialog D;
    const QString source = u"/home/me/pictures/holidays/2024"_s;
    D.Setup(kDefaultPos, source, u"/backups/pictures"_s);
    const auto width = [](const QString &AText) { return int(AText.size()); };
    D.FitPaths(20, 100, width);
    EXPECT_LE(D.laSDir.Caption().size(), 20);
    EXPECT_TRUE(D.laSDir.Caption().endsWith(u"2024"_s));
    EXPECT_EQ(D.laDDir.Caption(), u"/backups/pictures"_s);
    D.FitPaths(100, 100, width);
    EXPECT_EQ(D.laSDir.Caption(), source);
}

// Deleting source files: the boxes show bits 0 and 1; "Yes" rebuilds the
// bits from the boxes, "No" or closing leaves them alone.
TEST_F(SelectionDialogsTest, SourceDeletionBits)
{
    struct TCase {
        int Start;
        bool ClickSub;
        bool ClickRoot;
        TModalResult Button; // mrNone: closed
        bool Result;
        int End;
    };
    const TCase cases[] = {
        {0, false, false, mrYes, true, 0}, {0, true, false, mrYes, true, 1},  {0, true, true, mrYes, true, 3},
        {3, false, true, mrYes, true, 1},  {2, true, true, mrYes, true, 1},   {3, true, true, mrYes, true, 0},
        {1, false, true, mrNo, false, 1},  {2, true, false, mrNone, false, 2}, {7, false, false, mrYes, true, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.Start << ", sub " << c.ClickSub << ", root "
                                        << c.ClickRoot << ", button " << c.Button);
        Views.OnConfirmDelete = [&](TConfirmDeleteDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Backup photos"_s);
            EXPECT_EQ(D.cbDeleteDirs.Checked(), (c.Start & 1) != 0);
            EXPECT_EQ(D.cbDelRootDir.Checked(), (c.Start & 2) != 0);
            if (c.ClickSub)
                D.cbDeleteDirs.UserClick();
            if (c.ClickRoot)
                D.cbDelRootDir.UserClick();
            if (c.Button == mrYes)
                D.YesBtn.UserClick();
            else if (c.Button == mrNo)
                D.NoBtn.UserClick();
        };
        int bits = c.Start;
        EXPECT_EQ(ConfirmSourceDeletion(u"Backup photos"_s, bits), c.Result);
        EXPECT_EQ(bits, c.End);
    }
}

// The folder dialog: the caller's hint line shows only with a text; OK
// returns the edited folder, Cancel and closing keep it.
TEST_F(SelectionDialogsTest, PlaceholderFolder)
{
    struct TCase {
        QString Caption;
        TModalResult Button; // mrNone: closed
        bool Result;
        QString End;
    };
    const QString start = u"%Documents%/old"_s;
    const QString edited = u"%Documents%/new"_s;
    const TCase cases[] = {
        {u"Replace the folder of the entry"_s, mrOk, true, edited},
        {QString(), mrOk, true, edited},
        {u"Replace"_s, mrCancel, false, start},
        {QString(), mrNone, false, start},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Caption.toStdString() << ", button " << c.Button);
        Views.OnPhDir = [&](TPhDirDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Select directory to be backed up"_s);
            EXPECT_EQ(D.laHint.Caption(), c.Caption);
            EXPECT_EQ(D.laHint.Visible(), !c.Caption.isEmpty());
            EXPECT_EQ(D.edFolder.Text(), start);
            EXPECT_EQ(D.Position, QPoint(5, 6));
            D.edFolder.UserEdit(edited);
            if (c.Button == mrOk)
                D.OKBtn.UserClick();
            else if (c.Button == mrCancel)
                D.CancelBtn.UserClick();
        };
        QString dir = start;
        EXPECT_EQ(SelectDirWithPlaceholders(QPoint(5, 6), c.Caption, dir), c.Result);
        EXPECT_EQ(dir, c.End);
    }
}

// "Insert placeholder": the picked placeholder replaces the selection of
// the folder edit (goes in at the caret when nothing is selected, at the
// end when the caret is unknown); the caret follows it. Cancelling the
// picker changes nothing.
TEST_F(SelectionDialogsTest, InsertPlaceholder)
{
    struct TCase {
        const char *Name;
        int SelStart;
        int SelLength;
        bool Pick;
        QString End;
    };
    const QString start = u"/data/OLD/x"_s;
    const TCase cases[] = {
        {"selection in the middle", 6, 3, true, u"/data/%profile%/x"_s},
        {"caret only", 5, 0, true, u"/data%profile%/OLD/x"_s},
        {"caret at the start", 0, 0, true, u"%profile%/data/OLD/x"_s},
        {"selection at the start", 0, 5, true, u"%profile%/OLD/x"_s},
        {"caret unknown", -1, 0, true, u"/data/OLD/x%profile%"_s},
        {"cancelled", 6, 3, false, start},
    };
    TPlaceholderPicker picker;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        picker.Shown = 0;
        picker.Item = c.Pick ? 2 : -1; // "%profile%"
        Views.OnPhDir = [&](TPhDirDialog &D) {
            D.edFolderSelStart = c.SelStart;
            D.edFolderSelLength = c.SelLength;
            D.bbPlaceholder.UserClick();
            EXPECT_EQ(D.edFolder.Text(), c.End);
            if (c.Pick) {
                EXPECT_EQ(D.edFolderSelStart, int(c.End.indexOf(u"%profile%"_s)) + 9);
                EXPECT_EQ(D.edFolderSelLength, 0);
            }
            D.OKBtn.UserClick();
        };
        QString dir = start;
        EXPECT_TRUE(SelectDirWithPlaceholders(QPoint(5, 6), QString(), dir));
        EXPECT_EQ(dir, c.End);
        EXPECT_EQ(picker.Shown, 1);
        EXPECT_EQ(picker.Page, TPhPage::tsPath);
    }
}

// "Select directory": the directory dialog opens at the edit's folder
// with its placeholders expanded, an existing folder as it is, a missing
// one at the documents folder; the folder chosen replaces the text
// without a trailing "/", and a placeholder inserted next goes to its end;
// cancelling keeps the text.
TEST_F(SelectionDialogsTest, SelectDirectory)
{
    const QString home = QDir::homePath();
    ASSERT_EQ(MakeDirs(home + u"/photos/2024"_s), 0u);
    const QString documents = DocumentsDirectory();
    ASSERT_EQ(MakeDirs(documents), 0u);
    ASSERT_EQ(MakeDirs(Dir + u"/new"_s), 0u);
    struct TCase {
        QString Text;
        QString Start;
        QString Choice; // empty: Cancel
        QString End;
    };
    const TCase cases[] = {
        {u"%profile%/photos"_s, home + u"/photos"_s, home + u"/photos/2024/"_s, home + u"/photos/2024"_s},
        {Dir, Dir, Dir + u"/new"_s, Dir + u"/new"_s},
        {Dir + u"/missing/x"_s, documents, Dir + u"/new/"_s, Dir + u"/new"_s},
        {u"%profile%/photos"_s, home + u"/photos"_s, QString(), u"%profile%/photos"_s},
    };
    TPlaceholderPicker picker;
    picker.Item = 2; // "%profile%"
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        test::TFolderChoice dirDialog;
        dirDialog.Choice = c.Choice;
        const QString end = c.Choice.isEmpty() ? c.End : c.End + u"%profile%"_s;
        Views.OnPhDir = [&](TPhDirDialog &D) {
            D.edFolderSelStart = 1; // a caret in the old text
            D.bbDirMode.UserClick();
            EXPECT_EQ(D.edFolder.Text(), c.End);
            if (!c.Choice.isEmpty()) {
                D.bbPlaceholder.UserClick();
                EXPECT_EQ(D.edFolder.Text(), end);
            }
            D.OKBtn.UserClick();
        };
        QString dir = c.Text;
        EXPECT_TRUE(SelectDirWithPlaceholders(QPoint(5, 6), QString(), dir));
        EXPECT_EQ(dir, end);
        EXPECT_EQ(dirDialog.Calls, 1);
        EXPECT_EQ(dirDialog.Title, u"Select directory to be backed up"_s);
        EXPECT_EQ(QDir(dirDialog.Start), QDir(c.Start));
    }
}
