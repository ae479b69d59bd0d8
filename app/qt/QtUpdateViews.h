// The Qt IUpdateViews: shows the update dialog and the download window.
#pragma once

#include "app/UpdateWindows.h"

#include <memory>

namespace vl {

class TDownloadView;

class TQtUpdateViews : public IUpdateViews {
public:
    TQtUpdateViews();
    ~TQtUpdateViews() override;

    void ExecuteUpdateDialog(TUpdateDialog &ADialog) override;
    void ShowDownload(TDownload &ADownload) override;
    void CloseDownload(TDownload &ADownload) override;

    // The open download window (tests, screenshots); null when none.
    TDownloadView *DownloadWindow() const { return FDownload.get(); }

private:
    std::unique_ptr<TDownloadView> FDownload;
};

} // namespace vl
