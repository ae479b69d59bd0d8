/*
 * Connects the widgets of the backup task window to the control states of a TBackupForm, which
 * holds the logic. BindAll finds the designed widgets by name, ties them to their states and
 * records both directions in two maps; WidgetOf and StateOf read these maps, so it has to run
 * before InstallHooks and DesignLayout. InstallHooks gives the logic callbacks for what it cannot
 * do itself, such as focus, popups, clipboard and modal display. In the other direction, Qt events
 * and an application-wide event filter turn keys, clicks, focus changes and resizes into calls on
 * the logic. Sizes travel both ways through FLogic.Layout, with FApplyingLayout keeping the two
 * directions apart. The callbacks hold a pointer to this view, so the destructor clears them.
 */
#include "backup/editor/qt/BackupFormView.h"

#include "backup/editor/BackupDialogHooks.h"

#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtStyles.h"

#include "backup/editor/qt/BackupFormViewBind.h"
#include "ui_BackupFormView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <tuple>

namespace vl {

namespace {

// The widget that takes the focus meant for AWidget: itself when it takes
// focus by Tab, else its first visible, enabled descendant in the focus
// chain that does (a group box hands it to its first control); itself when
// none does.
QWidget *FocusableIn(QWidget *AWidget)
{
    // isVisible is also false for a control on a page that is not showing, so such a control is
    // passed over even though it was never hidden itself.
    auto takesTab = [](const QWidget *w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
    };
    if (takesTab(AWidget))
        return AWidget;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to
    // AWidget, and isAncestorOf leaves out the widgets outside it.
    for (QWidget *w = AWidget->nextInFocusChain(); w && w != AWidget; w = w->nextInFocusChain())
        if (AWidget->isAncestorOf(w) && takesTab(w))
            return w;
    return AWidget;
}

// A multi-line edit whose state holds the lines joined by "\n".
void BindMemo(QPlainTextEdit *AEdit, TEditState &AState)
{
    BindControl(AEdit, AState);
    AEdit->setPlainText(AState.Text());
    ObserveState(AEdit, AState, [AEdit, &AState](TStateAspect aspect) {
        // The comparison skips the echo of the user's own typing: setPlainText would otherwise
        // reset the caret and the undo history at each keystroke.
        if (aspect == TStateAspect::saText && AEdit->toPlainText() != AState.Text()) {
            // Without the block, setPlainText would raise textChanged and the handler below would
            // take the state's own text for a user edit.
            const QSignalBlocker block(AEdit);
            AEdit->setPlainText(AState.Text());
        }
    });
    QObject::connect(AEdit, &QPlainTextEdit::textChanged, AEdit, [AEdit, &AState] {
        const QString text = AEdit->toPlainText();
        // UserEdit may refuse the text. The edit then still shows what was typed, so the state's
        // text is put back, again with signals blocked.
        if (text != AState.Text() && !AState.UserEdit(text)) {
            const QSignalBlocker block(AEdit);
            AEdit->setPlainText(AState.Text());
        }
    });
}

} // namespace

// Records one pair in both directions: FWidgets leads from state to widget, FStates from widget to
// state. The keys are addresses, and a second call for the same widget or state replaces the
// earlier entry.
void TBackupFormView::Remember(QWidget *AWidget, TControlState &AState)
{
    FWidgets[&AState] = AWidget;
    FStates[AWidget] = &AState;
}

TBackupFormView::TBackupFormView(TBackupForm &ALogic, QWidget *AParent) : QWidget(AParent), FLogic(ALogic)
{
    // A window of its own even with a parent: keys are filtered by window.
    setWindowFlag(Qt::Window);
    // The temporary Ui object is enough: the widgets it creates are children of this window, and
    // BindAll finds them again by object name. A name changed in the form must therefore be
    // changed in BindAll too.
    Ui::BackupFormView().setupUi(this);
    // The order matters: InstallHooks dereferences widgets that BindAll looks up, and DesignLayout
    // sizes splitters and pages that BindAll stores.
    BindAll();
    InstallHooks();
    DesignLayout();
    InstallAccessKeys(this);
}

TBackupFormView::~TBackupFormView()
{
    // A window destroyed while shown hides itself in QWidget's destructor;
    // the edit's focus-out would then call into this part of it, gone by then.
    if (FZipSize->lineEdit())
        disconnect(FZipSize->lineEdit(), nullptr, this, nullptr);
    // The filter compares and dereferences child widgets, so it has to be off before they are
    // deleted at the end.
    qApp->removeEventFilter(this);
    // The logic is held by reference and is not destroyed here. Each of these callbacks or
    // pointers leads into this view and would dangle if the logic used it later.
    FLogic.ScreenRectOf = nullptr;
    FLogic.CursorPos = nullptr;
    FLogic.OnFocusControl = nullptr;
    FLogic.OnCloseWindow = nullptr;
    FLogic.OnShowModal = nullptr;
    FLogic.ClipboardText = nullptr;
    FLogic.SetClipboardText = nullptr;
    FLogic.SelectionPagesFocused = nullptr;
    FLogic.OnLayoutChanged = nullptr;
    FLogic.FormPlacement = nullptr;
    FLogic.MonitorsOf = nullptr;
    FLogic.OnPopupMainMenu = nullptr;
    FLogic.OnPopupHelperMenu = nullptr;
    FLogic.OnPopupRecentTasks = nullptr;
    FLogic.edFolderTextWidth = nullptr;
    UnhookSources();
    UnhookTypeList();
    UnbindDialogHooks(FLogic);
    // Set by hand, because a hide that happens in QWidget's destructor no longer reaches this
    // class's hideEvent.
    FLogic.Visible = false;
    // The widgets go first: the spin buttons' rows observe this view's own
    // spin states, which die before the QWidget base deletes its children.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Pairs states with the widgets of the designed form, mostly through tables of object names. Later
// parts look up widgets bound in earlier ones with WidgetOf and use the result without a null
// check, so a table must stay above the code that depends on it.
void TBackupFormView::BindAll()
{
    TBackupForm &f = FLogic;

    // The window's title is the caption of Form.
    SeedTexts(this, f.Form);
    // If the state has no caption of its own, it takes the designed title, so that the state and
    // the title bar start out equal.
    if (f.Form.Caption().isEmpty())
        f.Form.SetCaption(windowTitle());
    setWindowTitle(f.Form.Caption());
    ObserveState(this, f.Form, [this](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption)
            setWindowTitle(FLogic.Form.Caption());
    });
    // The window is where the logic places what belongs to the whole form
    // (the help menu at its top right corner).
    Remember(this, f.Form);

    // Only the first entry spells out std::pair: it fixes the element type of the list, and the
    // plain braces after it convert to that type. The tables that follow are built the same way.
    for (const auto &[name, state] : {
             std::pair{"laTaskName", &f.laTaskName}, {"paTaskLog", &f.paTaskLog}, {"lblDriveId", &f.lblDriveId},
             {"lblNoComp", &f.lblNoComp}, {"laLogDirTitle", &f.laLogDirTitle}, {"laLogDir", &f.laLogDir},
             {"laBuffer", &f.laBuffer}})
        Bind<QLabel>(name, *state);
    for (const auto &[name, state] : {
             std::pair{"paTop", &f.paTop}, {"DestPanel", &f.DestPanel}, {"paRight", &f.paRight},
             {"pnSelections", &f.pnSelections}, {"gbDestMode", &f.gbDestMode}, {"gbProcess", &f.gbProcess},
             {"gbOther", &f.gbOther}, {"gbSync", &f.gbSync}, {"gbSecure", &f.gbSecure},
             {"gbReplMode", &f.gbReplMode}, {"gbLogOptions", &f.gbLogOptions}, {"pnCrypt", &f.pnCrypt},
             {"pnZip", &f.pnZip}, {"pnZipEnc", &f.pnZipEnc}, {"gbMail", &f.gbMail},
             {"gbExtProg", &f.gbExtProg}})
        Bind<QWidget>(name, *state);
    // Kept as a member because eventFilter makes the whole panel, with its children, act like one
    // button.
    FDriveIdPanel = Bind<QWidget>("paDriveId", f.paDriveId);
    FTaskLogLabel = WidgetOf(f.paTaskLog);

    for (const auto &[name, state] : {
             std::pair{"sbMenu", &f.sbMenu}, {"PhDirBtn", &f.PhDirBtn}, {"btnAccount", &f.btnAccount},
             {"btnVolume", &f.btnVolume}, {"btnDir", &f.btnDir}, {"btnFtp", &f.btnFtp}, {"PhZipBtn", &f.PhZipBtn},
             {"btnCompare", &f.btnCompare}, {"TypBtn", &f.TypBtn}, {"btnCryptPassword", &f.btnCryptPassword},
             {"BakNameBtn", &f.BakNameBtn}, {"SyncNameBtn", &f.SyncNameBtn}, {"MailBtn", &f.MailBtn},
             {"ExtBtn", &f.ExtBtn}, {"btnApply", &f.btnApply}, {"btLogPh", &f.btLogPh},
             {"btLogReset", &f.btLogReset}, {"bbLogReset", &f.bbLogReset}, {"btnRestBuf", &f.btnRestBuf},
             {"bbBack", &f.bbBack}, {"AddBtn", &f.AddBtn}, {"PhPathBtn", &f.PhPathBtn},
             {"btnTaskScheduler", &f.btnTaskScheduler}, {"btnShowLog", &f.btnShowLog},
             {"NewTaskBtn", &f.NewTaskBtn}, {"LoadTaskBtn", &f.LoadTaskBtn}, {"LoadListBtn", &f.LoadListBtn},
             {"sbSaveTask", &f.sbSaveTask}, {"sbSaveTaskAs", &f.sbSaveTaskAs}, {"btnSchedule", &f.btnSchedule},
             {"btnShortcut", &f.btnShortcut}, {"StartBtn", &f.StartBtn}})
        Bind<QAbstractButton>(name, *state);

    for (const auto &[name, state] : {
             std::pair{"UseArchivCB", &f.UseArchivCB}, {"ResArchivCB", &f.ResArchivCB},
             {"cbArchFile", &f.cbArchFile}, {"cbCompress", &f.cbCompress}, {"cbZipCompress", &f.cbZipCompress},
             {"cbEncrypt", &f.cbEncrypt}, {"cbEncNames", &f.cbEncNames}, {"cbFixPwd", &f.cbFixPwd},
             {"cbUseVss", &f.cbUseVss}, {"cbVerify", &f.cbVerify}, {"cbSourceDelete", &f.cbSourceDelete},
             {"cbCopySummary", &f.cbCopySummary}, {"cbAltStreams", &f.cbAltStreams},
             {"cbCopyPerms", &f.cbCopyPerms}, {"cbCreationTime", &f.cbCreationTime},
             {"cbNoAttributes", &f.cbNoAttributes}, {"cbDelDir", &f.cbDelDir},
             {"cbSyncRecycle", &f.cbSyncRecycle}, {"KeepBakCB", &f.KeepBakCB}, {"KeepSyncCB", &f.KeepSyncCB},
             {"cbPreC", &f.cbPreC}, {"cbPostC", &f.cbPostC}, {"cbMail", &f.cbMail}, {"cbDelLog", &f.cbDelLog},
             {"cbWarning", &f.cbWarning}, {"cbPrint", &f.cbPrint}, {"cbErrSummary", &f.cbErrSummary},
             {"cbFollowJunction", &f.cbFollowJunction}, {"cbJunctions", &f.cbJunctions},
             {"cbIgnoreJunctions", &f.cbIgnoreJunctions}, {"cbUseCache", &f.cbUseCache},
             {"cbReduceLoad", &f.cbReduceLoad}, {"cbTimestamp", &f.cbTimestamp}, {"cbSkipDir", &f.cbSkipDir},
             {"cbScanDirs", &f.cbScanDirs}, {"cbNoDisplay", &f.cbNoDisplay}, {"cbErrorList", &f.cbErrorList},
             {"cbNoVolume", &f.cbNoVolume}})
        Bind<QCheckBox>(name, *state);

    for (const auto &[name, state] : {
             std::pair{"rbWin", &f.rbWin}, {"rbFtp", &f.rbFtp}, {"rbDrives", &f.rbDrives},
             {"rbOrigin", &f.rbOrigin}, {"rbOneDir", &f.rbOneDir}, {"rbRoot", &f.rbRoot}, {"rbOneZip", &f.rbOneZip},
             {"rbZipRoot", &f.rbZipRoot}, {"rbZipDir", &f.rbZipDir}, {"rbZipOrg", &f.rbZipOrg},
             {"rbSingle", &f.rbSingle}, {"rbZip", &f.rbZip}, {"rbEncAuto", &f.rbEncAuto},
             {"rbEnc128", &f.rbEnc128}, {"rbEnc256", &f.rbEnc256}, {"rbSyncBefore", &f.rbSyncBefore},
             {"rbSyncAfter", &f.rbSyncAfter}, {"rbDefLog", &f.rbDefLog}, {"rbTaskLog", &f.rbTaskLog},
             {"rbNoRepl", &f.rbNoRepl}, {"rbRepl", &f.rbRepl}, {"rbChgLower", &f.rbChgLower},
             {"rbChgNot", &f.rbChgNot}, {"rbChgUpper", &f.rbChgUpper}})
        Bind<QRadioButton>(name, *state);

    FBuZiel = Bind<QComboBox>("BuZiel", f.BuZiel);
    // The list drops down in a container widget of its own, the parent of the view. QComboBox has
    // no signal for the list closing, so eventFilter watches for the Hide event of this container.
    FBuZielPopup = FBuZiel->view()->parentWidget();
    FZipSize = Bind<QComboBox>("cbZipSize", f.cbZipSize);
    // A typed size is read when the edit is left, not added to the list
    // (which would read it a second time as a choice).
    FZipSize->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &[name, state] :
         {std::pair{"BuModeCB", &f.BuModeCB}, {"cbSync", &f.cbSync}, {"FilterListe", &f.FilterListe}})
        Bind<QComboBox>(name, *state);

