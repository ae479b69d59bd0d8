/*
 * Runs a print job handed over in a JSON file on the offscreen platform and reports the outcome
 * both as a line on stdout and as the exit code.
 */
#include "ui/qt/PrintChild.h"

#include "platform/TestSwitches.h"
#include "ui/TextViewer.h"
#include "ui/qt/TextViewerView.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace vl {

int AnswerPrintChild(int &argc, char **argv)
{
    if (!IsPrintChildCall(argc, argv))
        return -1;
    const auto answer = [](TWindowlessRefusal ARefusal, const QString &APrinter) {
        // One line: the refusal as a number, a tab, then the printer name in UTF-8, which is empty
        // when the job could not be read.
        std::fprintf(stdout, "%d\t%s\n", int(ARefusal), APrinter.toUtf8().constData());
        std::fflush(stdout);
        return ARefusal == TWindowlessRefusal::wrPrinted ? 0 : 1;
    };
    // Only this copy paints offscreen; without GLX it never opens a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    QGuiApplication app(argc, argv);
    const QString pdf = TestSwitch("VELKOR_PRINT_PDF");
    if (!pdf.isEmpty())
        SetTextViewerPdfOutput(pdf);
    QFile file(QString::fromLocal8Bit(argv[2]));
    TPrintJob job;
    // The order matters: the size is checked before readAll, so an oversized file is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPrintJobBytes || !PrintJobFromJson(file.readAll(), job))
        return answer(TWindowlessRefusal::wrNoAnswer, QString());
    QString printer;
    const TWindowlessRefusal refusal = PrintJobOffscreen(job, printer);
    return answer(refusal, printer);
}

} // namespace vl
