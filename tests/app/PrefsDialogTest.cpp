#include "app/PrefsDialog.h"

#include "app/FolderMenus.h"
#include "app/PrefsRegistry.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/QtPrinters.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Registry.h"
#include "platform/FileNames.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Views that run a script on the open dialog and close it with a result.
class TScriptedViews : public IPrefsDialogViews {
public:
    TScriptedViews() { SetPrefsDialogViews(this); }
    ~TScriptedViews() override { SetPrefsDialogViews(nullptr); }

    std::function<void(TPrefsDialog &)> Script;
    TModalResult Result = mrOk;
    QStringList PrinterList;
    int Colour = -1; // -1: the colour dialog is cancelled

    void Execute(TPrefsDialog &ADialog) override
    {
        if (Script)
            Script(ADialog);
        ADialog.CloseModal(Result);
    }
    QStringList Printers() override { return PrinterList; }
    bool SelectColor(int &AColour, QStringList &) override
    {
        if (Colour < 0)
            return false;
        AColour = Colour;
        return true;
    }
    // The sizes the font dialog returns, one per opening; none left: it is
    // cancelled. FontOpenedAt records the size it opened at each time.
    QList<int> FontSizes;
    QList<int> FontOpenedAt;
    bool SelectFont(QString &AName, int &ASize, TFontStyles &) override
    {
        FontOpenedAt << ASize;
        if (FontSizes.isEmpty())
            return false;
        AName = u"Serif"_s;
        ASize = FontSizes.takeFirst();
        return true;
    }
};

class PrefsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = test::MakeTempDir(u"prefs"_s);
        Env.Set("XDG_CONFIG_HOME", Root + u"/config"_s);
        Env.Set("VELKOR_MACHINE_REGISTRY", Root + u"/machine-registry.ini"_s);
        QDir().mkpath(Root + u"/config"_s);
        for (const char *sub : {"docs/Velkor", "settings", "tmp", "other"})
            QDir().mkpath(Root + u"/"_s + QLatin1StringView(sub));
        SavedSettingsFolder = SettingsFolder;
        SavedIniFileName = IniFileName;
        SavedProgramPath = ProgramPath;
        SavedProgramName = ProgramName;
        ProgramPath = Root + u"/bin/"_s;
        ProgramName = u"Velkor"_s;
        SettingsFolder = Root + u"/settings/"_s;
        IniFileName = SettingsFolder + u"Velkor.ini"_s;

        Context.DefTaskDir = Root + u"/docs/Velkor/"_s;
        Context.TaskDir = Context.DefTaskDir;
        Context.SettingsDir = SettingsFolder;
        QString docs, progFiles;
        GetDefaultFolders(Context.DefaultSettingsDir, docs, progFiles);
        Context.TempDir = Root + u"/tmp/"_s;
        Context.DocsDir = Root + u"/docs/"_s;
        Context.IniFile = IniFileName;
        SetDefaultSettings(Settings);
    }
    void TearDown() override
    {
        SettingsFolder = SavedSettingsFolder;
        IniFileName = SavedIniFileName;
        ProgramPath = SavedProgramPath;
        ProgramName = SavedProgramName;
    }

    // A dialog loaded from Settings at APage.
    std::unique_ptr<TPrefsDialog> Open(int APage = 0, const QStringList &APrinters = {})
    {
        auto dialog = std::make_unique<TPrefsDialog>(Context);
        dialog->PrinterNames = APrinters;
        dialog->Load(APage, Settings);
        return dialog;
    }
    // Load, AEdit on the controls, Store into a copy of Settings.
    TVlSettings Edit(const std::function<void(TPrefsDialog &)> &AEdit, const QStringList &APrinters = {})
    {
        auto dialog = Open(0, APrinters);
        if (AEdit)
            AEdit(*dialog);
        TVlSettings result = Settings;
        dialog->Store(result);
        return result;
    }
    QString UserRegistry() const { return RegistryFileName(TRegistryRoot::rrCurrentUser); }

    QString Root;
    test::TScopedEnv Env;
    TPrefsContext Context;
    TVlSettings Settings;
    test::TMessageRecorder Messages;
    QString SavedSettingsFolder, SavedIniFileName, SavedProgramPath, SavedProgramName;
};

// A record with a value other than the default in every field the dialog
// edits, each number a different one so swapped fields show.
void SetNonDefaults(TVlSettings &S, const QString &ARoot)
{
    S.CopySettings.NoCompress = u"gz,jpg,zip"_s;
    S.CopySettings.CompMode = 2;
    S.CopySettings.BufferSize = 128 * 1024;
    S.CopySettings.FTPBufferSize = 512 * 1024;
    S.SecCopySettings = {u"old-"_s, u"del-"_s, u"old"_s, u"gone"_s};
    S.ViewSettings.SizeProgress = true;
    S.ViewSettings.StatusOnTop = true;
    S.ViewSettings.PlaySound = false;
    S.ViewSettings.ShowNotifications = false;
    S.ViewSettings.ShowToolTips = false;
    S.ViewSettings.DarkMode = true;
    S.ViewSettings.AutoWaitTime = 12;
    S.ViewSettings.ComBgCol = 0x102030;
    S.ViewSettings.ComFgCol = 0x405060;
    S.StartSettings.NoSplashScreen = true;
    S.StartSettings.FailNotification = false;
    S.StartSettings.ScanOnStart = false;
    S.StartSettings.CheckUpdates = false;
    S.StartSettings.ProxySettings = {true, u"proxy.example"_s, u"anna"_s, u"secret"_s, 3128};
    S.StartSettings.StartupDelay = 90;
    S.ShutdownSettings.DownMode = TDownMode::dmRestart;
    S.ShutdownSettings.LockComputer = true;
    S.ShutdownSettings.ShutdownDelay = 45;
    S.PrinterSettings.PrtName = u"Laser"_s;
    S.PrinterSettings.Margins = {250, 175, 125, 300};
    S.PrinterSettings.FontName = u"Mono"_s;
    S.PrinterSettings.FontSize = 14;
    S.PrinterSettings.FontStyle = {TFontStyle::fsBold, TFontStyle::fsUnderline};
    S.PrinterSettings.Orientation = TPrinterOrientation::poLandscape;
    S.LogSettings.LogMode = 2 | 0x4 | 0x8 | 0x40 | 0x100 | 0x200;
    S.LogSettings.LogSize = 2500;
    S.LogSettings.DecimalSizes = true;
    S.LogSettings.MailLogPrefix = u"BK"_s;
    S.LogSettings.LogDelSettings = {3, 7, 2, 0};
    S.OtherSettings.DefaultTask = ARoot + u"/docs/Velkor/daily.buj"_s;
    S.OtherSettings.DefDriveId = u"Disk?"_s;
    S.OtherSettings.MinPwdLength = 13;
    S.OtherSettings.MaxWaitTime = 30;
    S.OtherSettings.UseWizard = false;
    S.OtherSettings.VssLog = true;
    S.OtherSettings.SMTPLog = true;
    S.Directories.TaskDir = ARoot + u"/other/tasks/"_s;
    S.Directories.LogDir = ARoot + u"/other/logs/"_s;
    S.Directories.TempDir = ARoot + u"/other/tmp/"_s;
}