    for (const auto &[name, state] : {
             std::pair{"edtFtp", &f.edtFtp}, {"ZipNameEdit", &f.ZipNameEdit}, {"edTaskPwd", &f.edTaskPwd},
             {"edConfPwd", &f.edConfPwd}, {"edLogname", &f.edLogname}, {"edReplChar", &f.edReplChar},
             {"edFolder", &f.edFolder}})
        Bind<QLineEdit>(name, *state);

    for (const auto &[name, state] :
         {std::pair{"reBuffer", &f.reBuffer}, {"reSpeed", &f.reSpeed}, {"reTimeout", &f.reTimeout},
          {"reTimeoutMax", &f.reTimeoutMax}}) {
        // These edits are bound through BindNumberEdit rather than Bind, so they are seeded and
        // remembered by hand. The spin button loop below relies on that entry.
        auto *edit = static_cast<QLineEdit *>(FormWidget(this, name, QLineEdit::staticMetaObject));
        SeedTexts(edit, *state);
        BindNumberEdit(edit, *state);
        Remember(edit, *state);
    }
    // Spin buttons beside the time-out edits: ten seconds a step for the
    // time-out, one for the number of time-outs (nudTimeOutMax).
    FTimeoutSpin.SetIncrement(10);
    for (const auto &[holder, edit, spin] :
         {std::tuple{"paTimeout", &f.reTimeout, &FTimeoutSpin}, {"paTimeoutMax", &f.reTimeoutMax, &FTimeoutMaxSpin}}) {
        auto *row = FormWidget(this, holder, QWidget::staticMetaObject);
        // The edit must already be in the map: at() throws for a missing key instead of giving
        // back null.
        auto *line = static_cast<QLineEdit *>(FWidgets.at(edit));
        spin->SetAssociate(edit);
        auto *spinView = new TNumUpDownView(*spin, row);
        QWidget *pair = NumEditWithSpin(row, line, spinView);
        // The arrows stay beside the edit, not at the far end of the row.
        pair->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->layout()->addWidget(pair);
        // Only the spin button for the number of time-outs has a control state of its own; the
        // other one works through its associated edit alone.
        if (spin == &FTimeoutMaxSpin) {
            spinView->setObjectName(QStringLiteral("nudTimeOutMax"));
            BindControl(spinView, f.nudTimeOutMax);
            Remember(spinView, f.nudTimeOutMax);
        }
    }

