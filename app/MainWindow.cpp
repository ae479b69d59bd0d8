/*
 * Runs the control panel: keys, buttons and menu items become page changes, page commands and
 * dialogs, and closing either ends the program or leaves it waiting in the tray. A key goes
 * through KeyDown to MainKeyCommand, which only maps it, and then to Execute, which acts on it or
 * hands it to the view through callbacks. FPage is the shared state that titles, help and log
 * commands read. The backup page must exist before the window is built, because the main menu
 * mirrors two of its items. FormCloseQuery has to run before FormClose, which reads the GoStandby
 * flag it sets.
 */
#include "app/MainWindow.h"

#include "app/AppList.h"
#include "app/BackupPage.h"
#include "app/MenuCommands.h"
#include "app/PrefsDialog.h"
#include "app/SchedulesPage.h"
#include "app/TaskSchedulerPage.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "backup/editor/BackupForm.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/LockFile.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/PathUtils.h"
#include "core/ProjectAddresses.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/Shell.h"
#include "app/InfoDialogs.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirectoryDialog.h"
#include "ui/ListDialogViews.h"
#include "ui/ProgressWindow.h"
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

#include <QFileInfo>

namespace vl {

namespace {

// A digit key, also one that Shift turned into the symbol above it on a
// common layout (Ctrl+Shift+1 arrives as "!").
int DigitOf(int AKey, bool AShift)
{
    if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9)
        return AKey - Qt::Key_0;
    if (!AShift)
        return -1;
    // Only shifted keys get here. The symbols end at 6 because Ctrl+Shift selects no entry beyond
    // that digit; a symbol outside this list gives -1, which MainKeyCommand treats as no digit.
    switch (AKey) {
    case Qt::Key_Exclam: return 1;
    case Qt::Key_At: return 2;
    case Qt::Key_NumberSign: return 3;
    case Qt::Key_Dollar: return 4;
    case Qt::Key_Percent: return 5;
    case Qt::Key_AsciiCircum: return 6;
    default: return -1;
    }
}

// The help context of a page: the topic of "Backup" (F1).
int HelpContextOf(TMainPage APage)
{
    switch (APage) {
    case TMainPage::mpAutoBackup: return 1;
    case TMainPage::mpScheduler: return 2;
    case TMainPage::mpRestore: return 3;
    case TMainPage::mpVerify: return 4;
    case TMainPage::mpCleanup: return 5;
    default: return 0;
    }
}

QString PageTitle(TMainPage APage)
{
    switch (APage) {
    case TMainPage::mpAutoBackup: return Tr("Backup schedules") + QStringLiteral(" (") + Tr("Automatic backups") + QLatin1Char(')');
    case TMainPage::mpScheduler: return Tr("Task Scheduler");
    // The tool pages are titled by the sub-page shown.
    case TMainPage::mpRestore: return Tr("Restore files");
    case TMainPage::mpVerify: return Tr("Verify files");
    case TMainPage::mpCleanup: return Tr("Delete files");
    default: return Tr("Data backups");
    }
}

// Held as source text and passed through Tr where it is shown, so the message appears in the
// language current at that moment.
constexpr char kNotFound[] = "File\r\n\"%s\"\r\nnot found!";

// A log of the program's own (errors, FTP, mail) in the modal text viewer,
// or the error box when it is missing.
void ShowProgramLog(const QString &AFile, int ACodePage)
{
    if (!QFileInfo::exists(AFile)) {
        ShowErrorBox(GuardedFormat(Tr(kNotFound), AFile), 0);
        return;
    }
    ShowTextFile(WindowCaption(Tr("Show log file"), QString()), AFile, kDefaultPos, TShowDlgType::stModal,
                 ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbErase, TShowDlgBtn::sbPrint,
                                 TShowDlgBtn::sbSearch, TShowDlgBtn::sbFont, TShowDlgBtn::sbCodepage}),
                 VlSettings.PrinterSettings, true, ACodePage);
}

// The language items as items of a menu state.
class TMenuLanguageMenu : public ILanguageMenu {
public:
    // Only a reference is kept, so the menu state must outlive this adapter. TMainWindow binds it
    // to the language submenu and uses it again when LoadLanguages replaces the list.
    explicit TMenuLanguageMenu(TMenuItemState &AMenu) : FMenu(AMenu) {}
    int ItemCount() const override { return FMenu.Count(); }
    void DeleteItem(int Index) override { FMenu.Delete(Index); }
    void AddSeparator() override { FMenu.Add(QStringLiteral("-")); }
    void AddRadioItem(const QString &Caption, int GroupIndex, int Tag, bool Checked,
                      std::function<void()> OnClick) override
    {
        TMenuItemState &item = FMenu.Add(Caption, std::move(OnClick));
        item.SetRadioItem(true);
        item.SetGroupIndex(GroupIndex);
        item.SetTag(Tag);
        item.SetChecked(Checked);
    }
    void SetItemChecked(int Index, bool Checked) override { FMenu.Items(Index).SetChecked(Checked); }

private:
    TMenuItemState &FMenu;
};

} // namespace

// Pages whose address is empty are left out, so an entry's index counts only the pages that have
// one: with no download address, the donation page moves from index 2 to 1. BuildMainMenu finds
// the captions by this index again after a change of language, which works as long as the same
// addresses are set.
QList<TWebEntry> HelpWebEntries(const TProjectAddresses &AAddresses)
{
    QList<TWebEntry> entries;
    const std::pair<QString, QString> pages[] = {{Tr("Homepage"), AAddresses.Homepage},
                                                 {Tr("Download"), AAddresses.DownloadPage},
                                                 {Tr("Donate"), AAddresses.DonatePage}};
    for (const auto &[caption, address] : pages)
        if (!address.isEmpty())
            entries.append({caption, address});
    return entries;
}

bool IsToolPage(TMainPage APage)
{
    return APage == TMainPage::mpRestore || APage == TMainPage::mpVerify || APage == TMainPage::mpCleanup;
}

