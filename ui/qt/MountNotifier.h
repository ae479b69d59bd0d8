// One watcher of the mount table for every window of the program: windows
// that follow media coming and going register a callback, which runs from
// the event loop when a file system is mounted or unmounted.
#pragma once

#include <functional>
#include <memory>

namespace vl {

// Runs ACallback on every mount change for as long as the returned handle
// lives; needs a QApplication. A null handle: mounts cannot be watched.
std::shared_ptr<void> WatchMounts(std::function<void()> ACallback);

} // namespace vl