    for (const auto &[name, state] : {std::pair{"NoCompList", &f.NoCompList}, {"lbOptions", &f.lbOptions}})
        Bind<QListWidget>(name, *state);
    for (const auto &[name, state] : {std::pair{"rgMode", &f.rgMode}, {"rgPriority", &f.rgPriority}})
        Bind<QGroupBox>(name, *state);

    FMainPages = Bind<QTabWidget>("pcMain", f.pcMain);
    FSelectPages = Bind<QTabWidget>("pcSelect", f.pcSelect);
    Bind<QTabWidget>("pcTools", f.pcTools);
    // A hidden page hides its tab.
    FTypesPage = FormWidget(this, "tsTypes", QWidget::staticMetaObject);
    Remember(FTypesPage, f.tsTypes);
    auto showTypesTab = [this] {
        // The index is looked up at each call instead of being stored, so it stays right if the
        // tabs are reordered.
        FSelectPages->setTabVisible(FSelectPages->indexOf(FTypesPage), FLogic.tsTypes.Visible());
    };
    // Run once directly, since the observer below reports only later changes.
    showTypesTab();
    ObserveState(FTypesPage, f.tsTypes, [showTypesTab](TStateAspect aspect) {
        if (aspect == TStateAspect::saVisible)
            showTypesTab();
    });
    FSpMain = static_cast<QSplitter *>(FormWidget(this, "spMain", QSplitter::staticMetaObject));
    FSpSelections = static_cast<QSplitter *>(FormWidget(this, "spSelections", QSplitter::staticMetaObject));
    FRight = WidgetOf(f.paRight);
    FSelections = WidgetOf(f.pnSelections);