// The three tool pages share one sheet, so the sheet alone cannot tell which tool is shown; FPage
// holds that.
TMainSheet SheetOfPage(TMainPage APage)
{
    switch (APage) {
    case TMainPage::mpAutoBackup: return TMainSheet::msAutoBackup;
    case TMainPage::mpScheduler: return TMainSheet::msScheduler;
    case TMainPage::mpRestore:
    case TMainPage::mpVerify:
    case TMainPage::mpCleanup: return TMainSheet::msTools;
    default: return TMainSheet::msBackup;
    }
}

// A mapping without side effects, from key, modifiers, page and focus to a command for Execute.
// Each modifier branch returns on its own, so a key it does not list never reaches the next
// branch. Entry numbers count from zero: Ctrl+1 to Ctrl+9 give 0 to 8, Ctrl+0 gives 9, and the
// digits 1 to 6 give 10 to 15, either with Ctrl+Shift or with Alt on the keypad.
TKeyCommand MainKeyCommand(int AKey, TKeyMods AMods, TMainPage APage, bool ATaskLogFocused, bool ATaskListFocused)
{
    using C = TMainCommand;
    const auto cmd = [](C AC, TMainPage APg, int AEntry = -1) { return TKeyCommand{AC, AEntry, APg}; };
    const int digit = DigitOf(AKey, AMods.Shift);
    const bool listPage = APage == TMainPage::mpBackup || IsToolPage(APage);

    if (AMods.Ctrl && AMods.Shift && !AMods.Alt) {
        // Ctrl+Shift+3 may arrive as the number sign; DigitOf turns it into 3 and the entry
        // becomes 9 + 3 = 12. Other keys stop here, so Ctrl+Shift+B does not open the backup page
        // as Ctrl+B does.
        if (digit >= 1 && digit <= 6)
            return cmd(C::mcScheduleEntry, TMainPage::mpAutoBackup, 9 + digit);
        return {};
    }
    if (AMods.Alt && !AMods.Ctrl) {
        // The keypad flag is needed: Alt with a digit of the top row selects nothing.
        if (AMods.Keypad && digit >= 1 && digit <= 6)
            return cmd(C::mcScheduleEntry, TMainPage::mpAutoBackup, 9 + digit);
        switch (AKey) {
        case Qt::Key_Down: return listPage ? cmd(C::mcMoveDown, APage) : TKeyCommand{};
        case Qt::Key_Up: return listPage ? cmd(C::mcMoveUp, APage) : TKeyCommand{};
        // The letter must match the page shown: Alt+R starts a task on the restore page and gives
        // an empty command on the verify page.
        case Qt::Key_B: return APage == TMainPage::mpBackup ? cmd(C::mcStartTask, APage) : TKeyCommand{};
        case Qt::Key_L: return APage == TMainPage::mpBackup ? cmd(C::mcShowLog, APage) : TKeyCommand{};
        case Qt::Key_C: return APage == TMainPage::mpCleanup ? cmd(C::mcStartTask, APage) : TKeyCommand{};
        case Qt::Key_R: return APage == TMainPage::mpRestore ? cmd(C::mcStartTask, APage) : TKeyCommand{};
        case Qt::Key_V: return APage == TMainPage::mpVerify ? cmd(C::mcStartTask, APage) : TKeyCommand{};
        default: return {};
        }
    }
    // Shift cannot be down here, since the first branch has taken Ctrl with Shift, so digit comes
    // from a plain digit key.
    if (AMods.Ctrl && !AMods.Alt) {
        if (digit >= 1 && digit <= 9)
            return cmd(C::mcScheduleEntry, TMainPage::mpAutoBackup, digit - 1);
        if (digit == 0)
            return cmd(C::mcScheduleEntry, TMainPage::mpAutoBackup, 9);
        switch (AKey) {
        case Qt::Key_A: return cmd(C::mcScheduleEntry, TMainPage::mpAutoBackup, 0);
        case Qt::Key_B: return cmd(C::mcShowPage, TMainPage::mpBackup);
        case Qt::Key_C: return cmd(C::mcShowPage, TMainPage::mpCleanup);
        case Qt::Key_R: return cmd(C::mcShowPage, TMainPage::mpRestore);
        case Qt::Key_V: return cmd(C::mcShowPage, TMainPage::mpVerify);
        case Qt::Key_E: return cmd(C::mcEditTask, APage);
        case Qt::Key_P: return cmd(C::mcShowPage, TMainPage::mpScheduler);
        default: return {};
        }
    }
    // Ctrl together with Alt passes both branches above and ends here, as does Shift alone. The
    // keys below therefore work only with no modifier held; Shift+F1, for example, is not a help
    // key.
    if (AMods.Alt || AMods.Ctrl || AMods.Shift)
        return {};
    switch (AKey) {
    case Qt::Key_F1: return cmd(C::mcHelpPage, APage);
    case Qt::Key_F2: return cmd(C::mcHelpOverview, APage);
    case Qt::Key_F5: return APage == TMainPage::mpScheduler ? cmd(C::mcRefreshScheduler, APage) : TKeyCommand{};
    case Qt::Key_F10: return cmd(C::mcOpenMenu, APage);
    case Qt::Key_F11: return cmd(C::mcShowHint, APage);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On the backup page a focused log is asked before the task list. With neither focused the
        // command is empty, so Return opens nothing while, say, a button has the focus.
        if (ATaskLogFocused && APage == TMainPage::mpBackup)
            return cmd(C::mcLogSettings, APage);
        return ATaskListFocused && listPage ? cmd(C::mcOpenEntry, APage) : TKeyCommand{};
    case Qt::Key_Escape: return cmd(C::mcClose, APage);
    default: return {};
    }
}

QString StatusUserText(const QString &AUser)
{
    return Tr("User name: ") + AUser;
}

QString StatusPrinterText(bool APrinterAvailable, const QString &APrinter)
{
    // An available printer without a name counts as none.
    return APrinterAvailable && !APrinter.isEmpty() ? Tr("Printer: ") + APrinter : Tr("No printer available");
}

