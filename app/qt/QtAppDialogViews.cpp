/*
 * Runs each of the application's smaller dialogs through a view built on the stack, so no view
 * outlives its call. The object also owns the preferences and update views and keeps them
 * registered from its constructor to its destructor.
 */
#include "app/qt/QtAppDialogViews.h"

#include "app/qt/AppListDialogView.h"
#include "app/qt/PrefsDialogView.h"
#include "app/qt/QtUpdateViews.h"
#include "app/qt/SelectDateDialogView.h"
#include "app/qt/ShowInfoDialogView.h"
#include "app/qt/StartImmDialogView.h"

namespace vl {

namespace {

class TQtAppDialogViews : public IAppDialogViews {
public:
    // The preferences dialog's and the update windows' views come and go
    // with these.
    TQtAppDialogViews() : FPrefs(CreateQtPrefsDialogViews())
    {
        SetPrefsDialogViews(FPrefs.get());
        SetUpdateViews(&FUpdateViews);
    }
    ~TQtAppDialogViews() override
    {
        // The registrations hold plain pointers to the two members, which are destroyed after this
        // body, so they are cleared first.
        SetUpdateViews(nullptr);
        SetPrefsDialogViews(nullptr);
    }

    void ExecuteAppList(TAppListDialog &ADialog) override
    {
        TAppListDialogView view(ADialog);
        view.Run();
    }
    void ExecuteShowInfo(TShowInfoDialog &ADialog) override
    {
        TShowInfoDialogView view(ADialog);
        view.Run();
    }
    void ExecuteStartImm(TStartImmDialog &ADialog) override
    {
        TStartImmDialogView view(ADialog);
        view.Run();
    }
    void ExecuteSelectDate(TSelectDateDialog &ADialog) override
    {
        TSelectDateDialogView view(ADialog);
        view.Run();
    }

private:
    // Made before the constructor body runs, which registers the raw pointer while ownership stays
    // here.
    std::unique_ptr<IPrefsDialogViews> FPrefs;
    TQtUpdateViews FUpdateViews;
};

} // namespace

std::unique_ptr<IAppDialogViews> CreateQtAppDialogViews()
{
    return std::make_unique<TQtAppDialogViews>();
}

} // namespace vl
