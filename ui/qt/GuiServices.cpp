/*
 * Decides once, while the application object is built, whether the process has windows, and sets
 * up the rest to match. With a display, each service is created, kept in a member and handed to
 * its setter as a plain pointer; without one, just the printing through a child process is
 * installed. The destructor clears those pointers while the objects are still alive. The members
 * then go in reverse order of declaration, so FApp, declared first, outlives every service.
 */
#include "ui/qt/GuiServices.h"

#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "platform/Display.h"
#include "platform/TestSwitches.h"
#include "ui/DirDialogViews.h"
#include "ui/InputDialogViews.h"
#include "ui/ListDialogViews.h"
#include "ui/ValueDialogViews.h"
#include "ui/qt/Accessibility.h"
#include "ui/WindowMemory.h"
#include "ui/qt/PrintChild.h"
#include "ui/qt/ProgressWindowView.h"
#include "ui/qt/QtDirDialogViews.h"
#include "ui/qt/QtInputDialogViews.h"
#include "ui/qt/QtListDialogViews.h"
#include "ui/qt/QtMainWindowServices.h"
#include "ui/qt/QtMessageService.h"
#include "ui/qt/QtPasswordService.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/QtValueDialogViews.h"
#include "ui/qt/QtWindowMemory.h"
#include "ui/qt/StatusWindowView.h"
#include "ui/qt/TextViewerView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <optional>
#include <utility>
#include <vector>

namespace vl {

namespace {

// Without a display: a core application, which starts without a platform
// plugin or fonts; a log to print goes to a copy of the program that
// paints offscreen (PrintChild.h).
std::unique_ptr<QCoreApplication> HeadlessApplication(int &argc, char **argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

QString TProgramApplication::HeadlessReasonText() const
{
    // Made before the language is chosen: translated when said.
    return Tr(FHeadlessReason.toUtf8().constData());
}

TProgramApplication::TProgramApplication(int &argc, char **argv, TGuiChoice AChoice, bool ADesignSize)
{
    // A headless start never probes the display. With gcDisplay the || stops early, so
    // DisplayAnswers is not called and the caller's word counts; with gcAuto it is called and may
    // fill in the reason.
    if (AChoice == TGuiChoice::gcHeadless)
        FHeadlessReason = QString::fromUtf8(VL_TR_NOOP("started without a display"));
    else
        FGui = AChoice == TGuiChoice::gcDisplay || DisplayAnswers(&FHeadlessReason);
    if (FGui) {
        // The probe was given this string to write to; clearing it keeps HeadlessReason empty
        // whenever there are windows.
        FHeadlessReason.clear();
        // Qt reads the scaling switch once, as the application is created;
        // programs started later get the environment as it was.
        const char *const scaling = "QT_ENABLE_HIGHDPI_SCALING";
        // Asked apart from the value, because an unset variable and an empty one both read as an
        // empty array, and the restore below must unset the first but put the second back.
        const bool hadScaling = qEnvironmentVariableIsSet(scaling);
        const QByteArray oldScaling = qgetenv(scaling);
        if (ADesignSize)
            qputenv(scaling, "0");
        FApp = std::make_unique<QApplication>(argc, argv);
        if (ADesignSize) {
            if (hadScaling)
                qputenv(scaling, oldScaling);
            else
                qunsetenv(scaling);
        }
        // Comes after FApp is made, since Qt allows no widget before its QApplication exists.
        InstallGuiServices();
    } else {
        FApp = HeadlessApplication(argc, argv);
        SetWindowlessPrinter(PrintJobInChild);
    }
    const QString pdf = TestSwitch("VELKOR_PRINT_PDF");
    if (!pdf.isEmpty())
        SetTextViewerPdfOutput(pdf);
}

TProgramApplication::~TProgramApplication()
{
    // Mirrors the branch taken in the constructor: FGui does not change after that, so what is
    // undone here is what was installed.
    if (FGui)
        RemoveGuiServices();
    else
        SetWindowlessPrinter({});
}

// The setters receive raw pointers while the members keep ownership, so a service must not be
// reset or replaced while it is still registered.
void TProgramApplication::InstallGuiServices()
{
    InstallAccessibility();
    FStyles = std::make_unique<TQtStyleManager>();
    InstallStyleManager(FStyles.get());
    FMainWindow = std::make_unique<TQtMainWindowServices>();
    vl::SetMainWindowServices(FMainWindow.get());
    FMessages = CreateQtMessageService();
    SetMessageService(FMessages.get());
    FPasswords = CreateQtPasswordService();
    SetPasswordService(FPasswords.get());
    FStatus = CreateQtStatusWindow();
    SetStatusWindow(FStatus.get());
    InstallQtTextViewer();
    FListDialogs = CreateQtListDialogViews();
    SetListDialogViews(FListDialogs.get());
    InstallQtHelpViewer();
    FInputDialogs = CreateQtInputDialogViews();
    SetInputDialogViews(FInputDialogs.get());
    FValueDialogs = CreateQtValueDialogViews();
    SetValueDialogViews(FValueDialogs.get());
    FDirDialogs = CreateQtDirDialogViews();
    SetDirDialogViews(FDirDialogs.get());
    // The progress window keeps the application title it finds now.
    FProgress = CreateQtProgressWindow();
    SetProgressWindow(FProgress.get());
}

void TProgramApplication::RemoveGuiServices()
{
    // Runs backwards through the order of InstallGuiServices, so a service registered later is
    // withdrawn before those that were there when it was made.
    SetProgressWindow(nullptr);
    SetDirDialogViews(nullptr);
    SetValueDialogViews(nullptr);
    SetInputDialogViews(nullptr);
    SetHelpOpener(nullptr);
    SetListDialogViews(nullptr);
    RemoveQtTextViewer();
    SetStatusWindow(nullptr);
    SetPasswordService(nullptr);
    SetMessageService(nullptr);
    vl::SetMainWindowServices(nullptr);
    InstallStyleManager(nullptr);
}

} // namespace vl