// The lines are collected in a fixed order, and add drops empty ones and those already there. A
// labelled edit with the hint "Name", the text hint "Name" and the window hint "Press F1" yields
// two lines, "Name" and "Press F1". A control with nothing to say gives an empty string, and
// ShowControlHint then opens no box.
QString FocusedControlHintText(const TFocusedControl &AControl, const QString &AWindowHint)
{
    QStringList lines;
    const auto add = [&lines](const QString &ALine) {
        if (!ALine.isEmpty() && !lines.contains(ALine))
            lines << ALine;
    };
    add(AControl.Hint);
    if (AControl.LabelledEdit) {
        add(AControl.TextHint);
        add(AWindowHint);
    }
    if (AControl.ListBox)
        add(AControl.Selected);
    return lines.join(QStringLiteral("\r\n"));
}

QString CreditsText()
{
    return Tr("Velkor is built with:") +
           QStringLiteral("\r\n  Qt 6 - The Qt Company and the Qt contributors"
                          "\r\n  zlib - Jean-loup Gailly and Mark Adler"
                          "\r\n  PCRE2 - Philip Hazel and the PCRE2 contributors"
                          "\r\n  OpenSSL 3 - The OpenSSL Project"
                          "\r\n  GNU gettext - Free Software Foundation");
}

bool ShowChangelog()
{
    // The file name itself goes through Tr, so a translation can name its own changelog. There is
    // no second attempt with the untranslated name: if the translated one has no file, the error
    // box appears and the result is false.
    const QString file = ProgramDataFolder() + Tr("changelog-e.txt");
    if (!QFileInfo(file).isFile()) {
        ShowErrorBox(GuardedFormat(Tr(kNotFound), file), 0);
        return false;
    }
    ShowTextFile(WindowCaption(Tr("Show log file"), QString()), file, kDefaultPos, TShowDlgType::stModal,
                 ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbPrint}), VlSettings.PrinterSettings, false, 0);
    return true;
}

bool FirstStartChoiceDue(bool AIniExisted, TIniLoc AIniLoc)
{
    // Both conditions must hold: an ini file that was there already suppresses the question, and
    // so does the location ilCommand even when the file is new.
    return !AIniExisted && AIniLoc != TIniLoc::ilCommand;
}

// ---- TMainWindow -----------------------------------------------------------------

TMainWindow::TMainWindow(TBuMainForm &AMain) : FMain(AMain)
{
    // Runs before the menus exist: FMenuTexts and pmUtils are still empty, so only the form, the
    // buttons and the title get their texts. Further down, BuildMainMenu must come before
    // LoadLanguages, which hangs the languages under pmiLanguage, and the closing
    // UpdateExitCaptions gives the new Close item the caption that fits the box.
    Translate();
    sbAuto.OnClick = [this](TControlState &) { ChoosePage(TMainPage::mpAutoBackup); };
    sbScheduler.OnClick = [this](TControlState &) { ShowPage(TMainPage::mpScheduler); };
    sbBackup.OnClick = [this](TControlState &) { ChoosePage(TMainPage::mpBackup); };
    // Goes back to the tool page shown last, which ShowPage remembers.
    sbTools.OnClick = [this](TControlState &) { ShowPage(FLastToolPage); };
    sbExit.OnClick = [this](TControlState &) {
        if (OnCloseWindow)
            OnCloseWindow();
    };
    // The option decides whether closing the window leaves the program
    // waiting in the background (GoStandby at closing). The schedule timer
    // follows the timed entries alone (WaitActive), not this box.
    cbSysTray.OnClick = [this](TControlState &) {
        // Only the user at the visible window changes the option.
        if (!Visible) {
            cbSysTray.SetChecked(FMain.Settings.KeepRunning);
            return;
        }
        FMain.Settings.KeepRunning = cbSysTray.Checked();
        UpdateExitCaptions();
    };
    // This callback and the two below capture the window, so the destructor clears them; the main
    // form would otherwise call into a destroyed object.
    FMain.OnCloseMainWindow = [this] { return CloseVisible(); };
    FMain.OnSettingsEdited = [this](bool AToolTips) {
        ShowStatusBar();
        if (AToolTips && OnApplyToolTips)
            OnApplyToolTips(VlSettings.ViewSettings.ShowToolTips);
    };
    // The hints follow the settings from the start on, not only after the
    // preferences changed them.
    FMain.OnSettingsRead = [this] {
        if (OnApplyToolTips)
            OnApplyToolTips(VlSettings.ViewSettings.ShowToolTips);
    };
    pcMain.SetActivePage(int(TMainSheet::msBackup));
    laTitle.SetCaption(PageTitle(TMainPage::mpBackup));
    BuildMainMenu();
    BuildUtilsMenu();
    LoadLanguages(ProgramDataFolder());
    UpdateExitCaptions();
}

// The box is read, not the stored option, so the captions tell what closing would do now;
// FormCloseQuery reads the same box. The Close item is skipped while the menu has not been built.
void TMainWindow::UpdateExitCaptions()
{
    const bool keep = cbSysTray.Checked();
    sbExit.SetTag(keep ? 1 : 0);
    sbExit.SetHint(keep ? Tr("Move Velkor to background") : Tr("Close Velkor"));
    // Not "Standby": that is the power action the panel offers beside it.
    sbExit.SetCaption(keep ? Tr("Background") : Tr("End"));
    if (pmiClose)
        pmiClose->SetCaption(keep ? Tr("Move Velkor to background") : Tr("Close Velkor"));
}

void TMainWindow::Translate()
{
    Form.SetCaption(WindowCaption(Tr("Control Panel"), QString()));
    sbBackup.SetCaption(Tr("Data backups"));
    sbAuto.SetCaption(Tr("Backup schedules"));
    sbScheduler.SetCaption(Tr("Task Scheduler"));
    sbTools.SetCaption(Tr("Tools"));
    sbUtils.SetHint(Tr("Run utility program"));
    cbSysTray.SetCaption(Tr("Keep running in background"));
    laTitle.SetCaption(PageTitle(FPage));
    // Each entry pairs an item with a function that looks its caption up anew. The items are
    // changed in place, so pointers and references to them stay valid.
    for (const auto &[item, caption] : FMenuTexts)
        item->SetCaption(caption());
    // The utilities menu is rebuilt as a whole instead. An empty one means that the constructor
    // has not reached it yet.
    if (pmUtils.Count() > 0)
        BuildUtilsMenu();
    // Must follow the loop over FMenuTexts: that loop has just put "Close Velkor" on the Close
    // item, even when the box is ticked and closing only moves the program to the background.
    UpdateExitCaptions();
}

