// The process's memory as a test that bounds what a peer can make the
// process hold measures it: the resident size as the kernel counts it, or,
// in a sanitizer's build, the heap its allocator hands out with the memory
// mapped outside it and the threads' stacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// The sanitizers' allocator interface; this compiler ships no header of it.
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
std::size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocated)(const volatile void*, std::size_t),
                                              void (*onFreed)(const volatile void*));
}
#define ORVEL_MEMORY_FROM_THE_HEAP 1
#endif

namespace orvel::test {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// Starts the peak resident size again from the present one; false when the
// kernel does not allow it.
inline bool ResetPeakResidentSize()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

#if defined(ORVEL_MEMORY_FROM_THE_HEAP)
// A sanitizer's resident size is mostly its own: the address sanitizer keeps
// every freed block back in its quarantine (256 MiB unless told otherwise)
// with the shadow that marks it freed, the thread sanitizer keeps shadow
// pages for every heap page the churn of messages touches, several times its
// size. Either raises the peak by more than the memory a peer could make the
// process hold, and by as much as the churn fills, which a busy machine
// changes. Here the blocks the process holds are counted instead, from their
// allocation to their release, through the sanitizer's allocator hooks.
//
// The hooks see the heap alone. What the resident size also holds of what
// a peer could make the process take, memory mapped outside the allocator
// and threads, is counted beside it (MappedMemory.cpp, which a sanitizer's
// build links into the test): the anonymous mappings the process makes
// through mmap and the stacks of the threads it starts, below where each
// thread's own code begins (the thread sanitizer keeps some 800 KiB of its
// own state above), by their pages that have been touched, as the resident
// size counts them. The sanitizer makes its shadow, heap and state by
// system calls of its own, which never pass there. These are read whenever
// the peak or the present size is asked for: a mapping or a thread that
// came and went between two readings is missed, one that stays is not.
namespace heap {
// The hooks run inside the allocator, also for the blocks the C library
// frees as a thread ends, after the thread sanitizer has let that thread go:
// an access it watched there would use the thread's state after its end. So
// the hooks are left uninstrumented, and the counters are plain integers
// that every reader and writer reaches through the compiler's atomic
// builtins.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_HEAP_HOOK __attribute__((no_sanitize_thread))
#else
#define ORVEL_HEAP_HOOK
#endif
inline bool g_bCounting = false;
inline std::int64_t g_nNow = 0;
inline std::int64_t g_nPeak = 0;

ORVEL_HEAP_HOOK inline void OnAllocated(const volatile void*, std::size_t size)
{
    if (!__atomic_load_n(&g_bCounting, __ATOMIC_RELAXED))
        return;
    const std::int64_t now = __atomic_add_fetch(&g_nNow, static_cast<std::int64_t>(size), __ATOMIC_RELAXED);
    std::int64_t peak = __atomic_load_n(&g_nPeak, __ATOMIC_RELAXED);
    while (now > peak &&
           !__atomic_compare_exchange_n(&g_nPeak, &peak, now, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

ORVEL_HEAP_HOOK inline void OnFreed(const volatile void* block)
{
    if (block && __atomic_load_n(&g_bCounting, __ATOMIC_RELAXED))
        __atomic_sub_fetch(&g_nNow, static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)),
                           __ATOMIC_RELAXED);
}
#undef ORVEL_HEAP_HOOK

inline std::int64_t Now()
{
    return __atomic_load_n(&g_nNow, __ATOMIC_SEQ_CST);
}
}  // namespace heap

namespace mapped {
struct Counted {
    long long touchedKb = 0;  // of the anonymous mappings and the threads' stacks
    std::size_t threads = 0;  // started through pthread_create, still running
};
// Defined in MappedMemory.cpp.
Counted Now();
}  // namespace mapped

// Each count must see what it is there to count before any bound is judged
// by it: a counter that stopped counting would let every bound pass. A block
// of known size allocated and freed, and a mapping made, touched and
// unmapped, must move their count by at least half their size either way,
// a thread started and ended the count of threads by one (the rest of the
// process allocates, maps and starts threads meanwhile); each is tried a few
// times.
inline bool HeapSeesABlock()
{
    constexpr std::int64_t kBlock = 8 << 20;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int64_t before = heap::Now();
        void* const block = std::malloc(kBlock);
        if (!block)
            return false;
        static_cast<volatile char*>(block)[0] = 1;
        const std::int64_t held = heap::Now();
        std::free(block);
        const std::int64_t after = heap::Now();
        if (held - before >= kBlock / 2 && held - after >= kBlock / 2)
            return true;
    }
    return false;
}

inline bool MappedSeesAMapping()
{
    constexpr std::size_t kBytes = 8 << 20;
    constexpr long long kKb = kBytes / 1024;
    // Found as the libraries find them: the stand-ins only where the
    // executable offers them to the libraries it loads.
    using Map = void* (*)(void*, std::size_t, int, int, int, off_t);
    using Unmap = int (*)(void*, std::size_t);
    const auto map = reinterpret_cast<Map>(::dlsym(RTLD_DEFAULT, "mmap"));
    const auto unmap = reinterpret_cast<Unmap>(::dlsym(RTLD_DEFAULT, "munmap"));
    if (!map || !unmap)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long long before = mapped::Now().touchedKb;
        void* const block = map(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return false;
        std::memset(block, 1, kBytes);
        const long long touched = mapped::Now().touchedKb;
        unmap(block, kBytes);
        const long long after = mapped::Now().touchedKb;
        if (touched - before >= kKb / 2 && touched - after >= kKb / 2)
            return true;
    }
    return false;
}

inline bool MappedSeesAThread()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t before = mapped::Now().threads;
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, ends = false;
        std::thread thread([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return ends; });
        });
        std::size_t running = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return started; });
            running = mapped::Now().threads;
            ends = true;
        }
        changed.notify_all();
        thread.join();
        const std::size_t after = mapped::Now().threads;
        if (running == before + 1 && after + 1 == running)
            return true;
    }
    return false;
}

