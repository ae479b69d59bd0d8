// The FTP directory browser with a filled tree: one level opened and a
// folder picked. The folders come from a stand-in for the server.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/FtpDirDialog.h"
#include "backup/editor/qt/FtpDirDialogView.h"
#include "platform/Thread.h"

#include <QMap>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace vl::shots {

namespace {

// Answers the directory dialog from a map in memory instead of a connection. ChangeDir moves
// Current and SubDirs lists the names below it, so a folder is entered first and listed
// afterwards. RenderFtpDirDialog fills the map, lets the dialog build its tree from it, opens
// "office", picks "daily" and saves the view.
class TShotFolders : public IFtpDirSource {
public:
    QMap<QString, QStringList> Folders;
    QString Current = QStringLiteral("/backups");

    QString CurrentDir() override { return Current; }
    bool ChangeDir(const QString &ADir) override
    {
        // Only a path that is a key can be entered; for another one, such as /backups/laptop,
        // Current stays where it was.
        if (!Folders.contains(ADir))
            return false;
        Current = ADir;
        return true;
    }
    bool ForceDir(const QString &ADir) override { return ChangeDir(ADir); }
    bool SubDirs(QStringList &ANames) override
    {
        ANames = Folders.value(Current);
        return true;
    }
};

} // namespace

bool RenderFtpDirDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TShotFolders folders;
    // Keys are full paths and values are bare names. "daily" has a key with an empty list, so it
    // can be entered and has no subfolders.
    folders.Folders = {
        {u"/backups"_s, {u"office"_s, u"laptop"_s, u"photos"_s, u"archive"_s}},
        {u"/backups/office"_s, {u"2025"_s, u"2026"_s, u"daily"_s}},
        {u"/backups/office/daily"_s, {}},
    };
    TFtpParams par;
    par.Host = QStringLiteral("ftp.example.org");
    par.Port = 21;
    par.SecureMode = 1;
    par.Directory = QStringLiteral("/backups");
    TFtpDirDialog logic;
    // The dialog gets a pointer, so folders is declared before logic and outlives it. Prepare
    // comes before FillTree, which is given no source of its own.
    logic.Prepare(&folders, par);
    logic.FillTree();
    TDirNode *office = nullptr;
    for (int i = 0; i < logic.tvSubDirs.Root()->Count(); ++i)
        if (logic.tvSubDirs.Root()->Item(i)->Text() == u"office"_s)
            office = logic.tvSubDirs.Root()->Item(i);
    if (office) {
        // The folder is opened before its children are searched, so the loop also finds those that
        // are added only on opening.
        logic.tvSubDirs.UserExpand(office);
        for (int i = 0; i < office->Count(); ++i)
            if (office->Item(i)->Text() == u"daily"_s)
                logic.tvSubDirs.UserSelect(office->Item(i));
    }
    TFtpDirDialogView view(logic);
    view.adjustSize();
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("ftpdir"), ATheme);
    view.hide();
    return ok;
}

} // namespace vl::shots
