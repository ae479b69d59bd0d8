#include "ui/qt/MountNotifier.h"

#include "platform/MountWatcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

namespace vl {

namespace {

// The watcher, and the notifier that polls it when the kernel flags the
// table: made with the first window that watches once the application
// exists, kept for the program.
TMountWatcher *SharedWatcher()
{
    static TMountWatcher watcher;
    static QPointer<QSocketNotifier> notifier;
    if (!notifier && watcher.Handle() >= 0 && QCoreApplication::instance()) {
        notifier = new QSocketNotifier(watcher.Handle(), QSocketNotifier::Exception, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { watcher.Poll(); });
    }
    return &watcher;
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
