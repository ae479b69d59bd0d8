/*
 * Turns path texts into local folders and back into network paths, and holds the selection of a
 * folder tree and the folder of a file list. Paths go through FolderPath before the state classes
 * store them, so tops, selection and listed folder can be compared as plain strings. A change is
 * stored first and only then passed to the view (Tell), to the owner's handler (Fire) or to both,
 * so they read the new state. Mounted shares are looked up anew on each call, but the tops of a
 * tree stay as they are until the next SetRoot.
 */
#include "ui/ShellFolders.h"

#include "core/NetShares.h"
#include "platform/FileSystem.h"
#include "platform/NetShares.h"
#include "platform/Shell.h"
#include "platform/Volumes.h"

#include <QDir>

#include <algorithm>

namespace vl {

namespace {

// Skipping empty parts drops leading, doubled and trailing delimiters: "//srv/share/" gives "srv"
// and "share", while "/" and an empty text give no element.
QStringList Elements(const QString &APath)
{
    return APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The folder itself when it is a folder, else the home folder.
QString FolderOrHome(const QString &AFolder)
{
    if (!AFolder.isEmpty() && FolderExists(AFolder))
        return FolderPath(AFolder);
    return FolderPath(QDir::homePath());
}

// "//server/a/b" from the server and the elements of a share, followed
// by the rest below its mount point.
QString NetworkForm(const QString &AServer, QStringList AParts, const QString &ARest)
{
    AParts.prepend(AServer);
    AParts += Elements(ARest);
    return QStringLiteral("//") + AParts.join(QLatin1Char('/'));
}

// The path of APath below AFolder (APath lies within it), without a
// leading delimiter.
QString RestBelow(const QString &APath, const QString &AFolder)
{
    if (APath == AFolder)
        return QString();
    // The root is itself the delimiter, so one character goes; otherwise the folder's length plus
    // one: "/mnt/s/a" below "/mnt/s" loses 7 characters and leaves "a".
    return AFolder == QLatin1String("/") ? APath.mid(1) : APath.mid(AFolder.size() + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Path rules

QString FolderPath(const QString &Path)
{
    QString p = Path;
    // The size test spares the last character, so "/" and "///" both end as "/" and not as an
    // empty path.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // "//server/share" keeps its two leading delimiters; "//" alone is the
    // root.
    if (p == QLatin1String("//"))
        p = QStringLiteral("/");
    return p;
}

bool IsPathWithin(const QString &Path, const QString &Folder)
{
    if (Path.isEmpty() || Folder.isEmpty())
        return false;
    if (Path == Folder)
        return true;
    if (Folder == QLatin1String("/"))
        return Path.startsWith(QLatin1Char('/'));
    // The delimiter test keeps "/home/ab" out of "/home/a". The index is in range because Path
    // starts with Folder without being equal to it, and so is longer.
    return Path.startsWith(Folder) && Path.at(Folder.size()) == QLatin1Char('/');
}

QString LocalFolderOf(const QString &Path)
{
    // This test must come first, since a network path passes the test for a single leading "/" as
    // well.
    if (Path.startsWith(QLatin1String("//")))
        return FolderPath(ResolveSharePath(Path));
    if (!Path.startsWith(QLatin1Char('/')))
        return QString();
    return FolderPath(Path);
}

bool FolderExists(const QString &Path)
{
    const QString local = LocalFolderOf(Path);
    TStatInfo st;
    return !local.isEmpty() && StatPath(local, true, st) == 0 && st.IsDir();
}

QString NetworkPathOf(const QString &LocalPath)
{
    const QString path = FolderPath(LocalPath);
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return QString();
    TVolume volume;
    // A network volume settles the answer: if its source has neither form below, the result is
    // empty and the gvfs shares are not searched.
    if (FindPathVolume(ListVolumes(), path, volume) && volume.Network) {
        const QString rest = RestBelow(path, FolderPath(volume.MountPoint));
        const QString &source = volume.Source;
        // With "//srv/share" mounted at "/mnt/s", the path "/mnt/s/a/b" has the rest "a/b" and
        // becomes "//srv/share/a/b".
        if (source.startsWith(QLatin1String("//"))) {
            QStringList parts = Elements(source);
            const QString server = parts.takeFirst();
            return NetworkForm(server, parts, rest);
        }
        // nfs and sshfs: "[user@]server:/export".
        const qsizetype colon = source.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            QString server = source.left(colon);
            // Without a user lastIndexOf gives -1, so the cut starts at 0 and keeps the whole
            // name; "me@srv" is cut at 3 and leaves "srv".
            server = server.mid(server.lastIndexOf(QLatin1Char('@')) + 1);
            if (!server.isEmpty())
                return NetworkForm(server, Elements(source.mid(colon + 1)), rest);
        }
        return QString();
    }
    for (const TGvfsShare &share : ListGvfsShares(DefaultGvfsDir())) {
        const QString folder = FolderPath(share.Folder);
        if (IsPathWithin(path, folder))
            return NetworkForm(share.Server, {share.Share}, RestBelow(path, folder));
    }
    return QString();
}

QStringList NetworkFolders()
{
    QStringList folders;
    for (const TVolume &volume : ListVolumes())
        if (volume.Network)
            folders << FolderPath(volume.MountPoint);
    for (const TGvfsShare &share : ListGvfsShares(DefaultGvfsDir()))
        folders << FolderPath(share.Folder);
    // Sorting fixes the order of the tree's top nodes, and a folder reported twice must give one
    // node only.
    folders.sort();
    folders.removeDuplicates();
    return folders;
}

QString ShellTreeBase(const QStringList &Tops)
{
    if (Tops.isEmpty())
        return QString();
    // Starts with all elements of the first top and shortens them to what each top shares:
    // "/mnt/a" and "/mnt/b" leave "mnt", so the base is "/mnt".
    QStringList common = Elements(Tops.first());
    for (const QString &top : Tops) {
        const QStringList parts = Elements(top);
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n])
            ++n;
        common = common.mid(0, n);
    }
    const QString base = QLatin1Char('/') + common.join(QLatin1Char('/'));
    // A base that is itself a top would show its children but not the top, so its parent is taken:
    // "/mnt/a" alone gives "/mnt", and "/mnt" alone gives "/".
    if (!Tops.contains(base))
        return base;
    if (base == QLatin1String("/"))
        return QString();
    return QLatin1Char('/') + common.mid(0, common.size() - 1).join(QLatin1Char('/'));
}

// ---------------------------------------------------------------------------
// TShellTreeState

QString TShellTreeState::RootNodeFolder() const
{
    switch (FRoot) {
    case TShellRoot::rfDesktop:
    case TShellRoot::rfPersonal:
    case TShellRoot::rfFolder:
        // value(0) gives an empty string for an empty list, where an index would be out of range.
        return FTops.value(0);
    case TShellRoot::rfMyComputer:
    case TShellRoot::rfNetwork:
        break;
    }
    return QString();
}

void TShellTreeState::SetRoot(TShellRoot ARoot, const QString &AFolder)
{
    FRoot = ARoot;
    switch (ARoot) {
    case TShellRoot::rfDesktop:
        FTops = {FolderOrHome(XdgUserDir(TXdgUserDir::Desktop))};
        break;
    case TShellRoot::rfPersonal:
        FTops = {FolderOrHome(XdgUserDir(TXdgUserDir::Documents))};
        break;
    case TShellRoot::rfMyComputer:
        FTops = {QStringLiteral("/")};
        break;
    case TShellRoot::rfNetwork:
        FTops = NetworkFolders();
        break;
    case TShellRoot::rfFolder:
        FTops = {FolderPath(AFolder)};
        break;
    }
    // The view hears of the new root even when the kind is the same, as the tops may differ. At
    // this point Path() can still lie outside them; SetPath clears it afterwards. Without tops
    // none_of is true, so a selection is then dropped as well.
    Tell(TShellChange::scRoot);
    if (!FPath.isEmpty() && std::none_of(FTops.begin(), FTops.end(), [this](const QString &top) {
            return IsPathWithin(FPath, top);
        }))
        SetPath(QString());
}

void TShellTreeState::SetPath(const QString &APath)
{
    const QString path = FolderPath(APath);
    // Selecting the focused folder again still counts as a change while others are selected,
    // because it reduces the selection to that one.
    if (path == FPath && FOthers.isEmpty())
        return;
    FOthers.clear();
    FPath = path;
    Tell(TShellChange::scPath);
    Fire(OnChange);
}

bool TShellTreeState::UserSelect(const QString &APath)
{
    if (!AcceptsUser())
        return false;
    SetPath(APath);
    return true;
}

QStringList TShellTreeState::Paths() const
{
    if (FPath.isEmpty())
        return {};
    return QStringList{FPath} + FOthers;
}

bool TShellTreeState::UserSelectPaths(const QStringList &APaths)
{
    if (!AcceptsUser())
        return false;
    // With {"/a", "/b/", "/b", "/a"} and multi-selection on, the loop collects "/b" once and then
    // "/a", and removeAll takes out "/a" because it is the focused one. What stays is "/a" in
    // FPath and "/b" in FOthers, so Paths() holds no folder twice.
    QStringList others;
    if (FMultiSelect)
        for (qsizetype i = 1; i < APaths.size(); ++i) {
            const QString path = FolderPath(APaths[i]);
            if (!path.isEmpty() && !others.contains(path))
                others.append(path);
        }
    const QString first = APaths.isEmpty() ? QString() : FolderPath(APaths.first());
    others.removeAll(first);
    const bool changed = first != FPath || others != FOthers;
    FPath = first;
    // No others are kept without a focused folder, since Paths() takes an empty FPath to mean that
    // nothing is selected.
    FOthers = first.isEmpty() ? QStringList() : others;
    if (changed) {
        Tell(TShellChange::scPath);
        Fire(OnChange);
    }
    return true;
}

void TShellTreeState::ClearOtherSelection()
{
    if (FOthers.isEmpty())
        return;
    FOthers.clear();
    // Only the view is told; OnChange does not run, as Path() is the same as before.
    Tell(TShellChange::scPath);
}

bool TShellTreeState::SelectionBelowTop() const
{
    // With "/" as the top, "/home" counts and "/" does not. An empty selection gives false because
    // IsPathWithin refuses empty paths.
    return std::any_of(FTops.begin(), FTops.end(),
                       [this](const QString &top) { return FPath != top && IsPathWithin(FPath, top); });
}

void TShellTreeState::SetShowHidden(bool AValue)
{
    if (AValue == FShowHidden)
        return;
    FShowHidden = AValue;
    Tell(TShellChange::scOptions);
}

void TShellTreeState::Tell(TShellChange AChange)
{
    // The state works without a view; calling an empty std::function would throw.
    if (ViewObserver)
        ViewObserver(AChange);
}

// ---------------------------------------------------------------------------
// TShellListState

void TShellListState::SetFolder(const QString &AFolder)
{
    const QString folder = FolderPath(AFolder);
    // Setting the same folder does not make the view read it again; Refresh is there for that.
    if (folder == FFolder)
        return;
    FFolder = folder;
    Tell(TShellChange::scPath);
}

bool TShellListState::UserOpen(const QString &AFolder)
{
    if (!AcceptsUser())
        return false;
    // The view is not told, since it shows the folder already. OnOpen runs even when the folder
    // equals the stored one.
    FFolder = FolderPath(AFolder);
    Fire(OnOpen);
    return true;
}

void TShellListState::SetShowFolders(bool AValue)
{
    if (AValue == FShowFolders)
        return;
    FShowFolders = AValue;
    Tell(TShellChange::scOptions);
}

void TShellListState::SetShowHidden(bool AValue)
{
    if (AValue == FShowHidden)
        return;
    FShowHidden = AValue;
    Tell(TShellChange::scOptions);
}

void TShellListState::SetColumnWidths(const QList<int> &AWidths)
{
    // Widths share scOptions with the two switches above, so the view cannot tell from the change
    // which of them was set.
    if (AWidths == FColumns)
        return;
    FColumns = AWidths;
    Tell(TShellChange::scOptions);
}

void TShellListState::Tell(TShellChange AChange)
{
    if (ViewObserver)
        ViewObserver(AChange);
}

} // namespace vl
