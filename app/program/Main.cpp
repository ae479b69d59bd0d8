// Velkor: the program body. The pre-scan of the command line, the restart
// with administrator rights, the single instance, the services with or
// without a display, the main window's logic and the backup task, then the
// event loop until the start dispatcher ends the program. The process ends
// with the exit code of its runs.
//
// The windows are a module of their own (app/ProgramViews.h), loaded only
// when a display answers: this file and what it links use no window
// library.
#include "app/AppDialogViews.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/ProgramViews.h"
#include "app/RunDispatch.h"
#include "app/SingleInstance.h"
#include "app/StartDialog.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "platform/Display.h"
#include "platform/FileNames.h"
#include "platform/ProgramUsage.h"
#include "platform/System.h"
#include "platform/TermSignal.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"
#include "ui/PrintChild.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace vl;

VL_VERSION_RECORD(kVersionRecord, "Velkor developers", "Velkor backup", VL_FILE_VERSION, "Velkor",
                  "(C) Velkor developers", "");

namespace {

// The application of a start: on a display the views' (the module's), else
// a core application that prints a log through a copy of the program.
struct TProgramStart {
    std::unique_ptr<IProgramViews> Views;
    std::unique_ptr<QCoreApplication> CoreApp;
    QString HeadlessReason;
    // A display answered but the windows could not be loaded: why not.
    QString ViewsError;

