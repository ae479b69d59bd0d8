// The help navigation menu: every item reaches the control it names.
#include "backup/editor/BackupForm.h"
#include "common/MenuItems.h"
#include "common/TestUtils.h"
#include "ui/FilterDialog.h"
#include "ui/ValueTestViews.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// Counts the entries below AItem that can be clicked. An item without children counts as 1, and a
// submenu adds what its children return but not itself, so a submenu with three plain items gives
// 3. Visibility plays no part: a hidden item counts too. The first test compares the result for
// the whole menu with the number of rows it has run.
int CountLeaves(const TMenuItemState &AItem)
{
    if (AItem.Count() == 0)
        return 1;
    int n = 0;
    for (int i = 0; i < AItem.Count(); ++i)
        n += CountLeaves(AItem.Items(i));
    return n;
}

using TControlOf = TControlState *(*)(TBackupForm &);
using TCheck = bool (*)(TBackupForm &);

// One click and the state expected after it. The -1 and nullptr values of Main, Sel, Focus and
// Clicked are expectations too: the page must stay where it was, and no focus change or click may
// be recorded. A null Check, in contrast, just means that nothing more is tested.
struct TCase {
    QStringList Path;
    int Main;           // -1: not switched
    int Sel;            // -1: not switched
    TControlOf Focus;   // nullptr: nothing focused
    TControlOf Clicked; // the button clicked, if any
    TCheck Check;       // a further condition, if any
};

// The rows hold plain function pointers rather than addresses of controls, because each row runs
// on a form of its own that does not exist yet when the table is built. The lambdas therefore must
// not capture anything; the form reaches them as f, and that name can be used in the argument of
// CHECK.
#define CTRL(name) [](TBackupForm &f) -> TControlState * { return &f.name; }
#define CHECK(expr) [](TBackupForm &f) -> bool { return expr; }

} // namespace