TEST_F(PrefsDialogTest, EachPageShowsTheRecord)
{
    SetNonDefaults(Settings, Root);
    auto d = Open(0, {u"Ink"_s, u"Laser"_s});
    struct TCase {
        const char *Name;
        QString Shown, Expected;
    };
    const auto yes = [](bool b) { return b ? u"yes"_s : u"no"_s; };
    const auto cm = [](TFloatEdit &AEdit) { return QString::number(std::lround(AEdit.Value() * 100)); };
    const std::vector<TCase> cases = {
        {"file types", d->lbFileTypes.Texts().join(u","_s), u"gz,jpg,zip"_s},
        {"buffer KiB", d->BufferSize.ed.Text(), u"128"_s},
        {"ftp buffer KiB", d->FtpBufferSize.ed.Text(), u"512"_s},
        {"compression", QString::number(d->rgCompMode.ItemIndex()), u"2"_s},
        {"bak prefix", d->edBakPrefix.Text(), u"old-"_s},
        {"sync prefix", d->edSyncPrefix.Text(), u"del-"_s},
        {"bak suffix", d->edBakSuffix.Text(), u"old"_s},
        {"sync suffix", d->edSyncSuffix.Text(), u"gone"_s},
        {"size progress", yes(d->rbSizeProgress.Checked()), u"yes"_s},
        {"count progress", yes(d->rbCountProgress.Checked()), u"no"_s},
        {"on top", yes(d->cbStatusOnTop.Checked()), u"yes"_s},
        {"sound", yes(d->cbPlaySound.Checked()), u"no"_s},
        {"tooltips", yes(d->cbShowToolTips.Checked()), u"no"_s},
        {"dark", yes(d->cbDarkMode.Checked()), u"yes"_s},
        {"notifications", yes(d->cbNotifications.Checked()), u"no"_s},
        {"close delay", d->AutoWait.ed.Text(), u"12"_s},
        {"background colour", QString::number(d->FComBgCol, 16), u"102030"_s},
        {"font colour", QString::number(d->FComFgCol, 16), u"405060"_s},
        {"no splash", yes(d->cbNoSplash.Checked()), u"yes"_s},
        {"start delay", d->StartDelay.ed.Text(), u"90"_s},
        {"fail notification", yes(d->cbFailNotify.Checked()), u"no"_s},
        {"scan on start", yes(d->cbScanOnStart.Checked()), u"no"_s},
        {"check updates", yes(d->cbCheckUpdates.Checked()), u"no"_s},
        {"use proxy", yes(d->cbUseProxy.Checked()), u"yes"_s},
        {"proxy server", d->edProxyServer.Text(), u"proxy.example"_s},
        {"proxy port", d->ProxyPort.ed.Text(), u"3128"_s},
        {"proxy user", d->edProxyUser.Text(), u"anna"_s},
        {"proxy password", d->ProxyPwd, u"secret"_s},
        {"password dots", d->edProxyPwd.Text(), QString(6, QChar(0x25CF))},
        {"event log label", yes(d->laEventLog.Visible()), u"yes"_s},
        {"restart", yes(d->rbRestart.Checked()), u"yes"_s},
        {"power off", yes(d->rbPowerOff.Checked()), u"no"_s},
        {"lock", yes(d->cbLockComputer.Checked()), u"yes"_s},
        {"hybrid disabled by lock", yes(d->rbHybrid.Enabled()), u"no"_s},
        {"shutdown delay", d->ShutdownDelay.ed.Text(), u"45"_s},
        {"printer", d->cbPrinter.Text(), u"Laser"_s},
        {"margin left", cm(d->edMarginLeft), u"250"_s},
        {"margin top", cm(d->edMarginTop), u"175"_s},
        {"margin right", cm(d->edMarginRight), u"125"_s},
        {"margin bottom", cm(d->edMarginBottom), u"300"_s},
        {"font", d->edFont.Text(), u"Mono - 14pt"_s},
        {"font style", QString::number(d->FFontStyle.Bits()),
         QString::number(TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}.Bits())},
        {"landscape", yes(d->rbLandscape.Checked()), u"yes"_s},
        {"portrait", yes(d->rbPortrait.Checked()), u"no"_s},
        {"log level", QString::number(d->cbLogLevel.ItemIndex()), u"2"_s},
        {"extra caption", d->cbLogExtra.Caption(), u"Show skipped files in log"_s},
        {"extra checked", yes(d->cbLogExtra.Checked()), u"yes"_s},
        {"verify", yes(d->cbLogVerify.Checked()), u"yes"_s},
        {"restore", yes(d->cbLogRestore.Checked()), u"no"_s},
        {"cleanup", yes(d->cbLogCleanup.Checked()), u"no"_s},
        {"print", yes(d->cbLogPrint.Checked()), u"yes"_s},
        {"task log", yes(d->rbTaskLog.Checked()), u"yes"_s},
        {"delete checked", yes(d->cbDeleteLog.Checked()), u"yes"_s},
        {"delete enabled", yes(d->cbDeleteLog.Enabled()), u"yes"_s},
        {"unit label", d->laSizeUnit.Caption(), u"kb"_s},
        {"decimal units", yes(d->rbDecimalUnits.Checked()), u"yes"_s},
        {"log size", d->LogSize.ed.Text(), u"2500"_s},
        {"mail prefix", d->edMailPrefix.Text(), u"BK"_s},
        {"del count", d->LogDelCount.ed.Text(), u"7"_s},
        {"del unit", QString::number(d->cbLogDelUnit.ItemIndex()), u"2"_s},
        {"del count hint", d->LogDelCount.ed.Hint(), u"Number of month(s)"_s},
        {"del at start", yes(d->rbDelAtStart.Checked()), u"yes"_s},
        {"default task", d->edDefaultTask.Text(), Root + u"/docs/Velkor/daily.buj"_s},
        {"drive id", d->edDriveId.Text(), u"Disk?"_s},
        {"min pwd", d->MinPwdLength.ed.Text(), u"13"_s},
        {"max wait", d->MaxWaitTime.ed.Text(), u"30"_s},
        {"wizard", yes(d->cbUseWizard.Checked()), u"no"_s},
        {"snapshot log", yes(d->cbVssLog.Checked()), u"yes"_s},
        {"smtp log", yes(d->cbSmtpLog.Checked()), u"yes"_s},
        {"task folder", d->TaskFolder.edDir.Text(), Root + u"/other/tasks/"_s},
        {"task selected", yes(d->TaskFolder.rbSelected.Checked()), u"yes"_s},
        {"log folder", d->LogFolder.edDir.Text(), Root + u"/other/logs/"_s},
        {"log selected", yes(d->LogFolder.rbSelected.Checked()), u"yes"_s},
        {"temp folder", d->TempFolder.edDir.Text(), Root + u"/other/tmp/"_s},
        {"temp selected", yes(d->TempFolder.rbSelected.Checked()), u"yes"_s},
        {"ini default shows", d->IniFolder.edDir.Text(), Context.DefaultSettingsDir},
        {"header", d->pnTitle.Caption(), u"View"_s},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Shown, c.Expected) << c.Name;
}

TEST_F(PrefsDialogTest, EachPageIsWrittenBack)
{
    SetNonDefaults(Settings, Root);
    auto d = Open(0, {u"Ink"_s, u"Laser"_s});
    // Stored over a record that differs in every field, so a field Store
    // leaves alone shows.
    TVlSettings s;
    SetDefaultSettings(s);
    s.ViewSettings.WindowActions = {TWindowAction::waDefPos};
    s.ViewSettings.CustomCols = u"ColorA=000001"_s;
    s.StartSettings.UpdateChg = true;
    s.OtherSettings.ContextMenu = true;
    s.LogSettings.LogDelSettings = {1, 1, 1, 0};
    s.Directories.IniLoc = TIniLoc::ilRegistry;
    d->Store(s);
    const TVlSettings &o = Settings;
    struct TCase {
        const char *Name;
        QString Stored, Expected;
    };
    const auto n = [](auto v) { return QString::number(int(v)); };
    const std::vector<TCase> cases = {
        {"NoCompress", s.CopySettings.NoCompress, o.CopySettings.NoCompress},
        {"CompMode", n(s.CopySettings.CompMode), n(o.CopySettings.CompMode)},
        {"BufferSize", n(s.CopySettings.BufferSize), n(o.CopySettings.BufferSize)},
        {"FTPBufferSize", n(s.CopySettings.FTPBufferSize), n(o.CopySettings.FTPBufferSize)},
        {"BakPrefix", s.SecCopySettings.BakPrefix, o.SecCopySettings.BakPrefix},
        {"SyncPrefix", s.SecCopySettings.SyncPrefix, o.SecCopySettings.SyncPrefix},
        {"BakSuffix", s.SecCopySettings.BakSuffix, o.SecCopySettings.BakSuffix},
        {"SyncSuffix", s.SecCopySettings.SyncSuffix, o.SecCopySettings.SyncSuffix},
        {"WindowActions", n(s.ViewSettings.WindowActions.Bits()), u"0"_s},
        {"SizeProgress", n(s.ViewSettings.SizeProgress), n(o.ViewSettings.SizeProgress)},
        {"StatusOnTop", n(s.ViewSettings.StatusOnTop), n(o.ViewSettings.StatusOnTop)},
        {"PlaySound", n(s.ViewSettings.PlaySound), n(o.ViewSettings.PlaySound)},
        {"ShowToolTips", n(s.ViewSettings.ShowToolTips), n(o.ViewSettings.ShowToolTips)},
        {"ShowNotifications", n(s.ViewSettings.ShowNotifications), n(o.ViewSettings.ShowNotifications)},
        {"DarkMode", n(s.ViewSettings.DarkMode), n(o.ViewSettings.DarkMode)},
        {"AutoWaitTime", n(s.ViewSettings.AutoWaitTime), n(o.ViewSettings.AutoWaitTime)},
        {"ComBgCol", n(s.ViewSettings.ComBgCol), n(o.ViewSettings.ComBgCol)},
        {"ComFgCol", n(s.ViewSettings.ComFgCol), n(o.ViewSettings.ComFgCol)},
        {"CustomCols", s.ViewSettings.CustomCols, u"ColorA=102030,ColorB=405060"_s},
        {"NoSplashScreen", n(s.StartSettings.NoSplashScreen), n(o.StartSettings.NoSplashScreen)},
        {"FailNotification", n(s.StartSettings.FailNotification), n(o.StartSettings.FailNotification)},
        {"ScanOnStart", n(s.StartSettings.ScanOnStart), n(o.StartSettings.ScanOnStart)},
        {"CheckUpdates", n(s.StartSettings.CheckUpdates), n(o.StartSettings.CheckUpdates)},
        {"UpdateChg", n(s.StartSettings.UpdateChg), u"0"_s},
        {"StartupDelay", n(s.StartSettings.StartupDelay), n(o.StartSettings.StartupDelay)},
        {"UseProxy", n(s.StartSettings.ProxySettings.UseProxy), n(o.StartSettings.ProxySettings.UseProxy)},
        {"Server", s.StartSettings.ProxySettings.Server, o.StartSettings.ProxySettings.Server},
        {"Username", s.StartSettings.ProxySettings.Username, o.StartSettings.ProxySettings.Username},
        {"Password", s.StartSettings.ProxySettings.Password, o.StartSettings.ProxySettings.Password},
        {"Port", n(s.StartSettings.ProxySettings.Port), n(o.StartSettings.ProxySettings.Port)},
        {"DownMode", n(s.ShutdownSettings.DownMode), n(o.ShutdownSettings.DownMode)},
        {"LockComputer", n(s.ShutdownSettings.LockComputer), n(o.ShutdownSettings.LockComputer)},
        {"ShutdownDelay", n(s.ShutdownSettings.ShutdownDelay), n(o.ShutdownSettings.ShutdownDelay)},
        {"PrtName", s.PrinterSettings.PrtName, o.PrinterSettings.PrtName},
        {"Margins.Left", n(s.PrinterSettings.Margins.Left), n(o.PrinterSettings.Margins.Left)},
        {"Margins.Top", n(s.PrinterSettings.Margins.Top), n(o.PrinterSettings.Margins.Top)},
        {"Margins.Right", n(s.PrinterSettings.Margins.Right), n(o.PrinterSettings.Margins.Right)},
        {"Margins.Bottom", n(s.PrinterSettings.Margins.Bottom), n(o.PrinterSettings.Margins.Bottom)},
        {"FontName", s.PrinterSettings.FontName, o.PrinterSettings.FontName},
        {"FontSize", n(s.PrinterSettings.FontSize), n(o.PrinterSettings.FontSize)},
        {"FontStyle", n(s.PrinterSettings.FontStyle.Bits()), n(o.PrinterSettings.FontStyle.Bits())},
        {"Orientation", n(s.PrinterSettings.Orientation), n(o.PrinterSettings.Orientation)},
        {"LogMode", n(s.LogSettings.LogMode), n(o.LogSettings.LogMode)},
        {"LogSize", n(s.LogSettings.LogSize), n(o.LogSettings.LogSize)},
        {"DecimalSizes", n(s.LogSettings.DecimalSizes), n(o.LogSettings.DecimalSizes)},
        {"MailLogPrefix", s.LogSettings.MailLogPrefix, o.LogSettings.MailLogPrefix},
        {"LogDel.Mode", n(s.LogSettings.LogDelSettings.Mode), n(o.LogSettings.LogDelSettings.Mode)},
        {"LogDel.Count", n(s.LogSettings.LogDelSettings.Count), n(o.LogSettings.LogDelSettings.Count)},
        {"LogDel.Auto", n(s.LogSettings.LogDelSettings.Auto), n(o.LogSettings.LogDelSettings.Auto)},
        {"DefaultTask", s.OtherSettings.DefaultTask, o.OtherSettings.DefaultTask},
        {"DefDriveId", s.OtherSettings.DefDriveId, o.OtherSettings.DefDriveId},
        {"MinPwdLength", n(s.OtherSettings.MinPwdLength), n(o.OtherSettings.MinPwdLength)},
        {"MaxWaitTime", n(s.OtherSettings.MaxWaitTime), n(o.OtherSettings.MaxWaitTime)},
        {"ContextMenu", n(s.OtherSettings.ContextMenu), u"0"_s},
        {"UseWizard", n(s.OtherSettings.UseWizard), n(o.OtherSettings.UseWizard)},
        {"VssLog", n(s.OtherSettings.VssLog), n(o.OtherSettings.VssLog)},
        {"SMTPLog", n(s.OtherSettings.SMTPLog), n(o.OtherSettings.SMTPLog)},
        {"TaskDir", s.Directories.TaskDir, o.Directories.TaskDir},
        {"LogDir", s.Directories.LogDir, o.Directories.LogDir},
        {"TempDir", s.Directories.TempDir, o.Directories.TempDir},
        {"IniLoc", n(s.Directories.IniLoc), n(TIniLoc::ilNormal)},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Stored, c.Expected) << c.Name;
}

