#include "ui/qt/PrintChild.h"

#include "platform/TestSwitches.h"
#include "ui/TextViewer.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/TextViewerView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>

namespace vl {

namespace {

// A printer that waits for a network queue may take a while; a copy that
// hangs longer is ended, and the run goes on.
constexpr int kPrintWaitMs = 120000;
// The largest job file a copy reads (a log of a few million lines).
constexpr qint64 kMaxJobBytes = qint64(1) << 30;
// The copy's answer: "<refusal>\t<printer>\n".
constexpr qint64 kMaxAnswerBytes = 4096;

QByteArray JobToJson(const TPrintJob &AJob)
{
    const TPrinterSettings &s = AJob.Settings;
    QJsonObject settings{{QStringLiteral("printer"), s.PrtName},
                         {QStringLiteral("left"), s.Margins.Left},
                         {QStringLiteral("top"), s.Margins.Top},
                         {QStringLiteral("right"), s.Margins.Right},
                         {QStringLiteral("bottom"), s.Margins.Bottom},
                         {QStringLiteral("feed"), s.Feed},
                         {QStringLiteral("font"), s.FontName},
                         {QStringLiteral("size"), s.FontSize},
                         {QStringLiteral("style"), qint64(s.FontStyle.Bits())},
                         {QStringLiteral("landscape"), s.Orientation == TPrinterOrientation::poLandscape}};
    const QJsonObject job{{QStringLiteral("doc"), AJob.DocName},
                          {QStringLiteral("title"), AJob.Title},
                          {QStringLiteral("file"), AJob.FileName},
                          {QStringLiteral("lines"), QJsonArray::fromStringList(AJob.Lines)},
                          {QStringLiteral("settings"), settings}};
    return QJsonDocument(job).toJson(QJsonDocument::Compact);
}

bool JobFromJson(const QByteArray &AData, TPrintJob &AJob)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AData, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject job = doc.object();
    const QJsonObject s = job.value(QStringLiteral("settings")).toObject();
    AJob.DocName = job.value(QStringLiteral("doc")).toString();
    AJob.Title = job.value(QStringLiteral("title")).toString();
    AJob.FileName = job.value(QStringLiteral("file")).toString();
    for (const QJsonValue &line : job.value(QStringLiteral("lines")).toArray())
        AJob.Lines << line.toString();
    TPrinterSettings &p = AJob.Settings;
    p.PrtName = s.value(QStringLiteral("printer")).toString();
    p.Margins.Left = s.value(QStringLiteral("left")).toInt();
    p.Margins.Top = s.value(QStringLiteral("top")).toInt();
    p.Margins.Right = s.value(QStringLiteral("right")).toInt();
    p.Margins.Bottom = s.value(QStringLiteral("bottom")).toInt();
    p.Feed = s.value(QStringLiteral("feed")).toInt();
    p.FontName = s.value(QStringLiteral("font")).toString();
    p.FontSize = s.value(QStringLiteral("size")).toInt();
    p.FontStyle = TFontStyles::FromBits(uint32_t(s.value(QStringLiteral("style")).toInteger()));
    p.Orientation = s.value(QStringLiteral("landscape")).toBool() ? TPrinterOrientation::poLandscape
                                                                   : TPrinterOrientation::poPortrait;
    return true;
}

} // namespace

bool PrintJobInChild(const TPrintJob &AJob, QString &AWhyNot)
{
    // The copy would abort on a platform Qt does not have.
    if (!QtPluginInstalled(QStringLiteral("platforms"), QStringLiteral("libqoffscreen.so"))) {
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrNoOffscreen, QString());
        return false;
    }
    // Owner-only, removed when this returns.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/velkor-print-XXXXXX.json"));
    const QByteArray data = JobToJson(AJob);
    if (!file.open() || file.write(data) != data.size() || !file.flush()) {
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrJobNotWritten, file.errorString());
        return false;
    }
    file.close();

    QProcess copy;
    copy.setProgram(QCoreApplication::applicationFilePath());
    copy.setArguments({QString::fromLatin1(kPrintChildSwitch), file.fileName()});
    copy.setStandardInputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start();
    if (!copy.waitForFinished(kPrintWaitMs)) {
        copy.kill();
        copy.waitForFinished(5000);
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrNoAnswer, QString());
        return false;
    }
    const QList<QByteArray> answer = copy.read(kMaxAnswerBytes).trimmed().split('\t');
    bool ok = false;
    const int code = answer.value(0).toInt(&ok);
    if (!ok || copy.exitStatus() != QProcess::NormalExit || code < int(TWindowlessRefusal::wrPrinted)
        || code > int(TWindowlessRefusal::wrNoAnswer)) {
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrNoAnswer, QString());
        return false;
    }
    const auto refusal = TWindowlessRefusal(code);
    if (refusal == TWindowlessRefusal::wrPrinted)
        return true;
    AWhyNot = WindowlessRefusalText(refusal, QString::fromUtf8(answer.value(1)));
    return false;
}

int AnswerPrintChild(int &argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], kPrintChildSwitch) != 0)
        return -1;
    const auto answer = [](TWindowlessRefusal ARefusal, const QString &APrinter) {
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
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJobBytes || !JobFromJson(file.readAll(), job))
        return answer(TWindowlessRefusal::wrNoAnswer, QString());
    QString printer;
    const TWindowlessRefusal refusal = PrintJobOffscreen(job, printer);
    return answer(refusal, printer);
}

} // namespace vl
