// The frame of the task window: caption, layout, showing and closing, and
// the window's keyboard shortcuts.
#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"

#include "core/Destinations.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TaskFileCheck.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "ui/InputDialogs.h"
#include "ui/TextViewer.h"
#include "ui/WindowMemory.h"

namespace vl {

namespace {

// The designed layout, used until the view reports its form's sizes.
constexpr int kDesignOuterWidth = 1016;
// Outer and client sizes are kept apart because they serve different ends: the outer pair becomes
// the smallest size FormCanResize accepts, the client pair the default size ApplyLayout returns
// to.
constexpr int kDesignOuterHeight = 739;
constexpr int kDesignClientWidth = 1000;
constexpr int kDesignClientHeight = 700;
constexpr int kDesignRightWidth = 300;
constexpr int kDesignMainHeight = 520;
constexpr int kDesignSelectionsHeight = 260;

// The main page "Log settings" of the options list.
constexpr int kLogSettingsPage = 3;

} // namespace

// Prepares the window before it is first shown. SetDesignedLayout has to run before FormPos.w and
// FormPos.h are filled, since they are taken from the DefWidth and DefHeight it sets.
void TBackupForm::InitWindowFrame()
{
    // Values of a window that was never shown; the task settings themselves
    // are ResetTaskOptions'.
    LastIndex = -1;
    // FormShow tests this flag to run its one-time part and clears it there.
    FirstInit = true;
    BuModeCB.SetItemIndex(0);
    pcDest.SetActivePage(kDestPageWin);
    pcMethod.SetActivePage(kMethodPageFiles);
    TaskBufferSize = 4194304;
    DriveId = GetDefaultDriveId();
    ShowDriveIdentifier();
    TaskList.SetMaxLen(25);
    TaskList.SetShowHotKeys(false);

    TFrameLayout designed;
    designed.ClientWidth = kDesignClientWidth;
    designed.ClientHeight = kDesignClientHeight;
    designed.RightWidth = kDesignRightWidth;
    designed.MainHeight = kDesignMainHeight;
    designed.SelectionsHeight = kDesignSelectionsHeight;
    SetDesignedLayout(kDesignOuterWidth, kDesignOuterHeight, designed);
    // No stored place yet: the designed size at the first showing.
    UForm.FormPos.xprim = UForm.FormPos.xmult = 50;
    UForm.FormPos.yprim = UForm.FormPos.ymult = 50;
    UForm.FormPos.w = DefWidth;
    UForm.FormPos.h = DefHeight;
    // While this is set, ApplyLayout(true) leaves the stored placement alone. FormShow clears it
    // at its end, so later showings restore what StoreLayout kept.
    UForm.UseDefault = true;

    // The handlers capture this, so the form must outlive any click or change the controls report.
    bbBack.OnClick = [this](TControlState &) { bbBackClick(); };
    pcMain.OnChange = [this](TControlState &) { pcMainChange(); };
    PhPathBtn.OnClick = [this](TControlState &) { PhPathBtnClick(); };
    edFolder.OnChange = [this](TControlState &) { edFolderChange(); };
}

// Takes over the designed sizes as minimum, default and current layout. The panel sizes are also
// kept as shares in thousandths, so that they can be applied to a window of any size.
void TBackupForm::SetDesignedLayout(int AOuterWidth, int AOuterHeight, const TFrameLayout &ADesigned)
{
    MinWidth = AOuterWidth;
    MinHeight = AOuterHeight;
    DefWidth = ADesigned.ClientWidth;
    DefHeight = ADesigned.ClientHeight;
    // With the designed sizes Pcw is 300 * 1000 / 1000 = 300 and Psh is 260 * 1000 / 520 = 500.
    // Both divisors must not be zero.
    Pcw = MulDiv(ADesigned.RightWidth, 1000, ADesigned.ClientWidth);
    Psh = MulDiv(ADesigned.SelectionsHeight, 1000, ADesigned.MainHeight);
    Layout = ADesigned;
}

// ---- Caption ----

void TBackupForm::UpdateLanguage()
{
    Form.SetCaption(WindowCaption(Tr("Configure backup task"), QString()));
    AddBtn.SetCaption(Tr("Add directories\r\nto task"));
    UpdateTaskCaption();
    UpdateFileTotals();
    // The help menu's captions in the new language.
    InitHelpMenu();
    // The combos' items in the new language, showing what the task holds.
    BuModeCB.SetItems({Tr("Update"), Tr("Full (new)"), Tr("Differential"), Tr("Incremental")});
    UpdateBackupModeCombo();
    cbSync.SetItems({Tr("Off"), Tr("All files"), Tr("Selected files, retain other"),
                     Tr("Selected files, delete other")});
    // SyncMode serves directly as the position in the list, 0 being "Off" and 3 "Selected files,
    // delete other". The items must keep this order in every language, or the combo would show
    // another mode than the task holds.
    cbSync.SetItemIndex(SyncMode);
    ShowDriveIdentifier();
    UpdateOptionControls();
    pcMain.SetActivePage(kMainPageDirs);
    pcSelect.SetActivePage(kSelPageSubDirs);
    pcTools.SetActivePage(kToolsPageDirs);
}

// ---- Layout ----

void TBackupForm::StoreLayout()
{
    // Writes the current layout back to UForm, the panels as thousandths of the client width and
    // main height. ApplyPanelProportions reads them back in the same unit.
    UForm.ws = Layout.State;
    // A width or height of zero, as before the layout is known, would be a division by zero; the
    // share stored earlier is kept instead.
    if (Layout.ClientWidth > 0)
        UForm.CWidth = MulDiv(Layout.RightWidth, 1000, Layout.ClientWidth);
    if (Layout.MainHeight > 0)
        UForm.SHeight = MulDiv(Layout.SelectionsHeight, 1000, Layout.MainHeight);
    // Position and size are taken only from a normal window. A maximized or minimized one would
    // overwrite the place the window is to return to; its state is stored all the same.
    if (Layout.State == TWindowState::wsNormal && FormPlacement)
        StoreFormPos(UForm.FormPos, *FormPlacement, MonitorsOf ? int(MonitorsOf().size()) : 1);
}

// Turns the stored shares into pixels for the present window size. The view is told once, after
// both panels are set.
void TBackupForm::ApplyPanelProportions()
{
    // A stored panel narrower than a fifth of the rest or wider than four
    // fifths of it cannot be worked with: the designed proportion instead.
    const int w = UForm.FormPos.w > 0 ? UForm.FormPos.w : Layout.ClientWidth;
    // At a width of 1000 a share of 300 gives 300, within the limits of 140 and 560 for the
    // remaining 700. A share of 500 gives 500, above the limit of 400 for the remaining 500, so
    // the designed share is used. A share of 0 fails the lower limit as well.
    int right = MulDiv(UForm.CWidth, w, 1000);
    if (right < (w - right) / 5 || right > MulDiv(w - right, 4, 5))
        right = MulDiv(Pcw, w, 1000);
    Layout.RightWidth = right;

    // The lower panel may take from a quarter to three quarters of the main height: 130 to 390 of
    // 520. Outside that range the designed share applies, which gives 260.
    const int h = Layout.MainHeight;
    int sel = MulDiv(UForm.SHeight, h, 1000);
    if (sel < h / 4 || sel > MulDiv(h, 3, 4))
        sel = MulDiv(Psh, h, 1000);
    Layout.SelectionsHeight = sel;
    if (OnLayoutChanged)
        OnLayoutChanged();
}

// With ARestore the stored placement and panel shares are applied, otherwise the designed sizes in
// a normal window. Both ways then store the result and fill the pages, so the task must already be
// loaded: the last step shows the settings of the selected directory.
void TBackupForm::ApplyLayout(bool ARestore)
{
    if (ARestore) {
        if (!UForm.UseDefault) {
            if (FormPlacement)
                RestoreFormPos(UForm.FormPos, *FormPlacement, MonitorsOf ? MonitorsOf() : TMonitorList());
            Layout.State = UForm.ws;
            // The view is told of the window state before the panels are computed, because
            // ApplyPanelProportions works with the main height the view reports.
            if (OnLayoutChanged)
                OnLayoutChanged();
        }
        ApplyPanelProportions();
    } else {
        Layout.State = TWindowState::wsNormal;
        Layout.ClientWidth = DefWidth;
        Layout.ClientHeight = DefHeight;
        if (OnLayoutChanged)
            OnLayoutChanged(); // realigned: MainHeight follows the client height
        // Must follow the notification above, which may have changed MainHeight: at 600 the panel
        // becomes 300, not the designed 260. The second notification then passes the panel sizes
        // on.
        Layout.SelectionsHeight = MulDiv(Psh, Layout.MainHeight, 1000);
        Layout.RightWidth = MulDiv(Pcw, Layout.ClientWidth, 1000);
        if (OnLayoutChanged)
            OnLayoutChanged();
    }
    // Stores the values actually applied, so a share that was rejected as unusable does not come
    // back at the next showing.
    StoreLayout();
    Form.SetCaption(WindowCaption(Tr("Configure backup task"), QString()));
    UpdateTaskCaption();
    pcSelect.SetActivePage(kSelPageSubDirs);
    pcMain.SetActivePage(ShowPageIndex);
    // The requested page counts for one call only; the next one opens on page 0 unless
    // ShowPageIndex is set again.
    ShowPageIndex = 0;
    UpdateDirAvailability();
    SetToolsPage(kToolsPageDirs);
    // The pages below the list show the entry the task opens on; whether
    // it is scanned anew is the user's preference.
    ShowDirSettings(SelectedDirBox.ItemIndex(), true, true, true, VlSettings.StartSettings.ScanOnStart);
}

// Changes the stored place and state only; Layout and the view are not touched here.
void TBackupForm::SetDefaultPos()
{
    UForm.FormPos.xprim = UForm.FormPos.xmult = 50;
    UForm.FormPos.yprim = UForm.FormPos.ymult = 50;
    UForm.ws = TWindowState::wsNormal;
    ProgressWindow().ResetPosition();
}

void TBackupForm::SetDefaultSize()
{
    UForm.ws = TWindowState::wsNormal;
    // Stays set until the next FormShow has run, so that showing does not bring back the stored
    // placement.
    UForm.UseDefault = true;
    ProgressWindow().ResetSize();
}

void TBackupForm::DefaultsizeItemClick()
{
    SetDefaultSize();
    ApplyLayout(false);
}

bool TBackupForm::FormCanResize(int ANewWidth, int ANewHeight) const
{
    return ANewWidth >= MinWidth && ANewHeight >= MinHeight;
}

// ---- Showing and closing ----

bool TBackupForm::InitTask()
{
    // The old entries go first, so that nothing of the previous task stays in the list when there
    // is no file to load.
    ClearDirList();
    IncludeItem = -1;
    ExcludeItem = -1;
    // The order of the conditions matters: LoadTask is reached only with a name that is not empty
    // and a file that exists.
    const bool loaded = !ActTaskName.isEmpty() && XlFileExists(ActTaskName, true)
                        && LoadTask(ActTaskName, true, TInteraction::iaNone);
    // Cleared on each call, so a name found here later belongs to the latest attempt to load and
    // not to an earlier task.
    UnreadTaskFile.clear();
    UnreadTaskReason.clear();
    if (loaded) {
        ACaptType = TACaptionType::ctBuTask;
    } else {
        if (!ActTaskName.isEmpty() && XlFileExists(ActTaskName, true)) {
            // The window opens empty on this name: a save must not replace
            // what the file still holds without asking.
            UnreadTaskFile = ActTaskName;
            QString text;
            // When the text can be read and loading failed nevertheless, there is no read error to
            // report and the general message is used. Otherwise the reason handed back by
            // ReadTaskFileText stays.
            if (ReadTaskFileText(ActTaskName, QStringLiteral("Global"), text, UnreadTaskReason))
                UnreadTaskReason = GuardedFormat(Tr("The task \"%s\" could not be loaded."), ActTaskName);
        }
        ResetTaskOptions();
        // An empty name gives ctNew. A name without a file and a file that could not be loaded
        // both give ctNewTask.
        ACaptType = ActTaskName.isEmpty() ? TACaptionType::ctNew : TACaptionType::ctNewTask;
    }
    UpdateTaskCaption();
    return loaded;
}

// Runs at every showing, not just the first. InitTask comes before ApplyLayout, because the latter
// updates the caption and shows the selected directory of the loaded task.
void TBackupForm::FormShow()
{
    // The other windows the commands open may have come since.
    UpdateActionAvailability();
    if (FirstInit) {
        FirstInit = false;
        wsSave = Layout.State;
        LastBuTime.SetCaption(QString());
        lblLastSave.SetVisible(false);
        AddBtn.SetCaption(Tr("Add directories\r\nto task"));
        BuFtp = false;
        InitTask();
        if (!FilterListe.Items().isEmpty()) {
            FilterListe.SetItemIndex(0);
            FilterListeChange();
        }
    } else {
        InitTask();
    }
    ApplyLayout(true);
    // Every showing starts on the log settings of the options.
    ShowOptionPage(kLogSettingsPage);
    LastIndex = -1;
    cbPrint.SetEnabled(BuMainForm().PrinterAvailable());
    UForm.UseDefault = false;
}

void TBackupForm::FormResize()
{
    // wsSave keeps the last state that was not minimized, so minimizing does not lose whether the
    // window was maximized.
    if (Layout.State != TWindowState::wsMinimized)
        wsSave = Layout.State;
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        QString text;
        GetDirEntryText(SelectedDirBox.Objects(i), true, text, false);
        SelectedDirBox.SetString(i, text);
    }
}