// The dialog's on/off fields: how a record holds each and how the dialog
// shows and sets it.
struct TFlag {
    const char *Name;
    std::function<void(TVlSettings &, bool)> SetField;
    std::function<bool(const TVlSettings &)> Field;
    std::function<bool(TPrefsDialog &)> Shown;
    std::function<void(TPrefsDialog &, bool)> SetShown;
};

// A log bit, edited with the level "Long".
TFlag LogBit(const char *AName, int ABit, TCheckBoxState TPrefsDialog::*ABox)
{
    return {AName,
            [ABit](TVlSettings &S, bool B) {
                S.LogSettings.LogMode = B ? (S.LogSettings.LogMode | ABit) : (S.LogSettings.LogMode & ~ABit);
            },
            [ABit](const TVlSettings &S) { return (S.LogSettings.LogMode & ABit) != 0; },
            [ABox](TPrefsDialog &D) { return (D.*ABox).Checked(); },
            [ABox](TPrefsDialog &D, bool B) { (D.*ABox).SetChecked(B); }};
}

std::vector<TFlag> Flags()
{
    const auto r = [](TRadioButtonState &AOn, TRadioButtonState &AOff, bool B) { (B ? AOn : AOff).SetChecked(true); };
    return {
        {"SizeProgress", [](TVlSettings &S, bool B) { S.ViewSettings.SizeProgress = B; },
         [](const TVlSettings &S) { return S.ViewSettings.SizeProgress; },
         [](TPrefsDialog &D) { return D.rbSizeProgress.Checked(); },
         [r](TPrefsDialog &D, bool B) { r(D.rbSizeProgress, D.rbCountProgress, B); }},
        {"StatusOnTop", [](TVlSettings &S, bool B) { S.ViewSettings.StatusOnTop = B; },
         [](const TVlSettings &S) { return S.ViewSettings.StatusOnTop; },
         [](TPrefsDialog &D) { return D.cbStatusOnTop.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbStatusOnTop.SetChecked(B); }},
        {"PlaySound", [](TVlSettings &S, bool B) { S.ViewSettings.PlaySound = B; },
         [](const TVlSettings &S) { return S.ViewSettings.PlaySound; },
         [](TPrefsDialog &D) { return D.cbPlaySound.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbPlaySound.SetChecked(B); }},
        {"ShowToolTips", [](TVlSettings &S, bool B) { S.ViewSettings.ShowToolTips = B; },
         [](const TVlSettings &S) { return S.ViewSettings.ShowToolTips; },
         [](TPrefsDialog &D) { return D.cbShowToolTips.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbShowToolTips.SetChecked(B); }},
        {"DarkMode", [](TVlSettings &S, bool B) { S.ViewSettings.DarkMode = B; },
         [](const TVlSettings &S) { return S.ViewSettings.DarkMode; },
         [](TPrefsDialog &D) { return D.cbDarkMode.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbDarkMode.SetChecked(B); }},
        {"ShowNotifications", [](TVlSettings &S, bool B) { S.ViewSettings.ShowNotifications = B; },
         [](const TVlSettings &S) { return S.ViewSettings.ShowNotifications; },
         [](TPrefsDialog &D) { return D.cbNotifications.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbNotifications.SetChecked(B); }},
        {"NoSplashScreen", [](TVlSettings &S, bool B) { S.StartSettings.NoSplashScreen = B; },
         [](const TVlSettings &S) { return S.StartSettings.NoSplashScreen; },
         [](TPrefsDialog &D) { return D.cbNoSplash.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbNoSplash.SetChecked(B); }},
        {"FailNotification", [](TVlSettings &S, bool B) { S.StartSettings.FailNotification = B; },
         [](const TVlSettings &S) { return S.StartSettings.FailNotification; },
         [](TPrefsDialog &D) { return D.cbFailNotify.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbFailNotify.SetChecked(B); }},
        {"ScanOnStart", [](TVlSettings &S, bool B) { S.StartSettings.ScanOnStart = B; },
         [](const TVlSettings &S) { return S.StartSettings.ScanOnStart; },
         [](TPrefsDialog &D) { return D.cbScanOnStart.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbScanOnStart.SetChecked(B); }},
        {"CheckUpdates", [](TVlSettings &S, bool B) { S.StartSettings.CheckUpdates = B; },
         [](const TVlSettings &S) { return S.StartSettings.CheckUpdates; },
         [](TPrefsDialog &D) { return D.cbCheckUpdates.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbCheckUpdates.SetChecked(B); }},
        {"UseProxy", [](TVlSettings &S, bool B) { S.StartSettings.ProxySettings.UseProxy = B; },
         [](const TVlSettings &S) { return S.StartSettings.ProxySettings.UseProxy; },
         [](TPrefsDialog &D) { return D.cbUseProxy.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbUseProxy.SetChecked(B); }},
        {"LockComputer", [](TVlSettings &S, bool B) { S.ShutdownSettings.LockComputer = B; },
         [](const TVlSettings &S) { return S.ShutdownSettings.LockComputer; },
         [](TPrefsDialog &D) { return D.cbLockComputer.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbLockComputer.SetChecked(B); }},
        {"Landscape",
         [](TVlSettings &S, bool B) {
             S.PrinterSettings.Orientation = B ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;
         },
         [](const TVlSettings &S) { return S.PrinterSettings.Orientation == TPrinterOrientation::poLandscape; },
         [](TPrefsDialog &D) { return D.rbLandscape.Checked(); },
         [r](TPrefsDialog &D, bool B) { r(D.rbLandscape, D.rbPortrait, B); }},
        {"DecimalSizes", [](TVlSettings &S, bool B) { S.LogSettings.DecimalSizes = B; },
         [](const TVlSettings &S) { return S.LogSettings.DecimalSizes; },
         [](TPrefsDialog &D) { return D.rbDecimalUnits.Checked(); },
         [r](TPrefsDialog &D, bool B) { r(D.rbDecimalUnits, D.rbBinaryUnits, B); }},
        LogBit("log extra", 0x4, &TPrefsDialog::cbLogExtra),
        LogBit("log verify", 0x8, &TPrefsDialog::cbLogVerify),
        LogBit("log restore", 0x10, &TPrefsDialog::cbLogRestore),
        LogBit("log cleanup", 0x20, &TPrefsDialog::cbLogCleanup),
        LogBit("log print", 0x40, &TPrefsDialog::cbLogPrint),
        {"UseWizard", [](TVlSettings &S, bool B) { S.OtherSettings.UseWizard = B; },
         [](const TVlSettings &S) { return S.OtherSettings.UseWizard; },
         [](TPrefsDialog &D) { return D.cbUseWizard.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbUseWizard.SetChecked(B); }},
        {"VssLog", [](TVlSettings &S, bool B) { S.OtherSettings.VssLog = B; },
         [](const TVlSettings &S) { return S.OtherSettings.VssLog; },
         [](TPrefsDialog &D) { return D.cbVssLog.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbVssLog.SetChecked(B); }},
        {"SMTPLog", [](TVlSettings &S, bool B) { S.OtherSettings.SMTPLog = B; },
         [](const TVlSettings &S) { return S.OtherSettings.SMTPLog; },
         [](TPrefsDialog &D) { return D.cbSmtpLog.Checked(); },
         [](TPrefsDialog &D, bool B) { D.cbSmtpLog.SetChecked(B); }},
    };
}

