#include "mailprofile/SelectProfileDialog.h"

#include "core/Translate.h"

#include <utility>

namespace vl::MvMain {

namespace {

TSelectProfileDialogView &View()
{
    static TSelectProfileDialogView view;
    return view;
}

} // namespace

void SetSelectProfileDialogView(TSelectProfileDialogView AView)
{
    View() = std::move(AView);
}

TSelectProfileDialog::TSelectProfileDialog()
{
    Form.SetCaption(Tr("Multiple profiles found"));
    laProfiles.SetCaption(Tr("Select Thunderbird profile:"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    OKBtn.OnClick = [this](TControlState &) { OKClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TSelectProfileDialog::Setup(TProfileList &AList, const QString &AProfile)
{
    FList = &AList;
    FChosen.clear();
    const QString profile = AProfile.isEmpty() ? AList.DefaultProfile() : AProfile;
    QStringList items;
    for (int i = 0; i < AList.Count(); ++i)
        items.append(AList.GetProfileName(AList.Name(i)));
    lbProfiles.SetItems(items);
    // The display names may repeat (a profile named like the default's
    // display text), so the entry is found by the profile, not its text.
    const int index = AList.IndexOf(profile);
    lbProfiles.SetItemIndex(index >= 0 ? index : (items.isEmpty() ? -1 : 0));
}

void TSelectProfileDialog::OKClick()
{
    if (!FList || FList->Count() == 0) {
        CloseModal(mrCancel);
        return;
    }
    const int index = lbProfiles.ItemIndex();
    FChosen = FList->Name(index >= 0 && index < FList->Count() ? index : 0);
    CloseModal(mrOk);
}

void TSelectProfileDialog::ProfileDblClick()
{
    OKClick();
}

bool TSelectProfileDialog::Execute(QPoint APos, TProfileList &AList, QString &AProfile)
{
    // A result left from an earlier run must not count as this one's.
    CloseModal(mrNone);
    Position = APos.x() >= 0 && APos.y() >= 0 ? APos : kDefaultPos;
    Setup(AList, AProfile);
    if (!View())
        return false;
    View()(*this);
    if (ModalResult() != mrOk || FChosen.isEmpty())
        return false;
    AProfile = FChosen;
    return true;
}

} // namespace vl::MvMain
