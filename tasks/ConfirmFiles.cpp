#include "tasks/ConfirmFiles.h"

namespace vl {

namespace {

TConfirmFileListHandler &Handler()
{
    static TConfirmFileListHandler handler;
    return handler;
}

} // namespace

void SetConfirmFileListHandler(TConfirmFileListHandler AHandler)
{
    Handler() = std::move(AHandler);
}

bool ConfirmFileList(const TConfirmRequest &ARequest, TFileTransferList &AFileList)
{
    if (Handler())
        return Handler()(ARequest, AFileList);
    if (ARequest.Anzahl <= 0)
        return false;
    for (int i = 0; i < AFileList.Count(); ++i)
        if (AFileList.GetSelected(i) && IsFileEntry(AFileList.GetFileType(i)))
            return true;
    return false;
}

} // namespace vl