// Every flag off (log level "Long"), then only AOn (-1: none) on.
void SetFlags(TVlSettings &S, const std::vector<TFlag> &AFlags, int AOn)
{
    S.LogSettings.LogMode = 2;
    for (int i = 0; i < int(AFlags.size()); ++i)
        AFlags[i].SetField(S, i == AOn);
}

TEST_F(PrefsDialogTest, EachFlagIsShownByItsOwnControl)
{
    const std::vector<TFlag> flags = Flags();
    for (int on = 0; on < int(flags.size()); ++on) {
        SetFlags(Settings, flags, on);
        auto d = Open();
        for (int i = 0; i < int(flags.size()); ++i)
            EXPECT_EQ(flags[i].Shown(*d), i == on) << flags[i].Name << " with " << flags[on].Name << " on";
    }
}

TEST_F(PrefsDialogTest, EachControlIsStoredInItsOwnFlag)
{
    const std::vector<TFlag> flags = Flags();
    SetFlags(Settings, flags, -1);
    for (int on = 0; on < int(flags.size()); ++on) {
        auto d = Open();
        flags[on].SetShown(*d, true);
        // Stored over a record with every flag on.
        TVlSettings s = Settings;
        for (const TFlag &flag : flags)
            flag.SetField(s, true);
        d->Store(s);
        for (int i = 0; i < int(flags.size()); ++i)
            EXPECT_EQ(flags[i].Field(s), i == on) << flags[i].Name << " with " << flags[on].Name << " on";
    }
}

TEST_F(PrefsDialogTest, UnchangedOkNormalisesTheDerivedFields)
{
    Settings.ViewSettings.WindowActions = {TWindowAction::waDefPos, TWindowAction::waChangeSize};
    Settings.OtherSettings.ContextMenu = true; // no registry entry exists
    Settings.LogSettings.LogMode = 57 | 0x80 | 0x400;
    const TVlSettings s = Edit(nullptr);
    EXPECT_TRUE(s.ViewSettings.WindowActions.Empty());
    EXPECT_FALSE(s.OtherSettings.ContextMenu);
    EXPECT_FALSE(s.StartSettings.UpdateChg);
    EXPECT_EQ(s.LogSettings.LogMode, 57);
    EXPECT_FALSE(QFileInfo::exists(UserRegistry()));
}

// The box shows the entries that exist, also those left without a default
// task, which unticking then removes.
TEST_F(PrefsDialogTest, ContextMenuFlagFollowsRegistryAndDefaultTask)
{
    const QString task = Root + u"/docs/Velkor/daily.buj"_s;
    struct TCase {
        bool Key, TaskExists, Expected;
    };
    for (const TCase c : {TCase{true, true, true}, TCase{true, false, true}, TCase{false, true, false}}) {
        DeleteRegistryKey(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kFolderMenuKey));
        if (c.Key)
            UpdateFolderContextMenu(false);
        QFile::remove(task);
        if (c.TaskExists)
            test::WriteBytes(task, "[Global]\n");
        Settings.OtherSettings.DefaultTask = task;
        Settings.OtherSettings.ContextMenu = !c.Expected;
        const TVlSettings s = Edit(nullptr);
        EXPECT_EQ(s.OtherSettings.ContextMenu, c.Expected) << c.Key << c.TaskExists;
    }
}

TEST_F(PrefsDialogTest, ToolTipChangeIsTheOnlyWindowAction)
{
    const TVlSettings s = Edit([](TPrefsDialog &d) { d.cbShowToolTips.UserClick(); });
    EXPECT_EQ(s.ViewSettings.WindowActions, TWindowActions({TWindowAction::waToolTips}));
}

TEST_F(PrefsDialogTest, EmptyNamePartsGetTheirDefaults)
{
    Settings.SecCopySettings = {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    const TVlSettings s = Edit([](TPrefsDialog &d) {
        for (TEditState *edit : {&d.edBakPrefix, &d.edSyncPrefix, &d.edBakSuffix, &d.edSyncSuffix})
            edit->UserEdit(QString());
    });
    EXPECT_EQ(s.SecCopySettings.BakPrefix, u"~"_s);
    EXPECT_EQ(s.SecCopySettings.SyncPrefix, u"_"_s);
    EXPECT_EQ(s.SecCopySettings.BakSuffix, u"bak"_s);
    EXPECT_EQ(s.SecCopySettings.SyncSuffix, u"sync"_s);
}

TEST_F(PrefsDialogTest, DriveIdentifierGetsItsPlaceholder)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {u"Drv"_s, u"Drv?"_s}, {u"Drv?"_s, u"Drv?"_s}, {u"?-disk"_s, u"?-disk"_s}, {QString(), u"?"_s}};
    for (const auto &[typed, stored] : cases) {
        const TVlSettings s = Edit([&typed](TPrefsDialog &d) { d.edDriveId.UserEdit(typed); });
        EXPECT_EQ(s.OtherSettings.DefDriveId, stored) << typed.toStdString();
    }
}

TEST_F(PrefsDialogTest, BufferSizesInKiB)
{
    Settings.CopySettings.BufferSize = 4194304;
    auto d = Open();
    EXPECT_EQ(d->BufferSize.ed.Text(), u"4096"_s);
    d->BufferSize.ed.UserEdit(u"64"_s);
    d->FtpBufferSize.ud.StepUp();
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.CopySettings.BufferSize, 65536);
    EXPECT_EQ(s.CopySettings.FTPBufferSize, (256 + 64) * 1024);
}

TEST_F(PrefsDialogTest, CompressionModes)
{
    for (const auto &[stored, index, back] : {std::tuple{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 1, 1}}) {
        Settings.CopySettings.CompMode = stored;
        auto d = Open();
        EXPECT_EQ(d->rgCompMode.ItemIndex(), index) << stored;
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(s.CopySettings.CompMode, back) << stored;
    }
}

TEST_F(PrefsDialogTest, LevelChangeClearsTheExtraBox)
{
    Settings.LogSettings.LogMode = 1 | 0x4;
    auto d = Open(int(TPrefsPage::ppLog));
    ASSERT_TRUE(d->cbLogExtra.Checked());
    EXPECT_EQ(d->cbLogExtra.Caption(), u"Show warnings and detailed error messages"_s);
    d->cbLogLevel.UserSelect(2);
    EXPECT_EQ(d->cbLogExtra.Caption(), u"Show skipped files in log"_s);
    EXPECT_TRUE(d->cbLogExtra.Visible());
    EXPECT_FALSE(d->cbLogExtra.Checked());
    d->cbLogLevel.UserSelect(3);
    EXPECT_FALSE(d->cbLogExtra.Visible());
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.LogSettings.LogMode & 0x7, 3);
}

TEST_F(PrefsDialogTest, LevelOffDropsTheTaskLogBits)
{
    Settings.LogSettings.LogMode = 1 | 0x8 | 0x40 | 0x100 | 0x200;
    auto d = Open(int(TPrefsPage::ppLog));
    ASSERT_TRUE(d->rbTaskLog.Checked());
    d->cbLogLevel.UserSelect(0);
    EXPECT_FALSE(d->cbLogPrint.Visible());
    EXPECT_FALSE(d->rbTaskLog.Visible());
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.LogSettings.LogMode, 0x8);
}

// Opened without a log and switched to one: printing can be chosen.
TEST_F(PrefsDialogTest, LevelFromOffOffersPrinting)
{
    Settings.LogSettings.LogMode = 0;
    auto d = Open(int(TPrefsPage::ppLog));
    d->cbLogLevel.UserSelect(1);
    EXPECT_TRUE(d->cbLogPrint.Visible());
    EXPECT_TRUE(d->cbLogPrint.Enabled());
    d->cbLogPrint.SetChecked(true);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.LogSettings.LogMode & 0x43, 0x41);
}

TEST_F(PrefsDialogTest, LogFileChoiceAndPrint)
{
    struct TCase {
        int Mode;
        bool PrintShown, ChoiceVisible, DeleteEnabled;
    };
    for (const TCase c : {TCase{0x1 | 0x40 | 0x200, true, true, true}, TCase{0x2, true, true, false},
                          TCase{0x0 | 0x40, false, false, false}}) {
        Settings.LogSettings.LogMode = c.Mode;
        auto d = Open();
        EXPECT_EQ(d->cbLogPrint.Visible(), c.PrintShown) << c.Mode;
        EXPECT_EQ(d->rbTaskLog.Visible(), c.ChoiceVisible) << c.Mode;
        EXPECT_EQ(d->cbDeleteLog.Enabled(), c.DeleteEnabled) << c.Mode;
        TVlSettings s = Settings;
        d->Store(s);
        // Printing needs a level: with "Off" the print bit goes.
        EXPECT_EQ(s.LogSettings.LogMode, c.PrintShown ? c.Mode : (c.Mode & ~0x40)) << c.Mode;
    }
}