void TMainWindow::LoadLanguages(const QString &AFolder)
{
    // The old list lets go of the menu before the assignment below destroys it.
    if (FLanguages)
        FLanguages->SetMenu(nullptr);
    FLanguages = std::make_unique<TLanguageList>(AFolder, QStringLiteral("Language.cfg"));
    FLanguages->SetSelectedLanguageCode(CurrentLangCode());
    FLanguages->SetOnLanguageItemClick(
        [this](ILanguageMenu *, const TLangCodeString &ACode) { SetLanguageClick(ACode); });
    // The adapter is made once and kept, because pmiLanguage stays the same item and only the list
    // behind it is replaced. The menu is handed over last, when the selected code and the click
    // handler are in place.
    if (pmiLanguage) {
        if (!FLanguageMenu)
            FLanguageMenu = std::make_unique<TMenuLanguageMenu>(*pmiLanguage);
        FLanguages->SetMenu(FLanguageMenu.get());
    }
}

void TMainWindow::SetLanguageClick(const QString &ACode)
{
    if (ACode == CurrentLangCode())
        return;
    // Has to come before the rest: the steps below fetch their texts through Tr or the pages' own
    // Translate and would otherwise show the former language again. Pages that are not set are
    // skipped.
    ChangeLanguage(ACode);
    if (FLanguages)
        FLanguages->LoadLanguageNames(ACode);
    Translate();
    // The pages' captions too: an open window's forms show them again after
    // their own texts were translated.
    if (FMain.BackupPage)
        FMain.BackupPage->Translate();
    if (FMain.ToolPages)
        FMain.ToolPages->Translate();
    if (FMain.SchedulesPage)
        FMain.SchedulesPage->Translate();
    if (FMain.SchedulerPage)
        FMain.SchedulerPage->Translate();
    FMain.TranslateTray();
    ShowStatusBar();
    // The windows kept for later: the backup task editor and the progress
    // window's version and user lines.
    FMain.BackupForm().UpdateLanguage();
    // The version and user lines are written only if the progress window is a TZeigFortschritt;
    // another implementation is passed over.
    if (auto *progress = dynamic_cast<TZeigFortschritt *>(&ProgressWindow()))
        progress->WriteVersion(ProgramInfo.Comments, Tr("User name: ") + CurrentUserName);
}

// Undoes the links that would outlast the window: the subscriptions, whose handlers hold
// references to items of this menu, the callbacks on the main form that capture this, and the ties
// of both lists to their menus. The backup page must still exist at this point, since the stored
// sources point to its items.
TMainWindow::~TMainWindow()
{
    for (const auto &[source, id] : FPageItemSubscriptions)
        source->Unsubscribe(id);
    FMain.OnCloseMainWindow = nullptr;
    FMain.OnSettingsEdited = nullptr;
    FMain.OnSettingsRead = nullptr;
    if (FLanguages)
        FLanguages->SetMenu(nullptr);
    // The utility list outlives this menu: it must not touch it later.
    if (FMain.AppList && FMain.AppList->Menu() == &pmUtils)
        FMain.AppList->SetMenu(nullptr);
}

// The scheduler page can be refused through OnSchedulerPageShown. It is asked before anything
// changes, so a refusal returns false and leaves page, sheet and title as they were.
// OnToolPageShown runs at the end instead, when FPage and the sheet already fit the new page.
bool TMainWindow::ShowPage(TMainPage APage)
{
    if (APage == TMainPage::mpScheduler && OnSchedulerPageShown && !OnSchedulerPageShown())
        return false;
    FPage = APage;
    if (IsToolPage(APage))
        FLastToolPage = APage;
    pcMain.SetActivePage(int(SheetOfPage(APage)));
    laTitle.SetCaption(PageTitle(APage));
    if (IsToolPage(APage) && OnToolPageShown)
        OnToolPageShown(APage);
    return true;
}

// Adds the OnPageChosen report to ShowPage. The backup and schedules buttons and the page keys
// come this way, while the scheduler and tools buttons call ShowPage alone. A refused page is not
// reported.
void TMainWindow::ChoosePage(TMainPage APage)
{
    if (ShowPage(APage) && OnPageChosen)
        OnPageChosen(APage);
}

void TMainWindow::ShowStatusBar()
{
    paProgram.SetCaption(TitleWithVersion(1));
    paUser.SetCaption(StatusUserText(CurrentUserName));
    const bool printer = FMain.PrinterAvailable();
    paPrinter.SetCaption(StatusPrinterText(printer, VlSettings.PrinterSettings.PrtName));
    // Uses the same test as the status text, so the Printer item is disabled whenever the bar says
    // that no printer is available.
    if (pmiPrinter)
        pmiPrinter->SetEnabled(printer && !VlSettings.PrinterSettings.PrtName.isEmpty());
}

// Takes back the waiting state that a close into the tray leaves behind: the schedule timer stops,
// and the box starts again from the stored option. OnFormShow runs last, when captions, status bar
// and box are set.
void TMainWindow::FormShow()
{
    FMain.AppMinimized = false;
    // The own timed schedules run only while the window waits hidden.
    if (FMain.Schedules)
        FMain.Schedules->ScheduleTimerEnabled = false;
    FMain.tmSchedule.stop();
    Form.SetCaption(WindowCaption(Tr("Control Panel"), QString()));
    ShowStatusBar();
    cbSysTray.SetChecked(FMain.Settings.KeepRunning);
    FMain.MenuCommands.AutoDeleteLogs();
    if (OnFormShow)
        OnFormShow();
}

// True means that the key was a command, even if no callback was set to carry it out. For mcNone
// the result is false and Execute is not called.
bool TMainWindow::KeyDown(int AKey, TKeyMods AMods, bool ATaskLogFocused, bool ATaskListFocused)
{
    const TKeyCommand command = MainKeyCommand(AKey, AMods, FPage, ATaskLogFocused, ATaskListFocused);
    if (command.Command == TMainCommand::mcNone)
        return false;
    Execute(command);
    return true;
}

