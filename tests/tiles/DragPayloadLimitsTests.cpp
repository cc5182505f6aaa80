// The tiles drag payload's reader against payloads built to hurt it: counts
// that claim far more items than the bytes hold, texts one character over the
// cap in payloads that are otherwise whole, and payloads over the size cap.
// This test program counts what the reader takes from the heap: operator new
// is replaced (over malloc, so the address sanitizer still sees every block)
// and counts on the thread that asked for it only.
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/ui/TileDragPayload.h"

// Under the thread sanitizer the global allocator stays the sanitizer's own:
// replaced, every block Qt's threads hand to each other would be judged with
// this file's new and delete as the caller, and Qt's locks hidden from it.
// Nothing is counted there; the ordinary build holds the bounds.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_HEAP_UNCOUNTED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_HEAP_UNCOUNTED 1
#endif
#endif

namespace {

struct HeapCount {
    bool on = false;
    std::ptrdiff_t live = 0;
    std::ptrdiff_t peak = 0;
};
thread_local HeapCount t_heap;

}  // namespace

#ifndef ORVEL_HEAP_UNCOUNTED
#include "tests/support/GlobalNewOverMalloc.h"

void orvel::test::global_new::Allocated(void* block) noexcept
{
    if (t_heap.on) {
        t_heap.live += std::ptrdiff_t(malloc_usable_size(block));
        t_heap.peak = std::max(t_heap.peak, t_heap.live);
    }
}

void orvel::test::global_new::Freeing(void* block) noexcept
{
    if (t_heap.on)
        t_heap.live -= std::ptrdiff_t(malloc_usable_size(block));
}
#endif