    // One character replaces each one a file name cannot hold.
    static_cast<QLineEdit *>(WidgetOf(f.edReplChar))->setMaxLength(1);
    // Kept as a member for measuring: the logic asks for text widths in this edit's font and is
    // told its current width.
    FFolderEdit = static_cast<QLineEdit *>(WidgetOf(f.edFolder));
    // The log folder is elided to its page; its label must not widen it.
    FLogDir = static_cast<QLabel *>(WidgetOf(f.laLogDir));
    FLogDir->setSizePolicy(QSizePolicy::Ignored, FLogDir->sizePolicy().verticalPolicy());
    FLogDir->setWordWrap(false);
    // The log file page the label sits on; its width bounds the path.
    FLogDirPage = FLogDir->parentWidget();
    // Both the text and the tooltip of the label are written by ElideLogDir, so a change of either
    // the caption or the hint has to run it again.
    ObserveState(FLogDir, f.laLogDir, [this](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption || aspect == TStateAspect::saHint)
            ElideLogDir();
    });
    for (const auto &[name, state] :
         {std::pair{"pcDest", &f.pcDest}, {"pcMethod", &f.pcMethod}, {"pcOptions", &f.pcOptions}})
        Bind<QStackedWidget>(name, *state);

    BindSourcePages();

    auto *desc = static_cast<QPlainTextEdit *>(FormWidget(this, "meDesc", QPlainTextEdit::staticMetaObject));
    BindMemo(desc, f.meDesc);
    Remember(desc, f.meDesc);

    FHelpMenu = new QMenu(this);
    FHelpMenu->setObjectName(QStringLiteral("pmHelper"));
    BindMenu(FHelpMenu, f.pmHelper);
    // The log files' menu drops down from its button in the top panel.
    auto *logsMenu = new QMenu(this);
    logsMenu->setObjectName(QStringLiteral("miLogs"));
    BindMenu(logsMenu, f.miLogs);
    auto *logs = static_cast<QToolButton *>(FormWidget(this, "btnLogs", QToolButton::staticMetaObject));
    logs->setText(f.miLogs.Caption());
    logs->setMenu(logsMenu);

    // The main menu, the task popup and the recent tasks' popup.
    for (auto &[menu, state, name] : {std::tuple{&FMainMenu, &f.pmMain, "pmMain"}, {&FTaskMenu, &f.pmTask, "pmTask"},
                                      {&FRecentMenu, &f.pmFiles, "pmFiles"}}) {
        *menu = new QMenu(this);
        (*menu)->setObjectName(QLatin1String(name));
        BindMenu(*menu, *state);
    }
    // The destination's edit menu replaces the edit's own.
    FComboMenu = new QMenu(this);
    FComboMenu->setObjectName(QStringLiteral("pmComboBox"));
    BindMenu(FComboMenu, f.pmComboBox);
    // A right click goes to the widget under the mouse, which in an editable combo is usually the
    // inner line edit, so both get the menu. A combo that is not editable has no line edit and
    // that entry is skipped.
    for (QWidget *combo : {static_cast<QWidget *>(FBuZiel), static_cast<QWidget *>(FBuZiel->lineEdit())}) {
        if (!combo)
            continue;
        combo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(combo, &QWidget::customContextMenuRequested, this, [this, combo](QPoint APos) {
            // The logic runs before the menu opens, so that whatever it changes in the menu's
            // state is in place when the menu appears.
            FLogic.pmComboBoxPopup();
            FComboMenu->popup(combo->mapToGlobal(APos));
        });
    }
    ShowsNoAccessKey(WidgetOf(f.laTaskName));
    for (QWidget *taskName : {WidgetOf(f.laTaskName), WidgetOf(f.paTop)}) {
        taskName->setContextMenuPolicy(Qt::CustomContextMenu);
        // The requested position is relative to the label or panel that was clicked, while popup
        // expects screen coordinates; hence the captured widget and mapToGlobal.
        connect(taskName, &QWidget::customContextMenuRequested, this,
                [this, taskName](QPoint APos) { FTaskMenu->popup(taskName->mapToGlobal(APos)); });
    }

    // Glyphs of the destination buttons.
    for (const auto &[name, glyph] :
         {std::pair{"btnDir", QStyle::SP_DirOpenIcon}, {"btnVolume", QStyle::SP_DriveHDIcon},
          {"btnAccount", QStyle::SP_DriveNetIcon}, {"btnFtp", QStyle::SP_DriveNetIcon}})
        static_cast<QToolButton *>(FormWidget(this, name, QToolButton::staticMetaObject))
            ->setIcon(style()->standardIcon(glyph));
    for (const auto &[state, glyph] :
         {std::pair{&f.StartBtn, QStyle::SP_MediaPlay}, {&f.NewTaskBtn, QStyle::SP_FileIcon},
          {&f.LoadTaskBtn, QStyle::SP_DialogOpenButton}, {&f.sbSaveTask, QStyle::SP_DialogSaveButton},
          {&f.sbSaveTaskAs, QStyle::SP_DialogSaveButton}, {&f.btnSchedule, QStyle::SP_BrowserReload},
          {&f.btnShortcut, QStyle::SP_DesktopIcon}})
        static_cast<QAbstractButton *>(WidgetOf(*state))->setIcon(style()->standardIcon(glyph));
    static_cast<QToolButton *>(WidgetOf(f.btnTaskScheduler))
        ->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // Shortens the initial path. The page has not been laid out for display yet, and its Resize
    // event repeats this with the real width.
    ElideLogDir();
}

