#include "ui/qt/MountNotifier.h"

#include "platform/MountWatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace vl {

namespace {

// The watcher, and the notifier that polls it when the kernel flags the
// table: made with the first window that watches, kept for the program.
TMountWatcher *SharedWatcher()
{
    static TMountWatcher *watcher = [] {
        auto *w = new TMountWatcher;
        if (w->Handle() >= 0 && QCoreApplication::instance()) {
            auto *notifier = new QSocketNotifier(w->Handle(), QSocketNotifier::Exception, QCoreApplication::instance());
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [w] { w->Poll(); });
        }
        return w;
    }();
    return watcher;
}

} // namespace

std::shared_ptr<void> WatchMounts(std::function<void()> ACallback)
{
    TMountWatcher *watcher = SharedWatcher();
    if (watcher->Handle() < 0)
        return nullptr;
    const int id = watcher->AddCallback(std::move(ACallback));
    return std::shared_ptr<void>(nullptr, [watcher, id](void *) { watcher->RemoveCallback(id); });
}

} // namespace vl