bool TBackupForm::FormCloseQuery()
{
    // Results 0 and 1 of QuerySaveTask let the window close; anything from 2 up keeps it open.
    return QuerySaveTask() < 2;
}

void TBackupForm::FormClose()
{
    CloseStatusWindow();
    // The viewer may not exist, so the pointer is tested before its visibility.
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    StoreLayout();
}

void TBackupForm::pcMainChange()
{
    // The destination may have been typed on another page: its file system
    // decides what the rules offer.
    if (!BuFtp)
        TargetType = GetFileSystemType(BuZiel.Text());
    UpdateDestinationPage();
    // The options page shows the task as it is now, not as it was when the
    // page was last filled.
    if (pcMain.ActivePage() == kMainPageOptions)
        ShowOptionPage(lbOptions.ItemIndex());
}

void TBackupForm::bbBackClick()
{
    if (OnCloseWindow)
        OnCloseWindow();
}

// ---- Small services of the pages ----

void TBackupForm::UpdateReplaceMenu()
{
    // One pass finds whether the list holds enabled and disabled entries. A mixed list enables all
    // three commands, an empty one none.
    bool available = false;
    bool missing = false;
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        if (SelectedDirBox.ItemEnabled(i))
            available = true;
        else
            missing = true;
    }
    miReplaceDir.SetEnabled(available);
    miReplaceMissing.SetEnabled(missing);
    miRemoveMissing.SetEnabled(missing);
}