namespace {

using orvel::ui::DecodeTileDragPayload;
using orvel::ui::EncodeTileDragPayload;
using orvel::ui::kMaxTileDragBytes;
using orvel::ui::kMaxTileDragText;
using orvel::ui::TileDragItem;
using orvel::ui::TileDragPayload;
using Bytes = std::vector<std::uint8_t>;

// The most heap, in bytes, held at once through operator new while `decode` runs.
template <class F> std::size_t PeakHeapDuring(F&& decode)
{
    t_heap = {true, 0, 0};
    decode();
    t_heap.on = false;
    return std::size_t(t_heap.peak);
}

void PutU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Sets the item count of an encoded payload.
void SetCount(Bytes& payload, std::uint32_t count)
{
    for (int i = 0; i < 4; ++i)
        payload[4 + i] = std::uint8_t(count >> (8 * i));
}

// The largest count the reader lets through for a payload of `size` bytes:
// every item at its smallest (two empty texts, address and unique id).
std::uint32_t CeilingCount(std::size_t size)
{
    return std::uint32_t((size - 8) / 10);
}

TEST(TileDragPayloadLimits, AHostileCountNeverMakesTheReaderHoldMoreThanThePayloadItself)
{
#ifdef ORVEL_HEAP_UNCOUNTED
    GTEST_SKIP() << "the heap is not counted under the thread sanitizer";
#endif
    // Each payload claims as many items as its size allows, then breaks off:
    // 0xFF bytes read as a text whose length is far beyond anything.
    const auto claim = [](std::size_t size, const std::vector<TileDragItem>& good) {
        Bytes bytes = EncodeTileDragPayload({7, good});
        SetCount(bytes, CeilingCount(size));
        bytes.resize(size, 0xFF);
        return bytes;
    };
    const std::wstring longest(kMaxTileDragText, L'w');
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a small payload cut at its first item", claim(1024, {})},
        {"the largest payload cut at its first item", claim(kMaxTileDragBytes, {})},
        {"a few short items, then the cut", claim(kMaxTileDragBytes, {{L"a", L"b", 1, 1}, {L"c", L"d", 2, 2}})},
        {"two items of the longest texts, then the cut",
         claim(kMaxTileDragBytes, {{longest, longest, 1, 1}, {longest, longest, 2, 2}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.bytes.size(), kMaxTileDragBytes);
        TileDragPayload out;
        bool taken = true;
        const std::size_t peak =
            PeakHeapDuring([&] { taken = DecodeTileDragPayload(c.bytes.data(), c.bytes.size(), out); });
        EXPECT_FALSE(taken);
        EXPECT_LE(peak, c.bytes.size());
    }
}

TEST(TileDragPayloadLimits, RefusedPayloadsLeaveTheCallersPayloadAsItWas)
{
    const std::wstring longest(kMaxTileDragText, L'w');
    const std::wstring over(kMaxTileDragText + 1, L'w');
    // The size cap is passed in, 512 KiB where the product's is 16 MiB, so
    // that a whole payload at it is quick to make and read under a
    // sanitizer. A whole payload of exactly that cap: three items of the
    // longest texts and a last one whose name fills the rest.
    constexpr std::size_t kCap = 512 * 1024;
    TileDragPayload full{9, std::vector<TileDragItem>(3, {longest, longest, 3, 4})};
    full.items.push_back({longest, std::wstring(32731, L'n'), 5, 6});
    const Bytes atCap = EncodeTileDragPayload(full);
    ASSERT_EQ(atCap.size(), kCap);
    {
        TileDragPayload back;
        ASSERT_TRUE(DecodeTileDragPayload(atCap.data(), atCap.size(), back, nullptr, kCap));
        EXPECT_EQ(back.items.size(), 4u);
    }
    full.items.back().name = longest;  // now whole, and over the cap
    const Bytes overCap = EncodeTileDragPayload(full);
    ASSERT_GT(overCap.size(), kCap);
    Bytes oneByteOver = atCap;
    oneByteOver.push_back(0);
    // The product's cap: a payload of exactly its size is read (no items,
    // and refused for the zeros after them), one byte more is refused unread.
    Bytes atProductCap(kMaxTileDragBytes, 0);
    atProductCap[0] = 9;
    Bytes overProductCap = atProductCap;
    overProductCap.push_back(0);

    // Texts one character over the cap, in payloads whose every other field
    // is whole: with the text at the cap the same payload is taken.
    const auto narrowName = [](std::size_t length) {
        Bytes bytes;
        PutU32(bytes, 9);
        PutU32(bytes, 1);
        bytes.push_back(0);  // empty id
        bytes.insert(bytes.end(), {0xFF, std::uint8_t(length), std::uint8_t(length >> 8)});
        bytes.resize(bytes.size() + length, 'n');
        PutU32(bytes, 3);
        PutU32(bytes, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        Bytes sameAtTheCap;  // empty: no such twin
        std::string why;     // how the refusal begins
        std::size_t cap;     // the size cap passed in
    };
    const Case cases[] = {
        {"a whole payload over the size cap", overCap, {}, "payload of " + std::to_string(overCap.size()) + " bytes",
         kCap},
        {"one byte over the size cap", oneByteOver, {}, "payload of " + std::to_string(kCap + 1) + " bytes", kCap},
        {"one byte over the product's size cap", overProductCap, {},
         "payload of " + std::to_string(kMaxTileDragBytes + 1) + " bytes", kMaxTileDragBytes},
        {"the product's size cap", atProductCap, {}, std::to_string(kMaxTileDragBytes - 8) + " bytes after the last item",
         kMaxTileDragBytes},
        {"a wide id over the text cap", EncodeTileDragPayload({9, {{over, L"n", 3, 4}}}),
         EncodeTileDragPayload({9, {{longest, L"n", 3, 4}}}), "item 0: string of 32768 characters", kMaxTileDragBytes},
        {"a wide name over the text cap", EncodeTileDragPayload({9, {{L"", L"", 1, 2}, {L"i", over, 3, 4}}}),
         EncodeTileDragPayload({9, {{L"", L"", 1, 2}, {L"i", longest, 3, 4}}}), "item 1: string of 32768 characters",
         kMaxTileDragBytes},
        {"a narrow name over the text cap", narrowName(kMaxTileDragText + 1), narrowName(kMaxTileDragText),
         "item 0: string of 32768 characters", kMaxTileDragBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sameAtTheCap.empty()) {
            TileDragPayload twin;
            EXPECT_TRUE(DecodeTileDragPayload(c.sameAtTheCap.data(), c.sameAtTheCap.size(), twin, nullptr, c.cap));
        }
        TileDragPayload out{0x55, {{L"held", L"held", 1, 1}}};
        const TileDragPayload before = out;
        std::string error;
        bool taken = true;
        const std::size_t peak = PeakHeapDuring(
            [&] { taken = DecodeTileDragPayload(c.bytes.data(), c.bytes.size(), out, &error, c.cap); });
        EXPECT_FALSE(taken);
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
        EXPECT_EQ(out.source, before.source);
        EXPECT_EQ(out.items, before.items);
        // A payload over the size cap is refused before any of it is read.
        if (c.bytes.size() > c.cap) {
            EXPECT_LT(peak, 1024u);
        }
    }
}

}  // namespace