// A peak measured from when this is made: of the heap in use, from what is
// in use then, and of what is mapped outside it, from what is mapped then.
// One at a time in a process.
class PeakFromNow {
public:
    PeakFromNow()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(heap::OnAllocated, heap::OnFreed) != 0;
        __atomic_store_n(&heap::g_nNow, 0, __ATOMIC_SEQ_CST);
        __atomic_store_n(&heap::g_bCounting, true, __ATOMIC_SEQ_CST);
        m_bCounting = installed && HeapSeesABlock() && MappedSeesAMapping() && MappedSeesAThread();
        m_nHeapStartKb = static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
        m_mappedAtStart = mapped::Now();
        m_nMappedPeakKb = m_mappedAtStart.touchedKb;
        __atomic_store_n(&heap::g_nNow, 0, __ATOMIC_SEQ_CST);
        __atomic_store_n(&heap::g_nPeak, 0, __ATOMIC_SEQ_CST);
    }
    ~PeakFromNow() { __atomic_store_n(&heap::g_bCounting, false, __ATOMIC_SEQ_CST); }
    PeakFromNow(const PeakFromNow&) = delete;
    PeakFromNow& operator=(const PeakFromNow&) = delete;

    // Zero when something is not counted (the hooks could not be installed,
    // or a count did not see what it is there to count): nothing is measured.
    long long StartKb() const { return m_bCounting ? m_nHeapStartKb + m_mappedAtStart.touchedKb : 0; }
    long long PeakKb() const
    {
        Sample();
        return m_nHeapStartKb + __atomic_load_n(&heap::g_nPeak, __ATOMIC_SEQ_CST) / 1024 + m_nMappedPeakKb.load();
    }
    long long NowKb() const { return m_nHeapStartKb + heap::Now() / 1024 + Sample().touchedKb; }
    const char* What() const { return "heap in use, mapped memory and thread stacks"; }
    std::string Since() const
    {
        const mapped::Counted now = mapped::Now();
        return "the heap counted by the sanitizer's allocator from before it; " +
               std::to_string(m_mappedAtStart.touchedKb) + " KiB mapped and on the stacks of " +
               std::to_string(m_mappedAtStart.threads) + " threads then, " + std::to_string(now.touchedKb) +
               " KiB of " + std::to_string(now.threads) + " threads now";
    }

private:
    mapped::Counted Sample() const
    {
        const mapped::Counted now = mapped::Now();
        long long peak = m_nMappedPeakKb.load();
        while (now.touchedKb > peak && !m_nMappedPeakKb.compare_exchange_weak(peak, now.touchedKb)) {
        }
        return now;
    }

    bool m_bCounting = false;
    long long m_nHeapStartKb = 0;
    mapped::Counted m_mappedAtStart;
    mutable std::atomic<long long> m_nMappedPeakKb{0};
};
#else
// A peak measured from when this is made: from the resident size then, the
// peak starting again there; or, when the kernel does not allow that, from
// the peak so far.
class PeakFromNow {
public:
    PeakFromNow() : m_bReset(ResetPeakResidentSize()), m_nStartKb(m_bReset ? StatusKb("VmRSS") : StatusKb("VmHWM")) {}
    long long StartKb() const { return m_nStartKb; }
    long long PeakKb() const { return StatusKb("VmHWM"); }
    long long NowKb() const { return StatusKb("VmRSS"); }
    const char* What() const { return "resident memory"; }
    std::string Since() const { return m_bReset ? "peak started again before it" : "peak since the start"; }

private:
    bool m_bReset;
    long long m_nStartKb;
};
#endif

}  // namespace orvel::test