void TBackupForm::SelectFirstAvailableDir()
{
    int index = -1;
    // The test for index < 0 ends the loop at the first hit: with two disabled entries before an
    // enabled one the result is 2. Without any enabled entry -1 is set, which leaves nothing
    // selected.
    for (int i = 0; i < SelectedDirBox.Count() && index < 0; ++i) {
        if (SelectedDirBox.ItemEnabled(i))
            index = i;
    }
    SelectedDirBox.SetItemIndex(index);
}

void TBackupForm::PhPathBtnClick()
{
    const QString ph = SelectPlaceholder(BottomRightOf(PhPathBtn), TPhType::ptPath, QString());
    if (ph.isEmpty())
        return;
    // With several tree nodes selected the placeholder replaces the whole text; with one or none
    // it goes into the text at the cursor. Without the callback the count is 0.
    const int selected = TreeSelectionCount ? TreeSelectionCount() : 0;
    if (selected < 2) {
        QString text = edFolder.Text();
        // A start outside the text means appending. The length is cut to what follows the start:
        // for a text of 10 characters, start 4 and length 20, six characters are replaced.
        const int start = edFolderSelStart < 0 || edFolderSelStart > text.size() ? text.size() : edFolderSelStart;
        const int length = qBound(0, edFolderSelLength, int(text.size()) - start);
        text.replace(start, length, ph);
        edFolder.SetText(text);
    } else {
        edFolder.SetText(ph);
    }
    if (OnClearTreeSelection)
        OnClearTreeSelection();
}

