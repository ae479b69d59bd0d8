// A stand-in FTP server for the directory browser: folders by absolute
// path, the current folder, and every folder entered.
#pragma once

#include "backup/editor/FtpDirDialog.h"

#include <QMap>
#include <QStringList>

namespace vl::test {

class TFakeFtpFolders : public IFtpDirSource {
public:
    QMap<QString, QStringList> Folders;
    QString Current;
    QStringList Entered;

    QString CurrentDir() override { return Current; }
    bool ChangeDir(const QString &ADir) override
    {
        if (!Folders.contains(ADir))
            return false;
        Entered << ADir;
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

} // namespace vl::test