// Builds a table with one row for each clickable item, then clicks each item on a new form and
// compares pages, focus and clicked button with the row. The counts at the end tie the table to
// the menu, so an item added to the menu needs a row here as well.
TEST(HelpMenu, ItemsReachTheirTargets)
{
    using F = TBackupForm;
    // These captions are the steps of the menu paths and must match the menu's text exactly. The
    // loop below also compares ftp and method with the second step of a path, to choose the
    // starting state and the extra checks.
    const QString dest = u"Backup destination"_s, local = u"Local or network"_s, ftp = u"FTP server"_s;
    const QString dirs = u"Directories to be backed up"_s, sel = u"Detailed selections"_s;
    const QString task = u"Task settings"_s, method = u"Backup method"_s, other = u"Other options"_s;
    // Rows that don't fit a pattern are written out here; the groups that share a page and a focus
    // target are appended by the loops below. The order of the rows has no effect, as no state
    // passes from one form to the next.
    std::vector<TCase> cases = {
        {{dest, local, u"Select"_s}, F::kMainPageDirs, -1, nullptr, nullptr, CHECK(f.rbWin.Checked() && !f.BuFtp)},
        {{dest, local, u"Select backup destination directory"_s}, -1, -1, nullptr, CTRL(btnDir), nullptr},
        {{dest, local, u"Edit backup destination directory"_s}, F::kMainPageDirs, -1, CTRL(BuZiel), nullptr,
         CHECK(f.rbWin.Checked())},
        {{dest, local, u"Use volume name instead of mount point"_s}, -1, -1, nullptr, CTRL(btnVolume), nullptr},
        {{dest, local, u"Insert placeholder"_s}, -1, -1, nullptr, CTRL(PhDirBtn), nullptr},
        {{dest, local, u"Connect to network resource using different credentials"_s}, -1, -1, nullptr, CTRL(btnAccount),
         nullptr},
        {{dest, ftp, u"Select"_s}, F::kMainPageDirs, -1, nullptr, nullptr, CHECK(f.rbFtp.Checked() && f.BuFtp)},
        {{dest, ftp, u"FTP connection"_s}, -1, -1, nullptr, CTRL(btnFtp), nullptr},
        {{dirs, u"List of directories to be backed up"_s}, F::kMainPageDirs, F::kSelPageSubDirs, CTRL(SelectedDirBox),
         nullptr, nullptr},
        {{sel, u"Files"_s, u"Time slot"_s}, F::kMainPageDirs, F::kSelPageFiles, CTRL(cbTimeSlot), nullptr, nullptr},
        {{task, u"Select"_s}, F::kMainPageSettings, -1, CTRL(gbDestMode), nullptr, nullptr},
        {{task, method, u"Zip archive(s)"_s, u"Name of zip archive"_s}, F::kMainPageSettings, -1, CTRL(ZipNameEdit), nullptr,
         nullptr},
        {{task, u"Backup mode"_s}, F::kMainPageSettings, -1, CTRL(BuModeCB), nullptr, nullptr},
        {{task, u"File processing"_s}, F::kMainPageSettings, -1, CTRL(gbProcess), nullptr, nullptr},
        {{task, u"Miscellaneous"_s}, F::kMainPageSettings, -1, CTRL(gbOther), nullptr, nullptr},
        {{other, u"Synchronize backup directory"_s}, F::kMainPageOptions, -1, CTRL(gbSync), nullptr, nullptr},
        {{other, u"Security backup of old file versions"_s}, F::kMainPageOptions, -1, CTRL(gbSecure), nullptr, nullptr},
        {{other, u"Settings for automatic E-Mail delivery after backup"_s}, F::kMainPageOptions, -1, CTRL(gbMail), nullptr,
         nullptr},
        {{other, u"Apply external programs before and after backup"_s}, F::kMainPageOptions, -1, CTRL(gbExtProg), nullptr,
         nullptr},
    };
    // The source pages' items: the page with the subdirectory tree (focused
    // first), then the command's button.
    const std::pair<QString, TControlOf> dirCommands[] = {
        {u"Select and add directory to task"_s, CTRL(btFolder)},
        {u"Select and add files to task"_s, CTRL(btAddFile)},
        {u"Remove selected directory from task"_s, CTRL(RemBtn)}};
    // Focus and click are recorded separately, so these rows demand both: the tree has the focus
    // at the end and the button was clicked.
    for (const auto &[item, button] : dirCommands)
        cases.push_back({{dirs, item}, F::kMainPageDirs, F::kSelPageSubDirs, CTRL(DirTreeView), button, nullptr});
    // The first half is a list because some commands lie one level deeper. It is appended to the
    // common prefix, so "Directory filters", "Edit" becomes a path of four steps, while "Update
    // view" makes one of three.
    const std::pair<QStringList, TControlOf> subDirCommands[] = {
        {{u"Select"_s}, nullptr},
        {{u"Directory filters"_s, u"Edit"_s}, CTRL(EditDirFilterBtn)},
        {{u"Directory filters"_s, u"Apply"_s}, CTRL(ApplyDirFilterBtn)},
        {{u"Directory filters"_s, u"Remove"_s}, CTRL(RemDirFilterBtn)},
        {{u"Update view"_s}, CTRL(btnUpdate)}};
    for (const auto &[path, button] : subDirCommands)
        cases.push_back({QStringList{sel, u"Subdirectories"_s} + path, F::kMainPageDirs, F::kSelPageSubDirs,
                         CTRL(DirTreeView), button, nullptr});
    // This row and the next test both radio buttons, so that an item that checks its own button
    // but leaves the other one checked fails as well.
    cases.push_back({{sel, u"Subdirectories"_s, u"All except tagged"_s}, F::kMainPageDirs, F::kSelPageSubDirs,
                     CTRL(DirTreeView), nullptr, CHECK(f.rbExcludeDirs.Checked() && !f.rbIncludeDirs.Checked())});
    cases.push_back({{sel, u"Subdirectories"_s, u"Tagged only"_s}, F::kMainPageDirs, F::kSelPageSubDirs,
                     CTRL(DirTreeView), nullptr, CHECK(f.rbIncludeDirs.Checked() && !f.rbExcludeDirs.Checked())});
    // Both items end with the focus on the filter button and must not click any of the watched
    // buttons, FilterBtn itself not being one of them.
    for (const QString &item : {u"Select"_s, u"Edit filename filter"_s})
        cases.push_back({{sel, u"Files"_s, item}, F::kMainPageDirs, F::kSelPageFiles, CTRL(FilterBtn), nullptr, nullptr});
    cases.push_back(
        {{sel, u"Files"_s, u"Update view"_s}, F::kMainPageDirs, F::kSelPageFiles, CTRL(FilterBtn), CTRL(btnUpdate), nullptr});
    const std::pair<QString, TControlOf> typeCommands[] = {
        {u"Select"_s, nullptr},
        {u"Apply a filter for file type selection"_s, CTRL(ExtFilterBtn)},
        {u"Include all file types"_s, CTRL(AlleAnBtn)},
        {u"Include selected file types"_s, CTRL(AnBtn)},
        {u"Exclude all file types"_s, CTRL(AlleAusBtn)},
        {u"Update view"_s, CTRL(btnUpdate)}};
    // The type items have a second level of pages to reach: besides the selection page, the tool
    // pages must show the types. pcTools has no column in TCase, hence the extra check; the preset
    // rows below do the same.
    for (const auto &[item, button] : typeCommands)
        cases.push_back({{sel, u"Types"_s, item}, F::kMainPageDirs, F::kSelPageTypes, CTRL(lvInclude), button,
                         CHECK(f.pcTools.ActivePage() == F::kToolsPageTypes)});
    const std::pair<QString, TControlOf> presetCommands[] = {
        {u"Select"_s, nullptr},          {u"New"_s, CTRL(NeuFilterBtn)},   {u"Update"_s, CTRL(UpdateFilterBtn)},
        {u"Apply"_s, CTRL(UseFilterBtn)}, {u"Remove"_s, CTRL(DelFilterBtn)}, {u"Load"_s, CTRL(LoadFilterBtn)},
        {u"Save"_s, CTRL(SaveFilterBtn)}};
    for (const auto &[item, button] : presetCommands)
        cases.push_back({{sel, u"Preconfigured file type lists"_s, item}, F::kMainPageDirs, F::kSelPageTypes,
                         CTRL(FilterListe), button, CHECK(f.pcTools.ActivePage() == F::kToolsPageTypes)});

    // The structures: the method's page and both radio buttons.
    const std::pair<QStringList, TRadioButtonState F::*> structures[] = {
        {{u"Separate files"_s, u"Separate directories for volumes"_s}, &F::rbDrives},
        {{u"Separate files"_s, u"Full original directory structure"_s}, &F::rbOrigin},
        {{u"Separate files"_s, u"Separated by root directory"_s}, &F::rbRoot},
        {{u"Separate files"_s, u"One directory without full path"_s}, &F::rbOneDir},
        {{u"Zip archive(s)"_s, u"All files into one zip archive"_s}, &F::rbOneZip},
        {{u"Zip archive(s)"_s, u"Separated by root directory"_s}, &F::rbZipRoot},
        {{u"Zip archive(s)"_s, u"Separated by volume and subdirectory"_s}, &F::rbZipDir},
        {{u"Zip archive(s)"_s, u"Separated by subdirectory"_s}, &F::rbZipOrg},
    };
    // The expected radio button cannot go into Check, since a plain function pointer cannot carry
    // the member pointer of the loop. It is kept here instead, in the order of structures, and
    // looked up by the item's position in the menu after the click.
    std::vector<TRadioButtonState F::*> structureOf;
    for (const auto &[path, button] : structures) {
        cases.push_back({QStringList{task, method} + path, F::kMainPageSettings, -1, nullptr, nullptr, nullptr});
        structureOf.push_back(button);
    }
    // The fifteen option pages, in the order of the options list.
    const QStringList optionPages = {u"Task description"_s, u"Task security"_s, u"Log file"_s, u"Log settings"_s,
                                     u"Filename processing"_s, u"Links"_s, u"Copy settings"_s, u"Copy time out"_s,
                                     u"Copy priority"_s, u"Transfer speed"_s, u"Timestamp file"_s, u"Skip directories"_s,
                                     u"Scan directories"_s, u"Status display"_s, u"Removable media"_s};
    // The row itself can only ask for the main page. Which entry of the options list gets selected
    // is compared after the click, through the position of the caption in optionPages.
    for (const QString &page : optionPages)
        cases.push_back({{other, u"Miscellaneous"_s, page}, F::kMainPageOptions, -1, nullptr, nullptr, nullptr});
    // Counts the rows whose path led to an item without children, for the comparison with the menu
    // after the loop.
    int leaves = 0;
    for (const TCase &c : cases) {
        const std::string what = c.Path.join(u" > "_s).toStdString();
        // A new form for each row keeps the pages, radio buttons and handlers of one click from
        // influencing the next.
        TBackupForm form;
        // A wrong caption ends the test here, before the item is used. The path must also end at
        // an item without children: a submenu would not be a leaf in CountLeaves, and the two
        // totals could no longer be compared.
        TMenuItemState *item = test::FindMenuItem(form.pmHelper, c.Path);
        ASSERT_NE(item, nullptr) << what;
        ASSERT_EQ(item->Count(), 0) << what;
        ++leaves;
        // The FTP settings are confirmed; each item starts from the other
        // destination kind than the one it selects.
        form.OnEditFtpSettings = [](TFtpParams &) { return true; };
        (c.Path.size() > 1 && c.Path[1] == ftp ? form.rbWin : form.rbFtp).SetChecked(true);
        // 7 marks "not touched": the checks below expect it again wherever a row has -1. It is set
        // after the radio button, so a page change caused by that button cannot pass for the work
        // of the menu item.
        form.pcMain.SetActivePage(7);
        form.pcSelect.SetActivePage(7);
        // The recording starts only now, after the preparation, so that a focus change made by the
        // radio button or the pages is not counted. If a click moves the focus several times, the
        // last control is the one compared.
        TControlState *focused = nullptr;
        form.OnFocusControl = [&](TControlState &AControl) { focused = &AControl; };
        TControlState *clicked = nullptr;
        // Each button named as Clicked in the table has to be in this list, or its click would go
        // unnoticed and the row would fail with nullptr. The other rows profit too: a click on any
        // of these buttons where none is expected shows up as a difference.
        for (TButtonState *b : {&form.btnDir, &form.btnVolume, &form.PhDirBtn, &form.btnAccount, &form.btnFtp,
                                &form.btFolder, &form.btAddFile, &form.RemBtn, &form.EditDirFilterBtn,
                                &form.ApplyDirFilterBtn, &form.RemDirFilterBtn, &form.btnUpdate, &form.ExtFilterBtn,
                                &form.AlleAnBtn, &form.AnBtn, &form.AlleAusBtn, &form.NeuFilterBtn, &form.UpdateFilterBtn,
                                &form.UseFilterBtn, &form.DelFilterBtn, &form.LoadFilterBtn, &form.SaveFilterBtn})
            b->OnClick = [&](TControlState &ASender) { clicked = &ASender; };

        item->Click();
        EXPECT_EQ(form.pcMain.ActivePage(), c.Main < 0 ? 7 : c.Main) << what;
        EXPECT_EQ(form.pcSelect.ActivePage(), c.Sel < 0 ? 7 : c.Sel) << what;
        EXPECT_EQ(focused, c.Focus ? c.Focus(form) : nullptr) << what;
        EXPECT_EQ(clicked, c.Clicked ? c.Clicked(form) : nullptr) << what;
        if (c.Check) {
            EXPECT_TRUE(c.Check(form)) << what;
        }
        // Picks the eight structure rows. The directory filter items also have four steps but
        // another second step, and the item for the archive's name lies in the same submenu
        // without choosing a structure.
        if (c.Path.size() == 4 && c.Path[1] == method && c.Path[3] != u"Name of zip archive"_s) {
            const bool zip = c.Path[2] == u"Zip archive(s)"_s;
            EXPECT_TRUE((zip ? form.rbZip : form.rbSingle).Checked()) << what;
            // Turns the place in the submenu into an index of structureOf, where the four zip
            // structures follow the four for separate files. "Separated by root directory" exists
            // in both submenus: as the third item under separate files it gives 2 (rbRoot), as the
            // second under zip 1 + 4 = 5 (rbZipRoot). The order of the menu items must therefore
            // match that of structures.
            const int index = item->Parent()->IndexOf(item) + (zip ? 4 : 0);
            EXPECT_TRUE((form.*structureOf.at(size_t(index))).Checked()) << what;
        }
        // Three steps are required because the task settings have a "Miscellaneous" item of their
        // own, with a path of two. For "Log file", the third caption, the list must stand on index
        // 2.
        if (c.Path.size() == 3 && c.Path[1] == u"Miscellaneous"_s) {
            EXPECT_EQ(form.lbOptions.ItemIndex(), optionPages.indexOf(c.Path[2])) << what;
            // The menu names each page as the options list does.
            EXPECT_EQ(form.lbOptions.Items().value(form.lbOptions.ItemIndex()), c.Path[2]) << what;
        }
    }
    // The table holds every item of the menu.
    TBackupForm form;
    // Fails when the menu has an item without a row. Only the totals are compared, so a row
    // entered twice could hide a missing one; keep the paths distinct.
    EXPECT_EQ(CountLeaves(form.pmHelper), leaves);
    // 19 rows written out, 3 directory commands, 5 + 2 for subdirectories, 2 + 1 for files, 6 for
    // types, 7 for presets, 8 structures and 15 option pages. Adding or removing a menu item
    // changes this number too.
    EXPECT_EQ(leaves, 68);
}