// Fills in the callbacks of the logic and connects the signals it has to hear about. A callback
// added here that uses this view also needs a line in the destructor.
void TBackupFormView::InstallHooks()
{
    FLogic.ScreenRectOf = [this](const TControlState &AControl) {
        // A control that has no widget, or whose widget is not visible, is answered with
        // kDefaultPos and an empty size, so the caller has to expect a rectangle that is no real
        // place.
        QWidget *widget = WidgetOf(AControl);
        if (!widget || !widget->isVisible())
            return QRect(kDefaultPos, QSize());
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    FLogic.CursorPos = [] { return QCursor::pos(); };
    FLogic.OnFocusControl = [this](TControlState &AControl) {
        // The state may belong to a container such as a group box, which does not take focus
        // itself; FocusableIn picks the control inside it.
        if (QWidget *widget = WidgetOf(AControl))
            FocusableIn(widget)->setFocus(Qt::OtherFocusReason);
    };
    FLogic.OnCloseWindow = [this] { close(); };
    FLogic.OnShowModal = [this] { return ShowModal(); };
    FLogic.ClipboardText = [] { return QGuiApplication::clipboard()->text(); };
    FLogic.SetClipboardText = [](const QString &AText) { QGuiApplication::clipboard()->setText(AText); };
    FLogic.SelectionPagesFocused = [this] {
        const QWidget *focus = QApplication::focusWidget();
        return focus && FSelectPages && FSelectPages->isAncestorOf(focus);
    };
    if (QLineEdit *edit = FBuZiel->lineEdit()) {
        auto track = [this, edit] {
            // selectionStart is -1 without a selection, so the caret position is used then. A
            // caret after three characters gives start 3 and length 0; with the characters at 2, 3
            // and 4 selected it is start 2 and length 3.
            FLogic.BuZielSelStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            FLogic.BuZielSelLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
        };
        // Both signals are needed: moving the caret with nothing selected raises
        // cursorPositionChanged but leaves the selection as it was.
        connect(edit, &QLineEdit::selectionChanged, this, track);
        connect(edit, &QLineEdit::cursorPositionChanged, this, track);
    }
    FLogic.OnLayoutChanged = [this] { ApplyLayout(); };
    // The logic gets the address of a member of this view, valid only as long as the view exists.
    FLogic.FormPlacement = &FPlacement;
    FLogic.MonitorsOf = [] { return CurrentMonitors(); };
    FLogic.OnPopupMainMenu = [this](QPoint APos) { FMainMenu->popup(APos); };
    FLogic.OnPopupHelperMenu = [this](QPoint APos) { FHelpMenu->popup(APos); };
    FLogic.OnPopupRecentTasks = [this](QPoint APos) { FRecentMenu->popup(APos); };
    connect(static_cast<QAbstractButton *>(WidgetOf(FLogic.sbMenu)), &QAbstractButton::clicked, this,
            [this] { FMainMenu->popup(FLogic.BottomRightOf(FLogic.sbMenu)); });
    InstallSourceHooks();
    BindDialogHooks(FLogic);
    InstallTypeListHook();
    FLogic.edFolderTextWidth = [this](const QString &AText) {
        return FFolderEdit->fontMetrics().horizontalAdvance(AText);
    };
    // The starting value only; eventFilter updates it on each resize of the edit.
    FLogic.edFolderWidth = FFolderEdit->width();
    // Caret and selection of the edits a placeholder goes into, known to
    // the logic before their buttons run.
    auto *logName = static_cast<QLineEdit *>(WidgetOf(FLogic.edLogname));
    auto *zipName = static_cast<QLineEdit *>(WidgetOf(FLogic.ZipNameEdit));
    for (const auto &[edit, start, length] :
         {std::tuple{FFolderEdit, &FLogic.edFolderSelStart, &FLogic.edFolderSelLength},
          {logName, &FLogic.LogNameSelStart, &FLogic.LogNameSelLength},
          {zipName, &FLogic.ZipNameSelStart, &FLogic.ZipNameSelLength}}) {
        // Captured by value: start and length are pointers into the logic, which stay valid after
        // the loop's own variables are gone.
        auto track = [edit, start, length] {
            *start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            *length = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
        };
        connect(edit, &QLineEdit::selectionChanged, this, track);
        connect(edit, &QLineEdit::cursorPositionChanged, this, track);
    }
    for (QSplitter *splitter : {FSpMain, FSpSelections})
        connect(splitter, &QSplitter::splitterMoved, this, [this] { ReportLayout(); });

    // Keys reach the logic before the controls (the application sees every
    // event first); the destination combo's caret and popup, and the drive
    // identifier panel, report to the logic.
    qApp->installEventFilter(this);
    if (FZipSize->lineEdit())
        connect(FZipSize->lineEdit(), &QLineEdit::editingFinished, this, [this] { ZipSizeEdited(); });
}

// Shows the window and returns only when it is hidden again. The nested event loop keeps the
// application running meanwhile, and hideEvent ends it through FModalLoop.
int TBackupFormView::ShowModal()
{
    // Clears the result of an earlier showing, which would otherwise be returned if the window
    // closes without setting a new one.
    FLogic.ModalResult = mrNone;
    // Has to come before show(): Qt does not apply a change of modality to a window that is
    // already visible.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    FModalLoop = &loop;
    // The window may already be hidden again, for example when FormShow closes it from within
    // show(). No further hideEvent would come to end the loop, so it must not be started.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    // A window closed without a result, as from its title bar, counts as cancelled; mrNone is
    // never returned.
    return FLogic.ModalResult == mrNone ? mrCancel : FLogic.ModalResult;
}

// Returns null for a state that was never remembered; callers that cannot rule this out have to
// check.
QWidget *TBackupFormView::WidgetOf(const TControlState &AState) const
{
    const auto it = FWidgets.find(&AState);
    return it == FWidgets.end() ? nullptr : it->second;
}

// Climbs from the widget to the nearest ancestor that has a state, so the inner edit of the
// destination combo yields the combo's state. The walk stops before the window, so the result is
// null there although the window itself is remembered for Form.
TControlState *TBackupFormView::StateOf(const QWidget *AWidget) const
{
    for (const QWidget *w = AWidget; w && w != this; w = w->parentWidget()) {
        const auto it = FStates.find(w);
        if (it != FStates.end())
            return it->second;
    }
    return nullptr;
}

int TBackupFormView::BuZielCaret() const
{
    return FBuZiel->lineEdit() ? FBuZiel->lineEdit()->cursorPosition() : 0;
}

bool TBackupFormView::QueryClose()
{
    return FLogic.FormCloseQuery();
}

bool TBackupFormView::KeyDown(int AKey, Qt::KeyboardModifiers AModifiers, TControlState *AFocused)
{
    return FLogic.FormKeyDown(AKey, AModifiers, AFocused);
}

// Hands over the text as typed, since it need not match an entry of the list.
void TBackupFormView::ZipSizeEdited()
{
    FLogic.cbZipSizeExit(FZipSize->currentText());
}

// Gives the logic the designed sizes, takes the minimum size back from it and then applies the
// layout it holds.
void TBackupFormView::DesignLayout()
{
    // The designed window: the smallest it may get, and the proportions of
    // the source panels the stored ones start from.
    constexpr int kWidth = 980, kHeight = 660, kRight = 300;
    resize(kWidth, kHeight);
    // The window has not been shown, so the layout has to be run by hand; otherwise the page
    // height read below would not yet follow from the new size.
    if (layout())
        layout()->activate();
    TBackupForm::TFrameLayout designed;
    designed.ClientWidth = kWidth;
    designed.ClientHeight = kHeight;
    designed.RightWidth = kRight;
    designed.MainHeight = FMainPages->height();
    // The selection pages get the larger share: they hold the most.
    designed.SelectionsHeight = designed.MainHeight * 3 / 5;
    // Multiplying first keeps the integer division above exact enough: a main height of 600 gives
    // 360 for the selections. MinWidth and MinHeight are read only after this call, which hands
    // the logic the designed size.
    FLogic.SetDesignedLayout(kWidth, kHeight, designed);
    setMinimumSize(FLogic.MinWidth, FLogic.MinHeight);
    ApplyLayout();
}

// Copies the current sizes and window state into the logic's layout, the counterpart of
// ApplyLayout.
void TBackupFormView::ReportLayout()
{
    // The resizing done by ApplyLayout comes back here through resize events. Storing those
    // intermediate sizes would overwrite the very values being applied.
    if (FApplyingLayout)
        return;
    TBackupForm::TFrameLayout &l = FLogic.Layout;
    l.ClientWidth = width();
    l.ClientHeight = height();
    l.RightWidth = FRight->width();
    l.MainHeight = FMainPages->height();
    l.SelectionsHeight = FSelections->height();
    // Minimized is tested first because a maximized window that is then minimized carries both
    // flags.
    l.State = isMinimized()   ? TBackupForm::TWindowState::wsMinimized
              : isMaximized() ? TBackupForm::TWindowState::wsMaximized
                              : TBackupForm::TWindowState::wsNormal;
}

// Brings the window and splitters to the sizes in FLogic.Layout. The window comes first, because
// the splitters can only divide the space it gives them. Sizes of zero or less count as not set
// and leave the present ones alone.
void TBackupFormView::ApplyLayout()
{
    FApplyingLayout = true;
    const TBackupForm::TFrameLayout &l = FLogic.Layout;
    switch (l.State) {
    case TBackupForm::TWindowState::wsMinimized:
        setWindowState(Qt::WindowMinimized);
        break;
    case TBackupForm::TWindowState::wsMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
    case TBackupForm::TWindowState::wsNormal:
        setWindowState(Qt::WindowNoState);
        if (l.ClientWidth > 0 && l.ClientHeight > 0)
            resize(l.ClientWidth, l.ClientHeight);
        break;
    }
    // Passes the new window size on to the splitters now, since their extents are read right
    // below.
    if (layout())
        layout()->activate();
    // The splitters share out their own extent less the handle.
    const int width = FSpMain->width() - FSpMain->handleWidth();
    // With a splitter 980 wide and a handle of 5, a right width of 300 leaves 675 for the left
    // side. If the stored width exceeds the space, the left side is asked for 0 rather than a
    // negative size.
    if (l.RightWidth > 0)
        FSpMain->setSizes({qMax(0, width - l.RightWidth), l.RightWidth});
    const int height = FSpSelections->height() - FSpSelections->handleWidth();
    // Here the stored size belongs to the first pane and the remainder goes to the second, the
    // reverse of the main splitter.
    if (l.SelectionsHeight > 0)
        FSpSelections->setSizes({l.SelectionsHeight, qMax(0, height - l.SelectionsHeight)});
    // This height results from the layout instead of being set, so it is read back while reports
    // are still held off.
    FLogic.Layout.MainHeight = FMainPages->height();
    FApplyingLayout = false;
}

// Starts from the caption in the state and not from the label's text, which may already be
// shortened; a wider page thus brings back the full path.
void TBackupFormView::ElideLogDir()
{
    const QString path = FLogic.laLogDir.Caption();
    // Leaves 20 pixels of the page free: a page 400 wide allows 380 for the path. Below 20 the
    // difference is negative, which qMax turns into 0.
    const int width = FLogDirPage->width() - 20;
    const QString shown = FLogDir->fontMetrics().elidedText(path, Qt::ElideMiddle, qMax(0, width));
    FLogDir->setText(shown);
    // The full path appears as a tooltip only when the label had to cut it; otherwise an old
    // tooltip is cleared.
    FLogDir->setToolTip(shown != path ? path : QString());
}

void TBackupFormView::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. It is no new opening, so FormShow must not run again.
    if (AEvent->spontaneous())
        return;
    FLogic.Visible = true;
    FLogic.FormShow();
    // A remembered place on a larger screen still fits this one.
    FitWindowToScreen(this);
}

