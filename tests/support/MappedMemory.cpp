// What a sanitizer's build of an end-to-end test counts of the memory its
// process maps outside the allocator (see ResidentMemory.h): this file stands
// in for mmap, munmap, mremap and pthread_create in the test's executable,
// which the libraries it loads reach before the C library, and notes each
// anonymous mapping and each thread's stack; the pages of them that have
// been touched are read with mincore. The sanitizer makes its shadow, its
// heap and its own state by system calls of its own, which never come here;
// only the few pages its symbolizer maps through mmap do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "tests/support/ResidentMemory.h"

// The stand-ins run also inside the sanitizer, before it is ready: its own
// symbolizer maps its memory through mmap while the thread sanitizer starts
// up. So nothing here is watched by the thread sanitizer, and nothing here
// calls what it intercepts (a mutex, a guarded static) on the way of a
// mapping: the ranges are kept under a spin lock of the compiler's atomic
// builtins.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_UNWATCHED __attribute__((no_sanitize_thread))
#else
#define ORVEL_UNWATCHED
#endif

namespace {

// The ranges noted, without allocating: this runs before main, and inside
// whatever maps memory. A range that finds no room goes uncounted.
struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;  // 0: a free slot
    bool stack;
};
constexpr std::size_t kRanges = 8192;
constexpr std::uintptr_t kPage = 4096;
bool g_bLocked = false;
Range g_ranges[kRanges];
std::size_t g_nStacks = 0;  // under the lock

ORVEL_UNWATCHED void Lock()
{
    while (__atomic_test_and_set(&g_bLocked, __ATOMIC_ACQUIRE))
        ::sched_yield();
}

ORVEL_UNWATCHED void Unlock()
{
    __atomic_clear(&g_bLocked, __ATOMIC_RELEASE);
}

// Lock held.
ORVEL_UNWATCHED void Add(const Range& added)
{
    for (Range& range : g_ranges)
        if (range.end == 0) {
            range = added;
            g_nStacks += added.stack;
            return;
        }
}

ORVEL_UNWATCHED void Note(std::uintptr_t begin, std::uintptr_t end, bool stack)
{
    Lock();
    Add(Range{begin, end, stack});
    Unlock();
}

// What [begin, end) no longer holds: ranges inside it go, ranges across its
// edges are cut back, a range around it keeps its two ends.
ORVEL_UNWATCHED void Forget(std::uintptr_t begin, std::uintptr_t end)
{
    Lock();
    for (Range& range : g_ranges) {
        if (range.end == 0 || range.end <= begin || range.begin >= end)
            continue;
        if (range.begin >= begin && range.end <= end) {
            g_nStacks -= range.stack;
            range = Range{0, 0, false};
        } else if (range.begin < begin && range.end > end) {
            const Range upper{end, range.end, range.stack};
            range.end = begin;
            g_nStacks -= upper.stack;  // Add counts it again
            Add(upper);
        } else if (range.begin < begin) {
            range.end = begin;
        } else {
            range.begin = end;
        }
    }
    Unlock();
}

// Lock held.
ORVEL_UNWATCHED bool Anonymous(std::uintptr_t at)
{
    for (const Range& range : g_ranges)
        if (range.end != 0 && !range.stack && range.begin <= at && at < range.end)
            return true;
    return false;
}

ORVEL_UNWATCHED std::uintptr_t Rounded(std::uintptr_t bytes)
{
    return (bytes + kPage - 1) & ~(kPage - 1);
}

// The thread is looking a definition up.
thread_local bool t_bLookingUp = false;

// The next definition after this executable's: the sanitizer's, which sees
// the call as its own, else the C library's. Null on the thread that is
// looking it up (the look-up may map memory itself): the system call is made
// then. Threads that look it up at once find the same.
template <class Function>
ORVEL_UNWATCHED Function* Next(Function** next, const char* name)
{
    if (Function* found = __atomic_load_n(next, __ATOMIC_ACQUIRE))
        return found;
    if (t_bLookingUp)
        return nullptr;
    t_bLookingUp = true;
    auto* found = reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
    t_bLookingUp = false;
    __atomic_store_n(next, found, __ATOMIC_RELEASE);
    return found;
}

using MmapFunction = void*(void*, std::size_t, int, int, int, off_t);
using MunmapFunction = int(void*, std::size_t);
using MremapFunction = void*(void*, std::size_t, std::size_t, int, ...);
using CreateFunction = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

MmapFunction* g_mmap = nullptr;
MmapFunction* g_mmap64 = nullptr;
MunmapFunction* g_munmap = nullptr;
MremapFunction* g_mremap = nullptr;
CreateFunction* g_create = nullptr;