// The source and file items show the current entry as picking it does:
// the folder tree on its folder, the "Types" tab only for an entry that
// selects types; the filter item opens the entry's name filter.
TEST(HelpMenu, SourceItemsFollowTheCurrentEntry)
{
    // Hides the TCase above within this test. TypesShown is the visibility expected after the
    // click; the tab starts with the opposite one. An empty Dialog means that no filter dialog may
    // open.
    struct TCase {
        QString Group, Item;
        TSubDirMode Mode;
        bool TypesShown;
        QString Dialog; // the dialog opened, if any
    };
    const TCase cases[] = {
        {u"Subdirectories"_s, u"Select"_s, TSubDirMode::sdmNormal, true, u""_s},
        {u"Subdirectories"_s, u"Select"_s, TSubDirMode::sdmFiles, false, u""_s},
        {u"Files"_s, u"Select"_s, TSubDirMode::sdmPortable, false, u""_s},
        {u"Files"_s, u"Edit filename filter"_s, TSubDirMode::sdmNormal, true, u"Filter for filenames"_s},
    };
    // The entry's folder and a second one for the tree to start on. Both are real directories,
    // shared by all cases.
    const QString root = vl::test::MakeTempDir(u"helpsrc"_s);
    const QString source = root + u"/source"_s, other = root + u"/other"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(other));
    for (const TCase &c : cases) {
        const std::string what = (c.Group + u" > "_s + c.Item).toStdString();
        TBackupForm form;
        TExtensionList list(form.NewPeriod, c.Mode);
        list.SPath = source;
        list.VPath = source;
        list.IsAvailable = true;
        // The list is moved into the box, so from here on the entry is the box's object and not
        // the local variable. ExtList has to point to that stored object, which is why its address
        // is taken only after Add.
        form.SelectedDirBox.Add(source, std::move(list));
        form.SelectedDirBox.SetItemIndex(0);
        form.ExtList = &form.SelectedDirBox.Objects(0);
        // The tab's visibility, the tool page and the tree's folder all start different from what
        // is expected, so a click that does nothing fails on each of them.
        form.tsTypes.SetVisible(!c.TypesShown);
        form.pcTools.SetActivePage(TBackupForm::kToolsPageTypes);
        form.ShellTreeView.SetPath(other);
        // Declared before views, whose callback refers to it, so that it is destroyed after them.
        // As a list it also reveals a dialog that opens twice.
        QStringList dialogs;
        vl::test::TScriptedValueViews views;
        views.OnFilter = [&](TFilterDialog &D) { dialogs << D.Form.Caption(); };

        TMenuItemState *item = test::FindMenuItem(form.pmHelper, {u"Detailed selections"_s, c.Group, c.Item});
        ASSERT_NE(item, nullptr) << what;
        item->Click();
        // The directory page is expected even where the "Types" tab is shown: the tab becoming
        // visible must not bring it to the front.
        EXPECT_EQ(form.pcTools.ActivePage(), TBackupForm::kToolsPageDirs) << what;
        EXPECT_EQ(form.ShellTreeView.Path(), source) << what;
        EXPECT_EQ(form.tsTypes.Visible(), c.TypesShown) << what;
        EXPECT_EQ(dialogs, c.Dialog.isEmpty() ? QStringList() : QStringList{c.Dialog}) << what;
    }
}

