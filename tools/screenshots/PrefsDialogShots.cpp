// The program preferences on the view, log and directories pages.
#include "tools/screenshots/Screenshots.h"

#include "app/PrefsDialog.h"
#include "app/qt/PrefsDialogView.h"

namespace vl::shots {

// One dialog and one view serve all three pictures; only the page changes between them. The paths
// are fixed example texts, so the pictures do not show the folders of the machine they are made
// on.
bool RenderPrefsDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TPrefsContext context;
    context.DefTaskDir = QStringLiteral("/home/ann/Documents/Velkor/");
    context.TaskDir = context.DefTaskDir;
    context.SettingsDir = QStringLiteral("/home/ann/.config/Velkor6/");
    context.DefaultSettingsDir = context.SettingsDir;
    context.TempDir = QStringLiteral("/tmp/velkor-1000/");
    context.DocsDir = QStringLiteral("/home/ann/Documents/");
    // SettingsDir ends with a slash, so the name can be appended directly:
    // /home/ann/.config/Velkor6/Velkor.ini.
    context.IniFile = context.SettingsDir + QStringLiteral("Velkor.ini");

    TVlSettings settings;
    SetDefaultSettings(settings);
    // These changes must follow SetDefaultSettings, which could otherwise overwrite them.
    settings.Directories.TaskDir.clear();
    settings.Directories.LogDir = QStringLiteral("/home/ann/Logs/Velkor/");
    settings.OtherSettings.DefaultTask.clear();

    TPrefsDialog dialog(context);
    dialog.Load(int(TPrefsPage::ppView), settings);
    TPrefsDialogView view(dialog);
    bool ok = true;
    for (const auto &[page, name] : {std::pair{TPrefsPage::ppView, "prefs-view"},
                                     {TPrefsPage::ppLog, "prefs-log"},
                                     {TPrefsPage::ppDirectories, "prefs-directories"}}) {
        dialog.ShowPage(int(page));
        // The shot is taken before ok is looked at, so one failure does not skip the later pages.
        ok = ShootDialog(view, ADir, QString::fromLatin1(name), ATheme) && ok;
    }
    return ok;
}

} // namespace vl::shots
