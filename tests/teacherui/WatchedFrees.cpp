#include "tests/teacherui/WatchedFrees.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define ORVEL_WATCH_THROUGH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_WATCH_THROUGH_HOOKS 1
#endif
#endif

#ifdef ORVEL_WATCH_THROUGH_HOOKS

// Under the thread sanitizer the global allocator stays the sanitizer's own.
// Replaced, every block Qt allocates and frees would be judged with our new
// and delete as the caller, while the locks of Qt's thread pool that order
// the hand-over stay hidden from the sanitizer: reported races of nothing
// ours. The sanitizer calls these hooks on every allocation and free
// instead. The table is all relaxed atomics: a lock or an ordered access
// here, taken by every allocation of every thread, would order those
// threads in the sanitizer's eyes and hide real races.

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                        void (*onFree)(const volatile void*));

namespace {

struct Watched {
    std::atomic<const void*> block{nullptr};
    std::atomic<int> frees{0};
    std::atomic<bool> counting{false};  // false once the block is handed out again
};

std::array<Watched, 64> g_watched;
std::atomic<bool> g_any{false};
constexpr auto kRelaxed = std::memory_order_relaxed;

void OnMalloc(const volatile void* block, std::size_t)
{
    if (!g_any.load(kRelaxed))
        return;
    for (auto& watched : g_watched) {
        if (watched.block.load(kRelaxed) == const_cast<const void*>(block))
            watched.counting.store(false, kRelaxed);
    }
}

void OnFree(const volatile void* block)
{
    if (!block || !g_any.load(kRelaxed))
        return;
    for (auto& watched : g_watched) {
        if (watched.block.load(kRelaxed) == const_cast<const void*>(block) && watched.counting.load(kRelaxed))
            watched.frees.fetch_add(1, kRelaxed);
    }
}

const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;

}  // namespace

namespace orvel::test {

void WatchFrees(const void* block)
{
    if (!g_hooked)
        std::abort();  // no count to give
    for (auto& watched : g_watched) {
        const void* current = watched.block.load(kRelaxed);
        if (!current || current == block) {
            watched.frees.store(0, kRelaxed);
            watched.counting.store(true, kRelaxed);
            watched.block.store(block, kRelaxed);
            g_any.store(true, kRelaxed);
            return;
        }
    }
    std::abort();  // more blocks watched at once than a test needs
}

int FreesOf(const void* block)
{
    for (const auto& watched : g_watched) {
        if (watched.block.load(kRelaxed) == block)
            return watched.frees.load(kRelaxed);
    }
    return -1;
}

void ForgetWatchedFrees()
{
    g_any.store(false, kRelaxed);
    for (auto& watched : g_watched) {
        watched.block.store(nullptr, kRelaxed);
        watched.counting.store(false, kRelaxed);
        watched.frees.store(0, kRelaxed);
    }
}

}  // namespace orvel::test

#else

#include "tests/support/GlobalNewOverMalloc.h"

namespace {

struct Watched {
    const void* block = nullptr;
    int frees = 0;
    bool counting = false;  // false once new handed the block out again
};

// A fixed table: the hooks below run inside new and delete and must not allocate.
std::array<Watched, 64> g_watched;
std::atomic<bool> g_any{false};

std::mutex& Mutex()
{
    static std::mutex mutex;
    return mutex;
}

void NoteAllocation(const void* block)
{
    if (!g_any.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(Mutex());
    for (auto& watched : g_watched) {
        if (watched.block == block)
            watched.counting = false;
    }
}

void NoteFree(const void* block)
{
    if (!block || !g_any.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(Mutex());
    for (auto& watched : g_watched) {
        if (watched.block == block && watched.counting)
            ++watched.frees;
    }
}

}  // namespace

namespace orvel::test {

void WatchFrees(const void* block)
{
    std::lock_guard lock(Mutex());
    for (auto& watched : g_watched) {
        if (!watched.block || watched.block == block) {
            watched = {block, 0, true};
            g_any.store(true, std::memory_order_release);
            return;
        }
    }
    std::abort();  // more blocks watched at once than a test needs
}

int FreesOf(const void* block)
{
    std::lock_guard lock(Mutex());
    for (const auto& watched : g_watched) {
        if (watched.block == block)
            return watched.frees;
    }
    return -1;
}

void ForgetWatchedFrees()
{
    std::lock_guard lock(Mutex());
    g_watched = {};
    g_any.store(false, std::memory_order_release);
}

}  // namespace orvel::test

void orvel::test::global_new::Allocated(void* block) noexcept { NoteAllocation(block); }
void orvel::test::global_new::Freeing(void* block) noexcept { NoteFree(block); }

#endif