void TBackupFormView::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    // Minimizing can also hide the window, but spontaneously. Only a hide by the program marks the
    // form as closed and ends the modal loop; FModalLoop is null when the window is not shown
    // modally.
    if (!AEvent->spontaneous()) {
        FLogic.Visible = false;
        if (FModalLoop)
            FModalLoop->quit();
    }
}

// Reached from the title bar as well as from the logic's OnCloseWindow. Once the event is
// accepted, Qt hides the window, and hideEvent then ends a modal showing.
void TBackupFormView::closeEvent(QCloseEvent *AEvent)
{
    if (!QueryClose()) {
        AEvent->ignore();
        return;
    }
    // Before FormClose, so that the logic finds the final sizes when it handles the closing.
    ReportLayout();
    FLogic.FormClose();
    AEvent->accept();
}

void TBackupFormView::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The layout is updated first, so FormResize already sees the new sizes.
    ReportLayout();
    FLogic.FormResize();
}

void TBackupFormView::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Minimizing, maximizing and restoring are reported here because the stored State has to
    // follow them even where no resize event comes.
    if (AEvent->type() == QEvent::WindowStateChange) {
        ReportLayout();
        FLogic.FormResize();
    }
}

void TBackupFormView::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // Reaches the window only from controls without a menu of their own.
    FHelpMenu->popup(AEvent->globalPos());
    AEvent->accept();
}

