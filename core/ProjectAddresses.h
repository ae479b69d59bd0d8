// The project's web addresses, set in one place: the build values
// VELKOR_HOMEPAGE, VELKOR_DOWNLOAD_PAGE and VELKOR_DONATE_PAGE (see
// core/CMakeLists.txt). Empty while the project has no page of that kind:
// whatever shows or opens an address leaves it out then. The update check's
// download folder is a build value of its own (app/CMakeLists.txt).
#pragma once

#include <QString>

namespace vl {

struct TProjectAddresses {
    QString Homepage;     // the project's home page
    QString DownloadPage; // where the program is downloaded
    QString DonatePage;   // where the project takes donations
};

// The addresses this build was made with.
TProjectAddresses ProjectAddresses();

} // namespace vl
