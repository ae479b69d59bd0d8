// The confirmation window of a restore (a folder tree, one folder partly
// deselected) and the dialog of its external programs.
#include "tools/screenshots/Screenshots.h"

#include "core/DateTime.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/ExternalViewerDialog.h"
#include "tasks/qt/ConfirmFilesView.h"

namespace vl::shots {

// Shows a restore of nine sample files without running one. A transfer list is built from a table
// of folders, a request describes the restore, and the confirmation window takes both in Setup
// before a node is selected, a row is clicked and the picture is taken. The dialog of the external
// programs is independent of this and needs only its own Setup.
bool RenderConfirmWindow(const QString &ADir, const TShotTheme &ATheme)
{
    TFileTransferList list;
    const QString base = QStringLiteral("/media/ann/Backup/Daily");
    list.AddItem(base, TFileType::ftRoot, base, QStringLiteral("/home/ann"), 0, 0);
    struct TDir {
        const char *Rel;
        std::initializer_list<std::pair<const char *, int64_t>> Files;
    };
    // Paths are relative to base, and the empty one is base itself. A parent folder stands before
    // its subfolders, and the list is filled in this order.
    const TDir dirs[] = {
        {"", {{"notes.txt", 4200}, {"todo.md", 830}}},
        {"Documents", {{"letter.odt", 48213}, {"tax 2025.pdf", 1294811}, {"budget.ods", 91230}}},
        {"Documents/Projects", {{"plan.odt", 22311}, {"diagram.svg", 8820}}},
        {"Pictures", {{"holiday-01.jpg", 3481230}, {"holiday-02.jpg", 3312881}}},
    };
    int day = 1;
    for (const TDir &d : dirs) {
        const QString rel = QString::fromUtf8(d.Rel);
        // The empty path gives base without a trailing slash, while "Documents/Projects" gives
        // /media/ann/Backup/Daily/Documents/Projects.
        const QString source = rel.isEmpty() ? base : base + u'/' + rel;
        list.AddAndSelectItem(QStringLiteral("./") + rel, TFileType::ftDir, source,
                              QStringLiteral("/home/ann/") + rel, 0, 0);
        for (const auto &[name, size] : d.Files) {
            const QString file = QString::fromUtf8(name);
            const bool packed = file.endsWith(QLatin1String(".pdf"));
            // The day counts on across the folders, so each file gets its own date, and the hour
            // stays between 9 and 16. The fourth file, "tax 2025.pdf", is dated 4 December at
            // 13:15 (9 + 4 % 8) and gets 647405 as half its size. More than 31 files would run
            // past the end of December.
            list.AddItem(file, TFileType::ftFile, source + u'/' + file, QStringLiteral("/home/ann/") + rel + u'/' + file,
                         EncodeDateTime(2026, 12, day, 9 + day % 8, 15, 0, 0), 0, 0, size, size / 2, packed, false,
                         packed, true);
            ++day;
        }
    }
    TConfirmRequest request;
    request.CMode = TConfMode::cmRestore;
    request.ContextMode = TContextMode::cmAll;
    request.Taskname = QStringLiteral("Daily");
    request.Source = base;
    request.sDest = QStringLiteral("To: /home/ann");
    request.sAlter = QStringLiteral("Mode: Overwrite older files\r\nAge: All files");
    request.sFilter = QStringLiteral("Filter: All files");
    // This matches the files in the table above, 2 + 3 + 2 + 2, and is written by hand, so it has
    // to change along with the table.
    request.Anzahl = 9;
    TConfirmFiles window;
    TConfirmFilesView view(window);
    if (!window.Setup(request, list))
        return false;
    window.SelectNode(1);
    window.ClickRow(1);
    const bool ok = ShootDialog(view, ADir, QStringLiteral("confirm"), ATheme);
    // The result waits in ok so that Finish runs whether or not the picture was saved.
    window.Finish();
    return ok;
}

bool RenderExternalViewerDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TExternalViewerDialog dialog;
    dialog.Setup(QString(), QStringLiteral("/usr/bin/meld"), QString());
    TExternalViewerDialogView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("programs"), ATheme);
}

} // namespace vl::shots
