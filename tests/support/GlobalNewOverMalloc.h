// Replaces the test program's global operator new and delete by malloc and
// free (so the address sanitizer still sees every block), telling the two
// hooks below of each block. Include it in exactly one source file of a test
// program, which defines the hooks.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace orvel::test::global_new {
void Allocated(void* block) noexcept;  // right after malloc
void Freeing(void* block) noexcept;    // right before free; never null
}  // namespace orvel::test::global_new

namespace orvel::test::global_new::detail {
inline void* Allocate(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    Allocated(block);
    return block;
}
inline void Free(void* block) noexcept
{
    if (block)
        Freeing(block);
    std::free(block);
}
}  // namespace orvel::test::global_new::detail

void* operator new(std::size_t size) { return orvel::test::global_new::detail::Allocate(size); }
void* operator new[](std::size_t size) { return orvel::test::global_new::detail::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return orvel::test::global_new::detail::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { orvel::test::global_new::detail::Free(block); }
void operator delete[](void* block) noexcept { orvel::test::global_new::detail::Free(block); }
void operator delete(void* block, std::size_t) noexcept { orvel::test::global_new::detail::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { orvel::test::global_new::detail::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { orvel::test::global_new::detail::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { orvel::test::global_new::detail::Free(block); }
