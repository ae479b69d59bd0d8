// Stand-ins for the file dialogs of the task window: each answers with the
// next name of its queue and keeps what it was asked.
#pragma once

#include "backup/editor/BackupDialogViews.h"
#include "ui/ValueDialogViews.h"

#include <QStringList>

#include <vector>

namespace vl::test {

// The file dialogs: each answers with the next name of its queue (none
// left: cancelled) and keeps what it was asked.
class TFileDialogs : public THeadlessBackupDialogViews, public THeadlessValueDialogViews {
public:
    TFileDialogs()
    {
        SetBackupDialogViews(this);
        SetValueDialogViews(this);
    }
    ~TFileDialogs() override
    {
        SetBackupDialogViews(nullptr);
        SetValueDialogViews(nullptr);
    }
    QStringList SaveNames, OpenNames;
    std::vector<TOpenFileRequest> SaveAsked, OpenAsked;
    QString DefaultExt; // of the last save dialog

    bool SaveFile(const TOpenFileRequest &ARequest, const QString &ADefaultExt, QString &AFileName) override
    {
        DefaultExt = ADefaultExt;
        SaveAsked.push_back(ARequest);
        return Take(SaveNames, AFileName);
    }
    bool OpenFile(const TOpenFileRequest &ARequest, QString &AFileName) override
    {
        OpenAsked.push_back(ARequest);
        return Take(OpenNames, AFileName);
    }

private:
    static bool Take(QStringList &AQueue, QString &AName)
    {
        if (AQueue.isEmpty())
            return false;
        AName = AQueue.takeFirst();
        return true;
    }
};

} // namespace vl::test
