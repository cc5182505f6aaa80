// An object handed from one thread to another through a library that is not
// built with the thread sanitizer (a Qt event queue): the sanitizer cannot
// see that library's own locks, so the two ends state the order themselves.
// Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ORVEL_HAND_OVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_HAND_OVER_ANNOTATED 1
#endif
#endif

#ifdef ORVEL_HAND_OVER_ANNOTATED
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace orvel::platform {

// On the giving thread, after its last write to the object.
inline void HandOver(const void* object)
{
#ifdef ORVEL_HAND_OVER_ANNOTATED
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

// On the taking thread, before its first use of the object.
inline void TakeOver(const void* object)
{
#ifdef ORVEL_HAND_OVER_ANNOTATED
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

}  // namespace orvel::platform
