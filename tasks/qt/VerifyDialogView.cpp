/*
 * Ties the widgets of the verify window's form to the control states of TVerifyDialog. The
 * constructor builds the widgets, binds them by name and then installs the hooks, and these steps
 * can't be swapped, because binding needs the widgets to exist. Inside BindAll the icons come last
 * for a similar reason: they are set through the link from state to widget that binding has made.
 */
#include "tasks/qt/VerifyDialogView.h"


#include "ui_VerifyDialogView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>

namespace vl {

TVerifyDialogView::TVerifyDialogView(TVerifyDialog &ALogic, QWidget *AParent) : TTaskDialogView(ALogic, AParent)
{
    // The Ui object is a temporary. The widgets it makes become children of this view and outlive
    // it, and later code reaches them by object name, so a name in the form and its string in
    // BindAll must change together.
    Ui::VerifyDialogView().setupUi(this);
    BindAll();
    InstallHooks();
}

TVerifyDialogView::~TVerifyDialogView() = default;

void TVerifyDialogView::BindAll()
{
    TVerifyDialog &f = FLogic;
    // The first element alone spells out std::pair; the braced ones after it convert to its type.
    // A list can therefore hold only states whose pointers fit the first one's, which is why each
    // kind of control has its own loop.
    for (const auto &[name, state] :
         {std::pair{"rbSeparate", &f.rbSeparate}, {"rbZipDir", &f.rbZipDir}, {"rbZipSingle", &f.rbZipSingle},
          {"rbLocal", &f.rbLocal}, {"rbFtp", &f.rbFtp}, {"rbtOrigin", &f.rbtOrigin}, {"rbtSelect", &f.rbtSelect},
          {"rbAgeAll", &f.rbAgeAll}, {"rbAgeNewer", &f.rbAgeNewer}, {"rbAgeSince", &f.rbAgeSince},
          {"rbAgeOlder", &f.rbAgeOlder}, {"rbAgeBefore", &f.rbAgeBefore}, {"rbAgeDate", &f.rbAgeDate}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"UnpackCB", &f.UnpackCB}, {"cbDecrypt", &f.cbDecrypt}, {"cbSendMail", &f.cbSendMail}})
        Bind<QCheckBox>(name, *state);
    // Bound through the common base class, so the form is free to use any kind of Qt button for
    // these names.
    for (const auto &[name, state] :
         {std::pair{"bbSelSource", &f.bbSelSource}, {"bbVolume", &f.bbVolume}, {"bbAccount", &f.bbAccount},
          {"bbFtp", &f.bbFtp}, {"bbDriveId", &f.bbDriveId}, {"bbSelDest", &f.bbSelDest},
          {"bbSecSettings", &f.bbSecSettings}, {"bbFilter", &f.bbFilter}, {"bbLogSettings", &f.bbLogSettings},
          {"bbShowLog", &f.bbShowLog}, {"bbMailEdit", &f.bbMailEdit}, {"bbLoad", &f.bbLoad}, {"bbSave", &f.bbSave},
          {"bbSaveAs", &f.bbSaveAs}, {"bbSchedule", &f.bbSchedule}, {"bbPassword", &f.bbPassword},
          {"bbStart", &f.bbStart}, {"bbClose", &f.bbClose}, {"bbVersion", &f.bbVersion}})
        Bind<QAbstractButton>(name, *state);
    Bind<QLineEdit>("edtFtp", f.edtFtp);
    Bind<QLabel>("lbDriveNote", f.lbDriveNote);
    for (const auto &[name, state] : {std::pair{"gbCompare", &f.gbCompare}, {"gbSecCopies", &f.gbSecCopies}})
        Bind<QWidget>(name, *state);
    Bind<QComboBox>("cbUnit", f.cbUnit);
    Bind<QStackedWidget>("pcLocation", f.pcLocation);
    Bind<QStackedWidget>("pcAge", f.pcAge);

    BindTaskControls({{"cbSource", &f.cbSource}, {"cbDest", &f.cbDest}}, "reCount", f.reCount, "dpDate", f.dpDate,
                     {{"lbBakSec", &f.lbBakSec},
                      {"lbSyncSec", &f.lbSyncSec},
                      {"lbLogMode", &f.lbLogMode},
                      {"lbFilter", &f.lbFilter}});

    // WidgetOf needs the bindings made above. The static_cast is unchecked: a state added here
    // must also be in the list bound as QAbstractButton.
    for (const auto &[state, glyph] :
         {std::pair{&f.bbVolume, QStyle::SP_DriveHDIcon}, {&f.bbAccount, QStyle::SP_DriveNetIcon},
          {&f.bbSelDest, QStyle::SP_DirOpenIcon}, {&f.bbFilter, QStyle::SP_FileDialogContentsView},
          {&f.bbSecSettings, QStyle::SP_FileDialogDetailedView}, {&f.bbLogSettings, QStyle::SP_FileDialogDetailedView},
          {&f.bbStart, QStyle::SP_MediaPlay}, {&f.bbLoad, QStyle::SP_DialogOpenButton},
          {&f.bbSave, QStyle::SP_DialogSaveButton}, {&f.bbSaveAs, QStyle::SP_DialogSaveButton},
          {&f.bbVersion, QStyle::SP_MessageBoxInformation}, {&f.bbClose, QStyle::SP_DialogCloseButton}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));
    // The browse button shows a folder for separate files, an archive for
    // the zip modes.
    ShowBrowseGlyph(static_cast<QAbstractButton *>(WidgetOf(f.bbSelSource)), f.rbSeparate);
}

} // namespace vl
