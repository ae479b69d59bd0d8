// The names a folder holds, read without a status of each (getdents), for
// callers that only need to know which names are there.
//
// Results are error numbers of platform/SysErrors.h.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

namespace vl {

// Gives AEach every name of folder ADir but "." and ".." as its bytes;
// AEach returns false to stop early. ABytewise tells whether the folder's
// names compare byte for byte, ASCII letter case perhaps aside (a file
// system that folds other case or normalises names, or a folder marked
// case-insensitive, is not bytewise).
uint32_t ReadDirNames(const QString &ADir, const std::function<bool(std::string_view)> &AEach, bool &ABytewise);

} // namespace vl