void TBackupForm::edFolderChange()
{
    // The full path becomes the hint only when it is wider than the field. F11 shows the same hint
    // in a message box while the field has the focus.
    const int width = edFolderTextWidth ? edFolderTextWidth(edFolder.Text()) : 0;
    edFolder.SetHint(width > edFolderWidth ? edFolder.Text() : QString());
}

// ---- Keys ----

bool TBackupForm::FormHelp()
{
    // "Data backups": the page of what the window shows.
    HelpBackupItemClick();
    return true;
}

// A negative ASelPage changes the main page only and leaves the inner page as it is.
void TBackupForm::ShowSourcePage(int ASelPage)
{
    pcMain.SetActivePage(kMainPageDirs);
    if (ASelPage >= 0)
        pcSelect.SetActivePage(ASelPage);
}

// Returns false when the types page is hidden. The main page has been switched by then, but the
// inner pages, the filter and the focus are left alone.
bool TBackupForm::ShowTypesPage(TControlState *AFocus)
{
    pcMain.SetActivePage(kMainPageDirs);
    if (!tsTypes.Visible())
        return false;
    pcSelect.SetActivePage(kSelPageTypes);
    pcTools.SetActivePage(kToolsPageTypes);
    FilterListeChange();
    if (AFocus)
        FocusControl(*AFocus);
    return true;
}

