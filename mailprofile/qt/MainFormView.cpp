/*
 * Connects the widgets of the main window with the control states and handlers of the TMainForm
 * logic. The constructor builds the designed form, binds widgets to states by name, wraps the
 * logic's handlers so that errors are shown and running commands are counted, and then sets the
 * hooks through which the logic calls back. The shared count decides whether the window may close.
 * CloseLogic stores the window's position and then calls FormClose; the destructor clears the
 * hooks, as the logic lives on after the view.
 */
#include "mailprofile/qt/MainFormView.h"

#include "core/MessageService.h"
#include "core/Translate.h"
#include "mailprofile/MvMain.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/LeadingBlankItemDelegate.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_MainFormView.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <memory>
#include <utility>

// Outside any namespace, as Q_INIT_RESOURCE requires: the program's icons
// compiled into this library (morvane.qrc).
static void InitMorvaneResources()
{
    Q_INIT_RESOURCE(morvane);
}

namespace vl::MvMain {

namespace {

// A handler that lets an error through would end the program from inside
// the event loop: it is shown in an error box instead. ABusy counts the
// handlers running; it outlives the view, as the logic keeps the wrapper.
void Guard(TNotifyEvent &AHandler, const std::shared_ptr<int> &ABusy)
{
    // A handler that is not set stays unset, so code that tests it still finds it empty.
    if (!AHandler)
        return;
    // The old handler is moved into the lambda before the assignment overwrites AHandler, so the
    // wrapper calls the original and not itself.
    AHandler = [inner = std::move(AHandler), ABusy](TControlState &ASender) {
        // A count and not a flag: a handler that processes events can let another one start, and
        // the count then goes 0, 1, 2, 1, 0.
        ++*ABusy;
        ShowErrorsOf([&] { inner(ASender); });
        // Relies on ShowErrorsOf returning after an error too; a skipped decrement would keep the
        // count above 0 and CommandRunning true.
        --*ABusy;
    };
}

} // namespace

TMainFormView::TMainFormView(TMainForm &ALogic, QWidget *AParent)
    : TBoundWindowView(ALogic.Form, AParent), FLogic(ALogic)
{
    // Has to come before the first ":/morvane/" path is used: resources in a static library may
    // not be registered without this call.
    InitMorvaneResources();
    // The temporary Ui object may go at once: the widgets it creates are children of this window
    // and are looked up by object name from here on.
    Ui::MorvaneMainFormView().setupUi(this);
    const QIcon icon(QStringLiteral(":/morvane/velkor.svg"));
    setWindowIcon(icon);
    FormChild<QLabel>(this, "imProgram")->setPixmap(icon.pixmap(48, 48));
    // The top panel stands out as the header of the window.
    FormChild<QWidget>(this, "paTop")->setBackgroundRole(QPalette::Base);
    setWindowTitle(FLogic.Form.Caption());
    ObserveState(this, FLogic.Form, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
    BindWidgets();
    GuardHandlers();
    InstallHooks();
    SetReadOnlyTabStops(this, QAccessible::isActive());

    InstallHelpKeys([this] { FLogic.FormHelp(); }, [this](const QString &AHint) { FLogic.ShowHint(AHint); });
    // Height 0 leaves the height to the layout, while 680 is a lower bound for the width: a hint
    // of 500 x 400 gives 680 x 400, one of 700 x 400 stays as it is.
    resize(QSize(680, 0).expandedTo(minimumSizeHint()));
    InstallAccessKeys(this);
}

TMainFormView::~TMainFormView()
{
    FLogic.Visible = false;
    FLogic.ProcessMessages = nullptr;
    FLogic.OnClose = nullptr;
    FLogic.ScreenRectOf = nullptr;
    FLogic.DestDirCaret = nullptr;
}

// The strings are the object names in the .ui form, so a widget renamed there must be renamed here
// too.
void TMainFormView::BindWidgets()
{
    TMainForm &f = FLogic;
    Keep(BindNamed<QWidget>(this, "paTop", f.paTop), f.paTop);
    for (const auto &[name, state] :
         {std::pair{"laProgram", &f.laProgram}, {"laProfile", &f.laProfile}, {"laMailDir", &f.laMailDir},
          {"laDestDir", &f.laDestDir}, {"laLogFile", &f.laLogFile}, {"laStatus", &f.laStatus},
          {"laWait", &f.laWait}, {"laExclFiles", &f.laExclFiles}, {"laExclTypes", &f.laExclTypes}})
        Keep(BindNamed<QLabel>(this, name, *state), *state);

    for (const auto &[name, state] :
         {std::pair{"edProfile", &f.edProfile}, {"edMailDir", &f.edMailDir}, {"edDestDir", &f.edDestDir},
          {"edExclFiles", &f.edExclFiles}, {"edExclTypes", &f.edExclTypes}})
        Keep(BindNamed<QLineEdit>(this, name, *state), *state);
    // The state of edWait has a type derived from TEditState and needs the number binding, so it
    // stays out of the loop above.
    auto *wait = FormChild<QLineEdit>(this, "edWait");
    BindNumberEdit(wait, f.edWait);
    Keep(wait, f.edWait);

    Keep(BindNamed<QComboBox>(this, "cbLogFile", f.cbLogFile), f.cbLogFile);
    auto *status = BindNamed<QComboBox>(this, "cbStatus", f.cbStatus);
    // setItemDelegate does not take ownership; the combo box given as parent is what deletes the
    // delegate.
    status->setItemDelegate(new TLeadingBlankItemDelegate(status));
    Keep(status, f.cbStatus);

    for (const auto &[name, state] :
         {std::pair{"cbCalendar", &f.cbCalendar}, {"cbNoCompress", &f.cbNoCompress}, {"cbEncrypt", &f.cbEncrypt},
          {"cbFixedPwd", &f.cbFixedPwd}, {"cbSync", &f.cbSync}, {"cbRecycler", &f.cbRecycler},
          {"cbOnTop", &f.cbOnTop}, {"cbMail", &f.cbMail}})
        Keep(BindNamed<QCheckBox>(this, name, *state), *state);

    auto *pages = BindNamed<QTabWidget>(this, "pcOptions", f.pcOptions);
    // The texts go by position, so the order of the pages in the form must stay backup first,
    // options second.
    pages->setTabText(0, Tr("Backup"));
    pages->setTabText(1, Tr("Options"));
    Keep(pages, f.pcOptions);

    // Buttons with a caption beside their glyph.
    BindCaptionButtons({
        {"btnShowFiles", &f.btnShowFiles, ThemeIcon("folder-open", QStyle::SP_DirOpenIcon)},
        {"btnMove", &f.btnMove, ThemeIcon("folder-move", QStyle::SP_FileDialogToParent)},
        {"btnMail", &f.btnMail, ThemeIcon("mail-send", QStyle::SP_FileDialogDetailedView)},
        {"btnBackup", &f.btnBackup, ThemeIcon("document-save", QStyle::SP_DialogSaveButton)},
        {"btnRestore", &f.btnRestore, ThemeIcon("document-revert", QStyle::SP_BrowserReload)},
        {"btnShortcut", &f.btnShortcut, ThemeIcon("user-desktop", QStyle::SP_DesktopIcon)},
        {"btnSchedule", &f.btnSchedule, ThemeIcon("appointment-new", QStyle::SP_FileDialogNewFolder)},
        {"btnShowLog", &f.btnShowLog, ThemeIcon("text-x-generic", QStyle::SP_FileDialogInfoView)},
        {"btnQuit", &f.btnQuit, ThemeIcon("application-exit", QStyle::SP_DialogCloseButton)}
    });
    // Small buttons beside the control they serve: the glyph alone.
    BindGlyphButtons({
        {"btnProfile", &f.btnProfile, ThemeIcon("system-users", QStyle::SP_FileDialogListView)},
        {"btnDestDir", &f.btnDestDir, StandardIcon(QStyle::SP_DirOpenIcon)},
        {"btnVolume", &f.btnVolume, ThemeIcon("drive-removable-media", QStyle::SP_DriveHDIcon)},
        {"btnPlaceholder", &f.btnPlaceholder, ThemeIcon("insert-text", QStyle::SP_FileDialogContentsView)},
        {"btnFixedPwd", &f.btnFixedPwd, QIcon(QStringLiteral(":/morvane/lock.svg"))},
        {"btnExclFiles", &f.btnExclFiles, ThemeIcon("document-edit", QStyle::SP_FileDialogDetailedView)},
        {"btnExclTypes", &f.btnExclTypes, ThemeIcon("document-edit", QStyle::SP_FileDialogDetailedView)},
        {"btnInfo", &f.btnInfo, StandardIcon(QStyle::SP_MessageBoxInformation)},
        {"btnHelp", &f.btnHelp, StandardIcon(QStyle::SP_MessageBoxQuestion)}
    });
    // Comes after the bindings because it asks WidgetOf for the edit bound to edDestDir.
    TrackDestDirCaret();
}

// Remembers the user's caret past the loss of focus: a caret left at 5 is still reported as 5
// after a click on a button, until a text set without focus resets it to -1.
void TMainFormView::TrackDestDirCaret()
{
    auto *edit = static_cast<QLineEdit *>(WidgetOf(FLogic.edDestDir));
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this, edit](int, int ANew) {
        // Setting a text from the program moves the caret too; without focus such a move is not
        // the user's.
        if (edit->hasFocus())
            FDestDirCaret = ANew;
    });
    // A text the logic puts in (a chosen folder, an inserted placeholder)
    // leaves no caret of the user's behind.
    ObserveState(edit, FLogic.edDestDir, [this, edit](TStateAspect AAspect) {
        // A text change while the edit has focus, as when typing, keeps the caret stored above.
        if (AAspect == TStateAspect::saText && !edit->hasFocus())
            FDestDirCaret = -1;
    });
}