TEST_F(PrefsDialogTest, UnitPrefixLabel)
{
    auto d = Open();
    d->rbDecimalUnits.UserClick();
    EXPECT_EQ(d->laSizeUnit.Caption(), u"kb"_s);
    d->rbBinaryUnits.UserClick();
    EXPECT_EQ(d->laSizeUnit.Caption(), u"KiB"_s);
    d->cbLogDelUnit.UserSelect(1);
    EXPECT_EQ(d->LogDelCount.ed.Hint(), u"Number of week(s)"_s);
}

TEST_F(PrefsDialogTest, ShutdownModes)
{
    struct TCase {
        TDownMode Stored;
        TRadioButtonState TPrefsDialog::*Shown;
        TDownMode Back;
    };
    for (const TCase c : {TCase{TDownMode::dmRestart, &TPrefsDialog::rbRestart, TDownMode::dmRestart},
                          TCase{TDownMode::dmHybrid, &TPrefsDialog::rbHybrid, TDownMode::dmHybrid},
                          TCase{TDownMode::dmPowerOff, &TPrefsDialog::rbPowerOff, TDownMode::dmShutdown},
                          TCase{TDownMode::dmLogOff, &TPrefsDialog::rbPowerOff, TDownMode::dmShutdown}}) {
        Settings.ShutdownSettings.DownMode = c.Stored;
        auto d = Open();
        EXPECT_TRUE(((*d).*c.Shown).Checked()) << int(c.Stored);
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(s.ShutdownSettings.DownMode, c.Back) << int(c.Stored);
    }
}

TEST_F(PrefsDialogTest, LockingMovesHybridSleepToPowerOff)
{
    Settings.ShutdownSettings.DownMode = TDownMode::dmHybrid;
    auto d = Open();
    d->cbLockComputer.UserClick();
    EXPECT_TRUE(d->rbPowerOff.Checked());
    EXPECT_FALSE(d->rbHybrid.Enabled());
    d->cbLockComputer.UserClick();
    EXPECT_TRUE(d->rbHybrid.Enabled());
}

TEST_F(PrefsDialogTest, UpdateSettingsChange)
{
    Settings.StartSettings.ProxySettings = {true, u"p"_s, u"u"_s, u"pw"_s, 8080};
    const std::vector<std::pair<const char *, std::function<void(TPrefsDialog &)>>> cases = {
        {"proxy box", [](TPrefsDialog &d) { d.cbUseProxy.UserClick(); }},
        {"update box", [](TPrefsDialog &d) { d.cbCheckUpdates.UserClick(); }},
        {"server", [](TPrefsDialog &d) { d.edProxyServer.UserEdit(u"q"_s); }},
        {"user", [](TPrefsDialog &d) { d.edProxyUser.UserEdit(u"v"_s); }},
        {"port", [](TPrefsDialog &d) { d.ProxyPort.ed.UserEdit(u"3128"_s); }},
        {"password", [](TPrefsDialog &d) { d.ProxyPwd = u"other"_s; }},
    };
    for (const auto &[name, change] : cases)
        EXPECT_TRUE(Edit(change).StartSettings.UpdateChg) << name;
    // Typed and typed back is no change.
    EXPECT_FALSE(Edit([](TPrefsDialog &d) {
                     d.edProxyServer.UserEdit(u"q"_s);
                     d.edProxyServer.UserEdit(u"p"_s);
                 }).StartSettings.UpdateChg);
}

TEST_F(PrefsDialogTest, ProxyPasswordFromTheNewPasswordBox)
{
    Settings.StartSettings.ProxySettings.Password = u"pw"_s;
    test::TNewPassword passwords;
    auto d = Open(int(TPrefsPage::ppStart));
    d->btnProxyPwd.UserClick(); // cancelled
    EXPECT_EQ(d->ProxyPwd, u"pw"_s);
    passwords.Typed = u"s3cret"_s;
    d->btnProxyPwd.UserClick();
    EXPECT_EQ(passwords.Titles, QStringList(2, u"Specify password"_s));
    EXPECT_EQ(d->edProxyPwd.Text(), QString(6, QChar(0x25CF)));
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.StartSettings.ProxySettings.Password, u"s3cret"_s);
    EXPECT_TRUE(s.StartSettings.UpdateChg);
}

TEST_F(PrefsDialogTest, CustomColourRules)
{
    const auto colours = [](int ACount) {
        QStringList cols;
        for (int i = 0; i < ACount; ++i)
            cols << u"Color"_s + QChar(u'A' + i) + u"="_s + QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        return cols;
    };
    struct TCase {
        const char *Name;
        QStringList Before;
        int Colour;
        bool Font;
        QStringList After;
    };
    QStringList full = colours(16);
    QStringList fullBg = full, fullFg = full;
    fullBg[0] = u"ColorA=ABCDEF"_s;
    fullFg[1] = u"ColorB=ABCDEF"_s;
    const std::vector<TCase> cases = {
        {"empty: appended", {}, 0xA0FFFF, false, {u"ColorA=A0FFFF"_s}},
        {"present, other case", {u"ColorA=a0ffff"_s}, 0xA0FFFF, false, {u"ColorA=a0ffff"_s}},
        {"free entry taken", {u"ColorA=000001"_s, u"ColorB=FFFFFFFF"_s, u"ColorC=0000FF"_s}, 0xFF, true,
         {u"ColorA=000001"_s, u"ColorB=0000FF"_s, u"ColorC=0000FF"_s}},
        {"after free entry not seen", {u"ColorA=FFFFFFFF"_s, u"ColorB=0000FF"_s}, 0xFF, false,
         {u"ColorA=0000FF"_s, u"ColorB=0000FF"_s}},
        {"second appended as B", {u"ColorA=000001"_s}, 0x0000FF, true, {u"ColorA=000001"_s, u"ColorB=0000FF"_s}},
        {"full: background replaces entry 0", full, 0xABCDEF, false, fullBg},
        {"full: font colour replaces entry 1", full, 0xABCDEF, true, fullFg},
        {"full, present", full, 16, true, full},
    };
    for (const TCase &c : cases) {
        QStringList cols = c.Before;
        TPrefsDialog::AddCustomColor(cols, c.Colour, c.Font);
        EXPECT_EQ(cols, c.After) << c.Name;
    }
}

TEST_F(PrefsDialogTest, ColourDialogChangesTheCommentColour)
{
    TScriptedViews views;
    views.Colour = 0x00FF00;
    auto d = Open();
    int repaints = 0;
    d->OnColorsChanged = [&repaints] { ++repaints; };
    d->btnComFgCol.UserClick();
    EXPECT_EQ(repaints, 1);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.ViewSettings.ComFgCol, 0x00FF00);
    EXPECT_EQ(s.ViewSettings.ComBgCol, Settings.ViewSettings.ComBgCol);
}

// ---- Registry ---------------------------------------------------------------

TEST_F(PrefsDialogTest, ContextMenuEntryWrittenAndRemoved)
{
    const QString task = Root + u"/docs/Velkor/daily.buj"_s;
    test::WriteBytes(task, "[Global]\n");
    Settings.OtherSettings.DefaultTask = task;
    TVlSettings s = Edit([](TPrefsDialog &d) { d.cbContextMenu.UserClick(); });
    EXPECT_TRUE(s.OtherSettings.ContextMenu);
    const auto user = TRegistryRoot::rrCurrentUser;
    const QString exe = Root + u"/bin/Velkor"_s;
    EXPECT_EQ(ReadRegistryString(user, QString::fromUtf8(kFolderMenuCommandKey), QString(), QString()),
              u"\""_s + exe + u"\" /hide \"/dir:%1\""_s);
    EXPECT_EQ(ReadRegistryString(user, QString::fromUtf8(kFolderMenuKey), u"Icon"_s, QString()),
              u"\""_s + exe + u"\",7"_s);
    EXPECT_EQ(ReadRegistryString(user, QString::fromUtf8(kFolderMenuKey), QString(), QString()),
              u"Backup this folder using Velkor .."_s);

    // Unchanged: not a byte of the registry changes.
    const QByteArray before = test::ReadBytes(UserRegistry());
    Settings = s;
    s = Edit(nullptr);
    EXPECT_TRUE(s.OtherSettings.ContextMenu);
    EXPECT_EQ(test::ReadBytes(UserRegistry()), before);

    Settings = s;
    s = Edit([](TPrefsDialog &d) { d.cbContextMenu.UserClick(); });
    EXPECT_FALSE(s.OtherSettings.ContextMenu);
    EXPECT_FALSE(HasUserContextMenu());
    EXPECT_FALSE(RegistryKeyExists(user, QString::fromUtf8(kFolderMenuCommandKey)));
}

TEST_F(PrefsDialogTest, ContextMenuBoxAsksForADefaultTask)
{
    const QString task = Root + u"/docs/Velkor/picked.buj"_s;
    test::WriteBytes(task, "[Global]\n");
    int asked = 0;
    Context.GetDefaultTask = [&](QString &ATask) {
        ++asked;
        ATask = task;
        return true;
    };
    const TVlSettings s = Edit([](TPrefsDialog &d) { d.cbContextMenu.UserClick(); });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.OtherSettings.DefaultTask, task);
    EXPECT_TRUE(HasUserContextMenu());
}

