/*
 * Shows the log settings held by a TLogDialog and reports the user's input back to it. The
 * constructor binds the widgets, then installs a focus callback in the logic and tracks the caret
 * of the log name field, so that the logic knows where a placeholder belongs. The log folder is
 * the one text the view computes itself: it is shortened again whenever the caption changes or the
 * window is resized. The destructor takes the callback back, because the logic outlives the view.
 */
#include "backup/editor/qt/LogDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "ui/qt/Binding.h"
#include "ui/qt/QtPlacement.h"

#include "ui_LogDialogView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace vl {

TLogDialogView::TLogDialogView(TLogDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::LogDialogView().setupUi(this);
    Register(this, FLogic.Form);
    BindNamed<QGroupBox>(this, "rgMode", FLogic.rgMode);
    auto *options = BindNamed<QGroupBox>(this, "gbOptions", FLogic.gbOptions);
    options->setTitle(FLogic.gbOptions.Caption());
    for (const auto &[name, state] : {std::pair{"cbWarning", &FLogic.cbWarning}, {"cbPrint", &FLogic.cbPrint},
                                      {"cbErrSummary", &FLogic.cbErrSummary}, {"cbDelLog", &FLogic.cbDelLog}})
        Register(BindNamed<QCheckBox>(this, name, *state), *state);
    auto *logFile = BindNamed<QGroupBox>(this, "gbLogFile", FLogic.gbLogFile);
    logFile->setTitle(FLogic.gbLogFile.Caption());
    FLogFile = logFile;
    for (const auto &[name, state] : {std::pair{"rbDefLog", &FLogic.rbDefLog}, {"rbTaskLog", &FLogic.rbTaskLog}})
        Register(BindNamed<QRadioButton>(this, name, *state), *state);
    FName = BindNamed<QLineEdit>(this, "edLogname", FLogic.edLogname);
    FName->setPlaceholderText(FLogic.edLogname.Hint());
    Register(FName, FLogic.edLogname);
    Register(BindNamed<QToolButton>(this, "btLogPh", FLogic.btLogPh), FLogic.btLogPh);
    for (const auto &[name, state, glyph] :
         {std::tuple{"btLogReset", &FLogic.btLogReset, QStyle::SP_BrowserReload},
          std::tuple{"bbPrefs", &FLogic.bbPrefs, QStyle::SP_FileDialogDetailedView},
          std::tuple{"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
          std::tuple{"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}}) {
        auto *button = BindNamed<QPushButton>(this, name, *state);
        button->setIcon(style()->standardIcon(glyph));
        Register(button, *state);
    }
    BindNamed<QLabel>(this, "laDirLabel", FLogic.laDirLabel);
    // The folder's text is the view's: shortened to fit.
    FLogDir = static_cast<QLabel *>(FormWidget(this, "laLogDir", QLabel::staticMetaObject));
    BindControl(FLogDir, FLogic.laLogDir);
    // An ignored horizontal policy keeps the text's width out of the layout, so a long path cannot
    // force the window wider.
    FLogDir->setSizePolicy(QSizePolicy::Ignored, FLogDir->sizePolicy().verticalPolicy());
    ObserveState(FLogDir, FLogic.laLogDir, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            ElideLogDir();
    });
    // Without the log file group the window shrinks to what is left.
    ObserveState(FLogFile, FLogic.gbLogFile, [this](TStateAspect AAspect) {
        // The resize waits for the event loop, when the changed visibility has been applied and
        // the layout can give the new size. With the view as context, the call is dropped if the
        // view is gone by then.
        if (AAspect == TStateAspect::saVisible)
            QTimer::singleShot(0, this, [this] { adjustSize(); });
    });

    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { TLogDialog::ShowHelp(); });

    // The caret goes where the logic last put it (behind an inserted
    // placeholder), not where setting the text left it.
    FLogic.OnFocusControl = [this](TControlState &AControl) {
        if (&AControl != &FLogic.edLogname)
            return;
        // This focus reason leaves the selection alone, whereas tabbing into a line edit selects
        // its whole text.
        FName->setFocus(Qt::OtherFocusReason);
        // A negative start leaves the caret where it is.
        if (FLogic.LogNameSelStart >= 0)
            FName->setCursorPosition(FLogic.LogNameSelStart);
    };
    // A placeholder goes where the caret or the selection is.
    auto track = [this] {
        // With "cd" selected in "abcdef" this stores start 2 and length 2; with no selection and
        // the caret behind "abc" it stores start 3 and length 0.
        FLogic.LogNameSelStart = FName->hasSelectedText() ? FName->selectionStart() : FName->cursorPosition();
        FLogic.LogNameSelLength = FName->hasSelectedText() ? int(FName->selectedText().size()) : 0;
    };
    // Both signals are needed: moving the caret without a selection changes the position but no
    // selection.
    connect(FName, &QLineEdit::selectionChanged, this, track);
    connect(FName, &QLineEdit::cursorPositionChanged, this, track);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    ElideLogDir();
}

TLogDialogView::~TLogDialogView()
{
    // The callback captures this view and would be left with a dangling pointer.
    FLogic.OnFocusControl = nullptr;
}

void TLogDialogView::resizeEvent(QResizeEvent *AEvent)
{
    TLogicDialog::resizeEvent(AEvent);
    ElideLogDir();
}

void TLogDialogView::ElideLogDir()
{
    // The full path is read from the state each time. Only the label gets the shortened text, so a
    // wider window can show more of the path again.
    const QString path = FLogic.laLogDir.Caption();
    // Leaves 10 pixels free at the right: a group 400 wide with the label at 90 gives 300. A
    // negative result in a very narrow group is raised to 0 below.
    const int width = FLogFile->width() - 10 - FLogDir->x();
    const QString shown = FLogDir->fontMetrics().elidedText(path, Qt::ElideMiddle, qMax(0, width));
    FLogDir->setText(shown);
    // An empty tooltip removes an earlier one once the path fits again.
    FLogDir->setToolTip(shown != path ? path : QString());
}

void RunLogView(TLogDialog &ADialog)
{
    TLogDialogView view(ADialog);
    view.Run();
}

} // namespace vl
