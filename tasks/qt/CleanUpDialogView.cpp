/*
 * Connects the widgets of the cleanup window to the control states of TCleanUpDialog, pairing each
 * object name from the layout with one state. The constructor first creates the widgets, then
 * binds them, then installs the hooks, and last fits the width of the size field. Binding looks
 * widgets up by name, so it can't come before setupUi, and a renamed widget needs its string
 * changed here too. The icons are set at the end of BindAll, since they reach the widgets through
 * the bound states.
 */
#include "tasks/qt/CleanUpDialogView.h"

#include "ui_CleanUpDialogView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace vl {

TCleanUpDialogView::TCleanUpDialogView(TCleanUpDialog &ALogic, QWidget *AParent) : TTaskDialogView(ALogic, AParent)
{
    // The Ui object is a temporary and gone after this line. The widgets live on as children of
    // this view, which is why they are looked up by name from here on.
    Ui::CleanUpDialogView().setupUi(this);
    BindAll();
    InstallHooks();
    // The size text beside its long check box: squeezed, the field would
    // show only the unit at its end. Room for a size in bytes.
    auto *space = findChild<QLineEdit *>(QStringLiteral("edSpace"));
    QStyleOptionFrame option;
    option.initFrom(space);
    // The line edit keeps 2 pixels a side between its frame and the text.
    const QSize text(space->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000 B")) + 4,
                     space->fontMetrics().height());
    // The style adds its own frame to the text size, so the result fits the style and font in use
    // when the view is built.
    const int width = space->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, space).width();
    space->setMinimumWidth(width);
    // The maximum must not lie below the new minimum: with a width of 120, a maximum of 90 is
    // raised to 120, while 200 stays.
    space->setMaximumWidth(std::max(width, space->maximumWidth()));
}

TCleanUpDialogView::~TCleanUpDialogView() = default;

void TCleanUpDialogView::BindAll()
{
    TCleanUpDialog &f = FLogic;
    // One loop for each widget class, as Bind takes the class as its template argument. The first
    // entry, written as std::pair, sets the type for the rest, so all states in a list must have
    // the same type.
    for (const auto &[name, state] :
         {std::pair{"rbLocal", &f.rbLocal}, {"rbFtp", &f.rbFtp}, {"rbAgeAll", &f.rbAgeAll},
          {"rbAgeOlder", &f.rbAgeOlder}, {"rbAgeBefore", &f.rbAgeBefore}, {"rbAgeSince", &f.rbAgeSince},
          {"rbTypeAll", &f.rbTypeAll}, {"rbTypeOnly", &f.rbTypeOnly}, {"rbTypeExcept", &f.rbTypeExcept},
          {"rbSyncOff", &f.rbSyncOff}, {"rbSyncOrigin", &f.rbSyncOrigin}, {"rbSyncDir", &f.rbSyncDir}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbCompressed", &f.cbCompressed}, {"cbIgnoreEnc", &f.cbIgnoreEnc}, {"cbFreeSpace", &f.cbFreeSpace},
          {"cbSecAge", &f.cbSecAge}, {"cbRetainDirs", &f.cbRetainDirs}, {"cbRecycle", &f.cbRecycle},
          {"cbRetainRoot", &f.cbRetainRoot}, {"cbSendMail", &f.cbSendMail}})
        Bind<QCheckBox>(name, *state);
    // Bound through the common base class, so the layout can use push buttons or tool buttons.
    for (const auto &[name, state] :
         {std::pair{"bbSelDir", &f.bbSelDir}, {"bbVolume", &f.bbVolume}, {"bbAccount", &f.bbAccount},
          {"bbFtp", &f.bbFtp}, {"bbTypes", &f.bbTypes}, {"bbFilter", &f.bbFilter}, {"bbDriveId", &f.bbDriveId},
          {"bbSelSyncDir", &f.bbSelSyncDir}, {"bbSecSettings", &f.bbSecSettings},
          {"bbLogSettings", &f.bbLogSettings}, {"bbShowLog", &f.bbShowLog}, {"bbMailEdit", &f.bbMailEdit},
          {"bbLoad", &f.bbLoad}, {"bbSave", &f.bbSave}, {"bbSaveAs", &f.bbSaveAs}, {"bbSchedule", &f.bbSchedule},
          {"bbStart", &f.bbStart}, {"bbClose", &f.bbClose}, {"bbVersion", &f.bbVersion}})
        Bind<QAbstractButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"edtFtp", &f.edtFtp}, {"edTypes", &f.edTypes}, {"edSpace", &f.edSpace}})
        Bind<QLineEdit>(name, *state);
    for (const auto &[name, state] : {std::pair{"cbUnit", &f.cbUnit}, {"cbSecUnit", &f.cbSecUnit}})
        Bind<QComboBox>(name, *state);
    for (const auto &[name, state] : {std::pair{"pcLocation", &f.pcLocation}, {"pcAge", &f.pcAge},
                                      {"pcOptions", &f.pcOptions}, {"pcSync", &f.pcSync}})
        Bind<QStackedWidget>(name, *state);
    Bind<QGroupBox>("rgSubject", f.rgSubject);
    // Their titles follow the subject.
    for (const auto &[name, state] : {std::pair{"gbAge", &f.gbAge}, {"gbTypes", &f.gbTypes},
                                      {"gbFilter", &f.gbFilter}, {"gbSecCopies", &f.gbSecCopies},
                                      {"gbOptions", &f.gbOptions}})
        BindGroup(name, *state);

    BindTaskControls({{"cbDirectory", &f.cbDirectory}, {"cbSyncDir", &f.cbSyncDir}}, "reCount", f.reCount, "dpDate",
                     f.dpDate,
                     {{"lbBakSec", &f.lbBakSec},
                      {"lbSyncSec", &f.lbSyncSec},
                      {"lbLogMode", &f.lbLogMode},
                      {"lbFilter", &f.lbFilter}});
    // BindTaskControls takes a single count field, so the second one is bound on its own.
    BindCount("reSecCount", f.reSecCount);

    // Must stay below the Bind calls, because WidgetOf needs the bound widget. The cast isn't
    // checked, so only states bound as buttons may stand here. Buttons left out, such as bbFtp and
    // bbDriveId, get no icon from this loop.
    for (const auto &[state, glyph] :
         {std::pair{&f.bbSelDir, QStyle::SP_DirOpenIcon}, {&f.bbVolume, QStyle::SP_DriveHDIcon},
          {&f.bbAccount, QStyle::SP_DriveNetIcon}, {&f.bbSelSyncDir, QStyle::SP_DirOpenIcon},
          {&f.bbTypes, QStyle::SP_FileDialogListView}, {&f.bbFilter, QStyle::SP_FileDialogContentsView},
          {&f.bbSecSettings, QStyle::SP_FileDialogDetailedView}, {&f.bbLogSettings, QStyle::SP_FileDialogDetailedView},
          {&f.bbStart, QStyle::SP_TrashIcon}, {&f.bbLoad, QStyle::SP_DialogOpenButton},
          {&f.bbSave, QStyle::SP_DialogSaveButton}, {&f.bbSaveAs, QStyle::SP_DialogSaveButton},
          {&f.bbVersion, QStyle::SP_MessageBoxInformation}, {&f.bbClose, QStyle::SP_DialogCloseButton}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));
}

} // namespace vl
