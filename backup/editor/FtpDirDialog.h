// The remote directory browser of the FTP settings: connects with the
// settings being edited and shows the server's folders level by level.
#pragma once

#include "engine/FtpUtils.h"
#include "ui/DialogLogic.h"
#include "ui/DirTree.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vl {

// The remote side the browser reads: the connected client, or a stand-in
// where no server is at hand (pictures, view tests).
class IFtpDirSource {
public:
    virtual ~IFtpDirSource() = default;
    // The current remote folder; empty when it cannot be read.
    virtual QString CurrentDir() = 0;
    // Enters ADir (absolute, or relative to the current folder).
    virtual bool ChangeDir(const QString &ADir) = 0;
    // Enters ADir, creating it when it is missing.
    virtual bool ForceDir(const QString &ADir) = 0;
    // The subfolders of the current folder, without "." and "..".
    virtual bool SubDirs(QStringList &ANames) = 0;
};

class TFtpDirDialog : public TDialogLogic {
public:
    TFtpDirDialog();
    ~TFtpDirDialog() override;

    TControlState laBaseDir;
    TEditState edBaseDir; // read-only: the URL of the tree's root
    TButtonState btnDirUp;
    TControlState laSubDirs;
    // Node level = depth below the root (root 0); every folder read gets
    // one empty child so that it can be expanded.
    TDirTreeState tvSubDirs;
    TControlState laSubDir;
    TEditState edSubDir; // read-only: the path of the selected node
    TButtonState btnOk;
    TButtonState btnCancel;

    // Connects with AFtpPar as a run does (proxy, the server certificate
    // judged before the account is sent, a missing password asked), enters
    // its directory (creating it) and shows the folders below. True on OK
    // with ASubDir the chosen remote path; a failed connection shows
    // "Connection to FTP server failed" and gives false.
    bool Execute(const TFtpParams &AFtpPar, QString &ASubDir);

    // The steps of Execute, for views, tests and pictures: browse ASource
    // (not owned) from its current folder with the URL form of AFtpPar.
    // The tree is not filled yet.
    void Prepare(IFtpDirSource *ASource, const TFtpParams &AFtpPar);
    // Rebuilds the tree: the root node (FRoot) with its subfolders, expanded
    // and selected; false when the remote side raised.
    bool FillTree();
    // Adds ANode's subfolders (depth ADepth + 1); the source ends where it
    // was. A folder that cannot be entered or listed gets no children.
    void LoadSubDirs(int ADepth, TDirNode *ANode);
    // The remote path of ANode: its ancestors' texts each with a trailing
    // "/", then its own; empty for no node.
    QString NodePath(const TDirNode *ANode) const;
    // "One directory up": the parent of the root becomes the root (entered,
    // created when missing) and the tree is read again; nothing changes
    // when it cannot be entered.
    void DirUpClick();

    const QString &Root() const { return FRoot; }
    IFtpDirSource *Source() const { return FSource; }

private:
    void SubDirsExpanding(TDirNode *ANode);
    void SubDirsChange(TDirNode *ANode);

    TFtpParams FPar;
    QString FRoot;
    IFtpDirSource *FSource = nullptr;
};

// The parent folder of a remote path for "One directory up": one trailing
// "/" dropped, then the last element; "/" when nothing is left.
QString FtpParentDir(const QString &ADir);

// Connects as a run does and lets the user pick a folder below the
// settings' directory; true with ASubDir set on OK.
bool SelectFtpSubDirectory(const TFtpParams &AFtpPar, QString &ASubDir);

} // namespace vl
