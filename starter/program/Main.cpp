// VlStarter: the program body. The language of the main program, the
// window's logic with the command line and the settings, then either the
// unattended run of the named groups ("/force") or the window. The process
// ends with the run's exit code.
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "platform/FileNames.h"
#include "platform/ProgramUsage.h"
#include "platform/System.h"
#include "starter/StarterMain.h"
#include "starter/qt/QtStarterViews.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/PrintChild.h"

#include <QCoreApplication>


using namespace vl;

VL_VERSION_RECORD(kVersionRecord, "Velkor developers", "Velkor group starter", VL_STARTER_FILE_VERSION, "VlStarter",
                  "(C) Velkor developers", "");

int main(int argc, char **argv)
{
    // Answered before a display or a run is touched.
    if (const int rc = AnswerInfoSwitches(argc, argv, kProgramUsage,
                                          "VlStarter " VL_STARTER_VERSION " (Velkor " VL_VERSION ")");
        rc >= 0)
        return rc;
    // A copy of the program that prints a log for a run without a display.
    if (const int rc = AnswerPrintChild(argc, argv); rc >= 0)
        return rc;
    OwnVersionRecord = kVersionRecord;
    const QStringList args = CommandLineArguments(argc, argv);

    TProgramApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VlStarter"));
    // The main program's language; VlStarter's own "/ini:" names its own
    // settings file, not the main program's, so no arguments go here.
    InitLanguage(ReadIniPathFromRegistry(QString::fromUtf8(kSettingsSubDir)), QStringLiteral("Velkor.cfg"), {},
                 QStringList());

    StarterMain::TMainForm form;
    form.FormCreate(args);
    if (form.CheckForce())
        return form.ExitCode;

    if (!app.Gui()) {
        // The window needs a display. A run under another account by su or
        // runuser has none: such runs use "/force" with group names.
        const QString text = Tr("VlStarter cannot show its window without a display (%1). "
                                "Start it with \"/force\" and group names to run groups unattended.")
                                 .arg(app.HeadlessReasonText());
        // Without a display the error box is a line on stderr.
        ShowErrorBox(text, 0);
        return 5;
    }
    if (!form.LockSettingsForWindow()) {
        ShowMessageBox(form.SettingsInUseText(), TMsgDialogType::mdtInformation);
        return 0;
    }
    StarterMain::InstallStarterViews();
    const int code = StarterMain::RunStarterWindow(form);
    StarterMain::ReleaseStarterViews();
    return code;
}
