// The window's part in Thunderbird's profiles: reading the list, choosing
// one, and writing a moved profile's folder back.
#include "mailprofile/MvMain.h"

#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Translate.h"

namespace vl::MvMain {

bool TMainForm::ReadProfiles()
{
    ProfFound = false;
    if (TbApp.isEmpty()) {
        ProfileList.Clear();
        return false;
    }
    ProfFound = MvMain::ReadProfiles(TbApp, ProfileList, TbEnc);
    return ProfFound;
}

bool TMainForm::SelectProfile(QString &AProfile)
{
    if (ProfileList.Count() == 0)
        return false;
    QString profile;
    if (ProfileList.Count() < 2) {
        // The one profile there is, even when AProfile names another: at an
        // interactive start the name saved last time may be stale (the
        // profile was renamed in Thunderbird since), and there is nothing
        // else to choose; the box below tells the user which one is used.
        profile = ProfileList.Name(0);
        ShowInfoBoxAt(DialogPos(),
                      GuardedFormat(Tr("Single Thunderbird profile \"%s\" found!"), ProfileList.GetProfileName(profile)),
                      TDefaultMonitor::dmActiveForm);
    } else {
        profile = AProfile.isEmpty() ? ProfileList.DefaultProfile() : AProfile;
        if (!SelectProfileDialog.Execute(DialogPos(), ProfileList, profile))
            return false;
    }
    const TMailProfile *chosen = ProfileList.Find(profile);
    if (!chosen)
        return false;
    AProfile = chosen->ProfileName;
    return true;
}

bool TMainForm::RefreshProfile()
{
    if (!ReadProfiles()) {
        ShowError(Tr("No Thunderbird profiles found!"));
        return false;
    }
    if (ProfileList.NotInList(MailProfile)) {
        ShowError(GuardedFormat(Tr("Profile \"%s\" not found!"), edProfile.Text()));
        return false;
    }
    MailDir = ProfileList.GetFullPath(MailProfile);
    // Reading again may have settled another default.
    edProfile.SetText(ProfileList.GetProfileName(MailProfile));
    edMailDir.SetText(ProfileList.GetPathName(MailProfile));
    return true;
}

bool TMainForm::UpdateProfilesIni()
{
    TMailProfile *profile = ProfileList.Find(MailProfile);
    if (!profile) {
        ShowError(GuardedFormat(Tr("Profile \"%s\" not found!"), MailProfile));
        return false;
    }
    QString reason, file;
    const bool ok = MvMain::UpdateProfilesIni(TbApp, TbEnc, *profile, MailDir, reason, &file);
    edMailDir.SetText(ProfileList.GetPathName(MailProfile));
    if (!ok)
        ShowError(GuardedFormat(Tr("Error writing to \"%s\""), file) + QStringLiteral(":\n") + reason);
    return ok;
}

void TMainForm::ShowProfile()
{
    MailDir = ProfileList.GetFullPath(MailProfile);
    edProfile.SetText(ProfileList.GetProfileName(MailProfile));
    edMailDir.SetText(ProfileList.GetPathName(MailProfile));
    BuTaskName = TaskFileName(MailProfile);
    ReTaskName = ReplaceExtension(BuTaskName, QStringLiteral("rsj"));
}

} // namespace vl::MvMain