// Goes straight to the view, without the page change and the special cases of Execute. The -1 says
// that no schedule entry is meant, and without a view the result is false.
bool TMainWindow::PageCommand(TMainCommand ACommand, TMainPage APage)
{
    return OnPageCommand && OnPageCommand(TKeyCommand{ACommand, -1, APage});
}

// Commands the window can settle itself are handled here; the rest, such as moving, starting or
// opening a task, reach the default branch and go to the view unchanged. The callbacks are tested
// first, so without a view those commands do nothing.
void TMainWindow::Execute(const TKeyCommand &ACommand)
{
    switch (ACommand.Command) {
    case TMainCommand::mcNone: break;
    case TMainCommand::mcScheduleEntry:
        // The schedules page shows the entry (its logic takes the command).
        ShowPage(TMainPage::mpAutoBackup);
        if (OnPageCommand)
            OnPageCommand(ACommand);
        break;
    case TMainCommand::mcShowPage: ChoosePage(ACommand.Page); break;
    // The topic follows FPage, not the page inside the command. The scheduler page, for example,
    // gives context 2, and the backup page falls to 0.
    case TMainCommand::mcHelpPage: ShowHelpTopic(HelpTopicForContext(HelpContextOf(FPage))); break;
    case TMainCommand::mcHelpOverview: ShowHelpTopic(THelpTopic::htIndex); break;
    case TMainCommand::mcRefreshScheduler:
        if (OnPageCommand)
            OnPageCommand(ACommand);
        break;
    case TMainCommand::mcOpenMenu:
        if (OnOpenMenu)
            OnOpenMenu();
        break;
    case TMainCommand::mcShowHint:
        if (OnShowHint)
            OnShowHint();
        break;
    case TMainCommand::mcClose:
        if (OnCloseWindow)
            OnCloseWindow();
        break;
    default:
        if (OnPageCommand)
            OnPageCommand(ACommand);
        break;
    }
}

void TMainWindow::ShowControlHint(const TFocusedControl &AControl)
{
    const QString text = FocusedControlHintText(AControl, Form.Hint());
    if (!text.isEmpty())
        ShowMessageBox(text, TMsgDialogType::mdtInformation);
}

// ---- Closing -----------------------------------------------------------------------

bool TMainWindow::CloseVisible()
{
    // The result tells whether there was a window to close: false means that it was hidden already
    // and nothing was done.
    if (!Visible)
        return false;
    // The view's close stores the window's place first; without a view the
    // close runs here.
    if (OnCloseWindow)
        OnCloseWindow();
    // The view may have run FormClose already, which clears Visible. Testing it again keeps the
    // settings from being saved and EndProgram from being called a second time.
    if (Visible) {
        FormCloseQuery();
        FormClose();
    }
    return true;
}

void TMainWindow::FormCloseQuery()
{
    // A hidden window leaves GoStandby alone, so what was decided before stays in force.
    if (Visible)
        FMain.GoStandby = cbSysTray.Checked();
}

bool TMainWindow::FormClose()
{
    // The former value is kept because Visible is cleared at once: the settings and the autostart
    // link are written only when a window was really open, not when FormClose runs on a hidden
    // one.
    const bool wasVisible = Visible;
    Visible = false;
    if (wasVisible) {
        FMain.Settings.KeepRunning = cbSysTray.Checked();
        // Only what this process changed is written: other processes'
        // counts stay.
        FMain.WriteOrTell([this] { FMain.SaveSettings(); });
        FMain.UpdateAutostartLink();
    }
    // DownTask overrides the background option: with the box ticked GoStandby is true, yet a set
    // DownTask makes ends true, and the tray shows neither a new list nor the message. With the
    // box clear, ends is true whatever DownTask says.
    const bool ends = FMain.Dispatch.DownTask || !FMain.GoStandby;
    // Hidden into the tray: its list of schedules holds what the window
    // left in the entries.
    if (!ends)
        FMain.Tray().BuildTaskMenu();
    if (!ends)
        FMain.Tray().ShowTrayMessage(TitleWithVersion(3), Tr("will remain active to perform scheduled backups!"),
                                     QStringLiteral("Velkor"));
    if (OnHide)
        OnHide(true);
    // Comes last, after the settings are saved and the view is hidden. It receives GoStandby
    // itself, while the caller gets ends.
    FMain.EndProgram(FMain.GoStandby);
    return ends;
}

// ---- First start ---------------------------------------------------------------------

TFirstStartChoice TMainWindow::AskFirstStart()
{
    // "Default" is the box's cancel button: closing it keeps the defaults,
    // and so does Return, as the focus and the default are on it (-1).
    TSelectDialog dialog(WindowCaption(QString(), QString()),
                         Tr("The program was started for the first time on your computer.\r\nDo you want to use the "
                            "default program preferences\r\nor import formerly exported program preferences and task "
                            "files?"),
                         TMsgDlgType::mtConfirmation, {}, {Tr("Import")}, Tr("Customize the program preferences"), 0,
                         -1, Tr("Default"));
    ListDialogViews().ExecuteSelectDialog(dialog);
    const bool customize = dialog.cbOption.Checked();
    // Button 0 is Import; another result means the defaults.
    const TFirstStartChoice choice =
        dialog.Selection() != 0 ? TFirstStartChoice::fsDefault : TFirstStartChoice::fsImport;
    // ImportClick skips its own question here and takes the preferences along. Its result is not
    // used, so fsImport tells which button was pressed, not that an archive was read. The import
    // runs before the preferences dialog, which would otherwise show the old values.
    if (choice == TFirstStartChoice::fsImport)
        ImportClick(false, true);
    // The preferences open on the copy options, with what was imported.
    if (customize)
        FMain.EditSettings(int(TPrefsPage::ppCopy));
    return choice;
}

// ---- Menu commands ------------------------------------------------------------------

