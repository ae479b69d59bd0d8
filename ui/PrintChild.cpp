/*
 * Prints a job by running a second copy of this same executable, and turns the ways this can fail
 * into a sentence for the log. PrintJobInChild checks for the offscreen plugin, writes the job as
 * JSON to a temporary file, starts the copy with the switch and that file's name, waits, and reads
 * a tab-separated answer from its standard output. PrintJobToJson and PrintJobFromJson are the two
 * ends of the file and must agree on the key names. The numeric values of TWindowlessRefusal
 * travel as text, so they are part of the protocol between the two processes.
 */
#include "ui/PrintChild.h"

#include "core/Format.h"
#include "core/Translate.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <cstring>

namespace vl {

namespace {

// The reasons are texts of the dialogs' catalogue.
QString Dt(const char *msgid)
{
    return TrDomain(kDialogsDomain, msgid);
}

// A printer that waits for a network queue may take a while; a copy that
// hangs longer is ended, and the run goes on.
constexpr int kPrintWaitMs = 120000;
// The copy's answer: "<refusal>\t<printer>\n".
constexpr qint64 kMaxAnswerBytes = 4096;

} // namespace

// Folders from QT_PLUGIN_PATH are searched before Qt's own plugin folder, and the first hit ends
// the search. An unset variable adds no folder, because empty parts are skipped.
bool QtPluginInstalled(const QString &AKind, const QString &AFile)
{
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &folder : folders) {
        const QDir dir(folder + QLatin1Char('/') + AKind);
        // Without a file name any *.so in the kind's folder will do; a folder that does not exist
        // lists no entries and the search goes on.
        if (AFile.isEmpty() ? !dir.entryList({QStringLiteral("*.so")}, QDir::Files).isEmpty()
                            : QFileInfo::exists(dir.filePath(AFile)))
            return true;
    }
    return false;
}

bool IsPrintChildCall(int argc, char **argv)
{
    // The program name counts in argc, so exactly the switch and one file name must follow.
    // Testing argc first keeps argv[1] from being read when it is not there.
    return argc == 3 && std::strcmp(argv[1], kPrintChildSwitch) == 0;
}

QString WindowlessRefusalText(TWindowlessRefusal ARefusal, const QString &APrinter)
{
    // wrNoAnswer leaves the switch and shares the last return with values outside the enumeration,
    // so a text comes back for those too. Only success gives an empty one.
    switch (ARefusal) {
    case TWindowlessRefusal::wrPrinted:
        return QString();
    case TWindowlessRefusal::wrNoOffscreen:
        return Dt("no display, and the offscreen platform of Qt is not installed");
    case TWindowlessRefusal::wrNoPrintSupport:
        return Dt("Qt print support has no printing system (printsupport plugin) installed");
    case TWindowlessRefusal::wrNoPrinter:
        return Dt("no printer is installed");
    case TWindowlessRefusal::wrPrinterRefused:
        return GuardedFormat(Dt("the printer \"%s\" did not take the job"), APrinter);
    case TWindowlessRefusal::wrJobNotWritten:
        return GuardedFormat(Dt("the print job could not be written: %s"), APrinter);
    case TWindowlessRefusal::wrNoAnswer:
        break;
    }
    return Dt("the printing program gave no answer");
}

QByteArray PrintJobToJson(const TPrintJob &AJob)
{
    const TPrinterSettings &s = AJob.Settings;
    // The font style travels as its bit set, widened to qint64, a type QJsonValue takes directly;
    // the orientation shrinks to one flag.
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

// Only malformed JSON or a top level that is not an object is refused. A missing key or a value of
// the wrong type becomes an empty string, 0 or false, so "{}" is accepted as a job without lines.
bool PrintJobFromJson(const QByteArray &AData, TPrintJob &AJob)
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
    // Lines are appended, so AJob has to come in with an empty list; lines already in it would
    // stay in front.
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


// Blocks the calling thread until the copy has ended or the wait has run out. AWhyNot is written
// only when the result is false.
bool PrintJobInChild(const TPrintJob &AJob, QString &AWhyNot)
{
    // The copy would abort on a platform Qt does not have.
    if (!QtPluginInstalled(QStringLiteral("platforms"), QStringLiteral("libqoffscreen.so"))) {
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrNoOffscreen, QString());
        return false;
    }
    // Owner-only, removed when this returns.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/velkor-print-XXXXXX.json"));
    const QByteArray data = PrintJobToJson(AJob);
    // A short write counts as a failure, and the flush makes a full disk show up here instead of
    // as a truncated job in the copy.
    if (!file.open() || file.write(data) != data.size() || !file.flush()) {
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrJobNotWritten, file.errorString());
        return false;
    }
    // Closing leaves the file on disk for the copy to open; QTemporaryFile removes it in its
    // destructor, after the wait below.
    file.close();

    QProcess copy;
    copy.setProgram(QCoreApplication::applicationFilePath());
    copy.setArguments({QString::fromLatin1(kPrintChildSwitch), file.fileName()});
    copy.setStandardInputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start();
    // A copy that could not be started ends up here as well, since waitForFinished returns false
    // for it. The second wait gives the killed process time to end before the QProcess object is
    // destroyed.
    if (!copy.waitForFinished(kPrintWaitMs)) {
        copy.kill();
        copy.waitForFinished(5000);
        AWhyNot = WindowlessRefusalText(TWindowlessRefusal::wrNoAnswer, QString());
        return false;
    }
    // "4\tLaser\n" gives the fields "4" and "Laser". Trimming also takes a trailing tab, so
    // "3\t\n" leaves one field, and value(1) then yields an empty name.
    const QList<QByteArray> answer = copy.read(kMaxAnswerBytes).trimmed().split('\t');
    bool ok = false;
    const int code = answer.value(0).toInt(&ok);
    // Valid codes are 0 to 5. wrJobNotWritten (6) is decided on this side before the copy starts,
    // so coming from the copy it counts as no answer, as does any text from a copy that crashed.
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

} // namespace vl
