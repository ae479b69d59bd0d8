// Morvane's window with a Thunderbird profile and a backup folder on a
// removable drive, and its choice among three profiles.
#include "tools/screenshots/Screenshots.h"

#include "mailprofile/MvMain.h"
#include "mailprofile/SelectProfileDialog.h"
#include "mailprofile/qt/MainFormView.h"
#include "mailprofile/qt/SelectProfileDialogView.h"
#include "platform/Thread.h"

namespace vl::shots {

namespace {

// The fourth argument is true where the second is a folder name below home, and false where it is
// a full path. The fifth is true only for the profile that SetDefault names at the end.
void AddExampleProfiles(MvMain::TProfileList &AList)
{
    const QString home = QStringLiteral("/home/ann/.thunderbird/");
    AList.AddProfile(QStringLiteral("default-release"), QStringLiteral("x8k2p1qz.default-release"),
                     home + QStringLiteral("x8k2p1qz.default-release"), true, true, QStringLiteral("Profile0"));
    AList.AddProfile(QStringLiteral("work"), QStringLiteral("m3r7d0wt.work"), home + QStringLiteral("m3r7d0wt.work"),
                     true, false, QStringLiteral("Profile1"));
    // This profile lies outside the Thunderbird folder, so its path and its full path are the same
    // text.
    AList.AddProfile(QStringLiteral("Archive 2019"), QStringLiteral("/data/mail/archive-2019"),
                     QStringLiteral("/data/mail/archive-2019"), false, false, QStringLiteral("Profile2"));
    AList.SetDefault(QStringLiteral("default-release"));
}

} // namespace

bool RenderMorvaneWindow(const QString &ADir, const TShotTheme &ATheme)
{
    // The form is filled by hand, so the picture does not depend on a mail profile on this
    // machine. The fields come first because the controls below are filled from them.
    MvMain::TMainForm form;
    AddExampleProfiles(form.ProfileList);
    form.ProfFound = true;
    form.MailProfile = QStringLiteral("default-release");
    // Looks the profile up by name, so the list and MailProfile must be set before this.
    form.MailDir = form.ProfileList.GetFullPath(form.MailProfile);
    form.DestDir = QStringLiteral("/media/ann/Backup/Thunderbird/%date%");
    // The text is taken as it stands, with %date% not replaced.
    form.RealDir = form.DestDir;
    // What showing the window and the profile puts into the controls.
    form.laProgram.SetCaption(QStringLiteral("Morvane - 64-bit (Vers. 4.6.0)\nUser name: ann"));
    form.edProfile.SetText(form.ProfileList.GetProfileName(form.MailProfile));
    form.edMailDir.SetText(form.ProfileList.GetPathName(form.MailProfile));
    form.edDestDir.SetText(form.DestDir);
    // Neither exclusion field is assigned here; the controls show what a new form starts with.
    form.edExclFiles.SetText(form.ExcludedFiles);
    form.edExclTypes.SetText(form.ExcludedTypes);
    form.cbCalendar.SetChecked(true);
    form.cbLogFile.SetItemIndex(0);
    form.cbStatus.SetItemIndex(MvMain::scDelay);
    form.pcOptions.SetActivePage(0);

    MvMain::TMainFormView view(form);
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("morvane"), ATheme);
    view.hide();
    return ok;
}

bool RenderMorvaneProfileDialog(const QString &ADir, const TShotTheme &ATheme)
{
    MvMain::TProfileList list;
    AddExampleProfiles(list);
    MvMain::TSelectProfileDialog dialog;
    // "work" is not the default profile, so the name handed to the dialog differs from the list's
    // default.
    dialog.Setup(list, QStringLiteral("work"));
    MvMain::TSelectProfileDialogQtView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("morvaneprofiles"), ATheme);
}

} // namespace vl::shots