ORVEL_UNWATCHED void* Map(MmapFunction** next, const char* name, void* address, std::size_t length, int protection,
                          int flags, int fd, off_t offset)
{
    MmapFunction* map = Next(next, name);
    void* result = map ? map(address, length, protection, flags, fd, offset)
                       : reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    if (result == MAP_FAILED)
        return result;
    const auto begin = reinterpret_cast<std::uintptr_t>(result);
    // A fixed mapping replaces whatever was there.
    Forget(begin, begin + Rounded(length));
    if (flags & MAP_ANONYMOUS)
        Note(begin, begin + Rounded(length), false);
    return result;
}

// A thread's stack below `top`, where the thread's own code begins, noted for
// as long as the thread runs (a thread that ends by pthread_exit or
// cancellation unwinds through this too). What lies above is the thread's
// static storage, which the thread sanitizer fills with its own state for
// each thread (some 800 KiB).
class NotedStack {
public:
    explicit NotedStack(std::uintptr_t top)
    {
        pthread_attr_t attributes;
        if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
            return;
        void* base = nullptr;
        std::size_t size = 0;
        if (::pthread_attr_getstack(&attributes, &base, &size) == 0 && base && size) {
            m_nBegin = reinterpret_cast<std::uintptr_t>(base) & ~(kPage - 1);
            m_nEnd = std::min(Rounded(top), reinterpret_cast<std::uintptr_t>(base) + size);
            Note(m_nBegin, m_nEnd, true);
        }
        ::pthread_attr_destroy(&attributes);
    }
    ~NotedStack()
    {
        if (m_nEnd)
            Forget(m_nBegin, m_nEnd);
    }
    NotedStack(const NotedStack&) = delete;
    NotedStack& operator=(const NotedStack&) = delete;

private:
    std::uintptr_t m_nBegin = 0, m_nEnd = 0;
};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* StartNoted(void* start)
{
    const ThreadStart own = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    const NotedStack stack(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    return own.routine(own.argument);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ORVEL_UNWATCHED void* mmap(void* address, std::size_t length, int protection,
                                                                  int flags, int fd, off_t offset)
{
    return Map(&g_mmap, "mmap", address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) ORVEL_UNWATCHED void* mmap64(void* address, std::size_t length, int protection,
                                                                    int flags, int fd, off_t offset)
{
    return Map(&g_mmap64, "mmap64", address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) ORVEL_UNWATCHED int munmap(void* address, std::size_t length)
{
    MunmapFunction* unmap = Next(&g_munmap, "munmap");
    const int result = unmap ? unmap(address, length) : static_cast<int>(::syscall(SYS_munmap, address, length));
    if (result == 0) {
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        Forget(begin, begin + Rounded(length));
    }
    return result;
}

__attribute__((visibility("default"))) ORVEL_UNWATCHED void* mremap(void* oldAddress, std::size_t oldLength,
                                                                    std::size_t newLength, int flags, ...)
{
    void* wanted = nullptr;
    if (flags & MREMAP_FIXED) {
        va_list more;
        va_start(more, flags);
        wanted = va_arg(more, void*);
        va_end(more);
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(oldAddress);
    Lock();
    const bool anonymous = Anonymous(begin);
    Unlock();
    MremapFunction* remap = Next(&g_mremap, "mremap");
    void* result = remap ? remap(oldAddress, oldLength, newLength, flags, wanted)
                         : reinterpret_cast<void*>(::syscall(SYS_mremap, oldAddress, oldLength, newLength, flags, wanted));
    if (result == MAP_FAILED)
        return result;
    if (!(flags & MREMAP_DONTUNMAP))
        Forget(begin, begin + Rounded(oldLength));
    const auto moved = reinterpret_cast<std::uintptr_t>(result);
    Forget(moved, moved + Rounded(newLength));
    if (anonymous)
        Note(moved, moved + Rounded(newLength), false);
    return result;
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*routine)(void*), void* argument)
{
    CreateFunction* create = Next(&g_create, "pthread_create");
    if (!create)
        return EAGAIN;
    auto* start = new ThreadStart{routine, argument};
    const int result = create(thread, attributes, StartNoted, start);
    if (result != 0)
        delete start;
    return result;
}

}  // extern "C"

namespace orvel::test::mapped {

ORVEL_UNWATCHED Counted Now()
{
    static unsigned char resident[4096];  // under the lock
    Counted counted;
    Lock();
    counted.threads = g_nStacks;
    for (const Range& range : g_ranges) {
        if (range.end == 0)
            continue;
        for (std::uintptr_t at = range.begin; at < range.end;) {
            const std::uintptr_t length = std::min<std::uintptr_t>(range.end - at, sizeof resident * kPage);
            if (::mincore(reinterpret_cast<void*>(at), length, resident) == 0)
                for (std::uintptr_t page = 0; page < (length + kPage - 1) / kPage; ++page)
                    counted.touchedKb += (resident[page] & 1) ? static_cast<long long>(kPage / 1024) : 0;
            at += length;
        }
    }
    Unlock();
    return counted;
}

}  // namespace orvel::test::mapped

#endif
