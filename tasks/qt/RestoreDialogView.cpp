/*
 * Ties the widgets of the restore window's form to the control states of a TRestoreDialog. The
 * constructor creates the widgets, BindAll joins them to their states by name, and InstallHooks
 * then gives the logic its way back to the window. The base class remembers which widget belongs
 * to which state, so later steps look a widget up by its state instead of its name.
 */
#include "tasks/qt/RestoreDialogView.h"


#include "ui_RestoreDialogView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>

namespace vl {

TRestoreDialogView::TRestoreDialogView(TRestoreDialog &ALogic, QWidget *AParent) : TTaskDialogView(ALogic, AParent)
{
    // The widgets must exist before BindAll can look for them.
    Ui::RestoreDialogView().setupUi(this);
    BindAll();
    // This comes last because it connects the buttons found in the form and looks up the widget
    // bound to bbPassword to draw its glyph.
    InstallHooks();
}

// There is nothing to undo here, as the base class's destructor clears the logic's hooks.
TRestoreDialogView::~TRestoreDialogView() = default;

void TRestoreDialogView::BindAll()
{
    TRestoreDialog &f = FLogic;
    // Every entry pairs an object name from the form with its state. A misspelt state fails to
    // compile, a misspelt name does not.
    for (const auto &[name, state] :
         {std::pair{"rbLocal", &f.rbLocal}, {"rbFtp", &f.rbFtp}, {"rbSeparate", &f.rbSeparate},
          {"rbZipDir", &f.rbZipDir}, {"rbZipSingle", &f.rbZipSingle}, {"rbOrigin", &f.rbOrigin},
          {"rbSelected", &f.rbSelected}, {"rbAgeAll", &f.rbAgeAll}, {"rbAgeOlder", &f.rbAgeOlder},
          {"rbAgeNewer", &f.rbAgeNewer}, {"rbAgeBefore", &f.rbAgeBefore}, {"rbAgeSince", &f.rbAgeSince},
          {"rbAgeDate", &f.rbAgeDate}})
        Bind<QRadioButton>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"cbGz", &f.cbGz}, {"cbZip", &f.cbZip}, {"cbNoDecrypt", &f.cbNoDecrypt},
          {"cbEmptyDirs", &f.cbEmptyDirs}, {"cbArchBit", &f.cbArchBit}, {"cbSync", &f.cbSync},
          {"cbCreationTime", &f.cbCreationTime}, {"cbPermissions", &f.cbPermissions}, {"cbSummary", &f.cbSummary},
          {"cbJunctions", &f.cbJunctions}, {"cbAltStreams", &f.cbAltStreams}, {"cbSecCopies", &f.cbSecCopies},
          {"cbSendMail", &f.cbSendMail}})
        Bind<QCheckBox>(name, *state);
    // QAbstractButton is the common base of push buttons and tool buttons, so the form may use
    // either kind for these names.
    for (const auto &[name, state] :
         {std::pair{"bbSelSource", &f.bbSelSource}, {"bbVolume", &f.bbVolume}, {"bbAccount", &f.bbAccount},
          {"bbFtp", &f.bbFtp}, {"bbDriveId", &f.bbDriveId}, {"bbSelDest", &f.bbSelDest},
          {"bbTimeCompare", &f.bbTimeCompare}, {"bbFilter", &f.bbFilter}, {"bbSecSettings", &f.bbSecSettings},
          {"bbShowLog", &f.bbShowLog}, {"bbLogSettings", &f.bbLogSettings}, {"bbMailEdit", &f.bbMailEdit},
          {"bbStart", &f.bbStart}, {"bbClose", &f.bbClose}, {"bbSchedule", &f.bbSchedule}, {"bbLoad", &f.bbLoad},
          {"bbSave", &f.bbSave}, {"bbSaveAs", &f.bbSaveAs}, {"bbPassword", &f.bbPassword},
          {"bbVersion", &f.bbVersion}})
        Bind<QAbstractButton>(name, *state);
    for (const auto &[name, state] : {std::pair{"edFtp", &f.edFtp}, {"edFilter", &f.edFilter}})
        Bind<QLineEdit>(name, *state);
    for (const auto &[name, state] :
         {std::pair{"lbDriveNote", &f.lbDriveNote}, {"lbUncompress", &f.lbUncompress}})
        Bind<QLabel>(name, *state);
    for (const auto &[name, state] : {std::pair{"gbRestoreOf", &f.gbRestoreOf}, {"gbSecCopies", &f.gbSecCopies}})
        Bind<QWidget>(name, *state);
    Bind<QGroupBox>("rgOverwrite", f.rgOverwrite);
    Bind<QComboBox>("cbUnit", f.cbUnit);
    Bind<QStackedWidget>("pcLocation", f.pcLocation);
    Bind<QStackedWidget>("pcAge", f.pcAge);

    // These need more than a plain binding: the combo boxes carry histories, the count has a
    // range, and the three labels show the text of an edit state, which is why they are not among
    // the QLabel entries above.
    BindTaskControls({{"cbSource", &f.cbSource}, {"cbDest", &f.cbDest}}, "edCount", f.edCount, "dtpDate", f.dtpDate,
                     {{"lbBakSec", &f.lbBakSec}, {"lbSyncSec", &f.lbSyncSec}, {"lbLogMode", &f.lbLogMode}});

    // This has to follow the bindings, since WidgetOf gives null for an unbound state and the
    // result is used untested. The cast holds because these states were bound as QAbstractButton
    // above; a state added here needs an entry there too.
    for (const auto &[state, glyph] :
         {std::pair{&f.bbSelSource, QStyle::SP_DirOpenIcon}, {&f.bbVolume, QStyle::SP_DriveHDIcon},
          {&f.bbAccount, QStyle::SP_DriveNetIcon}, {&f.bbSelDest, QStyle::SP_DirOpenIcon},
          {&f.bbFilter, QStyle::SP_FileDialogContentsView}, {&f.bbSecSettings, QStyle::SP_FileDialogDetailedView},
          {&f.bbLogSettings, QStyle::SP_FileDialogDetailedView}, {&f.bbStart, QStyle::SP_MediaPlay},
          {&f.bbLoad, QStyle::SP_DialogOpenButton}, {&f.bbSave, QStyle::SP_DialogSaveButton},
          {&f.bbSaveAs, QStyle::SP_DialogSaveButton}, {&f.bbVersion, QStyle::SP_MessageBoxInformation},
          {&f.bbClose, QStyle::SP_DialogCloseButton}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));
    // The browse button shows a folder for separate files, an archive for
    // the zip forms.
    ShowBrowseGlyph(static_cast<QAbstractButton *>(WidgetOf(f.bbSelSource)), f.rbSeparate);
}

} // namespace vl
