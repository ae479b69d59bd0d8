// Printing a log without a display, the part a program without window
// libraries has. A program without a display runs on a core application,
// which starts quickly (no platform plugin, no fonts) but cannot paint. So
// when a job is to be printed, a short copy of the program starts on the
// offscreen platform, prints it, and answers with the reason when it could
// not. The job goes to the copy in a temporary file only its owner can
// read; the copy's answer is one short line. The copy's own side is
// AnswerPrintChild (ui/qt/PrintChild.h).
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

struct TPrintJob;

// The switch that makes a program such a copy: "<switch> <job file>".
inline constexpr char kPrintChildSwitch[] = "--vl-print-job";
// The largest job file a copy reads (a log of a few million lines).
inline constexpr qint64 kMaxPrintJobBytes = qint64(1) << 30;

// Why a job printed without a window was not printed.
enum class TWindowlessRefusal : int {
    wrPrinted = 0,
    wrNoOffscreen = 1,     // no GUI application, and Qt lacks the offscreen platform
    wrNoPrintSupport = 2,  // Qt's print support has no printing system
    wrNoPrinter = 3,       // no printer installed
    wrPrinterRefused = 4,  // the printer (APrinter) did not take the job
    wrNoAnswer = 5,        // the printing program ended without an answer, or not in time
    wrJobNotWritten = 6,   // the job file for the printing program (APrinter: why not)
};
// The reason a log gives for a refusal, in the program's language.
QString WindowlessRefusalText(TWindowlessRefusal ARefusal, const QString &APrinter);

// Whether Qt finds a plugin of AKind ("platforms", "printsupport") in its
// plugin folders: the file AFile, or any plugin of that kind when AFile is
// empty. Qt aborts the program when a platform it is told to use is
// missing, so this is asked first.
bool QtPluginInstalled(const QString &AKind, const QString &AFile = QString());

// Whether the arguments are a print copy's.
bool IsPrintChildCall(int argc, char **argv);

// The job as the copy reads it, and back; false when AData is no job.
QByteArray PrintJobToJson(const TPrintJob &AJob);
bool PrintJobFromJson(const QByteArray &AData, TPrintJob &AJob);

// The windowless printer of a program without a display
// (SetWindowlessPrinter): prints AJob through a copy of the program; false
// with the reason in AWhyNot when nothing was printed.
bool PrintJobInChild(const TPrintJob &AJob, QString &AWhyNot);

} // namespace vl