// While the u"Types"_s tab is hidden its items only show the first page.
TEST(HelpMenu, TypeItemsWithoutTypesTabOnlyShowThePage)
{
    // In each group the plain "Select" item is clicked and then one command, with a single set of
    // checks after both.
    for (const QString &group : {u"Types"_s, u"Preconfigured file type lists"_s}) {
        TBackupForm form;
        form.tsTypes.SetVisible(false);
        // The main page starts elsewhere, so that the switch to the directories can be seen. The
        // selection page starts on the files and must still be there at the end, which shows that
        // the hidden page was not opened.
        form.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
        form.pcSelect.SetActivePage(TBackupForm::kSelPageFiles);
        TControlState *focused = nullptr;
        form.OnFocusControl = [&](TControlState &AControl) { focused = &AControl; };
        int clicks = 0;
        // The two buttons that the commands clicked below would reach if the tab were visible, one
        // for each group.
        for (TButtonState *b : {&form.ExtFilterBtn, &form.NeuFilterBtn})
            b->OnClick = [&](TControlState &) { ++clicks; };
        TMenuItemState *item = test::FindMenuItem(form.pmHelper, {u"Detailed selections"_s, group, u"Select"_s});
        ASSERT_NE(item, nullptr);
        item->Click();
        item = test::FindMenuItem(form.pmHelper, {u"Detailed selections"_s, group,
                                         group == u"Types"_s ? u"Apply a filter for file type selection"_s : u"New"_s});
        ASSERT_NE(item, nullptr);
        item->Click();
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(form.pcMain.ActivePage(), TBackupForm::kMainPageDirs);
        EXPECT_EQ(form.pcSelect.ActivePage(), TBackupForm::kSelPageFiles);
        EXPECT_EQ(focused, nullptr);
    }
}

