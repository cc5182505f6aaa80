#include "tests/teacherui/WatchedFrees.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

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

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    NoteAllocation(block);
    return block;
}

void Free(void* block) noexcept
{
    NoteFree(block);
    std::free(block);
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

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
