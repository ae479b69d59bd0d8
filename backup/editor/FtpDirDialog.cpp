/*
 * Lets the user pick a folder on an FTP server from a tree that is read level by level over one
 * live connection. Execute obtains the password if needed, connects, and hands the client to
 * Prepare through a small adapter, before FillTree lists the root and the modal view opens. While
 * the view is open, tree and button events call back into the dialog and query the server through
 * the same source pointer. That pointer is valid only during Execute, and the tree code relies on
 * the server's current directory being the root between calls.
 */
#include "backup/editor/FtpDirDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/model/FtpSettings.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "platform/Thread.h"

#include <algorithm>
#include <exception>

namespace vl {

namespace {

// The connected client as the browser's remote side.
class TClientDirSource : public IFtpDirSource {
public:
    // Keeps a reference and no ownership, so the client has to outlive this object.
    explicit TClientDirSource(TExtFtp &AFtp) : FFtp(AFtp) {}

    QString CurrentDir() override { return FFtp.GetCurrentDir(); }
    bool ChangeDir(const QString &ADir) override { return FFtp.ChangeToDir(ADir); }
    bool ForceDir(const QString &ADir) override { return FFtp.SetRemoteDir(ADir); }
    bool SubDirs(QStringList &ANames) override
    {
        // Names are appended to ANames only after the listing succeeded; on failure the caller's
        // list stays as it was.
        TDirectoryList dirs;
        if (!FFtp.GetDirList(dirs))
            return false;
        for (int32_t i = 0; i < dirs.Count(); ++i)
            ANames << dirs.Strings(i);
        return true;
    }

private:
    TExtFtp &FFtp;
};

QString Dlg(const char *AText)
{
    return TrDomain(kDialogsDomain, AText);
}

} // namespace

QString FtpParentDir(const QString &ADir)
{
    // The trailing slash goes first, so that the last folder name is cut off and not the empty
    // part behind the slash. An empty result becomes "/", which keeps a step up from the top at
    // the top.
    const QString dir = ExtractFtpDir(WithoutTrailingSlash(ADir));
    return dir.isEmpty() ? QStringLiteral("/") : dir;
}

TFtpDirDialog::TFtpDirDialog()
{
    Form.SetCaption(Dlg("Select FTP subdirectory"));
    laBaseDir.SetCaption(Dlg("Root directory on FTP server"));
    btnDirUp.SetCaption(Dlg("One directory up"));
    btnDirUp.SetHint(Dlg("One directory up"));
    laSubDirs.SetCaption(Dlg("Subdirectories:"));
    tvSubDirs.SetHint(Dlg("Subdirectories:"));
    laSubDir.SetCaption(Dlg("Selected subdirectory:"));
    btnOk.SetCaption(Dlg("OK"));
    btnCancel.SetCaption(Dlg("Cancel"));
    btnDirUp.OnClick = [this](TControlState &) { DirUpClick(); };
    btnOk.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    btnCancel.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    tvSubDirs.OnExpanding = [this](TDirTreeState &, TDirNode *ANode) { SubDirsExpanding(ANode); };
    tvSubDirs.OnChange = [this](TDirTreeState &, TDirNode *ANode) { SubDirsChange(ANode); };
}

TFtpDirDialog::~TFtpDirDialog() = default;

void TFtpDirDialog::Prepare(IFtpDirSource *ASource, const TFtpParams &AFtpPar)
{
    FSource = ASource;
    FPar = AFtpPar;
    QString root;
    if (FSource) {
        try {
            root = FSource->CurrentDir();
        } catch (const std::exception &) {
            root.clear(); // an unreadable folder starts the tree at the top
        }
    }
    FRoot = root.isEmpty() ? QStringLiteral("/") : root;
    edBaseDir.SetText(FtpUrl(FPar, FPar.Directory));
    edSubDir.SetText(QString());
    tvSubDirs.Clear();
}

bool TFtpDirDialog::Execute(const TFtpParams &AFtpPar, QString &ASubDir)
{
    // One attempt, and the names exactly as the server lists them: the
    // user picks among existing folders.
    TFtpParams par = AFtpPar;
    par.ConnAttempts = 1;
    par.CaseMode = TTextChange::tcNone;
    bool ok = !par.Host.isEmpty() && !par.Username.isEmpty();
    // Asked once: an empty answer is the password the user gave.
    const bool asked = ok && par.Password.isEmpty();
    // The entered password goes into the local copy par only; the caller's record is const and
    // never receives it.
    if (asked)
        ok = EnterAnsiPassword(Dlg("FTP connection"),
                               GuardedFormat(Dlg("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                             par.Host, par.Port, par.Username),
                               false, par.Password)
             == mrOk;
    edBaseDir.SetText(FtpUrl(par, par.Directory));

    IStatusWindow &status = StatusWindow();
    std::unique_ptr<TExtFtp> ftp;
    TFtpConnectFailure failure;
    // Tested in the same order as the conditions above: with host and user name present, only a
    // declined password prompt can have cleared ok.
    if (!ok)
        failure.Reason = par.Host.isEmpty()       ? Tr("No FTP server is given")
                         : par.Username.isEmpty() ? Tr("No FTP user name is given")
                                                  : Tr("No password was given");
    if (ok) {
        status.ShowStatus(kDefaultPos, Dlg("FTP connection"),
                          Dlg("Trying to connect to FTP server") + QStringLiteral(": ") + par.Host, true, 10);
        // Handles pending messages, such as painting the status window, before the connect call
        // holds up this thread.
        ProcessMessages();
        // The run's own connect: proxy, and the server certificate judged
        // as the settings say before the account goes out.
        ok = ConnectFtpServer(par, ftp, asked, TFtpDirUse::duCreate, &failure);
    }
    bool chosen = false;
    if (ok) {
        ftp->TransferTimeout = 60000;
        TClientDirSource source(*ftp);
        // Has to come before FillTree, which takes its root from the FRoot set here.
        Prepare(&source, par);
        status.SetStatus(Dlg("Searching for directories"));
        FillTree();
        status.Close();
        BackupDialogViews().ExecuteFtpDir(*this);
        if (ModalResult() == mrOk) {
            ASubDir = edSubDir.Text();
            chosen = true;
        }
        // The source is a local of this block, so the pointer is cleared before it dangles. Later
        // tree events then find null and return early.
        FSource = nullptr;
        try {
            ftp->Disconnect();
        } catch (const std::exception &) {
            // the connection is dropped with the client either way
        }
    } else {
        status.Close();
        // The cause, so that the settings can be mended.
        ShowErrorBox(Dlg("Connection to FTP server failed") + QStringLiteral(" (") + failure.Reason + QLatin1Char(')'), 0);
    }
    return chosen;
}

bool TFtpDirDialog::FillTree()
{
    tvSubDirs.BeginUpdate();
    bool ok = true;
    // Exceptions end inside this function, so EndUpdate below is reached and matches BeginUpdate.
    try {
        tvSubDirs.Clear();
        TDirNode *root = tvSubDirs.AddChild(nullptr, FRoot, TNodeData{});
        // Depth 0 lists the server's current directory without changing to it, so a caller that
        // alters FRoot must first move the server there, as DirUpClick does.
        LoadSubDirs(0, root);
        tvSubDirs.Sort();
        tvSubDirs.Expand(root);
        // The root itself is a valid choice until another node is picked.
        tvSubDirs.SetSelected(root);
        edSubDir.SetText(NodePath(root));
    } catch (const std::exception &) {
        ok = false;
    }
    tvSubDirs.EndUpdate();
    return ok;
}

// Visits the node's folder, lists it and goes back to the folder that was current before. Errors
// are swallowed: the node then simply gets no children.
void TFtpDirDialog::LoadSubDirs(int ADepth, TDirNode *ANode)
{
    if (!FSource || !ANode)
        return;
    QString here;
    try {
        here = FSource->CurrentDir();
    } catch (const std::exception &) {
        // Without a known starting folder the way back at the end is skipped.
        here.clear();
    }
    QStringList names;
    bool ok = true;
    try {
        // The root's folder is the current one already.
        if (ADepth > 0)
            ok = FSource->ChangeDir(NodePath(ANode));
        ok = ok && FSource->SubDirs(names);
    } catch (const std::exception &) {
        ok = false;
    }
    if (ok)
        for (const QString &name : names) {
            TDirNode *child = tvSubDirs.AddChild(ANode, name, TNodeData{});
            // The dummy child makes the folder expandable before its contents are known;
            // SubDirsExpanding replaces it with the real list, so only opened folders cost a
            // server request.
            tvSubDirs.AddDummy(child);
        }
    if (ADepth > 0 && !here.isEmpty()) {
        try {
            FSource->ChangeDir(here);
        } catch (const std::exception &) {
            // the next step changes by absolute path anyway
        }
    }
}

QString TFtpDirDialog::NodePath(const TDirNode *ANode) const
{
    if (!ANode)
        return QString();
    // Builds the path from the leaf upwards, as the root node's text is itself a full path. With
    // root "/home", node "docs" below "pub" grows from "docs" to "pub/docs" to "/home/pub/docs".
    QString path = ANode->Text();
    for (const TDirNode *up = ANode->Parent(); up; up = up->Parent())
        path = WithTrailingSlash(up->Text()) + path;
    return path;
}

void TFtpDirDialog::DirUpClick()
{
    if (!FSource)
        return;
    const QString parent = FtpParentDir(FRoot);
    bool ok = false;
    try {
        ok = FSource->ForceDir(parent);
    } catch (const std::exception &) {
        ok = false;
    }
    // When the server refuses the parent, FRoot and the tree still describe the old folder.
    if (!ok)
        return;
    FRoot = parent;
    IStatusWindow &status = StatusWindow();
    status.ShowStatus(kDefaultPos, Dlg("FTP connection"), Dlg("Searching for directories"), true, 10);
    FillTree();
    status.Close();
    edBaseDir.SetText(FtpUrl(FPar, FRoot));
}

void TFtpDirDialog::SubDirsExpanding(TDirNode *ANode)
{
    // Removes the dummy as well as children from an earlier expansion, so reopening a folder reads
    // it afresh and lists no name twice.
    tvSubDirs.DeleteChildren(ANode);
    LoadSubDirs(ANode->Level(), ANode);
    tvSubDirs.Sort();
    tvSubDirs.MakeVisible(ANode);
}

void TFtpDirDialog::SubDirsChange(TDirNode *ANode)
{
    edSubDir.SetText(NodePath(ANode));
}

// ASubDir is written only when the user confirms with OK; on cancel or a failed connection it
// keeps its value and the result is false.
bool SelectFtpSubDirectory(const TFtpParams &AFtpPar, QString &ASubDir)
{
    TFtpDirDialog dialog;
    return dialog.Execute(AFtpPar, ASubDir);
}

} // namespace vl