// Ticking the box and cancelling the default-task picker writes no entry
// and leaves the box unticked; entries left without a default task show
// ticked and go when the box is unticked.
TEST_F(PrefsDialogTest, ContextMenuWithoutDefaultTaskWritesNoEntry)
{
    // The file managers' entries of this test alone.
    Env.Set("XDG_DATA_HOME", Root + u"/data"_s);
    int asked = 0;
    Context.GetDefaultTask = [&](QString &) {
        ++asked;
        return false;
    };
    Settings.OtherSettings.DefaultTask.clear();
    bool shownTicked = true;
    TVlSettings s = Edit([&](TPrefsDialog &d) {
        d.cbContextMenu.UserClick();
        shownTicked = d.cbContextMenu.Checked();
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(shownTicked);
    EXPECT_FALSE(s.OtherSettings.ContextMenu);
    EXPECT_FALSE(HasUserContextMenu());
    EXPECT_FALSE(RegistryKeyExists(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kFolderMenuCommandKey)));
    EXPECT_FALSE(QFileInfo::exists(KdeServiceMenuFile()));

    // Stale entries of an earlier version with no default task.
    UpdateFolderContextMenu(false);
    ASSERT_TRUE(HasUserContextMenu());
    Settings.OtherSettings.DefaultTask.clear();
    Settings.OtherSettings.ContextMenu = false;
    {
        auto d = Open();
        EXPECT_TRUE(d->cbContextMenu.Checked());
    }
    ASSERT_TRUE(QFileInfo::exists(KdeServiceMenuFile()));
    s = Edit([](TPrefsDialog &d) { d.cbContextMenu.UserClick(); });
    EXPECT_FALSE(s.OtherSettings.ContextMenu);
    EXPECT_FALSE(HasUserContextMenu());
    EXPECT_FALSE(RegistryKeyExists(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kFolderMenuCommandKey)));
    EXPECT_FALSE(QFileInfo::exists(KdeServiceMenuFile()));
}

TEST_F(PrefsDialogTest, MachineWideEntryDisablesTheBox)
{
    test::WriteBytes(Root + u"/machine-registry.ini"_s,
                     "[Software\\Classes\\Folder\\shell\\Velkor]\n@=Backup\n");
    ASSERT_TRUE(HasMachineContextMenu());
    UpdateFolderContextMenu(false);
    const QString task = Root + u"/docs/Velkor/daily.buj"_s;
    test::WriteBytes(task, "[Global]\n");
    Settings.OtherSettings.DefaultTask = task;
    auto d = Open();
    EXPECT_FALSE(d->cbContextMenu.Enabled());
    EXPECT_FALSE(d->cbContextMenu.Checked());
    EXPECT_FALSE(d->cbContextMenu.UserClick());
    TVlSettings s = Settings;
    d->Store(s);
    // The user's own entry stays: the disabled box changes nothing.
    EXPECT_TRUE(HasUserContextMenu());
    EXPECT_FALSE(s.OtherSettings.ContextMenu);
}

TEST_F(PrefsDialogTest, DefaultSettingsFolderRemovesTheRegistryKey)
{
    const QString chosen = Root + u"/other/settings"_s;
    QDir().mkpath(chosen);
    const auto user = TRegistryRoot::rrCurrentUser;
    const QString key = QString::fromUtf8(kIniPathKey);
    WriteRegistryString(user, key, u"IniPath"_s, chosen);
    WriteRegistryString(user, key, u"Other"_s, u"kept?"_s);
    Settings.Directories.IniLoc = TIniLoc::ilRegistry;
    SettingsFolder = chosen + u"/"_s;
    auto d = Open(int(TPrefsPage::ppDirectories));
    ASSERT_TRUE(d->IniFolder.rbSelected.Checked());
    EXPECT_EQ(d->IniFolder.edDir.Text(), chosen);
    d->IniFolder.rbDefault.UserClick();
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_FALSE(RegistryKeyExists(user, key));
    EXPECT_FALSE(RegistryValueExists(user, key, u"Other"_s));
    EXPECT_EQ(s.Directories.IniLoc, TIniLoc::ilNormal);
    EXPECT_EQ(SettingsFolder, Context.DefaultSettingsDir);
    EXPECT_EQ(IniFileName, Context.DefaultSettingsDir + u"Velkor.ini"_s);
}

TEST_F(PrefsDialogTest, SelectedSettingsFolderIsStored)
{
    const QString chosen = Root + u"/other/conf"_s;
    QDir().mkpath(chosen);
    auto d = Open(int(TPrefsPage::ppDirectories));
    ASSERT_TRUE(d->IniFolder.rbDefault.Checked());
    d->SelectFolder = [&](const QString &, const QString &, QString &ADir) {
        ADir = chosen;
        return true;
    };
    d->IniFolder.rbSelected.UserClick();
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(GetRegistryIniPath(), chosen);
    EXPECT_EQ(s.Directories.IniLoc, TIniLoc::ilRegistry);
    EXPECT_EQ(SettingsFolder, chosen + u"/"_s);
    EXPECT_EQ(IniFileName, chosen + u"/Velkor.ini"_s);
}

TEST_F(PrefsDialogTest, UnwritableRegistryKeepsTheSettingsFolder)
{
    // A folder where the registry file belongs: it cannot be written.
    QDir().mkpath(UserRegistry());
    const QString before = SettingsFolder;
    SetRegistryIniPath(Root + u"/other"_s);
    EXPECT_EQ(SettingsFolder, before);
    EXPECT_EQ(IniFileName, before + u"Velkor.ini"_s);
    EXPECT_EQ(GetRegistryIniPath(), QString());
}

TEST_F(PrefsDialogTest, MissingRegistryFolderIsDropped)
{
    WriteRegistryString(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kIniPathKey), u"IniPath"_s,
                        Root + u"/gone"_s);
    Settings.Directories.IniLoc = TIniLoc::ilRegistry;
    auto d = Open();
    EXPECT_TRUE(d->IniFolder.rbDefault.Checked());
    EXPECT_EQ(d->IniFolder.edDir.Text(), Context.DefaultSettingsDir);
    // OK with "Default" shown removes the value that led nowhere.
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_FALSE(RegistryKeyExists(TRegistryRoot::rrCurrentUser, QString::fromUtf8(kIniPathKey)));
    EXPECT_EQ(s.Directories.IniLoc, TIniLoc::ilNormal);
    EXPECT_EQ(SettingsFolder, Context.DefaultSettingsDir);
}

// ---- Folder choices -----------------------------------------------------------

TEST_F(PrefsDialogTest, FolderRadiosRememberTheSelection)
{
    const QString mine = Root + u"/other/tasks"_s;
    Settings.Directories.TaskDir = mine;
    auto d = Open();
    TPrefsFolder &f = d->TaskFolder;
    EXPECT_FALSE(f.edDir.ReadOnly());
    f.edDir.UserEdit(mine + u"2"_s);
    f.rbDefault.UserClick();
    EXPECT_TRUE(f.edDir.ReadOnly());
    EXPECT_EQ(f.edDir.Text(), Context.DefTaskDir);
    f.rbSelected.UserClick();
    EXPECT_FALSE(f.edDir.ReadOnly());
    EXPECT_EQ(f.edDir.Text(), mine + u"2"_s);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.Directories.TaskDir, mine + u"2"_s);
}

TEST_F(PrefsDialogTest, SelectedWithoutAFolderAsksAndCancelReturnsToDefault)
{
    const QString picked = Root + u"/other"_s;
    for (const bool choose : {false, true}) {
        auto d = Open();
        TPrefsFolder &f = d->LogFolder;
        QString title, start;
        d->SelectFolder = [&](const QString &ATitle, const QString &, QString &ADir) {
            title = ATitle;
            start = ADir;
            ADir = picked;
            return choose;
        };
        f.rbSelected.UserClick();
        EXPECT_EQ(title, u"Select log directory"_s);
        EXPECT_EQ(start, SettingsFolder);
        EXPECT_EQ(f.rbDefault.Checked(), !choose);
        EXPECT_EQ(f.edDir.Text(), choose ? picked : SettingsFolder);
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(s.Directories.LogDir, choose ? picked : QString()) << choose;
    }
}

TEST_F(PrefsDialogTest, BrowseStartsAtTheRememberedFolder)
{
    const QString mine = Root + u"/other"_s;
    Settings.Directories.TempDir = mine;
    auto d = Open();
    TPrefsFolder &f = d->TempFolder;
    f.rbDefault.UserClick();
    QString start;
    d->SelectFolder = [&](const QString &, const QString &, QString &ADir) {
        start = ADir;
        ADir = Root + u"/docs"_s;
        return true;
    };
    f.btnDir.UserClick();
    EXPECT_EQ(QDir(start).absolutePath(), mine);
    EXPECT_TRUE(f.rbSelected.Checked());
    EXPECT_FALSE(f.edDir.ReadOnly());
    EXPECT_EQ(f.edDir.Text(), Root + u"/docs"_s);
}