void TMainWindow::DeleteTaskFilesClick()
{
    if (LockFileExists(SettingsFolder)) {
        ShowErrorBox(Tr("A backup is currently running.\r\nDeleting a task is not possible!"), 0);
        return;
    }
    if (!PickTaskFiles)
        return;
    // The current task's folder is offered only if a task is set and the folder exists; otherwise
    // the dialog starts in TaskFolder.
    QString start = ParentDirectory(FMain.CurrentTask);
    if (FMain.CurrentTask.isEmpty() || !QFileInfo(start).isDir())
        start = TaskFolder;
    const QString filter = Tr("Backup tasks") + QStringLiteral("|*.buj|") + Tr("Restore tasks") +
                           QStringLiteral("|*.rsj|") + Tr("Cleanup tasks") + QStringLiteral("|*.cuj|") +
                           Tr("Verify tasks") + QStringLiteral("|*.vfj|") + Tr("all") + QStringLiteral("|*.*");
    // One-based position in the filter list above: backup 1, restore 2, cleanup 3, verify 4. The
    // two must stay in step when a filter is added or moved. From the verify page the dialog opens
    // on *.vfj, while the schedule pages share *.buj with the backup page.
    const int index = FPage == TMainPage::mpRestore   ? 2
                      : FPage == TMainPage::mpCleanup ? 3
                      : FPage == TMainPage::mpVerify  ? 4
                                                      : 1;
    const QStringList files = PickTaskFiles(Tr("Delete selected tasks"), start, filter, index);
    if (!files.isEmpty())
        FMain.MenuCommands.DeleteTasks(files);
}

void TMainWindow::ExportClick()
{
    const QString title = Tr("Export program preferences and task files");
    // Continue is answer 0; with another answer nothing is exported.
    if (SelectChoice(title,
                     Tr("Export the program preferences and all configured tasks (backups, restores, etc.),\r\n"
                        "preferably to a USB stick, so that you can import them later if necessary,\r\n"
                        "e.g. in the event of problems or for use on another computer?"),
                     TMsgDlgType::mtConfirmation, {}, {Tr("Continue")}) != 0)
        return;
    // Goes in as the suggested folder and comes back as the chosen one. DocsDir is suggested only
    // while no export folder is remembered.
    QString dir = FMain.LastExpDir.isEmpty() ? FMain.DocsDir : FMain.LastExpDir;
    if (!SelectDirectory(Tr("Select folder to which the program preferences and task files are to be exported"),
                         false, false, FMain.DocsDir, dir))
        return;
    FMain.MenuCommands.Export(dir);
}

// With AAskFirst the option in the question decides about the preferences and AWithPrefs is
// ignored; without it AWithPrefs counts. The menu uses the first way, the first start the second.
// False means that the user left one of the dialogs; true means that Import was called, not how it
// ended.
bool TMainWindow::ImportClick(bool AAskFirst, bool AWithPrefs)
{
    bool withPrefs = AWithPrefs;
    if (AAskFirst) {
        const int answer = SelectChoice(
            Tr("Import program preferences and task files"),
            Tr("Do you want to import the formerly exported program preferences and task files?\r\nThe current "
               "preferences (if selected) and all existing tasks of same name will be overwritten!"),
            TMsgDlgType::mtConfirmation, {}, {Tr("Continue")}, Tr("Import program preferences"));
        // The sign has to be tested before the option bit: a negative answer such as -1 has every
        // bit set, so the mask below would take a cancel for a ticked option.
        if (answer < 0)
            return false;
        withPrefs = (answer & kChoiceOptionChecked) != 0;
    }
    TOpenFileRequest request;
    request.Title = Tr("Import program preferences and task files");
    request.InitialDir = FMain.LastExpDir.isEmpty() ? FMain.DocsDir : FMain.LastExpDir;
    request.FileName = QString::fromLatin1(kExportArchiveName);
    request.Filter = Tr("Zip archives") + QStringLiteral("|*.zip");
    QString zip;
    if (!ValueDialogViews().OpenFile(request, zip))
        return false;
    FMain.MenuCommands.Import(zip, withPrefs);
    return true;
}

void TMainWindow::ResetPlaceClick(int AFlags)
{
    // The open window's present place is stored first, so that the reset works on it, and restored
    // afterwards, so that the window takes over the result. A hidden window needs neither step.
    // The View menu passes 1 for the position and 2 for the size.
    if (Visible && OnStorePlace)
        OnStorePlace();
    FMain.MenuCommands.ResetWindows(AFlags);
    if (Visible && OnRestorePlace)
        OnRestorePlace();
}

void TMainWindow::DeleteOldLogsClick()
{
    // A copy is edited, so leaving the dialog keeps the stored settings as they are. The date is
    // preset from them and the current time before the dialog opens.
    TDateSelection selection = VlSettings.LogSettings.LogDelSettings;
    selection.Date = PresetLogDeletionDate(selection, Now());
    if (!SelectDate(kDefaultPos, Tr("Delete Log files older than"), selection))
        return;
    const QString dir = GetLogFolder();
    ShowInfoBox(DeletedLogsReport(dir, DeleteOldLogs(dir, selection, Now())), 0);
}

void TMainWindow::ShowErrorLogClick()
{
    ShowProgramLog(GetLogFolder() + QStringLiteral("VlErrors.log"), 0);
}

void TMainWindow::EditUtilitiesClick()
{
    if (!FMain.AppList)
        return;
    // At the utilities button's lower right corner; adding starts in the
    // folder the programs are installed in.
    const QPoint at = UtilsButtonCorner ? UtilsButtonCorner() : kDefaultPos;
    // Without an accepted edit, neither UtilitiesChanged nor the write to the ini file runs.
    if (!EditAppList(at, Tr("Edit list of utility programs"), ProgramFilesDirectory(), *FMain.AppList))
        return;
    FMain.UtilitiesChanged();
    // An exception from SaveToIni ends in an error box here instead of leaving the click handler.
    // UtilitiesChanged has run by then, so a failed write does not hold back the edited list.
    try {
        FMain.AppList->SaveToIni(IniFileName, QStringLiteral("Utilities"));
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()), 0);
    }
}

void TMainWindow::ShowOtherLogClick()
{
    TBackupPage &page = *FMain.BackupPage;
    QString name;
    if (page.SelectLogFile(name))
        page.ShowLog(name, false);
}

