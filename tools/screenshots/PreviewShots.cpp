// The preview of a backup selection: folders with their file counts, a
// folder left out, files with time and size, and the first ".txt" found.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/FilePreviewDialog.h"
#include "backup/editor/qt/FilePreviewView.h"
#include "core/DateTime.h"
#include "core/ProgramTexts.h"
#include "platform/Thread.h"

namespace vl::shots {

namespace {

// Lines as the preview scan writes them.
TStringList SampleLines(int &ACount, int64_t &ABytes)
{
    struct TFile {
        const char *Name;
        int Day;
        int64_t Size;
    };
    // Writes a "*" line for the folder, with its file count as the attached object, then one line
    // per file: a space, the name, the time and the size, parted by "|". It also adds to ACount
    // and ABytes, which the caller must start at zero.
    const auto folder = [&](TStringList &ALines, const QString &APath, const QList<TFile> &AFiles) {
        ALines.AddObject(QLatin1Char('*') + APath, int(AFiles.size()));
        ACount += int(AFiles.size());
        for (const TFile &f : AFiles) {
            ABytes += f.Size;
            // The fraction 0.4375 of a day is 10.5 hours, so every file carries the time 10:30.
            ALines.Add(QLatin1Char(' ') + QString::fromUtf8(f.Name) + QLatin1Char('|')
                       + FormatDateTime(QStringLiteral("c"), EncodeDate(2026, 11, f.Day) + 0.4375)
                       + QLatin1Char('|') + ByteSizeText(false, f.Size));
        }
    };
    TStringList lines;
    folder(lines, QStringLiteral("./"), {{"budget-2026.ods", 3, 48213}, {"notes.txt", 28, 1873}});
    folder(lines, QStringLiteral("./letters"),
           {{"insurance.odt", 2, 23911}, {"landlord.odt", 14, 19402}, {"tax office.pdf", 20, 412877}});
    // An empty list still gives the folder its line, with a count of 0 and no file lines after it.
    folder(lines, QStringLiteral("./letters/drafts"), {});
    // Added directly and not through the lambda, so the folder left out does not change the
    // totals.
    lines.Add(QStringLiteral("#./cache"));
    folder(lines, QStringLiteral("./photos/2026"),
           {{"IMG_0412.jpg", 5, 3811204}, {"IMG_0413.jpg", 5, 3650981}, {"readme.txt", 6, 512}});
    return lines;
}

} // namespace

bool RenderPreviewDialog(const QString &ADir, const TShotTheme &ATheme)
{
    int count = 0;
    int64_t bytes = 0;
    // Also fills count and bytes for the summary text below: 2 + 3 + 0 + 3 = 8 files and 7968973
    // bytes.
    const TStringList lines = SampleLines(count, bytes);
    TShowFilePreview logic;
    logic.ClientWidth = 460;
    logic.ClientHeight = 440;
    logic.Setup(QStringLiteral("Preview of backup selection"), QStringLiteral("/home/alice/Documents"),
                QStringLiteral("%1 files totaling %2").arg(count).arg(ByteSizeText(false, bytes)), 0, lines);
    TFilePreviewView view(logic);
    view.resize(logic.ClientWidth, logic.ClientHeight);
    view.show();
    ProcessMessages();
    // The search runs on the window already shown, and messages are processed again so that its
    // result is in the picture. Two of the sample names match, notes.txt and readme.txt.
    logic.edSearch.SetText(QStringLiteral("*.txt"));
    logic.btnFind.Click();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("preview"), ATheme);
    view.hide();
    logic.Release();
    return ok;
}

} // namespace vl::shots