// Returns true when the key has been used up, false when the focused control is to handle it. The
// modifiers must match exactly, so Ctrl+Shift+B and Ctrl+B reach different commands.
bool TBackupForm::FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers, TControlState *AFocused)
{
    // Other modifier bits are dropped. Qt marks keys of the numeric keypad with KeypadModifier,
    // and its Enter key would otherwise fail the test for no modifiers below.
    const Qt::KeyboardModifiers mods = AModifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (AKey) {
        case Qt::Key_A:
            ShowSourcePage(kSelPageSubDirs);
            ApplyDirFilterBtn.Click();
            return true;
        case Qt::Key_B:
            ShowSourcePage(kSelPageSubDirs);
            pmiBackupPreviewClick();
            return true;
        case Qt::Key_D:
            ShowSourcePage(kSelPageSubDirs);
            EditDirFilterBtn.Click();
            return true;
        case Qt::Key_F:
            ShowSourcePage(kSelPageFiles);
            FilterBtnClick();
            return true;
        case Qt::Key_Y:
            pcMain.SetActivePage(kMainPageDirs);
            if (tsTypes.Visible()) {
                pcSelect.SetActivePage(kSelPageTypes);
                ExtFilterBtn.Click();
                // Tags changed on the subdirectory page change the type
                // counts: the entry is shown anew before its types.
                if (ExDirChanged)
                    RefreshCurrentDir(true, true, false);
                SetToolsPage(kToolsPageTypes);
                FocusControl(IncludeRB);
            }
            // The key counts as used even when the types page is hidden, just as with Ctrl+Y
            // below, where the result of ShowTypesPage is ignored.
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::ControlModifier) {
        switch (AKey) {
        case Qt::Key_B:
            ShowSourcePage(kSelPageSubDirs);
            FocusControl(SelectedDirBox);
            return true;
        case Qt::Key_D:
            pcTools.SetActivePage(kToolsPageDirs);
            ShowSourcePage(kSelPageSubDirs);
            btFolder.Click();
            return true;
        case Qt::Key_F:
            ShowSourcePage(kSelPageFiles);
            ShowFileFilterPage();
            return true;
        case Qt::Key_O:
            pcMain.SetActivePage(kMainPageOptions);
            FocusControl(gbSync);
            return true;
        case Qt::Key_S:
            pcMain.SetActivePage(kMainPageSettings);
            FocusControl(gbDestMode);
            return true;
        case Qt::Key_T:
            pcTools.SetActivePage(kToolsPageDirs);
            pcMain.SetActivePage(kMainPageDirs);
            btnDir.Click();
            return true;
        case Qt::Key_U:
            ShowSourcePage(kSelPageSubDirs);
            FocusControl(rbExcludeDirs);
            return true;
        case Qt::Key_Y:
            ShowTypesPage(nullptr);
            return true;
        default:
            return false;
        }
    }
    // Shift alone and every combination with Alt end here and are left to others.
    if (mods != Qt::NoModifier)
        return false;
    switch (AKey) {
    case Qt::Key_F1:
        return FormHelp();
    case Qt::Key_F2:
        HelpOverviewItemClick();
        return true;
    case Qt::Key_F5:
        UpdateItemClick();
        return true;
    case Qt::Key_F10:
        if (OnPopupMainMenu)
            OnPopupMainMenu(BottomRightOf(sbMenu));
        return true;
    case Qt::Key_F11:
        // A tree view tells about its own node: the key is left to it.
        if (AFocused == &DirTreeView || AFocused == &ShellTreeView)
            return false;
        if (AFocused == &SelectedDirBox) {
            const int index = SelectedDirBox.ItemIndex();
            // Without a selected entry the index is out of range, and no message is shown.
            if (index >= 0 && index < SelectedDirBox.Count())
                ShowMessageBox(SelectedDirBox.Checked(index) ? Tr("Backup of directory enabled")
                                                             : Tr("Backup of directory disabled"),
                               TMsgDialogType::mdtCustom);
        } else if (AFocused && !AFocused->Hint().isEmpty()) {
            ShowMessageBox(AFocused->Hint(), TMsgDialogType::mdtCustom);
        }
        return true;
    case Qt::Key_F12:
        if (OnPopupHelperMenu)
            OnPopupHelperMenu(TopRightOf(Form));
        return true;
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter. Both act only
    // on the drive panel; elsewhere the focused control gets them.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (AFocused != &paDriveId)
            return false;
        paDriveIdClick();
        return true;
    case Qt::Key_Escape:
        // As the close button: the window asks about unsaved changes.
        bbBack.Click();
        return true;
    default:
        return false;
    }
}

} // namespace vl