// Wraps the handlers that are set at this moment, so the logic must have assigned them before the
// view is built; one assigned later would be neither counted nor guarded.
void TMainFormView::GuardHandlers()
{
    TMainForm &f = FLogic;
    const auto busy = std::make_shared<int>(0);
    for (TButtonState *button :
         {&f.btnProfile, &f.btnShowFiles, &f.btnMove, &f.btnDestDir, &f.btnVolume, &f.btnPlaceholder,
          &f.btnFixedPwd, &f.btnMail, &f.btnExclFiles, &f.btnExclTypes, &f.btnBackup, &f.btnRestore, &f.btnShortcut,
          &f.btnSchedule, &f.btnShowLog, &f.btnInfo, &f.btnHelp, &f.btnQuit})
        Guard(button->OnClick, busy);
    for (TCheckBoxState *box : {&f.cbCalendar, &f.cbNoCompress, &f.cbEncrypt, &f.cbFixedPwd, &f.cbSync,
                                &f.cbRecycler, &f.cbOnTop, &f.cbMail})
        Guard(box->OnClick, busy);
    // The cast gives both list entries the same pointer type, without which the braced list does
    // not compile.
    for (TEditState *edit : {&f.edDestDir, static_cast<TEditState *>(&f.edWait)})
        Guard(edit->OnChange, busy);
    Guard(f.cbLogFile.OnChange, busy);
    Guard(f.cbStatus.OnChange, busy);
    Guard(f.pcOptions.OnChange, busy);
    // Replaces the counter from the member's initialiser, so that CommandRunning reads the one the
    // wrappers change.
    FBusyCount = busy;
}

