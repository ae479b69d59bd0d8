// Printing a log without a display. A program without one runs on a core
// application, which starts quickly (no platform plugin, no fonts) but
// cannot paint. So when a job is to be printed, a short copy of the
// program starts on the offscreen platform, prints it, and answers with
// the reason when it could not. The job goes to the copy in a temporary
// file only its owner can read; the copy's answer is one short line.
#pragma once

#include <QString>

namespace vl {

struct TPrintJob;

// The switch that makes a program such a copy: "<switch> <job file>".
inline constexpr char kPrintChildSwitch[] = "--vl-print-job";

// The windowless printer of a program without a display
// (SetWindowlessPrinter): prints AJob through a copy of the program; false
// with the reason in AWhyNot when nothing was printed.
bool PrintJobInChild(const TPrintJob &AJob, QString &AWhyNot);

// First thing in main: when the arguments are a print copy's, prints its
// job and returns the exit code (0 printed, 1 not); otherwise -1.
int AnswerPrintChild(int &argc, char **argv);

} // namespace vl