TEST_F(PrefsDialogTest, CommandLineFoldersAreReadOnly)
{
    Settings.Directories.UseTaskDir = false;
    Settings.Directories.TaskDir = u"/from/command"_s;
    Settings.Directories.IniLoc = TIniLoc::ilCommand;
    Context.IniFile = Root + u"/cmd/my.ini"_s;
    auto d = Open();
    const QString hint = u"The path was specified in the command line and cannot be changed"_s;
    for (TPrefsFolder *f : {&d->TaskFolder, &d->IniFolder}) {
        EXPECT_TRUE(f->edDir.ReadOnly());
        EXPECT_FALSE(f->btnDir.Visible());
        EXPECT_FALSE(f->rbDefault.Visible());
        EXPECT_FALSE(f->rbSelected.Visible());
        EXPECT_TRUE(f->laHint.Visible());
        EXPECT_EQ(f->laHint.Caption(), hint);
    }
    EXPECT_EQ(d->TaskFolder.edDir.Text(), u"/from/command"_s);
    EXPECT_EQ(d->IniFolder.edDir.Text(), Root + u"/cmd/"_s);
    EXPECT_FALSE(d->LogFolder.laHint.Visible());
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.Directories.TaskDir, u"/from/command"_s);
    EXPECT_EQ(s.Directories.IniLoc, TIniLoc::ilCommand);
    EXPECT_FALSE(QFileInfo::exists(UserRegistry()));
}

// ---- Pages, printers, file types ---------------------------------------------

TEST_F(PrefsDialogTest, PrinterPageNeedsAPrinter)
{
    auto d = Open(int(TPrefsPage::ppLog));
    EXPECT_FALSE(d->ShowPage(int(TPrefsPage::ppPrinter)));
    EXPECT_EQ(Messages.Texts, QStringList{u"No printers available on this system!"_s});
    EXPECT_EQ(d->pcPages.ActivePage(), int(TPrefsPage::ppLog));
    EXPECT_EQ(d->lbPages.ItemIndex(), int(TPrefsPage::ppLog));
    TVlSettings s = Settings;
    s.PrinterSettings.PrtName = u"Gone"_s;
    d->Store(s);
    EXPECT_EQ(s.PrinterSettings.PrtName, QString());

    auto withPrinter = Open(int(TPrefsPage::ppLog), {u"Ink"_s});
    EXPECT_TRUE(withPrinter->lbPages.UserSelect(int(TPrefsPage::ppPrinter)));
    EXPECT_EQ(withPrinter->pcPages.ActivePage(), int(TPrefsPage::ppPrinter));
    EXPECT_EQ(withPrinter->pnTitle.Caption(), u"Printer"_s);
    withPrinter->Store(s);
    EXPECT_EQ(s.PrinterSettings.PrtName, u"Ink"_s);
}

TEST_F(PrefsDialogTest, FileTypeListEditing)
{
    Settings.CopySettings.NoCompress = u"zip,gz,jpg"_s;
    auto d = Open(int(TPrefsPage::ppCopy));
    EXPECT_EQ(d->lbFileTypes.Texts(), (QStringList{u"gz"_s, u"jpg"_s, u"zip"_s}));
    EXPECT_EQ(d->lbFileTypes.SelectedRows(), QList<int>{0});
    // Remove two, answering Yes: the same index stays selected.
    Messages.Answer = mrYes;
    d->lbFileTypes.UserSelect({0, 1}, 1);
    d->btnRemoveType.UserClick();
    EXPECT_EQ(Messages.Texts.last(),
              d->laFileTypes.Caption() + u"\r\nRemove all selected file types from list?"_s);
    EXPECT_EQ(d->lbFileTypes.Texts(), QStringList{u"zip"_s});
    EXPECT_EQ(d->lbFileTypes.SelectedRows(), QList<int>{0});
    // No keeps the list.
    Messages.Answer = mrNo;
    d->btnRemoveType.UserClick();
    EXPECT_EQ(Messages.Texts.last(), d->laFileTypes.Caption() + u"\r\nRemove file type \"zip\" from list?"_s);
    EXPECT_EQ(d->lbFileTypes.Count(), 1);
    Messages.Answer = mrYes;
    d->btnDefaultTypes.UserClick();
    TVlSettings defaults;
    SetDefaultSettings(defaults);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.CopySettings.NoCompress, defaults.CopySettings.NoCompress);
}

// Answers each text question with the next text, keeping the prompts.
class TTypedTexts : public THeadlessInputDialogViews {
public:
    TTypedTexts() { SetInputDialogViews(this); }
    ~TTypedTexts() override { SetInputDialogViews(nullptr); }
    QStringList Answers, Prompts, Presets;

    void ExecuteInputText(TInputTextDialog &D) override
    {
        Prompts << D.Descriptor.Caption();
        Presets << D.TextFeld.Text();
        D.TextFeld.SetText(Answers.takeFirst());
        D.OKBtn.Click();
    }
};

TEST_F(PrefsDialogTest, FileTypesAddedAndChangedInOrder)
{
    Settings.CopySettings.NoCompress = u"gz,jpg,zip"_s;
    TTypedTexts typed;
    typed.Answers = {u".rar"_s, u"png"_s};
    auto d = Open(int(TPrefsPage::ppCopy));
    d->btnAddType.UserClick();
    EXPECT_EQ(d->lbFileTypes.Texts(), (QStringList{u"gz"_s, u"jpg"_s, u"rar"_s, u"zip"_s}));
    EXPECT_EQ(d->lbFileTypes.SelectedRows(), QList<int>{2});
    d->lbFileTypes.UserSelect({1}, 1);
    d->btnEditType.UserClick();
    EXPECT_EQ(d->lbFileTypes.Texts(), (QStringList{u"gz"_s, u"png"_s, u"rar"_s, u"zip"_s}));
    EXPECT_EQ(typed.Prompts, (QStringList{u"Add file type"_s, u"Edit file type"_s}));
    EXPECT_EQ(typed.Presets.last(), u"jpg"_s);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.CopySettings.NoCompress, u"gz,png,rar,zip"_s);
}

TEST_F(PrefsDialogTest, ExecuteOkAndCancel)
{
    TScriptedViews views;
    Settings.StartSettings.StartupDelay = 10;
    views.Script = [](TPrefsDialog &d) {
        EXPECT_EQ(d.pcPages.ActivePage(), int(TPrefsPage::ppStart));
        d.StartDelay.ed.UserEdit(u"60"_s);
    };
    for (const auto &[result, changed] : {std::pair{mrOk, true}, {mrCancel, false}}) {
        views.Result = result;
        TVlSettings s = Settings;
        TPrefsDialog dialog(Context);
        EXPECT_EQ(dialog.Execute(int(TPrefsPage::ppStart), s), changed);
        EXPECT_EQ(s.StartSettings.StartupDelay, changed ? 60 : 10);
    }
}

// ---- Checks on OK -------------------------------------------------------------

TEST_F(PrefsDialogTest, OkStaysOpenOnABadNumberEntry)
{
    struct TCase {
        const char *Name;
        TCustomNumEdit &(*Edit)(TPrefsDialog &);
        QString Typed;
        TPrefsPage Page;
        QString Message;
    };
    const std::vector<TCase> cases = {
        {"buffer below its range", [](TPrefsDialog &D) -> TCustomNumEdit & { return D.BufferSize.ed; }, u"5"_s,
         TPrefsPage::ppCopy, u"Range check error (64 .. 16384)"_s},
        {"wait time above its range", [](TPrefsDialog &D) -> TCustomNumEdit & { return D.MaxWaitTime.ed; },
         u"99"_s, TPrefsPage::ppOther, u"Range check error (1 .. 60)"_s},
        {"margin that does not read", [](TPrefsDialog &D) -> TCustomNumEdit & { return D.edMarginTop; }, u"x"_s,
         TPrefsPage::ppPrinter, u"'x' is not a valid floating point value"_s},
    };
    for (const TCase &c : cases) {
        Messages.Texts.clear();
        auto d = Open(int(TPrefsPage::ppView), {u"Ink"_s});
        TControlState *focused = nullptr;
        d->FocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
        TCustomNumEdit &edit = c.Edit(*d);
        edit.UserEdit(c.Typed);
        d->OKBtn.UserClick();
        EXPECT_EQ(d->ModalResult(), mrNone) << c.Name;
        EXPECT_EQ(Messages.Texts, QStringList{c.Message}) << c.Name;
        EXPECT_EQ(focused, &edit) << c.Name;
        EXPECT_EQ(d->pcPages.ActivePage(), int(c.Page)) << c.Name;
        EXPECT_EQ(edit.Text(), c.Typed) << c.Name;
    }
}

TEST_F(PrefsDialogTest, OkWaitsForAPendingNumberError)
{
    auto d = Open();
    d->LogSize.ed.UserEdit(u"1"_s);
    d->LogSize.ed.SetErrorPending(true);
    d->OKBtn.UserClick();
    // The view reports that entry: OK adds no second box and stays open.
    EXPECT_EQ(d->ModalResult(), mrNone);
    EXPECT_TRUE(Messages.Texts.isEmpty());
    d->LogSize.ed.SetErrorPending(false);
    d->LogSize.ed.UserEdit(u"300"_s);
    d->OKBtn.UserClick();
    EXPECT_EQ(d->ModalResult(), mrOk);
}

TEST_F(PrefsDialogTest, MarginsAreStoredAsTyped)
{
    auto d = Open();
    d->edMarginLeft.UserEdit(FormatNumFloat(3.25, TNumFloatFormat::ffFixed, 10, 2));
    d->OKBtn.UserClick();
    ASSERT_EQ(d->ModalResult(), mrOk);
    TVlSettings s = Settings;
    d->Store(s);
    EXPECT_EQ(s.PrinterSettings.Margins.Left, 325);

    // Also without OK's check, the shown text counts.
    auto e = Open();
    e->edMarginBottom.UserEdit(FormatNumFloat(0.5, TNumFloatFormat::ffFixed, 10, 2));
    e->Store(s);
    EXPECT_EQ(s.PrinterSettings.Margins.Bottom, 50);
}

