/*
 * Runs the program preferences dialog on control states that hold no window of their own.
 * EditPreferences gathers the program's folders and the default-task callback into a context;
 * Execute then fills the controls from the settings (Load), hands the dialog to the installed
 * views and writes the controls back (Store) only when the dialog was closed with OK. Accept
 * stands between the two: it checks the numbers and creates the ini folder, and Store builds on
 * both. Load also keeps old values that Store compares with to decide on side effects, such as
 * changing the folder context menu or the stored ini path. Colours, font and proxy password live
 * in members of the dialog until then, so Cancel leaves the caller's settings untouched.
 */
#include "app/PrefsDialog.h"

#include "app/MainForm.h"
#include "app/PrefsRegistry.h"
#include "backup/editor/BackupForm.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Stands in while no views are set, so PrefsDialogViews can return a reference in every case.
THeadlessPrefsDialogViews gHeadlessViews;
// Not owned: whoever sets it must keep the object alive until another one or null is set.
IPrefsDialogViews *gViews = nullptr;

// Log levels (bits 0-1 of LogMode) and the bits the dialog edits.
constexpr int kLevelOff = 0;
// A level is also its row number in cbLogLevel. The fourth row, "Verbose", is level 3; it has no
// constant because no code here treats it by name.
constexpr int kLevelShort = 1;
constexpr int kLevelLong = 2;
// The flags start above the two level bits, so level and flags can be added without touching each
// other: Long with the extra box and a task log is 2 + 0x4 + 0x200 = 0x206. Store builds LogMode
// anew from these, so a new flag needs a line in both Load and Store.
constexpr int kLogExtra = 0x4;
constexpr int kLogVerify = 0x8;
constexpr int kLogRestore = 0x10;
constexpr int kLogCleanup = 0x20;
constexpr int kLogPrint = 0x40;
constexpr int kLogDelete = 0x100;
constexpr int kLogTaskFile = 0x200;

// Also bounds the letters of the entry names: "ColorA" to "ColorP".
constexpr int kMaxCustomColors = 16;
constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 24;
// Marks an entry that exists but holds no colour. AddCustomColor fills the first such entry;
// MergeCustomColors pads a short list with it.
const QString kFreeColor = QStringLiteral("FFFFFFFF");

// Takes the list from a throwaway settings object, so the "Default" button and the program's
// defaults share one source.
QString DefaultNoCompress()
{
    TVlSettings defaults;
    SetDefaultSettings(defaults);
    return defaults.CopySettings.NoCompress;
}

// Through the platform's file names, so names that are no valid UTF-8
// are found too.
bool IsFile(const QString &AName)
{
    TStatInfo st;
    return !AName.isEmpty() && StatPath(AName, true, st) == 0 && st.IsRegular();
}

// An empty name is no folder and is answered without asking the file system. A link or special
// file counts only as far as StatPath reports a directory for it.
bool IsFolder(const QString &AName)
{
    TStatInfo st;
    return !AName.isEmpty() && StatPath(AName, true, st) == 0 && st.IsDir();
}

// One typed file type: "*.rar", ".rar" and "rar" are the same.
QString TypeText(QString AType)
{
    // Strips at most one star and then one dot, so inner dots stay: " *.tar.gz " becomes "tar.gz".
    // A lone "*" becomes empty, which FileTypeList drops.
    AType = AType.trimmed();
    if (AType.startsWith(QLatin1Char('*')))
        AType = AType.mid(1);
    if (AType.startsWith(QLatin1Char('.')))
        AType = AType.mid(1);
    // Trimmed once more because a blank may follow the dot: "*. rar" leaves " rar" here.
    return AType.trimmed();
}