// The destination commands follow the destination kind: the folder ones
// for a folder, the server connection for an FTP server.
TEST(HelpMenu, DestinationItemsFollowTheDestinationKind)
{
    TBackupForm form;
    const QString dest = u"Backup destination"_s, local = u"Local or network"_s, ftp = u"FTP server"_s;
    const QStringList folderItems = {u"Select backup destination directory"_s, u"Edit backup destination directory"_s,
                                     u"Use volume name instead of mount point"_s, u"Insert placeholder"_s,
                                     u"Connect to network resource using different credentials"_s};
    // Compares the whole set of commands with one destination kind: the folder commands are
    // visible for a folder, the connection item in exactly the opposite case. The "Select" item of
    // the folder group stays visible for both, as it is the way back from an FTP server.
    const auto check = [&](bool AFolder) {
        for (const QString &item : folderItems)
            EXPECT_EQ(test::FindMenuItem(form.pmHelper, {dest, local, item})->Visible(), AFolder) << item.toStdString();
        EXPECT_TRUE(test::FindMenuItem(form.pmHelper, {dest, local, u"Select"_s})->Visible());
        EXPECT_EQ(test::FindMenuItem(form.pmHelper, {dest, ftp, u"FTP connection"_s})->Visible(), !AFolder);
    };
    // Brings the menu of the new form into line with its destination before the first check. The
    // later checks make no such call: there the user's click alone has to update the items.
    form.UpdateDestinationPage();
    check(true);
    // Must be set before the click on rbFtp. It stands in for the user filling in and confirming
    // the connection settings; BuFtp is tested right after the click to make sure the form took
    // over the new kind.
    form.OnEditFtpSettings = [](TFtpParams &AParams) {
        AParams.Host = u"ftp.example.org"_s;
        AParams.Username = u"backup"_s;
        return true;
    };
    ASSERT_TRUE(form.rbFtp.UserClick());
    ASSERT_TRUE(form.BuFtp);
    check(false);
    // Going back to a folder has to restore the first state, so the items are not just hidden
    // once.
    ASSERT_TRUE(form.rbWin.UserClick());
    check(true);
}