void TMainFormView::InstallHooks()
{
    // Events processed here can start other handlers or a close while the calling command is still
    // running, which is why the handlers are counted.
    FLogic.ProcessMessages = [] { QCoreApplication::processEvents(); };
    FLogic.OnClose = [this] {
        // Set before close(), since the command asking for it is itself still counted and would
        // otherwise block its own request.
        FCloseRequested = true;
        close();
    };
    FLogic.ScreenRectOf = [this](const TControlState &AControl) { return ScreenRectOf(AControl); };
    FLogic.DestDirCaret = [this] { return FDestDirCaret; };
}

void TMainFormView::PlaceFromSettings()
{
    PlaceAt(FLogic.Left, FLogic.Top);
}

void TMainFormView::StoreGeometry()
{
    // geometry() leaves out the window frame, so Left and Top are the corner of the inner area.
    FLogic.Left = geometry().x();
    FLogic.Top = geometry().y();
}

void TMainFormView::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    FLogic.Visible = true;
}

void TMainFormView::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    // Minimised by the desktop the window is still the logic's window.
    if (!AEvent->spontaneous())
        FLogic.Visible = false;
}

// The close box while a command runs (a backup waits for the main program)
// is refused until the command has ended; a command that closes the window
// itself goes through OnClose.
bool TMainFormView::CommandRunning() const
{
    // With one handler running the result is true, and false once OnClose has set the flag, though
    // the count is still 1.
    return *FBusyCount > 0 && !FCloseRequested;
}

void TMainFormView::CloseLogic()
{
    // The request is used up here; a later close is judged by the count again.
    FCloseRequested = false;
    // FormClose must find the current position in Left and Top, so this goes first.
    StoreGeometry();
    FLogic.FormClose();
}

} // namespace vl::MvMain