    TProgramStart(int &argc, char **argv, bool ANoScale)
    {
        if (DisplayAnswers(&HeadlessReason)) {
            if (const TViewsModule *module = LoadViewsModule(ViewsError)) {
                Views.reset(module->CreateViews(&argc, argv, ANoScale));
                HeadlessReason.clear();
                return;
            }
            HeadlessReason = QString::fromUtf8(VL_TR_NOOP("the windows could not be loaded"));
        }
        CoreApp = std::make_unique<QCoreApplication>(argc, argv);
        SetWindowlessPrinter(PrintJobInChild);
        StartSystemBusWarmUp();
    }
    ~TProgramStart()
    {
        FinishSystemBusWarmUp();
        if (CoreApp)
            SetWindowlessPrinter({});
    }
    TProgramStart(const TProgramStart &) = delete;
    TProgramStart &operator=(const TProgramStart &) = delete;
};

// A copy of the program that prints a log for a run without a display:
// it paints with the window module.
int AnswerPrintCopy(int &argc, char **argv)
{
    QString error;
    if (const TViewsModule *module = LoadViewsModule(error))
        return module->AnswerPrintChild(&argc, argv);
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    std::fprintf(stdout, "%d\t\n", int(TWindowlessRefusal::wrNoAnswer));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before a display, the single instance or a run is touched.
    if (const int rc = AnswerInfoSwitches(argc, argv, kProgramUsage, "Velkor " VL_VERSION); rc >= 0)
        return rc;
    if (IsPrintChildCall(argc, argv))
        return AnswerPrintCopy(argc, argv);
    // A scheduler's stop (SIGTERM), Ctrl+C (SIGINT) or the end of the
    // session or terminal (SIGHUP) is a request to end
    // from the first moment: kept until the handler below takes it, never
    // the default death that leaves temporary files and the lock behind.
    CatchTerminateSignals({SIGTERM, SIGINT, SIGHUP});
    OwnVersionRecord = kVersionRecord;
    const QStringList args = CommandLineArguments(argc, argv);

    TProgramStart app(argc, argv, NoScaleRequested(args));
    IProgramViews *const views = app.Views.get();
    QCoreApplication::setApplicationName(QStringLiteral("Velkor"));
    // Until the main window's logic takes the signal over below, it closes
    // the start's own dialog; the start then ends before any run.
    WatchTerminateSignal(
        QCoreApplication::instance(),
        [views] {
            if (views)
                views->CloseWaitingWindows();
        },
        {SIGTERM, SIGINT, SIGHUP});

    InitLanguage(ReadIniPathFromRegistry(QString::fromUtf8(kSettingsSubDir)), QStringLiteral("Velkor.cfg"), {}, args);

    // The pre-scan may report a missing argument file: after the services
    // and the language exist, so the user sees it as a box in their
    // language.
    CmdLineValid = true;
    QString joined;
    uint8_t flags = PreScanCommandLine(args, joined);

    if (flags & kPreScanElevate) {
        // A script that asked for an elevated run learns how it ended.
        int code = 0;
        if (RunElevated(ProgramPath + ProgramName, ElevatedParameters(args), &code))
            return code;
        flags &= uint8_t(~kPreScanElevate);
    }

    // With a display a later start asks in the start dialog what to do
    // with a backup task file; the program's own schedules come from the
    // settings file, as no main window exists yet.
    // It shows in the style the main window would apply.
    const TStartDialogFunc startDialog = views ? InProgramStyle(views->PrepareStart(), args) : TStartDialogFunc();

    TInstanceManager instance;
    const TStartOutcome outcome = instance.StartUp(flags, args, startDialog);
    if (outcome == TStartOutcome::soEnd)
        return 0;
    if (!instance.Error().isEmpty())
        WriteServiceLog(instance.Error());

    // The task dialogs show themselves only with a display.
    if (views)
        views->InstallDialogs();

    // The task the runs start on: with a display the task editor, which
    // builds on it; without one the task alone (no editor is made).
    std::unique_ptr<TTaskHost> task;
    TBackupForm *editorLogic = nullptr;
    if (views) {
        auto form = std::make_unique<TBackupForm>();
        editorLogic = form.get();
        task = std::move(form);
    } else {
        task = std::make_unique<TTaskHost>();
    }
    TInstanceManager *const handOvers = outcome == TStartOutcome::soFirst ? &instance : nullptr;
    const std::unique_ptr<TBuMainForm> mainFormObject = editorLogic
                                                            ? std::make_unique<TBuMainForm>(*editorLogic, handOvers)
                                                            : std::make_unique<TBuMainForm>(*task, handOvers);
    TBuMainForm &mainForm = *mainFormObject;
    SetBuMainForm(&mainForm);
    mainForm.Headless = !views;
    mainForm.HeadlessReason = app.HeadlessReason;
    mainForm.ViewsError = app.ViewsError;
    mainForm.FormCreate(args, flags);
    // The restore window keeps its log with the backup task and its
    // defaults in the program's settings file.
    RestoreModule().BackupForm = task.get();
    RestoreModule().IniName = mainForm.IniName;
    VerifyModule().BackupForm = task.get();
    VerifyModule().IniName = mainForm.IniName;
    CleanUpModule().BackupForm = task.get();
    CleanUpModule().IniName = mainForm.IniName;
    if (views)
        views->TakeWindowSwitches(mainForm);
    else
        SetMainWindowServices(&mainForm.WindowServices);

    // With a display the windows exist, wired to the main form. Without
    // one its hooks stay unset and such starts say so.
    if (views)
        views->Show(mainForm, *editorLogic);

    // A scheduler's stop or time limit, or Ctrl+C, ends a run as a cancel,
    // also while a dialog of the run waits for an answer.
    WatchTerminateSignal(
        QCoreApplication::instance(),
        [&mainForm, views] {
            mainForm.TerminateBySignal();
            if (views)
                views->CloseWaitingWindows();
        },
        {SIGTERM, SIGINT, SIGHUP});
    mainForm.InitProgram();
    // Ended before the event loop runs (a signal handled in a dialog's own
    // loop during the start): the loop would wait for an end already past.
    if (!mainForm.Ended())
        QCoreApplication::exec();
    mainForm.OnShowMainWindow = nullptr;
    mainForm.OnStartDialog = nullptr;
    mainForm.OnFirstStart = nullptr;
    mainForm.OnShowStartScreen = nullptr;
    mainForm.OnCloseStartScreen = nullptr;
    if (views)
        views->Close(mainForm);

    const int code = mainForm.FormDestroy();
    FreeRestoreDialog();
    FreeVerifyDialog();
    FreeCleanUpDialog();
    SetConfirmFileListHandler({});
    FreeConfirmFilesWindow();
    if (views)
        views->Release();
    SetMainWindowServices(nullptr);
    SetBuMainForm(nullptr);
    SetBackupDialogViews(nullptr);
    SetAppDialogViews(nullptr);
    SetStartDialogRunner({});
    return code;
}