void TMainWindow::BuildMainMenu()
{
    // Fixes the page when the menu is built. Items whose page depends on what is shown at the
    // click, such as "Show log ...", have their own lambda and read FPage there.
    const auto page = [this](TMainCommand ACommand, TMainPage APage) {
        return [this, ACommand, APage] { PageCommand(ACommand, APage); };
    };

    // The items made by AddTranslated are kept by address in FMenuTexts, and some in pmiClose,
    // pmiPrinter and pmiLanguage too. They must therefore not be removed while the window exists;
    // a change of language only writes new captions into them.
    TMenuItemState &actions = AddTranslated(pmMain, VL_TR_NOOP("Actions"));
    AddTranslated(actions, VL_TR_NOOP("Manage backup tasks"), [this] { ChoosePage(TMainPage::mpBackup); });
    AddTranslated(actions, VL_TR_NOOP("Configure backup time schedules"), [this] { ChoosePage(TMainPage::mpAutoBackup); });
    AddTranslated(actions, VL_TR_NOOP("Use task scheduler"), [this] { ShowPage(TMainPage::mpScheduler); });
    actions.Add(QStringLiteral("-"));
    // The backup page's own items: their enabled state follows its
    // selection.
    for (TMenuItemState TBackupPage::*pageItem : {&TBackupPage::miStartSelected, &TBackupPage::miEditSelected}) {
        TMenuItemState &source = (*FMain.BackupPage).*pageItem;
        // A click is passed on to the page's item, so its handler exists only once. This copy is
        // not in FMenuTexts: its caption, like its enabled state, follows the source through the
        // subscription below.
        TMenuItemState &item = actions.Add(source.Caption(), [&source] { source.Click(); });
        item.SetEnabled(source.Enabled());
        const int id = source.Subscribe([&item](TMenuItemState &ASender, TMenuChange) {
            item.SetCaption(ASender.Caption());
            item.SetEnabled(ASender.Enabled());
        });
        // The id is kept for the destructor, because the handler refers to an item of this
        // window's menu and must not be called after it.
        FPageItemSubscriptions.emplace_back(&source, id);
    }
    AddTranslated(actions, VL_TR_NOOP("Create new backup task"), page(TMainCommand::mcNewTask, TMainPage::mpBackup));
    AddTranslated(actions, VL_TR_NOOP("Create new Morvane backup"), [this] { FMain.BackupPage->NewTbTaskClick(); });
    actions.Add(QStringLiteral("-"));
    // The tools page at its restore, verify or cleanup list.
    AddTranslated(actions, VL_TR_NOOP("Restore files from backup"), [this] { ShowPage(TMainPage::mpRestore); });
    AddTranslated(actions, VL_TR_NOOP("Verify backed-up files"), [this] { ShowPage(TMainPage::mpVerify); });
    AddTranslated(actions, VL_TR_NOOP("Clean up backup directory"), [this] { ShowPage(TMainPage::mpCleanup); });
    actions.Add(QStringLiteral("-"));
    pmiClose = &AddTranslated(actions, VL_TR_NOOP("Close Velkor"), [this] {
        if (OnCloseWindow)
            OnCloseWindow();
    });

    AddTranslated(pmMain, VL_TR_NOOP("Delete task files ..."), [this] { DeleteTaskFilesClick(); });

    TMenuItemState &logs = AddTranslated(pmMain, VL_TR_NOOP("Logs"));
    TMenuItemState &selected = AddTranslated(logs, VL_TR_NOOP("Selected task"));
    // The command goes to the tool page shown at the click, or to the backup page from everywhere
    // else, the schedule pages included.
    AddTranslated(selected, VL_TR_NOOP("Show log ..."), [this] { PageCommand(TMainCommand::mcShowLog, IsToolPage(FPage) ? FPage : TMainPage::mpBackup); });
    AddTranslated(selected, VL_TR_NOOP("Delete log ..."), [this] { PageCommand(TMainCommand::mcDeleteLog, IsToolPage(FPage) ? FPage : TMainPage::mpBackup); });
    AddTranslated(selected, VL_TR_NOOP("Edit log settings ..."), page(TMainCommand::mcLogSettings, TMainPage::mpBackup));
    AddTranslated(logs, VL_TR_NOOP("Show other log ..."), [this] { ShowOtherLogClick(); });
    AddTranslated(logs, VL_TR_NOOP("Show error log ..."), [this] { ShowErrorLogClick(); });
    AddTranslated(logs, VL_TR_NOOP("Delete old log files ..."), [this] { DeleteOldLogsClick(); });
    logs.Add(QStringLiteral("-"));
    // The question is asked in the language in use at the click.
    const auto protocolLog = [this](TMenuItemState &AMenu, const QString &AName, const char *AQuestion, bool AFtp) {
        // The name and the flag are copied into the handler, as the parameters are gone by the
        // time of the click. The FTP code page is worked out only then, from the task's
        // LastFtpEncoding at that moment; the mail log gets 0.
        AddTranslated(AMenu, VL_TR_NOOP("Show ..."), [this, AName, AFtp] {
            ShowProgramLog(GetLogFolder() + AName, AFtp ? FtpLogCodePage(FMain.Task().LastFtpEncoding) : 0);
        });
        AddTranslated(AMenu, VL_TR_NOOP("Delete ..."), [AName, AQuestion] { DeleteProtocolLog(GetLogFolder() + AName, Tr(AQuestion)); });
    };
    protocolLog(AddTranslated(logs, VL_TR_NOOP("FTP communication log")), QStringLiteral("VlFtp.log"),
                VL_TR_NOOP("Delete FTP communication log file?"), true);
    protocolLog(AddTranslated(logs, VL_TR_NOOP("Mail delivery log")), QStringLiteral("VlSmtp.log"),
                VL_TR_NOOP("Delete mail delivery log file?"), false);

    TMenuItemState &view = AddTranslated(pmMain, VL_TR_NOOP("View"));
    AddTranslated(view, VL_TR_NOOP("Set to default position"), [this] { ResetPlaceClick(1); });
    AddTranslated(view, VL_TR_NOOP("Set to default size"), [this] { ResetPlaceClick(2); });

    TMenuItemState &tasks = AddTranslated(pmMain, VL_TR_NOOP("Tasks and preferences"));
    AddTranslated(tasks, VL_TR_NOOP("Export"), [this] { ExportClick(); });
    AddTranslated(tasks, VL_TR_NOOP("Import"), [this] { ImportClick(true, false); });

    TMenuItemState &prefs = AddTranslated(pmMain, VL_TR_NOOP("Preferences"));
    const auto editSettings = [this](TPrefsPage APage) {
        return [this, APage] { FMain.EditSettings(int(APage)); };
    };
    AddTranslated(prefs, VL_TR_NOOP("View ..."), editSettings(TPrefsPage::ppView));
    AddTranslated(prefs, VL_TR_NOOP("Program start ..."), editSettings(TPrefsPage::ppStart));
    AddTranslated(prefs, VL_TR_NOOP("Shutdown ..."), editSettings(TPrefsPage::ppShutdown));
    prefs.Add(QStringLiteral("-"));
    AddTranslated(prefs, VL_TR_NOOP("Copy options ..."), editSettings(TPrefsPage::ppCopy));
    AddTranslated(prefs, VL_TR_NOOP("Security copies ..."), editSettings(TPrefsPage::ppSecCopies));
    AddTranslated(prefs, VL_TR_NOOP("Log file ..."), editSettings(TPrefsPage::ppLog));
    pmiPrinter = &AddTranslated(prefs, VL_TR_NOOP("Printer ..."), editSettings(TPrefsPage::ppPrinter));
    // Set here for the start; ShowStatusBar repeats the test whenever the bar is refreshed.
    pmiPrinter->SetEnabled(FMain.PrinterAvailable() && !VlSettings.PrinterSettings.PrtName.isEmpty());
    prefs.Add(QStringLiteral("-"));
    AddTranslated(prefs, VL_TR_NOOP("Directories ..."), editSettings(TPrefsPage::ppDirectories));
    AddTranslated(prefs, VL_TR_NOOP("Other ..."), editSettings(TPrefsPage::ppOther));
    prefs.Add(QStringLiteral("-"));
    AddTranslated(prefs, VL_TR_NOOP("Utility programs ..."), [this] { EditUtilitiesClick(); });

    pmiLanguage = &AddTranslated(pmMain, VL_TR_NOOP("Language"));

    TMenuItemState &help = AddTranslated(pmMain, VL_TR_NOOP("Help"));
    AddTranslated(help, VL_TR_NOOP("Backup"), [this] { Execute(TKeyCommand{TMainCommand::mcHelpPage, -1, FPage}); }).SetShortCut(QStringLiteral("F1"));
    AddTranslated(help, VL_TR_NOOP("Overview"), [] { ShowHelpTopic(THelpTopic::htIndex); }).SetShortCut(QStringLiteral("F2"));
    AddTranslated(help, VL_TR_NOOP("License"), [] { ShowHelpTopic(THelpTopic::htInfoLicense); });
    AddTranslated(help, VL_TR_NOOP("Version"), [this] { FMain.ShowVersionInfo(); });
    AddTranslated(help, VL_TR_NOOP("Changelog"), [] { ShowChangelog(); });
    AddTranslated(help, VL_TR_NOOP("References"), [] { ShowInfoBox(CreditsText(), 0); });
    help.Add(QStringLiteral("-"));
    AddTranslated(help, VL_TR_NOOP("Check for update ..."), [this] { FMain.CheckForUpdate(); });
    const QList<TWebEntry> web = HelpWebEntries(ProjectAddresses());
    if (!web.isEmpty())
        help.Add(QStringLiteral("-"));
    for (qsizetype i = 0; i < web.size(); ++i) {
        // The address is copied into the handler, since web ends with this method.
        TMenuItemState &item = help.Add(web[i].Caption, [address = web[i].Address] { OpenWithPreferredApp(address); });
        // The list is built again for the new language and the caption taken by position. Beyond
        // its end, value gives an empty entry instead of failing.
        FMenuTexts.emplace_back(&item, [i] { return HelpWebEntries(ProjectAddresses()).value(i).Caption; });
    }
}

