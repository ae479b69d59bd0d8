// Hand-overs between threads through Qt's own queues. Qt is built without
// ThreadSanitizer, so the locks of its event queue are invisible to it in
// sanitized builds; a blocking call into another thread marks its two
// hand-overs (there and back) for the sanitizer. Elsewhere this is a plain
// Qt::BlockingQueuedConnection call.
#pragma once

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *AAddress);
extern "C" void __tsan_release(void *AAddress);
#endif

namespace vl {

inline void HandOverRelease([[maybe_unused]] void *AToken)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(AToken);
#endif
}

inline void HandOverAcquire([[maybe_unused]] void *AToken)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(AToken);
#endif
}

// Runs AFunc in AReceiver's thread and waits until it has returned. The
// caller's thread must not be AReceiver's (Qt would deadlock).
template <typename F>
void RunBlockingIn(QObject *AReceiver, F &&AFunc)
{
    int token = 0;
    HandOverRelease(&token);
    QMetaObject::invokeMethod(
        AReceiver,
        [&] {
            HandOverAcquire(&token);
            AFunc();
            HandOverRelease(&token);
        },
        Qt::BlockingQueuedConnection);
    HandOverAcquire(&token);
}

} // namespace vl