// Installed on the application, so it is called for objects of other windows too, and each branch
// has to check which object the event is for. Returning true consumes the event; the receiver and
// its parents then do not get it.
bool TBackupFormView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (SourceEvent(AWatched, AEvent))
        return true;
    // Resizes are only noted, not consumed: the event goes on to the widget, which still has to
    // lay itself out.
    if (type == QEvent::Resize) {
        if (AWatched == FFolderEdit)
            FLogic.edFolderWidth = FFolderEdit->width();
        else if (AWatched == FLogDirPage)
            ElideLogDir();
        else if (AWatched == FRight || AWatched == FSelections)
            ReportLayout();
    }
    if (type == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(AWatched);
        // Once per key: at the widget it is sent to (the focused one, or the
        // window itself when nothing has the focus), not again as it
        // travels up to the parents.
        const QWidget *target = QApplication::focusWidget();
        // Keys typed in other windows, such as dialogs and menus, have a different window() and
        // are left alone.
        if (widget && widget->window() == this && (widget == target || (!target && widget == this))) {
            auto *key = static_cast<QKeyEvent *>(AEvent);
            if (KeyDown(key->key(), key->modifiers(), StateOf(widget)))
                return true;
        }
        // Return, Enter and Space work on the drive identifier panel like a click. The logic's own
        // key handling comes first and may already have taken the key.
        if (widget == FDriveIdPanel) {
            const int k = static_cast<QKeyEvent *>(AEvent)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
                FLogic.paDriveIdClick();
                return true;
            }
        }
        return QWidget::eventFilter(AWatched, AEvent);
    }
    // The combo and its inner edit are treated as one control: entering by focus or by mouse calls
    // BuZielEnter, leaving either way calls BuZielExit with the caret position.
    if (AWatched == FBuZiel || (FBuZiel->lineEdit() && AWatched == FBuZiel->lineEdit())) {
        switch (type) {
        case QEvent::FocusIn:
        case QEvent::Enter:
            FLogic.BuZielEnter();
            break;
        case QEvent::FocusOut:
        case QEvent::Leave:
            FLogic.BuZielExit(BuZielCaret());
            break;
        case QEvent::KeyRelease:
            // An unhandled key release can travel from the edit to the combo, both of which are
            // watched here; counting only the focused widget keeps it from being reported twice.
            if (AWatched == QApplication::focusWidget())
                FLogic.BuZielKeyUp(BuZielCaret());
            break;
        default:
            break;
        }
    } else if (AWatched == FBuZielPopup && type == QEvent::Hide) {
        // After the chosen entry is in the combo's state.
        QMetaObject::invokeMethod(this, [this] { FLogic.BuZielCloseUp(); }, Qt::QueuedConnection);
    } else if (AWatched == FTaskLogLabel && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        // The log line is a link to the log settings: a left click opens them.
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // The press is consumed as well, so the label does nothing of its own with it. Other
        // buttons pass through, which leaves the context menu working.
        if (mouse->button() == Qt::LeftButton) {
            // The click counts on release, and only inside the label, so pressing and then
            // dragging off cancels it.
            if (type == QEvent::MouseButtonRelease && FTaskLogLabel->rect().contains(mouse->position().toPoint()))
                FLogic.paTaskLog.UserClick();
            return true;
        }
    } else if (type == QEvent::MouseButtonRelease && FDriveIdPanel && FDriveIdPanel->isEnabled()) {
        auto *widget = qobject_cast<QWidget *>(AWatched);
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // The position is relative to the child that received the release, so it is tested against
        // that child's own rectangle. A release after dragging off that child is ignored.
        if (widget && (widget == FDriveIdPanel || FDriveIdPanel->isAncestorOf(widget)) &&
            mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            FLogic.paDriveIdClick();
            // Consuming the release matters: passed on from a child to the panel, it would come
            // through this filter again and count as a second click.
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

} // namespace vl
