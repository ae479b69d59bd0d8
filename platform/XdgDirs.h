// The XDG base folders. A variable counts only when it holds an absolute
// path: an empty or relative value is invalid and ignored. The defaults lie
// below the home folder (UserProfileDirectory: $HOME, else the account's).
// Folders come without a trailing "/".
#pragma once

#include <QString>

namespace vl {

// $XDG_CONFIG_HOME, else ~/.config.
QString XdgConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
QString XdgDataHome();
// $XDG_STATE_HOME, else ~/.local/state.
QString XdgStateHome();
// $XDG_CACHE_HOME, else ~/.cache.
QString XdgCacheHome();
// $XDG_RUNTIME_DIR; empty when it is not an absolute path, since the
// runtime folder has no default: each caller chooses its own.
QString XdgRuntimeDir();
// The value of an XDG base variable when it is an absolute path, else empty.
QString XdgAbsoluteVariable(const char *name);

} // namespace vl