TEST_F(PrefsDialogTest, SelectedSettingsFolderOnOk)
{
    const auto user = TRegistryRoot::rrCurrentUser;
    const QString key = QString::fromUtf8(kIniPathKey);
    const QString existing = Root + u"/other/conf"_s;
    QDir().mkpath(existing);
    test::WriteBytes(Root + u"/afile"_s, "x");
    struct TCase {
        const char *Name;
        QString Typed;
        bool Closes;
        QString Registry; // the value after Store; empty: no key
        TIniLoc Loc;
        QString Settings; // the settings folder after Store
    };
    const QString made = Root + u"/other/new/conf"_s;
    const QString blocked = Root + u"/afile/conf"_s;
    const std::vector<TCase> cases = {
        {"missing folder is created", u"  "_s + made + u" "_s, true, made, TIniLoc::ilRegistry, made + u"/"_s},
        {"folder that cannot be made", blocked, false, existing, TIniLoc::ilRegistry, existing + u"/"_s},
        {"empty is the default", u"  "_s, true, QString(), TIniLoc::ilNormal, Context.DefaultSettingsDir},
    };
    for (const TCase &c : cases) {
        Messages.Texts.clear();
        WriteRegistryString(user, key, u"IniPath"_s, existing);
        Settings.Directories.IniLoc = TIniLoc::ilRegistry;
        SettingsFolder = existing + u"/"_s;
        auto d = Open(int(TPrefsPage::ppView));
        TControlState *focused = nullptr;
        d->FocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
        ASSERT_TRUE(d->IniFolder.rbSelected.Checked()) << c.Name;
        d->IniFolder.edDir.UserEdit(c.Typed);
        d->OKBtn.UserClick();
        EXPECT_EQ(d->ModalResult(), c.Closes ? mrOk : mrNone) << c.Name;
        if (c.Closes) {
            EXPECT_TRUE(Messages.Texts.isEmpty()) << c.Name;
        } else {
            ASSERT_EQ(Messages.Texts.size(), 1) << c.Name;
            EXPECT_TRUE(Messages.Texts.first().contains(blocked)) << Messages.Texts.first().toStdString();
            EXPECT_EQ(focused, &d->IniFolder.edDir) << c.Name;
            EXPECT_EQ(d->pcPages.ActivePage(), int(TPrefsPage::ppDirectories)) << c.Name;
        }
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(GetRegistryIniPath(), c.Registry) << c.Name;
        EXPECT_EQ(RegistryKeyExists(user, key), !c.Registry.isEmpty()) << c.Name;
        EXPECT_EQ(s.Directories.IniLoc, c.Loc) << c.Name;
        EXPECT_EQ(SettingsFolder, c.Settings) << c.Name;
        EXPECT_EQ(QFileInfo(c.Registry).isDir(), !c.Registry.isEmpty()) << c.Name;
    }
}

TEST_F(PrefsDialogTest, DefaultTaskWithANameThatIsNoUtf8)
{
    const QByteArray bytes = Root.toUtf8() + "/docs/Velkor/t\xff.buj";
    FILE *file = std::fopen(bytes.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    UpdateFolderContextMenu(false);
    Settings.OtherSettings.DefaultTask = DecodeFileName(bytes);
    int asked = 0;
    Context.GetDefaultTask = [&asked](QString &) {
        ++asked;
        return false;
    };
    auto d = Open();
    // The entry counts as in place: the task is there.
    EXPECT_TRUE(d->cbContextMenu.Checked());
    d->cbContextMenu.UserClick();
    d->cbContextMenu.UserClick();
    EXPECT_EQ(asked, 0);
}

TEST_F(PrefsDialogTest, FontSizesOutsideTheRangeAreRefused)
{
    TScriptedViews views;
    Settings.PrinterSettings.FontSize = 10;
    struct TCase {
        const char *Name;
        QList<int> Sizes;
        int Stored;
        QList<int> OpenedAt;
        int Boxes;
    };
    const std::vector<TCase> cases = {
        {"in range", {24}, 24, {10}, 0},
        {"too big, then fine", {30, 12}, 12, {10, 24}, 1},
        {"too small, then cancelled", {4}, 10, {10, 6}, 1},
        {"no size, then fine", {-1, 6}, 6, {10, 6}, 1},
    };
    for (const TCase &c : cases) {
        Messages.Texts.clear();
        views.FontSizes = c.Sizes;
        views.FontOpenedAt.clear();
        auto d = Open(int(TPrefsPage::ppPrinter), {u"Ink"_s});
        d->btnFont.UserClick();
        EXPECT_EQ(views.FontOpenedAt, c.OpenedAt) << c.Name;
        EXPECT_EQ(Messages.Texts, QStringList(c.Boxes, u"Font size must be between 6 and 24 pt"_s)) << c.Name;
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(s.PrinterSettings.FontSize, c.Stored) << c.Name;
    }
}

// ---- Custom colours -------------------------------------------------------------

TEST_F(PrefsDialogTest, CustomColourEntriesRead)
{
    const QStringList cols = {u"ColorA=A0FFFF"_s, u"ColorB=FFFFFFFF"_s, u"ColorC=zz"_s, u"ColorD"_s, u"ColorE=ff"_s};
    const std::vector<std::pair<int, int>> cases = {{0, 0xA0FFFF}, {1, -1}, {2, -1}, {3, -1}, {4, 0xFF}, {5, -1}, {-1, -1}};
    for (const auto &[index, colour] : cases)
        EXPECT_EQ(TPrefsDialog::CustomColorAt(cols, index), colour) << index;
}

TEST_F(PrefsDialogTest, OnlyChangedCustomColoursAreWrittenBack)
{
    const QStringList before = {u"ColorA=FFFFFFFF"_s, u"ColorB=0000FF"_s, u"ColorC=bad"_s};
    // What the colour dialog shows for them: free and unreadable as white.
    const QList<int> shown = {0xFFFFFF, 0xFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    struct TCase {
        const char *Name;
        QList<int> Chosen;
        QStringList After;
    };
    const std::vector<TCase> cases = {
        {"nothing changed", shown, before},
        {"one changed", {0xFFFFFF, 0x00FF00, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
         {u"ColorA=FFFFFFFF"_s, u"ColorB=00FF00"_s, u"ColorC=bad"_s}},
        {"free one taken", {0x123456, 0xFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
         {u"ColorA=123456"_s, u"ColorB=0000FF"_s, u"ColorC=bad"_s}},
        {"beyond the list", {0xFFFFFF, 0xFF, 0xFFFFFF, 0xFFFFFF, 0xABCDEF},
         {u"ColorA=FFFFFFFF"_s, u"ColorB=0000FF"_s, u"ColorC=bad"_s, u"ColorD=FFFFFFFF"_s, u"ColorE=ABCDEF"_s}},
    };
    for (const TCase &c : cases) {
        QStringList cols = before;
        TPrefsDialog::MergeCustomColors(cols, shown, c.Chosen);
        EXPECT_EQ(cols, c.After) << c.Name;
    }
    // The free entry stays free for the next comment colour.
    QStringList cols = before;
    TPrefsDialog::MergeCustomColors(cols, shown, shown);
    TPrefsDialog::AddCustomColor(cols, 0x777777, false);
    EXPECT_EQ(cols.first(), u"ColorA=777777"_s);
}

// ---- File types as typed ----------------------------------------------------------

TEST_F(PrefsDialogTest, TypedFileTypesAreNormalised)
{
    struct TCase {
        const char *Name;
        QString List, Typed, After;
        int Selected;
    };
    const std::vector<TCase> cases = {
        {"wildcard", u"gz,zip"_s, u"*.rar"_s, u"gz,rar,zip"_s, 1},
        {"other case of a listed one", u"gz,rar"_s, u"RAR"_s, u"gz,rar"_s, 1},
        {"several", u"gz,zip"_s, u"rar, *.7z"_s, u"7z,gz,rar,zip"_s, 0},
        {"only separators", u"gz"_s, u" , *. "_s, u"gz"_s, -1},
    };
    for (const TCase &c : cases) {
        Settings.CopySettings.NoCompress = c.List;
        TTypedTexts typed;
        typed.Answers = {c.Typed};
        auto d = Open(int(TPrefsPage::ppCopy));
        d->btnAddType.UserClick();
        TVlSettings s = Settings;
        d->Store(s);
        EXPECT_EQ(s.CopySettings.NoCompress, c.After) << c.Name;
        if (c.Selected >= 0) {
            EXPECT_EQ(d->lbFileTypes.SelectedRows(), QList<int>{c.Selected}) << c.Name;
        }
    }
    // A stored list is read the same way.
    Settings.CopySettings.NoCompress = u"zip,ZIP,*.gz,,.jpg"_s;
    EXPECT_EQ(Edit(nullptr).CopySettings.NoCompress, u"gz,jpg,zip"_s);
    // A changed entry may become several.
    Settings.CopySettings.NoCompress = u"gz,jpg"_s;
    TTypedTexts typed;
    typed.Answers = {u"png,GZ"_s};
    auto d = Open(int(TPrefsPage::ppCopy));
    d->lbFileTypes.UserSelect({1}, 1);
    d->btnEditType.UserClick();
    EXPECT_EQ(d->lbFileTypes.Texts(), (QStringList{u"gz"_s, u"png"_s}));
}

} // namespace
} // namespace vl
