// The help navigation menu of the task window: a map of the editor. Each
// item brings the user to the control it names, or runs that control's
// own action as a click on it does.
#include "backup/editor/BackupForm.h"

#include "core/Translate.h"

namespace vl {

namespace {

using TAction = std::function<void()>;

// The reference returned points at the new item and serves as the parent for the next level.
// Callers hold it while they go on adding siblings (local is still used after ftp was added to
// dest), so the menu relies on Add leaving existing items where they are.
TMenuItemState &AddSub(TMenuItemState &AParent, const QString &ACaption)
{
    return AParent.Add(ACaption);
}

// Adds an item that runs AAction. The action is moved into the item's handler, so it must hold its
// own copies of whatever it needs: it runs long after InitHelpMenu has returned.
void AddItem(TMenuItemState &AParent, const QString &ACaption, TAction AAction)
{
    TMenuItemState &item = AParent.Add(ACaption);
    item.OnClick = [AAction = std::move(AAction)](TMenuItemState &) { AAction(); };
}

} // namespace

// The folder tree follows the current entry, and the "Types" tab shows
// whether the entry selects types, as when the user picks the entry.
void TBackupForm::HelpSelectSources()
{
    // Goes from the outer page to the inner one and sets the focus last, when the pages that lead
    // to the tree are already in front.
    SetToolsPage(kToolsPageDirs);
    pcMain.SetActivePage(kMainPageDirs);
    SetSelectionPage(kSelPageSubDirs);
    FocusControl(DirTreeView);
}

// Takes the same route as HelpSelectSources, but ends on the files page with the focus on the
// filter button.
void TBackupForm::HelpSelectFiles()
{
    SetToolsPage(kToolsPageDirs);
    pcMain.SetActivePage(kMainPageDirs);
    SetSelectionPage(kSelPageFiles);
    FocusControl(FilterBtn);
}

// Passes on the result of ShowTypesPage, which the type commands below need to decide whether
// their button may be clicked. The cast gives both branches of the conditional one pointer type.
bool TBackupForm::HelpSelectTypes(bool APreset)
{
    return ShowTypesPage(APreset ? static_cast<TControlState *>(&FilterListe) : &lvInclude);
}

// Builds the whole menu in code. The handlers capture this and the addresses of controls, so they
// hold only as long as the form object stays where it is.
void TBackupForm::InitHelpMenu()
{
    // Lets the menu be built again without doubled items. An OnDestinationItemsChanged left from
    // an earlier build still refers to the removed items, so it must not run before it is replaced
    // below.
    pmHelper.Clear();

    // These two helpers are locals, so the item handlers capture them by value. A capture by
    // reference would dangle once this function returns.
    const auto settingsPage = [this] { pcMain.SetActivePage(kMainPageSettings); };
    const auto optionsPage = [this] { pcMain.SetActivePage(kMainPageOptions); };

    // Destination.
    TMenuItemState &dest = AddSub(pmHelper, Tr("Backup destination"));
    TMenuItemState &local = AddSub(dest, Tr("Local or network"));
    AddItem(local, Tr("Select"), [this] { rbWin.SetChecked(true); });
    AddItem(local, Tr("Select backup destination directory"), [this] { btnDir.Click(); });
    // Chooses the folder kind of destination first, so the path the user is brought to is the one
    // in use.
    AddItem(local, Tr("Edit backup destination directory"), [this] {
        rbWin.SetChecked(true);
        FocusControl(BuZiel);
    });
    AddItem(local, Tr("Use volume name instead of mount point"), [this] { btnVolume.Click(); });
    AddItem(local, Tr("Insert placeholder"), [this] { PhDirBtn.Click(); });
    AddItem(local, Tr("Connect to network resource using different credentials"), [this] { btnAccount.Click(); });
    TMenuItemState &ftp = AddSub(dest, Tr("FTP server"));
    AddItem(ftp, Tr("Select"), [this] { rbFtp.SetChecked(true); });
    AddItem(ftp, Tr("FTP connection"), [this] { btnFtp.Click(); });
    // The folder commands are offered for a folder destination, the FTP
    // connection for a server (the destination page says which).
    const auto showDestinationItems = [this, &local, &ftp] {
        // Starts at 1 to keep "Select" visible: with a server as destination it is the way back to
        // a folder. The indices follow the order of the AddItem calls above, so a new first item
        // in either submenu would shift them.
        for (int i = 1; i < local.Count(); ++i)
            local.Items(i).SetVisible(DestFolderItemsShown);
        ftp.Items(1).SetVisible(!DestFolderItemsShown);
    };
    // Run once for the present destination, then stored to run again whenever the destination page
    // reports a change.
    showDestinationItems();
    // The stored copy captured local and ftp by reference. Both are themselves references, so the
    // copy refers to the menu items and not to names of this function, and it stays valid until
    // the items are removed from pmHelper.
    OnDestinationItemsChanged = showDestinationItems;

    // Sources.
    TMenuItemState &dirs = AddSub(pmHelper, Tr("Directories to be backed up"));
    // The source commands show the source page before they click, so the user sees the list that
    // the button works on.
    AddItem(dirs, Tr("Select and add directory to task"), [this] {
        HelpSelectSources();
        btFolder.Click();
    });
    AddItem(dirs, Tr("Select and add files to task"), [this] {
        HelpSelectSources();
        btAddFile.Click();
    });
    AddItem(dirs, Tr("List of directories to be backed up"), [this] {
        HelpSelectSources();
        FocusControl(SelectedDirBox);
    });
    AddItem(dirs, Tr("Remove selected directory from task"), [this] {
        HelpSelectSources();
        RemBtn.Click();
    });

    TMenuItemState &sel = AddSub(pmHelper, Tr("Detailed selections"));
    TMenuItemState &subDirs = AddSub(sel, Tr("Subdirectories"));
    AddItem(subDirs, Tr("Select"), [this] { HelpSelectSources(); });
    AddItem(subDirs, Tr("All except tagged"), [this] {
        HelpSelectSources();
        rbExcludeDirs.SetChecked(true);
    });
    AddItem(subDirs, Tr("Tagged only"), [this] {
        HelpSelectSources();
        rbIncludeDirs.SetChecked(true);
    });
    TMenuItemState &dirFilters = AddSub(subDirs, Tr("Directory filters"));
    // Captions and buttons are paired in a table because the three items differ in nothing else.
    // The table ends with this function; the handlers keep only the button's address.
    const std::pair<QString, TButtonState *> filterCommands[] = {
        {Tr("Edit"), &EditDirFilterBtn}, {Tr("Apply"), &ApplyDirFilterBtn}, {Tr("Remove"), &RemDirFilterBtn}};
    // The form "button = button" copies the pointer. C++17 does not let a lambda capture a
    // structured binding by its plain name, and a reference into the table would dangle.
    for (const auto &[caption, button] : filterCommands)
        AddItem(dirFilters, caption, [this, button = button] {
            HelpSelectSources();
            button->Click();
        });
    // The three "Update view" items share the one update button, as the
    // update buttons of the three pages share its handler.
    AddItem(subDirs, Tr("Update view"), [this] {
        HelpSelectSources();
        btnUpdate.Click();
    });

    TMenuItemState &files = AddSub(sel, Tr("Files"));
    AddItem(files, Tr("Select"), [this] { HelpSelectFiles(); });
    AddItem(files, Tr("Edit filename filter"), [this] {
        HelpSelectFiles();
        FilterBtnClick();
    });
    AddItem(files, Tr("Time slot"), [this] {
        HelpSelectFiles();
        FocusControl(cbTimeSlot);
    });
    AddItem(files, Tr("Update view"), [this] {
        HelpSelectFiles();
        btnUpdate.Click();
    });

    // Type commands run only while the "Types" tab is shown: otherwise
    // the current entry selects no types.
    const auto typeCommand = [this](bool APreset, TButtonState *AButton) {
        // HelpSelectTypes comes first in the condition, so the page is shown even when there is no
        // button. A null AButton, as for "Select", ends there; a false result skips the click.
        return [this, APreset, AButton] {
            if (HelpSelectTypes(APreset) && AButton)
                AButton->Click();
        };
    };
    TMenuItemState &types = AddSub(sel, Tr("Types"));
    const std::pair<QString, TButtonState *> typeCommands[] = {
        {Tr("Select"), nullptr},
        {Tr("Apply a filter for file type selection"), &ExtFilterBtn},
        {Tr("Include all file types"), &AlleAnBtn},
        {Tr("Include selected file types"), &AnBtn},
        {Tr("Exclude all file types"), &AlleAusBtn},
        {Tr("Update view"), &btnUpdate}};
    // typeCommand only makes the action here; nothing is shown or clicked until the user picks the
    // item. False puts the focus on lvInclude.
    for (const auto &[caption, button] : typeCommands)
        AddItem(types, caption, typeCommand(false, button));
    TMenuItemState &preTypes = AddSub(sel, Tr("Preconfigured file type lists"));
    const std::pair<QString, TButtonState *> presetCommands[] = {
        {Tr("Select"), nullptr},           {Tr("New"), &NeuFilterBtn},   {Tr("Update"), &UpdateFilterBtn},
        {Tr("Apply"), &UseFilterBtn},      {Tr("Remove"), &DelFilterBtn}, {Tr("Load"), &LoadFilterBtn},
        {Tr("Save"), &SaveFilterBtn}};
    // As for the types above, but true puts the focus on the list of preconfigured type lists.
    for (const auto &[caption, button] : presetCommands)
        AddItem(preTypes, caption, typeCommand(true, button));

    // Task settings.
    TMenuItemState &task = AddSub(pmHelper, Tr("Task settings"));
    AddItem(task, Tr("Select"), [this, settingsPage] {
        settingsPage();
        FocusControl(gbDestMode);
    });
    TMenuItemState &method = AddSub(task, Tr("Backup method"));
    TMenuItemState &single = AddSub(method, Tr("Separate files"));
    const std::pair<QString, TRadioButtonState *> fileStructures[] = {
        {Tr("Separate directories for volumes"), &rbDrives},
        {Tr("Full original directory structure"), &rbOrigin},
        {Tr("Separated by root directory"), &rbRoot},
        {Tr("One directory without full path"), &rbOneDir},
    };
    // Checks the method before the structure. The handler of rbSingle switches to the files tab
    // and takes over the structure last checked there; the structure button then sets the one the
    // user asked for.
    for (const auto &[caption, button] : fileStructures)
        AddItem(single, caption, [this, settingsPage, button = button] {
            settingsPage();
            rbSingle.SetChecked(true);
            button->SetChecked(true);
        });
    TMenuItemState &zip = AddSub(method, Tr("Zip archive(s)"));
    const std::pair<QString, TRadioButtonState *> zipStructures[] = {
        {Tr("All files into one zip archive"), &rbOneZip},
        {Tr("Separated by root directory"), &rbZipRoot},
        {Tr("Separated by volume and subdirectory"), &rbZipDir},
        {Tr("Separated by subdirectory"), &rbZipOrg},
    };
    // Same order as for separate files. The handler of rbZip also clears cbCopySummary, so
    // choosing an archive structure here can change that option too.
    for (const auto &[caption, button] : zipStructures)
        AddItem(zip, caption, [this, settingsPage, button = button] {
            settingsPage();
            rbZip.SetChecked(true);
            button->SetChecked(true);
        });
    AddItem(zip, Tr("Name of zip archive"), [this, settingsPage] {
        settingsPage();
        FocusControl(ZipNameEdit);
    });
    // These items only show the page and move the focus; they change no setting. The base pointer
    // type lets controls of different kinds share one table.
    const std::pair<QString, TControlState *> settingGroups[] = {
        {Tr("Backup mode"), &BuModeCB},
        {Tr("File processing"), &gbProcess},
        {Tr("Miscellaneous"), &gbOther},
    };
    for (const auto &[caption, control] : settingGroups)
        AddItem(task, caption, [this, settingsPage, control = control] {
            settingsPage();
            FocusControl(*control);
        });

    // Other options.
    TMenuItemState &options = AddSub(pmHelper, Tr("Other options"));
    const std::pair<QString, TControlState *> optionGroups[] = {
        {Tr("Synchronize backup directory"), &gbSync},
        {Tr("Security backup of old file versions"), &gbSecure},
        {Tr("Settings for automatic E-Mail delivery after backup"), &gbMail},
        {Tr("Apply external programs before and after backup"), &gbExtProg},
    };
    for (const auto &[caption, control] : optionGroups)
        AddItem(options, caption, [this, optionsPage, control = control] {
            optionsPage();
            FocusControl(*control);
        });
    TMenuItemState &misc = AddSub(options, Tr("Miscellaneous"));
    // Must keep the order and length of the lbOptions items set in InitOptionPages, since the
    // position is passed on as the page index. "Log file" stands at 2 in both, so its item calls
    // ShowOptionPage(2).
    const QString pages[] = {
        Tr("Task description"), Tr("Task security"),  Tr("Log file"),        Tr("Log settings"),
        Tr("Filename processing"), Tr("Links"), Tr("Copy settings"), Tr("Copy time out"),
        Tr("Copy priority"),    Tr("Transfer speed"), Tr("Timestamp file"), Tr("Skip directories"),
        Tr("Scan directories"), Tr("Status display"), Tr("Removable media"),
    };
    // Captures i by value, so each item keeps its own page number.
    for (int i = 0; i < int(std::size(pages)); ++i)
        AddItem(misc, pages[i], [this, optionsPage, i] {
            optionsPage();
            ShowOptionPage(i);
        });
}

} // namespace vl