// ASource is kept as a pointer for later lookups, so it must be a string literal or otherwise
// outlive the menu. An item without a handler serves as the parent of a submenu, whose entries are
// added to the returned reference.
TMenuItemState &TMainWindow::AddTranslated(TMenuItemState &AParent, const char *ASource, std::function<void()> AHandler)
{
    TMenuItemState &item = AHandler ? AParent.Add(Tr(ASource), std::move(AHandler)) : AParent.Add(Tr(ASource));
    FMenuTexts.emplace_back(&item, [ASource] { return Tr(ASource); });
    return item;
}

void TMainWindow::BuildUtilsMenu()
{
    // Built anew after a change of language: the utility list's items go
    // with the rest.
    if (FMain.AppList && FMain.AppList->Menu() == &pmUtils)
        FMain.AppList->SetMenu(nullptr);
    // Comes after the utility list is detached, so the list holds no menu whose items are being
    // removed. It is attached again at the end, which puts its programs below the companion items.
    pmUtils.Clear();
    pmUtils.Add(Tr("Utilities")).SetEnabled(false);
    pmUtils.Add(QStringLiteral("-"));
    // Both option strings are passed as functions, so they come from the destination and the task
    // current when they are called, not from those at the time of building. Without a view the
    // destination is empty and FTP counts as off; without a current task the zip options are
    // empty.
    AddCompanionProgramItems(
        pmUtils, Tr("Real time backup with RaZorarero"),
        [this] { return RestoreFilesOptions(ShownDestination ? ShownDestination() : QString(), ShownFtp && ShownFtp()); },
        [this] { return FMain.CurrentTask.isEmpty() ? QString() : RestoreZipOptions(FMain.CurrentTask); });
    if (FMain.AppList) {
        FMain.AppList->OnAppMenuClick = [](TMenuItemState &, const QString &AppPath) {
            StartProgram(AppPath, QString());
        };
        FMain.AppList->SetMenu(&pmUtils);
    }
}

} // namespace vl
