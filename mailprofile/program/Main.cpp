// Morvane: the program body. The main program's language, the window's
// logic with the command line and the settings, then either the unattended
// backup ("/force") or the window. The process ends with the run's exit
// code.
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "mailprofile/MvMain.h"
#include "mailprofile/qt/QtMorvaneViews.h"
#include "platform/FileNames.h"
#include "platform/ProgramUsage.h"
#include "platform/System.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/PrintChild.h"

#include <QCoreApplication>


using namespace vl;

VL_VERSION_RECORD(kVersionRecord, "Velkor developers", "Velkor mail profile backup", VL_MORVANE_FILE_VERSION, "Morvane",
                  "(C) Velkor developers", "");

int main(int argc, char **argv)
{
    // Answered before a display or a run is touched.
    if (const int rc = AnswerInfoSwitches(argc, argv, kProgramUsage,
                                          "Morvane " VL_MORVANE_VERSION " (Velkor " VL_VERSION ")");
        rc >= 0)
        return rc;
    // A copy of the program that prints a log for a run without a display.
    if (const int rc = AnswerPrintChild(argc, argv); rc >= 0)
        return rc;
    OwnVersionRecord = kVersionRecord;
    const QStringList args = CommandLineArguments(argc, argv);

    TProgramApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
    // The main program's language; Morvane's "/ini:" names its own settings
    // file, not the main program's, so no arguments go here.
    InitLanguage(ReadIniPathFromRegistry(QString::fromUtf8(kSettingsSubDir)), QStringLiteral("Velkor.cfg"), {},
                 QStringList());

    int code = 0;
    {
        MvMain::TMainForm form;
        form.FormCreate(args);
        if (form.CheckForce())
            return form.ExitCode;

        if (!app.Gui()) {
            const QString text = Tr("Morvane cannot show its window without a display (%1). "
                                    "Start it with \"/force\" and a profile name to back up unattended.")
                                     .arg(app.HeadlessReasonText());
            // Without a display the error box is a line on stderr.
            ShowErrorBox(text, 0);
            return 5;
        }
        MvMain::InstallMorvaneViews();
        code = MvMain::RunMorvaneWindow(form);
        MvMain::ReleaseMorvaneViews();
    }
    return code;
}
