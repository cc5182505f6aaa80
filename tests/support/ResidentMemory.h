// The process's memory as a test that bounds what a peer can make the
// process hold measures it: the resident size as the kernel counts it, or,
// in a sanitizer's build, the heap its allocator hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

// The count must see what it is there to count before any bound is judged
// by it: hooks that stopped counting would let every bound pass. A block of
// known size allocated and freed must move it by at least half its size
// either way (the rest of the process allocates and frees meanwhile); it is
// tried a few times.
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

// A peak measured from when this is made: of the heap in use, from what is
// in use then. One at a time in a process.
class PeakFromNow {
public:
    PeakFromNow()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(heap::OnAllocated, heap::OnFreed) != 0;
        __atomic_store_n(&heap::g_nNow, 0, __ATOMIC_SEQ_CST);
        __atomic_store_n(&heap::g_bCounting, true, __ATOMIC_SEQ_CST);
        m_bCounting = installed && HeapSeesABlock();
        m_nStartKb = static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
        __atomic_store_n(&heap::g_nNow, 0, __ATOMIC_SEQ_CST);
        __atomic_store_n(&heap::g_nPeak, 0, __ATOMIC_SEQ_CST);
    }
    ~PeakFromNow() { __atomic_store_n(&heap::g_bCounting, false, __ATOMIC_SEQ_CST); }
    PeakFromNow(const PeakFromNow&) = delete;
    PeakFromNow& operator=(const PeakFromNow&) = delete;

    // Zero when the hooks could not be installed, or do not count what
    // they are there to count: nothing is measured.
    long long StartKb() const { return m_bCounting ? m_nStartKb : 0; }
    long long PeakKb() const { return m_nStartKb + __atomic_load_n(&heap::g_nPeak, __ATOMIC_SEQ_CST) / 1024; }
    long long NowKb() const { return m_nStartKb + heap::Now() / 1024; }
    const char* What() const { return "heap in use"; }
    const char* Since() const { return "counted by the sanitizer's allocator from before it"; }

private:
    long long m_nStartKb = 0;
    bool m_bCounting = false;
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
    const char* Since() const { return m_bReset ? "peak started again before it" : "peak since the start"; }

private:
    bool m_bReset;
    long long m_nStartKb;
};
#endif

}  // namespace orvel::test