// Ignores case, so "ZIP" and "zip" are one type. FileTypeList uses it to drop duplicates and
// SetFileTypes to find the row to select; -1 means not listed.
int IndexOfType(const QStringList &ATypes, const QString &AType)
{
    for (int i = 0; i < ATypes.size(); ++i)
        if (ATypes.at(i).compare(AType, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// One dot per character of the string. The result is for display only: the password itself is kept
// in ProxyPwd and is never read back from the edit.
QString PasswordDots(const QString &APwd)
{
    return QString(APwd.size(), QChar(0x25CF));
}

// A closing delimiter makes no difference, so "/data/vl" and "/data/vl/" are equal and Store does
// not write the ini path again for it. Only the texts are compared; relative names are not
// resolved first.
bool SameFolder(const QString &A, const QString &B)
{
    // File names on Linux differ by case, so a folder that differs only in
    // case is another folder.
    return WithTrailingDelimiter(A) == WithTrailingDelimiter(B) || (A.isEmpty() && B.isEmpty());
}

} // namespace

IPrefsDialogViews &PrefsDialogViews()
{
    return gViews ? *gViews : gHeadlessViews;
}

// Null brings the headless views back.
void SetPrefsDialogViews(IPrefsDialogViews *AViews)
{
    gViews = AViews;
}

void TPrefsEdit::SetReadOnly(bool AValue)
{
    // Without this test a repeated call would notify the view although nothing changed.
    if (FReadOnly == AValue)
        return;
    FReadOnly = AValue;
    // Read-only is passed on as a change of the enabled aspect, so a view has to look at both
    // properties when it gets this one.
    Notify(TStateAspect::saEnabled);
}

// Joins an edit and its up-down buttons. The buttons get the address of ed, so the pair must stay
// where it is after this call, as a member of the dialog does.
void TPrefsNumber::Setup(const QString &AName, int AMin, int AMax, int AStep)
{
    ed.Name = AName;
    ed.SetMinValue(AMin);
    ed.SetMaxValue(AMax);
    ed.SetRangeCheck(true);
    ud.SetAssociate(&ed);
    ud.SetIncrement(AStep);
}

int TPrefsNumber::Value()
{
    // The clamp keeps the result within the limits given to Setup, whatever the edit returns.
    // Store therefore never writes a number outside them, even if it is called without
    // CheckNumbers.
    return int(std::clamp(ed.Value(), ed.MinValue(), ed.MaxValue()));
}

// ---------------------------------------------------------------------------

TPrefsDialog::TPrefsDialog(const TPrefsContext &AContext) : FContext(AContext)
{
    Form.SetCaption(Tr("Program preferences"));
    // The order of these captions is the page number: ShowPage compares the row with the
    // TPrefsPage values and passes the same number to pcPages. A new page must take the same place
    // in the list, the enum and the page control.
    lbPages.SetItems({Tr("View"), Tr("Program start"), Tr("Shutdown"), Tr("Copy"), Tr("Security copies"), Tr("Log"),
                      Tr("Printer"), Tr("Directories"), Tr("Other")});
    // The click has already moved the row, so ShowPage gets the new one and moves it back when it
    // refuses the page.
    lbPages.OnClick = [this](TControlState &) { ShowPage(lbPages.ItemIndex()); };
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    HelpBtn.SetCaption(Tr("Help"));
    OKBtn.OnClick = [this](TControlState &) { Accept(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    HelpBtn.OnClick = [](TControlState &) { ShowHelpTopic(THelpTopic::htPrefs); };

    // Copy
    laFileTypes.SetCaption(Tr("File types stored without compression:"));
    // Remove works on all selected rows, Change only on the current one.
    lbFileTypes.SetMultiSelect(true);
    btnAddType.SetCaption(Tr("Add"));
    btnEditType.SetCaption(Tr("Change"));
    btnRemoveType.SetCaption(Tr("Remove"));
    btnDefaultTypes.SetCaption(Tr("Default"));
    btnAddType.OnClick = [this](TControlState &) { AddFileType(); };
    btnEditType.OnClick = [this](TControlState &) { EditFileType(); };
    btnRemoveType.OnClick = [this](TControlState &) { RemoveFileTypes(); };
    btnDefaultTypes.OnClick = [this](TControlState &) { DefaultFileTypes(); };
    // Shown in units of 1024 bytes, while the settings hold bytes: Load divides and Store
    // multiplies. The upper limit gives 16384 * 1024 = 16777216 bytes, which fits an int.
    BufferSize.Setup(QStringLiteral("edBufferSize"), 64, 16384, 64);
    FtpBufferSize.Setup(QStringLiteral("edFtpBufferSize"), 64, 16384, 64);
    rgCompMode.SetCaption(Tr("Default for new tasks"));
    rgCompMode.SetItems({Tr("No compression"), Tr("Compress as zip"), Tr("Compress as gz")});

    // View
    rbSizeProgress.SetCaption(Tr("from file size"));
    rbCountProgress.SetCaption(Tr("from file count"));
    // Load and the handlers only ever check one button of a joined set and count on the others
    // going off with it.
    JoinRadioButtons({&rbSizeProgress, &rbCountProgress});
    cbStatusOnTop.SetCaption(Tr("Show always on top"));
    cbPlaySound.SetCaption(Tr("Play sound"));
    cbShowToolTips.SetCaption(Tr("Show tooltips"));
    cbDarkMode.SetCaption(Tr("Allow dark mode"));
    cbNotifications.SetCaption(Tr("Show desktop notifications"));
    AutoWait.Setup(QStringLiteral("edAutoWait"), 1, 20);
    btnComBgCol.SetCaption(Tr("Background"));
    btnComFgCol.SetCaption(Tr("Font color"));
    btnComBgCol.OnClick = [this](TControlState &) { SelectCommentColor(false); };
    btnComFgCol.OnClick = [this](TControlState &) { SelectCommentColor(true); };

    // Program start
    cbNoSplash.SetCaption(Tr("Without splash screen"));
    StartDelay.Setup(QStringLiteral("edStartDelay"), 5, 3600);
    cbFailNotify.SetCaption(Tr("Notification of failed backup on last logoff"));
    cbScanOnStart.SetCaption(Tr("Always scan directories on opening the task editor"));
    cbCheckUpdates.SetCaption(Tr("Check for updates"));
    cbUseProxy.SetCaption(Tr("Use proxy for updates"));
    ProxyPort.Setup(QStringLiteral("edProxyPort"), 0, 65535);
    // The edit shows dots, so typing into it would change nothing that is stored. The password
    // changes only through the button beside it.
    edProxyPwd.SetReadOnly(true);
    btnProxyPwd.SetCaption(Tr("Specify password"));
    btnProxyPwd.OnClick = [this](TControlState &) { SpecifyProxyPassword(); };
    // The system log needs no registration: logging is always there.
    laEventLog.SetCaption(Tr("Event logging enabled"));

    // Shutdown
    rbPowerOff.SetCaption(Tr("Power off"));
    rbRestart.SetCaption(Tr("Restart"));
    rbHybrid.SetCaption(Tr("Allow hybrid sleep"));
    JoinRadioButtons({&rbPowerOff, &rbRestart, &rbHybrid});
    cbLockComputer.SetCaption(Tr("Lock computer during backups on logoff/shutdown"));
    cbLockComputer.OnClick = [this](TControlState &) { LockComputerClick(); };
    ShutdownDelay.Setup(QStringLiteral("edShutdownDelay"), 0, 600);

    // Printer
    for (auto *margin : {&edMarginLeft, &edMarginTop, &edMarginRight, &edMarginBottom}) {
        // Two decimals match the stored unit of hundredths: 10.25 in the edit is 1025 in the
        // settings.
        margin->SetDecimal(2);
        margin->SetStepMultiplier(0.1);
    }
    edFont.SetReadOnly(true);
    btnFont.SetCaption(Tr("Font"));
    btnFont.OnClick = [this](TControlState &) { SelectPrinterFont(); };
    rbPortrait.SetCaption(Tr("Portrait"));
    rbLandscape.SetCaption(Tr("Landscape"));
    JoinRadioButtons({&rbPortrait, &rbLandscape});

    // Log
    cbLogLevel.SetItems({Tr("Off"), Tr("Short"), Tr("Long"), Tr("Verbose")});
    cbLogLevel.OnChange = [this](TControlState &) { LogLevelChange(); };
    cbLogPrint.SetCaption(Tr("Print automatically after backup"));
    rbDefaultLog.SetCaption(Tr("Default log file"));
    rbTaskLog.SetCaption(Tr("Task specific log file"));
    JoinRadioButtons({&rbDefaultLog, &rbTaskLog});
    rbDefaultLog.OnClick = [this](TControlState &) { LogFileChoiceClick(); };
    rbTaskLog.OnClick = [this](TControlState &) { LogFileChoiceClick(); };
    cbDeleteLog.SetCaption(Tr("Delete previous log entries"));
    cbLogVerify.SetCaption(Tr("During verification"));
    cbLogRestore.SetCaption(Tr("During restore"));
    cbLogCleanup.SetCaption(Tr("During cleanup"));
    LogSize.Setup(QStringLiteral("edLogSize"), 50, 10000, 100);
    rbBinaryUnits.SetCaption(Tr("Binary (KiB, MiB)"));
    rbDecimalUnits.SetCaption(Tr("Decimal (kB, MB)"));
    JoinRadioButtons({&rbBinaryUnits, &rbDecimalUnits});
    rbBinaryUnits.OnClick = [this](TControlState &) { SizeUnitClick(); };
    rbDecimalUnits.OnClick = [this](TControlState &) { SizeUnitClick(); };
    LogDelCount.Setup(QStringLiteral("edLogDelCount"), 1, 999);
    // The row is one less than the stored Mode, so this order is part of the settings format:
    // day(s) is 1 and year(s) is 4.
    cbLogDelUnit.SetItems({Tr("day(s)"), Tr("week(s)"), Tr("month(s)"), Tr("year(s)")});
    cbLogDelUnit.OnChange = [this](TControlState &) { LogUnitChange(); };
    rbDelOnDemand.SetCaption(Tr("On demand"));
    rbDelAtStart.SetCaption(Tr("Automatically on startup"));
    JoinRadioButtons({&rbDelOnDemand, &rbDelAtStart});

    // Other
    btnDefaultTask.SetHint(Tr("Select default backup task"));
    btnDefaultTask.OnClick = [this](TControlState &) { PickDefaultTask(); };
    MinPwdLength.Setup(QStringLiteral("edMinPwdLength"), 5, 64);
    MaxWaitTime.Setup(QStringLiteral("edMaxWaitTime"), 1, 60);
    cbUseWizard.SetCaption(Tr("Use wizard for new tasks"));
    cbVssLog.SetCaption(Tr("Create snapshot log"));
    cbSmtpLog.SetCaption(Tr("Create SMTP log"));
    cbContextMenu.SetCaption(Tr("Insert entry in folder context menu"));
    cbContextMenu.OnClick = [this](TControlState &) { ContextMenuClick(); };

    // Directories
    TaskFolder.Title = Tr("Select folder for backup tasks");
    // Fallback is where a selection starts when no folder is remembered, Root is handed to the
    // folder selection as its root, and DefaultDir is the path shown while "Default" is checked.
    TaskFolder.Fallback = FContext.TaskDir;
    TaskFolder.Root = FContext.DocsDir;
    TaskFolder.DefaultDir = FContext.DefTaskDir;
    LogFolder.Title = Tr("Select log directory");
    LogFolder.Fallback = FContext.SettingsDir;
    LogFolder.Root = FContext.SettingsDir;
    LogFolder.DefaultDir = FContext.SettingsDir;
    TempFolder.Title = Tr("Select folder for temporary files");
    TempFolder.Fallback = FContext.TaskDir;
    TempFolder.Root = FContext.TempDir;
    TempFolder.DefaultDir = FContext.TempDir;
    IniFolder.Title = Tr("Select folder for ini and log files");
    IniFolder.Fallback = FContext.DocsDir;
    IniFolder.Root = FContext.SettingsDir;
    IniFolder.DefaultDir = FContext.DefaultSettingsDir;
    for (TPrefsFolder *folder : {&TaskFolder, &LogFolder, &TempFolder, &IniFolder})
        SetupFolder(*folder);

    // A hook that can be replaced. The folder handlers treat an empty function like a selection
    // that was cancelled.
    SelectFolder = [](const QString &ATitle, const QString &ARoot, QString &ADir) {
        return SelectDirectory(ATitle, false, false, ARoot, ADir);
    };
}

TPrefsDialog::~TPrefsDialog() = default;

// The three handlers keep references to the folder and to the dialog, so both must stay in place
// as long as the controls can call them. The folders passed in are members of the dialog.
void TPrefsDialog::SetupFolder(TPrefsFolder &AFolder)
{
    AFolder.rbDefault.SetCaption(Tr("Default"));
    AFolder.rbSelected.SetCaption(Tr("Selected"));
    JoinRadioButtons({&AFolder.rbDefault, &AFolder.rbSelected});
    AFolder.btnDir.SetHint(AFolder.Title);
    AFolder.rbDefault.OnClick = [this, &AFolder](TControlState &) { FolderDefaultClick(AFolder); };
    AFolder.rbSelected.OnClick = [this, &AFolder](TControlState &) { FolderSelectedClick(AFolder); };
    AFolder.btnDir.OnClick = [this, &AFolder](TControlState &) { FolderBrowse(AFolder); };
}

// ---- Loading and storing --------------------------------------------------

bool TPrefsDialog::Execute(int AIndex, TVlSettings &ASettings)
{
    // Centred on the main window when it is visible, else on the screen:
    // the view centres on its parent either way.
    Position = kDefaultPos;
    // Must come before Load, which fills the printer box from this list and may open the printer
    // page; ShowPage refuses that page while the list is empty.
    PrinterNames = PrefsDialogViews().Printers();
    Load(AIndex, ASettings);
    PrefsDialogViews().Execute(*this);
    // Any result but OK counts as cancelled, and ASettings is left as it was.
    if (ModalResult() != mrOk)
        return false;
    Store(ASettings);
    return true;
}

// Copies the settings into the controls and records the values Store compares with later. Several
// controls depend on others, so after the plain assignments the matching handler is called
// directly, which also covers the case that setting a control changed nothing.
void TPrefsDialog::Load(int AIndex, const TVlSettings &ASettings)
{
    laHeader.SetCaption(TitleWithVersion(3));

    // Copy
    const TVlCopySettings &copy = ASettings.CopySettings;
    // The stored value is one comma-separated string. SetFileTypes splits, cleans and sorts it, so
    // the list is in normal form even if the settings were edited by hand.
    SetFileTypes({copy.NoCompress}, QString());
    // The division rounds down: 100000 bytes show as 97, and OK then stores 97 * 1024 = 99328.
    BufferSize.ed.SetValue(copy.BufferSize / 1024);
    FtpBufferSize.ed.SetValue(copy.FTPBufferSize / 1024);
    // Row and mode are the same number for 0, 1 and 2; any other mode shows as row 1, zip. Store
    // maps back the same way, so no selected row also gives 1.
    rgCompMode.SetItemIndex(copy.CompMode == 0 ? 0 : copy.CompMode == 2 ? 2 : 1);

    // Security copies
    const TVlSecCopySettings &sec = ASettings.SecCopySettings;
    edBakPrefix.SetText(sec.BakPrefix);
    edSyncPrefix.SetText(sec.SyncPrefix);
    edBakSuffix.SetText(sec.BakSuffix);
    edSyncSuffix.SetText(sec.SyncSuffix);

    // View
    const TVlViewSettings &view = ASettings.ViewSettings;
    (view.SizeProgress ? rbSizeProgress : rbCountProgress).SetChecked(true);
    cbStatusOnTop.SetChecked(view.StatusOnTop);
    cbPlaySound.SetChecked(view.PlaySound);
    cbShowToolTips.SetChecked(view.ShowToolTips);
    // Store compares with this to tell the caller whether the tooltip setting has to be applied.
    FOldToolTips = view.ShowToolTips;
    cbDarkMode.SetChecked(view.DarkMode);
    cbNotifications.SetChecked(view.ShowNotifications);
    AutoWait.ed.SetValue(view.AutoWaitTime);
    FComBgCol = view.ComBgCol;
    FComFgCol = view.ComFgCol;
    CustomColors = view.CustomCols.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Both current colours are put among the custom colours, so the colour selection offers them.
    AddCustomColor(CustomColors, FComBgCol, false);
    AddCustomColor(CustomColors, FComFgCol, true);

    // Program start
    const TVlStartSettings &start = ASettings.StartSettings;
    cbNoSplash.SetChecked(start.NoSplashScreen);
    StartDelay.ed.SetValue(start.StartupDelay);
    cbFailNotify.SetChecked(start.FailNotification);
    cbScanOnStart.SetChecked(start.ScanOnStart);
    cbCheckUpdates.SetChecked(start.CheckUpdates);
    const TProxyParams &proxy = start.ProxySettings;
    cbUseProxy.SetChecked(proxy.UseProxy);
    edProxyServer.SetText(proxy.Server);
    ProxyPort.ed.SetValue(proxy.Port);
    edProxyUser.SetText(proxy.Username);
    ProxyPwd = proxy.Password;
    edProxyPwd.SetText(PasswordDots(ProxyPwd));
    // What the update settings were when the dialog opened. Store compares all six with the
    // controls to set UpdateChg.
    FOldCheckUpdates = start.CheckUpdates;
    FOldUseProxy = proxy.UseProxy;
    FOldServer = proxy.Server;
    FOldUser = proxy.Username;
    // Read back from the edit instead of the settings, so that whatever the edit makes of a stored
    // port is the starting point and does not count as a change by the user.
    FOldPort = int(ProxyPort.ed.StoredValue());
    FOldPwd = proxy.Password;

    // Shutdown
    const TVlShutdownSettings &down = ASettings.ShutdownSettings;
    // A mode with no button of its own shows as "Power off".
    switch (down.DownMode) {
    case TDownMode::dmRestart: rbRestart.SetChecked(true); break;
    case TDownMode::dmHybrid: rbHybrid.SetChecked(true); break;
    default: rbPowerOff.SetChecked(true); break;
    }
    cbLockComputer.SetChecked(down.LockComputer);
    // Brings the hybrid button in line with the box. Stored settings with both lock and hybrid
    // sleep therefore open as "Power off".
    LockComputerClick();
    ShutdownDelay.ed.SetValue(down.ShutdownDelay);

    // Printer
    const TPrinterSettings &prt = ASettings.PrinterSettings;
    cbPrinter.SetItems(PrinterNames);
    // With no printers the box stays empty, and Store then keeps no printer name.
    if (!PrinterNames.isEmpty()) {
        cbPrinter.SetText(prt.PrtName);
        // The stored printer is no longer on the system: the first one is offered instead, and OK
        // stores that one.
        if (cbPrinter.ItemIndex() < 0)
            cbPrinter.SetItemIndex(0);
    }
    edMarginLeft.SetValue(prt.Margins.Left / 100.0);
    edMarginTop.SetValue(prt.Margins.Top / 100.0);
    edMarginRight.SetValue(prt.Margins.Right / 100.0);
    edMarginBottom.SetValue(prt.Margins.Bottom / 100.0);
    FFontName = prt.FontName;
    FFontSize = prt.FontSize;
    FFontStyle = prt.FontStyle;
    ShowFont();
    (prt.Orientation == TPrinterOrientation::poLandscape ? rbLandscape : rbPortrait).SetChecked(true);

    // Log
    const TVlLogSettings &log = ASettings.LogSettings;
    // For 0x206 the level is 2, Long; the remaining 0x204 are the flags for the extra box and the
    // task log.
    const int level = log.LogMode & 3;
    cbLogLevel.SetItemIndex(level);
    ApplyLogLevel(level);
    // Has to follow the level: LogLevelChange, the handler of the level box, clears this tick.
    cbLogExtra.SetChecked((log.LogMode & kLogExtra) != 0);
    cbLogPrint.SetChecked((log.LogMode & kLogPrint) != 0);
    ((log.LogMode & kLogTaskFile) != 0 ? rbTaskLog : rbDefaultLog).SetChecked(true);
    cbDeleteLog.SetChecked((log.LogMode & kLogDelete) != 0);
    // Enables or disables the delete box according to the log file just chosen.
    LogFileChoiceClick();
    cbLogVerify.SetChecked((log.LogMode & kLogVerify) != 0);
    cbLogRestore.SetChecked((log.LogMode & kLogRestore) != 0);
    cbLogCleanup.SetChecked((log.LogMode & kLogCleanup) != 0);
    LogSize.ed.SetValue(log.LogSize);
    (log.DecimalSizes ? rbDecimalUnits : rbBinaryUnits).SetChecked(true);
    SizeUnitClick();
    edMailPrefix.SetText(log.MailLogPrefix);
    const TDateSelection &del = log.LogDelSettings;
    LogDelCount.ed.SetValue(del.Count);
    // Mode counts from 1 and the rows from 0: Mode 3 selects row 2, month(s). A Mode outside 1 to
    // 4 goes to the nearest row instead of leaving the box without a selection.
    cbLogDelUnit.SetItemIndex(std::clamp(del.Mode - 1, 0, 3));
    LogUnitChange();
    (del.Auto == 2 ? rbDelAtStart : rbDelOnDemand).SetChecked(true);

    // Other
    const TVlOtherSettings &other = ASettings.OtherSettings;
    edDefaultTask.SetText(other.DefaultTask);
    edDriveId.SetText(other.DefDriveId);
    MinPwdLength.ed.SetValue(other.MinPwdLength);
    MaxWaitTime.ed.SetValue(other.MaxWaitTime);
    cbUseWizard.SetChecked(other.UseWizard);
    cbVssLog.SetChecked(other.VssLog);
    cbSmtpLog.SetChecked(other.SMTPLog);
    // The entries as they are, not what was stored: entries left without a
    // default task show ticked, so unticking them removes them.
    FContextFlag = HasUserContextMenu();
    // Entries made for the whole machine take the choice from the user. The box is off and
    // disabled, and Store's test of Enabled then leaves the menu entries alone.
    if (HasMachineContextMenu()) {
        cbContextMenu.SetChecked(false);
        cbContextMenu.SetEnabled(false);
    } else
        cbContextMenu.SetChecked(FContextFlag);

    // Directories
    const TVlDirectories &dirs = ASettings.Directories;
    LoadFolder(TaskFolder, dirs.TaskDir, dirs.UseTaskDir);
    LoadFolder(LogFolder, dirs.LogDir, dirs.UseLogDir);
    LoadFolder(TempFolder, dirs.TempDir, dirs.UseTempDir);
    // LoadFolder is not used here, because the folder shown is that of the ini file in use and not
    // a stored setting. Changeable must still be cleared, since CheckSettingsFolder relies on it.
    if (dirs.IniLoc == TIniLoc::ilCommand) {
        IniFolder.Changeable = false;
        IniFolder.edDir.SetReadOnly(true);
        IniFolder.edDir.SetText(WithTrailingDelimiter(ParentDirectory(FContext.IniFile)));
        for (TControlState *control :
             std::initializer_list<TControlState *>{&IniFolder.btnDir, &IniFolder.rbDefault, &IniFolder.rbSelected})
            control->SetVisible(false);
        IniFolder.laHint.SetCaption(Tr("The path was specified in the command line and cannot be changed"));
    } else {
        // OK compares with the value as stored, so "Default" removes a
        // value whose folder is gone.
        FOldIniDir = dirs.IniLoc == TIniLoc::ilRegistry ? GetRegistryIniPath() : QString();
        QString selected;
        // A relative path counts from the application data folder. Store and CheckSettingsFolder
        // resolve it the same way, and the three must agree.
        if (!FOldIniDir.isEmpty() && IsFolder(AbsolutePath(AppDataDirectory(), FOldIniDir)))
            selected = FOldIniDir;
        LoadFolder(IniFolder, selected, true);
        IniFolder.laHint.SetCaption(Tr("Note: a user selected ini directory will be stored in the program's settings file velkor-registry.ini"));
    }
    // LoadFolder hides the hint of a folder that can be changed, so this has to come after it.
    IniFolder.laHint.SetVisible(true);

    // ShowPage returns to this page when it refuses one. Set first, it makes the first page the
    // fallback for an AIndex out of range or for the printer page without printers.
    OldPageIndex = 0;
    if (!ShowPage(AIndex))
        ShowPage(OldPageIndex);
}

// Writes the controls into the settings. Besides that it changes things outside ASettings: the
// folder context menu and the stored ini path, each only when the user's choice differs from what
// Load found.
void TPrefsDialog::Store(TVlSettings &ASettings)
{
    // Copy
    TVlCopySettings &copy = ASettings.CopySettings;
    // A comma is a safe separator here because FileTypeList splits at commas, so no listed type
    // contains one.
    copy.NoCompress = lbFileTypes.Texts().join(QLatin1Char(','));
    copy.BufferSize = BufferSize.Value() * 1024;
    copy.FTPBufferSize = FtpBufferSize.Value() * 1024;
    copy.CompMode = rgCompMode.ItemIndex() == 0 ? 0 : rgCompMode.ItemIndex() == 2 ? 2 : 1;

    // Security copies: an empty name part would make the copy's name that
    // of the original.
    TVlSecCopySettings &sec = ASettings.SecCopySettings;
    const auto orDefault = [](const TEditState &AEdit, const QString &ADefault) {
        return AEdit.Text().isEmpty() ? ADefault : AEdit.Text();
    };
    sec.BakPrefix = orDefault(edBakPrefix, QStringLiteral("~"));
    sec.SyncPrefix = orDefault(edSyncPrefix, QStringLiteral("_"));
    sec.BakSuffix = orDefault(edBakSuffix, QStringLiteral("bak"));
    sec.SyncSuffix = orDefault(edSyncSuffix, QStringLiteral("sync"));

    // View
    TVlViewSettings &view = ASettings.ViewSettings;
    // Starts empty, so the caller finds only the actions this OK asks for and none left from an
    // earlier one.
    view.WindowActions = TWindowActions();
    if (cbShowToolTips.Checked() != FOldToolTips)
        view.WindowActions.Include(TWindowAction::waToolTips);
    view.SizeProgress = rbSizeProgress.Checked();
    view.StatusOnTop = cbStatusOnTop.Checked();
    view.PlaySound = cbPlaySound.Checked();
    view.ShowToolTips = cbShowToolTips.Checked();
    view.DarkMode = cbDarkMode.Checked();
    view.ShowNotifications = cbNotifications.Checked();
    view.AutoWaitTime = AutoWait.Value();
    view.ComBgCol = FComBgCol;
    view.ComFgCol = FComFgCol;
    view.CustomCols = CustomColors.join(QLatin1Char(','));

    // Program start
    TVlStartSettings &start = ASettings.StartSettings;
    start.NoSplashScreen = cbNoSplash.Checked();
    start.StartupDelay = StartDelay.Value();
    start.FailNotification = cbFailNotify.Checked();
    start.ScanOnStart = cbScanOnStart.Checked();
    const int port = ProxyPort.Value();
    // True when any of the two boxes, server, user, port or password differs from what Load
    // recorded. A value changed and then changed back does not count.
    start.UpdateChg = cbUseProxy.Checked() != FOldUseProxy || cbCheckUpdates.Checked() != FOldCheckUpdates ||
                      edProxyServer.Text() != FOldServer || edProxyUser.Text() != FOldUser || port != FOldPort ||
                      ProxyPwd != FOldPwd;
    TProxyParams &proxy = start.ProxySettings;
    proxy.UseProxy = cbUseProxy.Checked();
    proxy.Server = edProxyServer.Text();
    proxy.Port = port;
    proxy.Username = edProxyUser.Text();
    proxy.Password = ProxyPwd;
    start.CheckUpdates = cbCheckUpdates.Checked();

    // Shutdown
    TVlShutdownSettings &down = ASettings.ShutdownSettings;
    down.DownMode = rbRestart.Checked()  ? TDownMode::dmRestart
                    : rbHybrid.Checked() ? TDownMode::dmHybrid
                                         : TDownMode::dmShutdown;
    down.LockComputer = cbLockComputer.Checked();
    down.ShutdownDelay = ShutdownDelay.Value();

    // Printer: only a printer the system knows is kept.
    TPrinterSettings &prt = ASettings.PrinterSettings;
    prt.PrtName = PrinterNames.contains(cbPrinter.Text()) ? cbPrinter.Text() : QString();
    // What the edits show; Accept has made sure each reads.
    const auto margin = [](TFloatEdit &AEdit) {
        // The last value the edit accepted; it stands when the text cannot be read and Value
        // throws.
        double value = AEdit.StoredValue();
        try {
            value = AEdit.Value();
        } catch (const Exception &) {
        }
        // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point, and a plain
        // conversion to int would store 28.
        return int(std::lround(value * 100));
    };
    prt.Margins.Left = margin(edMarginLeft);
    prt.Margins.Top = margin(edMarginTop);
    prt.Margins.Right = margin(edMarginRight);
    prt.Margins.Bottom = margin(edMarginBottom);
    prt.FontName = FFontName;
    prt.FontSize = FFontSize;
    prt.FontStyle = FFontStyle;
    prt.Orientation = rbLandscape.Checked() ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;

    // Log
    TVlLogSettings &log = ASettings.LogSettings;
    // A box without a selection returns -1, which becomes Off.
    const int level = std::max(cbLogLevel.ItemIndex(), 0);
    // Each flag is added at most once, so adding works like setting bits. Long with restore, a
    // task log and deletion of older entries gives 2 + 0x10 + 0x200 + 0x100 = 0x312.
    int mode = level;
    if (cbLogRestore.Checked())
        mode += kLogRestore;
    if (cbLogCleanup.Checked())
        mode += kLogCleanup;
    if (cbLogVerify.Checked())
        mode += kLogVerify;
    // Deleting older entries is stored only together with a task log, and neither is stored when
    // logging is off, although the hidden controls may still be ticked.
    if (rbTaskLog.Checked() && level != kLevelOff) {
        mode += kLogTaskFile;
        if (cbDeleteLog.Checked())
            mode += kLogDelete;
    }
    if (level != kLevelOff && cbLogPrint.Checked())
        mode += kLogPrint;
    // ApplyLogLevel hides this box at levels where it has no meaning; a tick left in a hidden box
    // must not be stored.
    if (cbLogExtra.Visible() && cbLogExtra.Checked())
        mode += kLogExtra;
    log.LogMode = mode;
    log.LogSize = LogSize.Value();
    log.DecimalSizes = rbDecimalUnits.Checked();
    log.MailLogPrefix = edMailPrefix.Text();
    log.LogDelSettings.Mode = std::max(cbLogDelUnit.ItemIndex(), 0) + 1;
    log.LogDelSettings.Count = LogDelCount.Value();
    // Written as 2 for startup and 1 for on demand. Load shows every value but 2 as on demand.
    log.LogDelSettings.Auto = rbDelAtStart.Checked() ? 2 : 1;

    // Other
    TVlOtherSettings &other = ASettings.OtherSettings;
    other.DefaultTask = edDefaultTask.Text();
    other.DefDriveId = edDriveId.Text();
    // The stored id always contains a question mark: "Disk" becomes "Disk?", and an empty edit
    // becomes "?".
    if (!other.DefDriveId.contains(QLatin1Char('?')))
        other.DefDriveId += QLatin1Char('?');
    other.MinPwdLength = MinPwdLength.Value();
    other.MaxWaitTime = MaxWaitTime.Value();
    // Called only when the box differs from the entries found by Load. The argument is that found
    // state, not the new one.
    if (cbContextMenu.Enabled() && cbContextMenu.Checked() != FContextFlag)
        UpdateFolderContextMenu(FContextFlag);
    other.ContextMenu = cbContextMenu.Checked();
    other.UseWizard = cbUseWizard.Checked();
    other.VssLog = cbVssLog.Checked();
    other.SMTPLog = cbSmtpLog.Checked();

    // Directories
    TVlDirectories &dirs = ASettings.Directories;
    // "Default" is stored as an empty name, although the edit shows the default path. That keeps
    // the path itself out of the settings.
    const auto folderText = [](const TPrefsFolder &AFolder) {
        return AFolder.rbSelected.Checked() ? AFolder.edDir.Text() : QString();
    };
    // A folder given in the command line is shown but not stored, so the value in the settings
    // stays as it is.
    if (dirs.UseTaskDir)
        dirs.TaskDir = folderText(TaskFolder);
    if (dirs.UseLogDir)
        dirs.LogDir = folderText(LogFolder);
    if (dirs.UseTempDir)
        dirs.TempDir = folderText(TempFolder);
    if (dirs.IniLoc != TIniLoc::ilCommand) {
        // Nothing typed is the default folder; a folder that is not there
        // (Accept creates it) is not stored.
        const QString ini = folderText(IniFolder).trimmed();
        if (ini.isEmpty() || IsFolder(AbsolutePath(AppDataDirectory(), ini))) {
            const TIniLoc loc = ini.isEmpty() ? TIniLoc::ilNormal : TIniLoc::ilRegistry;
            // An unchanged folder is not written again. If writing a changed one fails, IniLoc
            // keeps its old value and so does not name a location that was never stored.
            if (SameFolder(ini, FOldIniDir) || SetRegistryIniPath(ini))
                dirs.IniLoc = loc;
        }
    }
}

// The page comes first, since the control has to be on the page shown before it can take the
// focus. FocusControl is a hook and may be empty.
void TPrefsDialog::FocusOn(TPrefsPage APage, TControlState &AControl)
{
    ShowPage(int(APage));
    if (FocusControl)
        FocusControl(AControl);
}

bool TPrefsDialog::CheckNumbers()
{
    // Pairs each number edit with its page, so FocusOn can show the one at fault. A number edit
    // added to the dialog must be added here too, or OK would not check it.
    const std::pair<TCustomNumEdit *, TPrefsPage> numbers[] = {
        {&AutoWait.ed, TPrefsPage::ppView},         {&StartDelay.ed, TPrefsPage::ppStart},
        {&ProxyPort.ed, TPrefsPage::ppStart},       {&ShutdownDelay.ed, TPrefsPage::ppShutdown},
        {&BufferSize.ed, TPrefsPage::ppCopy},       {&FtpBufferSize.ed, TPrefsPage::ppCopy},
        {&LogSize.ed, TPrefsPage::ppLog},           {&LogDelCount.ed, TPrefsPage::ppLog},
        {&edMarginLeft, TPrefsPage::ppPrinter},     {&edMarginTop, TPrefsPage::ppPrinter},
        {&edMarginRight, TPrefsPage::ppPrinter},    {&edMarginBottom, TPrefsPage::ppPrinter},
        {&MinPwdLength.ed, TPrefsPage::ppOther},    {&MaxWaitTime.ed, TPrefsPage::ppOther}};
    // Leaving an edit already found a bad entry: its box is on its way.
    for (const auto &[edit, page] : numbers)
        if (edit->ErrorPending())
            return false;
    // As when the focus leaves each edit: an entry outside its range or
    // one that does not read must not be stored changed.
    for (const auto &[edit, page] : numbers) {
        // The first entry that fails ends the loop: its message is shown, it gets the focus and
        // the dialog stays open. Later entries are checked at the next OK.
        try {
            edit->Exit();
        } catch (const Exception &e) {
            ShowErrorBox(e.Message(), 0);
            FocusOn(page, *edit);
            return false;
        }
    }
    return true;
}

bool TPrefsDialog::CheckSettingsFolder()
{
    // A folder fixed by the command line or left at "Default" needs no directory made here.
    if (!IniFolder.Changeable || !IniFolder.rbSelected.Checked())
        return true;
    const QString typed = IniFolder.edDir.Text().trimmed();
    // Nothing typed is the default folder.
    if (typed.isEmpty())
        return true;
    // A start reads the settings only from a folder that is there.
    const QString folder = AbsolutePath(AppDataDirectory(), typed);
    // Creates the folder before the dialog closes, so a failure can still be corrected. Store
    // afterwards accepts only a folder that exists.
    const uint32_t error = MakeDirs(folder);
    // Checked again even without an error code, because the name must really be a directory. In
    // that case the message below has no system text to add.
    if (error == 0 && IsFolder(folder))
        return true;
    QString text = GuardedFormat(Tr("Could not create directory: \"%s\""), folder);
    if (error != 0)
        text += QStringLiteral("\r\n") + SystemErrorText(error);
    ShowErrorBox(text, 0);
    FocusOn(TPrefsPage::ppDirectories, IniFolder.edDir);
    return false;
}

void TPrefsDialog::Accept()
{
    // The order matters: the folder is created only after all numbers were found good, so a bad
    // number leaves no new directory behind.
    if (!CheckNumbers() || !CheckSettingsFolder())
        return;
    CloseModal(mrOk);
}

// Switches to a page and returns false when it cannot, leaving the page shown before. All
// switching goes through here, which keeps list row, page, title and OldPageIndex together.
bool TPrefsDialog::ShowPage(int AIndex)
{
    if (AIndex < 0 || AIndex >= lbPages.Items().size())
        return false;
    if (AIndex == int(TPrefsPage::ppPrinter) && PrinterNames.isEmpty()) {
        ShowInfoBox(Tr("No printers available on this system!"), 0);
        // The click has already moved the row to "Printer"; this puts it back on the page still
        // shown.
        lbPages.SetItemIndex(OldPageIndex);
        return false;
    }
    lbPages.SetItemIndex(AIndex);
    pcPages.SetActivePage(AIndex);
    pnTitle.SetCaption(lbPages.Items().at(AIndex));
    // The copy page opens with just its first file type selected, so Change and Remove have a row
    // to work on. An empty list has none to select.
    if (AIndex == int(TPrefsPage::ppCopy) && lbFileTypes.Count() > 0) {
        for (int row : lbFileTypes.SelectedRows())
            lbFileTypes.SetSelected(row, false);
        lbFileTypes.SetItemIndex(0);
        lbFileTypes.SetSelected(0, true);
    }
    // Set last, after the page was accepted, so it never names a refused page.
    OldPageIndex = AIndex;
    return true;
}

// ---- Colours ----------------------------------------------------------------

void TPrefsDialog::AddCustomColor(QStringList &ACols, int AColour, bool AFontColour)
{
    // At least six upper-case hex digits with leading zeros: 255 becomes "0000FF".
    const QString value = QStringLiteral("%1").arg(uint(AColour), 6, 16, QLatin1Char('0')).toUpper();
    // Goes through the entries in order and stops at the first that either has this colour already
    // or is free; a free one takes the colour and keeps its name.
    for (QString &entry : ACols) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // Without "=" the position is -1, so the whole entry is taken as the value.
        const QString current = entry.mid(eq + 1);
        if (current.compare(value, Qt::CaseInsensitive) == 0)
            return;
        if (current.compare(kFreeColor, Qt::CaseInsensitive) == 0) {
            entry = entry.left(eq + 1) + value;
            return;
        }
    }
    // The new name follows from the number of entries: with three present the fourth becomes
    // "ColorD".
    if (ACols.size() < kMaxCustomColors) {
        ACols << QStringLiteral("Color") + QChar(char16_t(u'A' + ACols.size())) + QLatin1Char('=') + value;
        return;
    }
    // All sixteen entries are in use, so one is overwritten. Background and font colour have
    // different places, 0 and 1, so that the second call in Load does not remove what the first
    // one put in.
    QString &entry = ACols[AFontColour ? 1 : 0];
    entry = entry.left(entry.indexOf(QLatin1Char('=')) + 1) + value;
}

int TPrefsDialog::CustomColorAt(const QStringList &ACols, int AIndex)
{
    // Gives -1 for an index outside the list, an entry without "=", a value that is no hex number
    // and a free entry. "ColorA=0000FF" gives 255.
    if (AIndex < 0 || AIndex >= ACols.size())
        return -1;
    const QString &entry = ACols.at(AIndex);
    const int eq = entry.indexOf(QLatin1Char('='));
    if (eq < 0)
        return -1;
    const QString value = entry.mid(eq + 1).trimmed();
    bool ok = false;
    const uint colour = value.toUInt(&ok, 16);
    // More than six digits is no colour: "FFFFFFFF" marks a free entry.
    if (!ok || value.isEmpty() || value.size() > 6)
        return -1;
    return int(colour);
}

// Writes back only the places where the chosen colour differs from the one shown, so untouched
// entries keep their text, including free ones.
void TPrefsDialog::MergeCustomColors(QStringList &ACols, const QList<int> &AShown, const QList<int> &AChosen)
{
    const auto name = [](int AIndex) { return QStringLiteral("Color") + QChar(char16_t(u'A' + AIndex)) + QLatin1Char('='); };
    // The shortest list decides, so neither input is read past its end and no name goes beyond
    // "ColorP".
    const int count = std::min({int(AShown.size()), int(AChosen.size()), kMaxCustomColors});
    for (int i = 0; i < count; ++i) {
        if (AChosen.at(i) == AShown.at(i))
            continue;
        // Fills the gap up to the changed place with free entries. With one entry present and a
        // change at index 3, "ColorB" to "ColorD" are added as free, then "ColorD" gets its
        // colour.
        while (ACols.size() <= i)
            ACols << name(int(ACols.size())) + kFreeColor;
        QString &entry = ACols[i];
        const int eq = entry.indexOf(QLatin1Char('='));
        const QString prefix = eq < 0 ? name(i) : entry.left(eq + 1);
        // Masked to 24 bits so that exactly six digits result; CustomColorAt would refuse a longer
        // value.
        entry = prefix + QStringLiteral("%1").arg(uint(AChosen.at(i)) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
    }
}

void TPrefsDialog::SelectCommentColor(bool AFont)
{
    // A copy, so a cancelled selection leaves the colour in use alone. The hook below is called
    // only after a choice was made.
    int colour = AFont ? FComFgCol : FComBgCol;
    if (!PrefsDialogViews().SelectColor(colour, CustomColors))
        return;
    (AFont ? FComFgCol : FComBgCol) = colour;
    if (OnColorsChanged)
        OnColorsChanged();
}

// ---- Handlers ---------------------------------------------------------------

QString TPrefsDialog::LogExtraCaption(int ALevel)
{
    // One check box has two meanings, depending on the level. Off and Verbose have no such option;
    // their empty caption tells ApplyLogLevel to hide the box.
    switch (ALevel) {
    case kLevelShort: return Tr("Show warnings and detailed error messages");
    case kLevelLong: return Tr("Show skipped files in log");
    default: return QString();
    }
}

void TPrefsDialog::LogLevelChange()
{
    ApplyLogLevel(cbLogLevel.ItemIndex());
    // The tick belonged to the meaning the box had at the previous level and must not carry over
    // to the new one.
    cbLogExtra.SetChecked(false);
}

// Sets captions and visibility only and leaves the ticks alone, so Load can use it without losing
// the stored flags.
void TPrefsDialog::ApplyLogLevel(int ALevel)
{
    cbLogExtra.SetCaption(LogExtraCaption(ALevel));
    cbLogExtra.SetVisible(!cbLogExtra.Caption().isEmpty());
    // Without a log there is nothing to print or to keep per task.
    for (TControlState *control :
         std::initializer_list<TControlState *>{&cbLogPrint, &cbDeleteLog, &rbDefaultLog, &rbTaskLog})
        control->SetVisible(ALevel != kLevelOff);
}

void TPrefsDialog::LogFileChoiceClick()
{
    // Store keeps the delete option only for a task log, so the box can be used only then.
    cbDeleteLog.SetEnabled(rbTaskLog.Checked());
}

void TPrefsDialog::LogUnitChange()
{
    const int unit = cbLogDelUnit.ItemIndex();
    // Without a selection there is no unit to name, and the hint stays as it is. Row 1 gives
    // "Number of week(s)".
    if (unit >= 0)
        LogDelCount.ed.SetHint(Tr("Number of ") + cbLogDelUnit.Items().at(unit));
}

void TPrefsDialog::SizeUnitClick()
{
    // Only the label changes; no number is converted.
    laSizeUnit.SetCaption(rbDecimalUnits.Checked() ? QStringLiteral("kb") : QStringLiteral("KiB"));
}

void TPrefsDialog::LockComputerClick()
{
    // Locking and hybrid sleep exclude each other. Ticking the lock moves a hybrid choice to
    // "Power off"; clearing it makes the hybrid button available again but does not select it.
    rbHybrid.SetEnabled(!cbLockComputer.Checked());
    if (cbLockComputer.Checked() && rbHybrid.Checked())
        rbPowerOff.SetChecked(true);
}

void TPrefsDialog::ContextMenuClick()
{
    // Only a tick made by the user asks for a task. Ticks set by the code, as in Load or at the
    // end of this method, must not open a selection.
    if (!cbContextMenu.UserChange() || !cbContextMenu.Checked())
        return;
    // The text may name a task file that is gone, so the file itself is checked, once before
    // asking and once after.
    if (!IsFile(edDefaultTask.Text()))
        PickDefaultTask();
    // Without a default task the entry would back up nothing: no entry.
    if (!IsFile(edDefaultTask.Text()))
        cbContextMenu.SetChecked(false);
}

void TPrefsDialog::PickDefaultTask()
{
    if (!FContext.GetDefaultTask)
        return;
    // Works on a copy, so the edit keeps its text when no task was picked.
    QString task = edDefaultTask.Text();
    if (FContext.GetDefaultTask(task))
        edDefaultTask.SetText(task);
}

void TPrefsDialog::ShowFont()
{
    edFont.SetText(FFontName + QStringLiteral(" - ") + QString::number(FFontSize) + QStringLiteral("pt"));
}

void TPrefsDialog::SelectPrinterFont()
{
    QString name = FFontName;
    int size = FFontSize;
    TFontStyles style = FFontStyle;
    // A size the printout cannot use is refused, not quietly changed: the
    // dialog opens again at the choice.
    for (;;) {
        // Cancel leaves here before anything is taken over, so name, size and style change
        // together or not at all.
        if (!PrefsDialogViews().SelectFont(name, size, style))
            return;
        if (size >= kMinFontSize && size <= kMaxFontSize)
            break;
        ShowInfoBox(GuardedFormat(Tr("Font size must be between %d and %d pt"), kMinFontSize, kMaxFontSize), 0);
        // The next round starts from the nearest allowed size: after a choice of 40 the selection
        // opens again with 24.
        size = std::clamp(size, kMinFontSize, kMaxFontSize);
    }
    FFontName = name;
    FFontSize = size;
    FFontStyle = style;
    ShowFont();
}

void TPrefsDialog::SpecifyProxyPassword()
{
    // The copy keeps ProxyPwd unchanged when the entry is cancelled. Dots and password are then
    // updated together, so the edit shows the right length.
    QString pwd = ProxyPwd;
    if (!SpecifyPasswordAt(BottomLeftOf(btnProxyPwd, 0, 0), btnProxyPwd.Caption(), pwd))
        return;
    ProxyPwd = pwd;
    edProxyPwd.SetText(PasswordDots(ProxyPwd));
}

// ---- File types -------------------------------------------------------------

QStringList TPrefsDialog::FileTypeList(const QStringList &AEntries)
{
    // Turns typed or stored texts, each with one or more types, into one sorted list without
    // duplicates. "zip,*.RAR" and ".zip" give "RAR" and "zip".
    QStringList types;
    for (const QString &entry : AEntries)
        for (const QString &piece : entry.split(QLatin1Char(','))) {
            const QString type = TypeText(piece);
            // The first spelling wins; a later one that differs only in case is dropped. Callers
            // use this by choosing which types they pass first.
            if (!type.isEmpty() && IndexOfType(types, type) < 0)
                types << type;
        }
    // Compares without case like the duplicate test, so no two entries are equal and the order is
    // definite.
    std::sort(types.begin(), types.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return types;
}

// Replaces the whole list. Sorting may move a type to another row, so the row to select is looked
// up by ASelect in the sorted list; an empty ASelect selects nothing.
void TPrefsDialog::SetFileTypes(const QStringList &ATypes, const QString &ASelect)
{
    const QStringList sorted = FileTypeList(ATypes);
    TStringList items;
    for (const QString &type : sorted)
        items.Add(type);
    lbFileTypes.SetItems(items);
    const int at = ASelect.isEmpty() ? -1 : IndexOfType(sorted, ASelect);
    if (at >= 0) {
        lbFileTypes.SetItemIndex(at);
        lbFileTypes.SetSelected(at, true);
    }
}

void TPrefsDialog::AddFileType()
{
    QString text;
    if (!InputText(BottomLeftOf(btnAddType, 0, 0), laFileTypes.Caption(), Tr("Add file type"), false, text))
        return;
    // One entry may hold several types separated by commas. The first in sorted order becomes the
    // selected one; input without any type changes nothing.
    const QStringList typed = FileTypeList({text});
    if (typed.isEmpty())
        return;
    // Types already listed keep their spelling: they come first.
    SetFileTypes(lbFileTypes.Texts() + typed, typed.first());
}

void TPrefsDialog::EditFileType()
{
    const int at = lbFileTypes.ItemIndex();
    if (at < 0)
        return;
    QString text = lbFileTypes.Strings(at);
    if (!InputText(BottomLeftOf(btnEditType, 0, 0), laFileTypes.Caption(), Tr("Edit file type"), false, text))
        return;
    const QStringList typed = FileTypeList({text});
    if (typed.isEmpty())
        return;
    QStringList types = lbFileTypes.Texts();
    // The old type goes before the new ones are merged. Otherwise changing "zip" to "ZIP" would
    // count as a duplicate and the old spelling would stay.
    types.removeAt(at);
    SetFileTypes(types + typed, typed.first());
}

void TPrefsDialog::RemoveFileTypes()
{
    const QList<int> rows = lbFileTypes.SelectedRows();
    if (rows.isEmpty())
        return;
    const QString question = rows.size() == 1
                                 ? GuardedFormat(Tr("Remove file type \"%s\" from list?"), lbFileTypes.Strings(rows.first()))
                                 : Tr("Remove all selected file types from list?");
    if (!ConfirmBoxAt(BottomLeftOf(btnRemoveType, 0, 0), laFileTypes.Caption() + QStringLiteral("\r\n") + question,
                      TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
        return;
    const int first = rows.first();
    // From the last row to the first, because deleting a row moves up those after it and would
    // make the remaining numbers wrong. This needs SelectedRows in ascending order.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        lbFileTypes.Delete(*it);
    const int count = lbFileTypes.Count();
    if (count == 0)
        return;
    // Selects the row that moved up into the first gap, or the last row if there is none: with
    // rows 3 and 4 of five removed, count is 3 and row 2 is selected.
    const int at = first < count ? first : count - 1;
    lbFileTypes.SetItemIndex(at);
    lbFileTypes.SetSelected(at, true);
}

void TPrefsDialog::DefaultFileTypes()
{
    if (!ConfirmBoxAt(BottomLeftOf(btnDefaultTypes, 0, 0),
                      laFileTypes.Caption() + QStringLiteral("\r\n") + Tr("Reset to default values?"),
                      TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
        return;
    // Replaces the list instead of merging, so types added by the user are gone after this.
    SetFileTypes({DefaultNoCompress()}, QString());
    if (lbFileTypes.Count() > 0) {
        lbFileTypes.SetItemIndex(0);
        lbFileTypes.SetSelected(0, true);
    }
}

// ---- Folders ----------------------------------------------------------------

void TPrefsDialog::LoadFolder(TPrefsFolder &AFolder, const QString &AStored, bool AChangeable)
{
    // CheckSettingsFolder reads this flag for the ini folder, so it is set before either way out.
    AFolder.Changeable = AChangeable;
    if (!AChangeable) {
        AFolder.edDir.SetReadOnly(true);
        AFolder.edDir.SetText(AStored);
        for (TControlState *control :
             std::initializer_list<TControlState *>{&AFolder.btnDir, &AFolder.rbDefault, &AFolder.rbSelected})
            control->SetVisible(false);
        AFolder.laHint.SetCaption(Tr("The path was specified in the command line and cannot be changed"));
        AFolder.laHint.SetVisible(true);
        return;
    }
    AFolder.laHint.SetVisible(false);
    // Must be set before a button is checked: checking "Selected" runs FolderSelectedClick, which
    // takes its text from here and would open a folder selection if it were empty.
    AFolder.Remembered = AStored;
    // Also before the buttons: FolderDefaultClick would otherwise take the old text of an editable
    // box for the user's selection and overwrite Remembered.
    AFolder.edDir.SetReadOnly(true);
    if (AStored.isEmpty())
        AFolder.rbDefault.SetChecked(true);
    else
        AFolder.rbSelected.SetChecked(true);
}

void TPrefsDialog::FolderDefaultClick(TPrefsFolder &AFolder)
{
    // Only a folder the user could edit is a selection worth keeping.
    if (!AFolder.edDir.ReadOnly())
        AFolder.Remembered = AFolder.edDir.Text();
    // Comes after the test above, which needs the old state. The remembered folder returns when
    // "Selected" is checked again.
    AFolder.edDir.SetReadOnly(true);
    AFolder.edDir.SetText(AFolder.DefaultDir);
}

void TPrefsDialog::FolderSelectedClick(TPrefsFolder &AFolder)
{
    // FolderBrowse checks the button itself and sets the text afterwards. Without this a browse
    // from "Default" with nothing remembered would ask for a folder a second time.
    if (FInBrowse)
        return;
    if (AFolder.Remembered.isEmpty()) {
        QString dir = AFolder.Fallback;
        if (!SelectFolder || !SelectFolder(AFolder.Title, AFolder.Root, dir) || dir.isEmpty()) {
            // "Selected" without a folder must not remain, so a cancelled or empty selection goes
            // back to "Default".
            AFolder.rbDefault.SetChecked(true);
            return;
        }
        AFolder.Remembered = dir;
    }
    AFolder.edDir.SetReadOnly(false);
    AFolder.edDir.SetText(AFolder.Remembered);
}

void TPrefsDialog::FolderBrowse(TPrefsFolder &AFolder)
{
    QString start;
    // With "Default" checked the edit shows the default path, so the search starts at the last
    // selection instead, if there was one.
    if (AFolder.rbDefault.Checked())
        start = AFolder.Remembered.isEmpty() ? AFolder.Fallback : AFolder.Remembered;
    else
        start = AFolder.edDir.Text();
    QString dir = ExistingParentDir(start, AFolder.Root);
    if (!SelectFolder || !SelectFolder(AFolder.Title, AFolder.Root, dir) || dir.isEmpty())
        return;
    // Read before the button is checked below, which would make it true in any case. Coming from
    // "Default", the new folder is not put into Remembered here; FolderDefaultClick takes it from
    // the edit later.
    const bool wasSelected = AFolder.rbSelected.Checked();
    if (wasSelected)
        AFolder.Remembered = dir;
    FInBrowse = true;
    AFolder.rbSelected.SetChecked(true);
    FInBrowse = false;
    // Needed here because FolderSelectedClick returned early and did not make the edit writable.
    AFolder.edDir.SetReadOnly(false);
    AFolder.edDir.SetText(dir);
}

// ---------------------------------------------------------------------------

bool EditPreferences(TBuMainForm &AMain, int AIndex, TVlSettings &ASettings)
{
    // The dialog is built anew for each call, so nothing but ASettings carries over from one
    // opening to the next.
    TPrefsContext context;
    context.DefTaskDir = AMain.DefTaskDir;
    // At this place TaskFolder is the program's folder name, not the dialog member of the same
    // name. An empty one means the default task folder is in use.
    context.TaskDir = TaskFolder.isEmpty() ? AMain.DefTaskDir : TaskFolder;
    context.SettingsDir = SettingsFolder;
    context.DefaultSettingsDir = AMain.AppPfad;
    context.TempDir = ProgramTempDir;
    context.DocsDir = AMain.DocsDir;
    context.IniFile = IniFileName.isEmpty() ? AMain.IniName : IniFileName;
    context.MainWindowVisible = AMain.MainWindowAvailable();
    // Holds a reference to the main window, which therefore has to outlive the dialog; the dialog
    // ends with this function.
    context.GetDefaultTask = [&AMain](QString &ATask) { return AMain.BackupForm().GetDefaultTask(ATask); };
    TPrefsDialog dialog(context);
    return dialog.Execute(AIndex, ASettings);
}

} // namespace vl
