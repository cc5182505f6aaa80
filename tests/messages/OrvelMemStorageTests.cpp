/*
 * Pins down the binary format and the buffer handling of the growing memory storage. One table of
 * write calls and expected bytes drives the memory, fixed and counting storages, so the three have
 * to agree on every encoding in it. Writes append at the size and reads move a separate position,
 * which is why a test can write and then read the same object without rewinding. Later tests cover
 * growth, bounds, malformed lengths and failed allocations, where a call returns false and leaves
 * its target or the written size as it was.
 */
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelFakeStorage.h"
#include "command/messages/OrvelFixedMemStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

struct EncodingCase {
    const char* name;
    std::function<bool(COrvelBaseStorage&)> write;
    const char* bytes;
};

// U+1F600 lies above the 16-bit range and is stored as two units: 0x1F600 - 0x10000 = 0xF600,
// whose upper ten bits give 0xD800 + 0x3D = 0xD83D and lower ten 0xDC00 + 0x200 = 0xDE00. The
// expected pairs need a wchar_t that can hold the full code point; a 16-bit one would cut it to
// 0xF600.
const wchar_t kGrinning = static_cast<wchar_t>(0x1F600);

// Built once on first use and shared by reference. An encoding added here is checked by the three
// tests that loop over the table; its hex text must also have the right length, because the tests
// take the fixed capacity and the expected count from it.
const std::vector<EncodingCase>& EncodingCases()
{
    static const std::vector<EncodingCase> cases = {
        {"u8", [](COrvelBaseStorage& s) { return s.WriteUInt8(0xAB); }, "AB"},
        {"i8", [](COrvelBaseStorage& s) { return s.WriteInt8(-2); }, "FE"},
        {"u16", [](COrvelBaseStorage& s) { return s.WriteUInt16(0x1234); }, "34 12"},
        {"i16", [](COrvelBaseStorage& s) { return s.WriteInt16(-2); }, "FE FF"},
        {"u32", [](COrvelBaseStorage& s) { return s.WriteUInt32(0x12345678); }, "78 56 34 12"},
        {"i32", [](COrvelBaseStorage& s) { return s.WriteInt32(-2); }, "FE FF FF FF"},
        {"u64", [](COrvelBaseStorage& s) { return s.WriteUInt64(0x0102030405060708ull); }, "08 07 06 05 04 03 02 01"},
        {"i64", [](COrvelBaseStorage& s) { return s.WriteInt64(-2); }, "FE FF FF FF FF FF FF FF"},
        {"float", [](COrvelBaseStorage& s) { return s.WriteFloat(1.0f); }, "00 00 80 3F"},
        {"double", [](COrvelBaseStorage& s) { return s.WriteDouble(1.0); }, "00 00 00 00 00 00 F0 3F"},
        {"bool true", [](COrvelBaseStorage& s) { return s.WriteBool(true); }, "01"},
        {"bool false", [](COrvelBaseStorage& s) { return s.WriteBool(false); }, "00"},
        {"Write(bool)", [](COrvelBaseStorage& s) { return s.Write(true); }, "01"},
        {"Write(double)", [](COrvelBaseStorage& s) { return s.Write(-2.5); }, "00 00 00 00 00 00 04 C0"},
        {"Write(float)", [](COrvelBaseStorage& s) { return s.Write(-2.5f); }, "00 00 20 C0"},
        {"Write(u64)", [](COrvelBaseStorage& s) { return s.Write(std::uint64_t{1}); }, "01 00 00 00 00 00 00 00"},
        {"Write(i64)", [](COrvelBaseStorage& s) { return s.Write(std::int64_t{-1}); }, "FF FF FF FF FF FF FF FF"},
        {"Write(u32)", [](COrvelBaseStorage& s) { return s.Write(std::uint32_t{0xA0B0C0D0}); }, "D0 C0 B0 A0"},
        {"Write(i32)", [](COrvelBaseStorage& s) { return s.Write(std::int32_t{-256}); }, "00 FF FF FF"},
        {"Write(u16)", [](COrvelBaseStorage& s) { return s.Write(std::uint16_t{0xFFFE}); }, "FE FF"},
        {"Write(i16)", [](COrvelBaseStorage& s) { return s.Write(std::int16_t{256}); }, "00 01"},
        {"Write(u8)", [](COrvelBaseStorage& s) { return s.Write(std::uint8_t{7}); }, "07"},
        {"Write(i8)", [](COrvelBaseStorage& s) { return s.Write(std::int8_t{-128}); }, "80"},
        {"bytes", [](COrvelBaseStorage& s) { return s.WriteBytes("\x01\x02\x03", 3); }, "01 02 03"},
        {"empty string", [](COrvelBaseStorage& s) { return s.WriteString(""); }, "00"},
        {"string", [](COrvelBaseStorage& s) { return s.WriteString("abc"); }, "03 61 62 63"},
        {"utf-8 string", [](COrvelBaseStorage& s) { return s.WriteString("\xC3\xA9"); }, "02 C3 A9"},
        {"empty wide", [](COrvelBaseStorage& s) { return s.WriteWString(L""); }, "00"},
        {"wide ab", [](COrvelBaseStorage& s) { return s.WriteWString(L"ab"); }, "02 61 00 62 00"},
        {"wide BMP", [](COrvelBaseStorage& s) { return s.WriteWString(std::wstring{0x20AC}); }, "01 AC 20"},
        {"wide pair", [](COrvelBaseStorage& s) { return s.WriteWString(std::wstring{L'a', kGrinning}); },
         "03 61 00 3D D8 00 DE"},
        {"wide lone surrogate", [](COrvelBaseStorage& s) { return s.WriteWString(std::wstring{0xDC00}); }, "01 00 DC"},
    };
    return cases;
}

}  // namespace

TEST(OrvelMemStorage, EncodesEveryValueLittleEndianWithoutPadding)
{
    for (const auto& c : EncodingCases()) {
        COrvelMemStorage storage;
        ASSERT_TRUE(c.write(storage)) << c.name;
        EXPECT_EQ(ToHex(Written(storage)), ToHex(Hex(c.bytes))) << c.name;
    }
}

TEST(OrvelMemStorage, FixedStorageOfExactCapacityWritesTheSameBytes)
{
    for (const auto& c : EncodingCases()) {
        const Bytes expected = Hex(c.bytes);
        // The 0xCC fill makes a skipped byte visible, and the exact capacity proves that a write
        // asks for no more room than it uses.
        Bytes buffer(expected.size(), 0xCC);
        COrvelFixedMemStorage storage(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        ASSERT_TRUE(c.write(storage)) << c.name;
        EXPECT_EQ(ToHex(buffer), ToHex(expected)) << c.name;
        // One byte more does not fit.
        EXPECT_FALSE(storage.WriteUInt8(0)) << c.name;
    }
}

TEST(OrvelFakeStorage, CountsWhatTheMemoryStorageWrites)
{
    for (const auto& c : EncodingCases()) {
        COrvelFakeStorage counter;
        ASSERT_TRUE(c.write(counter)) << c.name;
        std::uint32_t size = 0;
        ASSERT_TRUE(counter.GetSize(size));
        EXPECT_EQ(size, Hex(c.bytes).size()) << c.name;
    }
}

TEST(OrvelMemStorage, StringLengthPrefixAtEveryThreshold)
{
    struct Case {
        std::uint32_t length;
        const char* prefix;
    };
    // Lengths up to 254 take one byte. From 255 a byte FF announces a u16, so 300 = 0x012C gives
    // FF 2C 01. The u16 value FFFF is itself the marker for a following u32, which is why 65534 is
    // the last length in the middle form and 65535 already takes seven bytes; 70000 = 0x00011170
    // gives 70 11 01 00 after the markers.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {254, "FE"},
        {255, "FF FF 00"},
        {300, "FF 2C 01"},
        {65534, "FF FE FF"},
        {65535, "FF FF FF FF FF 00 00"},
        {70000, "FF FF FF 70 11 01 00"},
        {0xFFFFFFFFu, "FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) {
        COrvelMemStorage storage;
        ASSERT_TRUE(storage.WriteStrLen(c.length)) << c.length;
        EXPECT_EQ(ToHex(Written(storage)), ToHex(Hex(c.prefix))) << c.length;

        // Differs from every length in the table, so a read that returned true without storing
        // anything would be caught, also for length 0.
        std::uint32_t length = 12345;
        ASSERT_TRUE(storage.ReadStrLen(length)) << c.length;
        EXPECT_EQ(length, c.length);
        std::uint32_t position = 0;
        storage.GetPosition(position);
        EXPECT_EQ(position, Hex(c.prefix).size());

        COrvelFakeStorage counter;
        ASSERT_TRUE(counter.WriteStrLen(c.length));
        std::uint32_t counted = 0;
        counter.GetSize(counted);
        EXPECT_EQ(counted, Hex(c.prefix).size()) << c.length;
    }
}

TEST(OrvelMemStorage, LongStringsCarryTheLongPrefixAndRoundTrip)
{
    for (std::uint32_t length : {254u, 255u, 300u, 65534u, 65535u, 70000u}) {
        const std::string text(length, 'x');
        const std::wstring wide(length, static_cast<wchar_t>(0x0416));
        COrvelMemStorage storage;
        ASSERT_TRUE(storage.WriteString(text));
        ASSERT_TRUE(storage.WriteWString(wide));
        // The prefix counts units rather than bytes, so both strings get the same form. For 300
        // the total is 2 x 3 + 300 + 600 = 906.
        const std::uint32_t prefix = length < 255 ? 1 : (length < 65535 ? 3 : 7);
        std::uint32_t size = 0;
        storage.GetSize(size);
        EXPECT_EQ(size, 2 * prefix + length + 2 * length);

        std::string textBack;
        std::wstring wideBack;
        ASSERT_TRUE(storage.ReadString(textBack));
        ASSERT_TRUE(storage.ReadWString(wideBack));
        EXPECT_EQ(textBack, text);
        EXPECT_EQ(wideBack, wide);
    }
}

TEST(OrvelMemStorage, ReadsBackEveryScalarAndString)
{
    COrvelMemStorage storage;
    // Mixes a pair with a lone high surrogate followed by a plain letter. The lone unit must come
    // back unchanged and must not swallow the y.
    const std::wstring wide{L'x', kGrinning, static_cast<wchar_t>(0xD800), L'y'};
    ASSERT_TRUE(storage.WriteUInt8(0xF1));
    ASSERT_TRUE(storage.WriteInt8(-5));
    ASSERT_TRUE(storage.WriteUInt16(0xBEEF));
    ASSERT_TRUE(storage.WriteInt16(-300));
    ASSERT_TRUE(storage.WriteInt64(std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(storage.WriteInt32(-70000));
    ASSERT_TRUE(storage.WriteUInt32(0xDEADBEEF));
    ASSERT_TRUE(storage.WriteUInt64(0xFEEDFACECAFEBEEFull));
    ASSERT_TRUE(storage.WriteFloat(3.5f));
    ASSERT_TRUE(storage.WriteDouble(-1e300));
    ASSERT_TRUE(storage.WriteString("narrow"));
    ASSERT_TRUE(storage.WriteWString(wide));
    ASSERT_TRUE(storage.WriteBool(true));
    ASSERT_TRUE(storage.WriteBytes("\x09\x08", 2));

    std::uint8_t u8 = 0;
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t i16 = 0;
    std::int64_t i64 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    std::string s;
    std::wstring w;
    bool b = false;
    std::uint8_t raw[2] = {};
    // Values carry no type tag, so the reads have to repeat the order and widths of the writes;
    // one wrong width would shift everything after it.
    EXPECT_TRUE(storage.Read(u8));
    EXPECT_TRUE(storage.Read(i8));
    EXPECT_TRUE(storage.Read(u16));
    EXPECT_TRUE(storage.Read(i16));
    EXPECT_TRUE(storage.Read(i64));
    EXPECT_TRUE(storage.Read(i32));
    EXPECT_TRUE(storage.Read(u32));
    EXPECT_TRUE(storage.Read(u64));
    EXPECT_TRUE(storage.Read(f));
    EXPECT_TRUE(storage.Read(d));
    EXPECT_TRUE(storage.ReadString(s));
    EXPECT_TRUE(storage.ReadWString(w));
    EXPECT_TRUE(storage.Read(b));
    EXPECT_TRUE(storage.ReadBytes(raw, 2));
    EXPECT_EQ(u8, 0xF1);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(i32, -70000);
    EXPECT_EQ(u32, 0xDEADBEEF);
    EXPECT_EQ(u64, 0xFEEDFACECAFEBEEFull);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(d, -1e300);
    EXPECT_EQ(s, "narrow");
    EXPECT_EQ(w, wide);
    EXPECT_TRUE(b);
    EXPECT_EQ(raw[0], 9);
    EXPECT_EQ(raw[1], 8);
}

TEST(OrvelMemStorage, EmptyStringReadLeavesTheTargetAsItWas)
{
    COrvelMemStorage storage;
    ASSERT_TRUE(storage.WriteString(""));
    ASSERT_TRUE(storage.WriteWString(L""));
    // A zero length reads as success without touching the target, so a caller that reuses a string
    // has to clear it first if it wants an empty result.
    std::string s = "kept";
    std::wstring w = L"kept";
    EXPECT_TRUE(storage.ReadString(s));
    EXPECT_TRUE(storage.ReadWString(w));
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(w, L"kept");
}

TEST(OrvelMemStorage, WideStringCountsUtf16UnitsAndRoundTripsSupplementaryCharacters)
{
    COrvelMemStorage storage;
    const std::wstring wide{kGrinning};
    ASSERT_TRUE(storage.WriteWString(wide));
    EXPECT_EQ(ToHex(Written(storage)), "02 3D D8 00 DE");
    std::wstring back;
    ASSERT_TRUE(storage.ReadWString(back));
    EXPECT_EQ(back, wide);
}

TEST(OrvelMemStorage, ReadsUtf16LeUnitsIntoWideCharacters)
{
    struct Case {
        const char* bytes;
        std::wstring wide;
    };
    // Only a high unit directly followed by a low one is joined into one character. A lone half,
    // or a pair in reverse order such as DE00 D83D, is kept as separate wide characters, so
    // malformed text is neither rejected nor replaced.
    const Case cases[] = {
        {"02 61 00 62 00", L"ab"},
        {"01 AC 20", std::wstring{0x20AC}},
        {"02 3D D8 00 DE", std::wstring{kGrinning}},
        {"03 3D D8 00 DE 61 00", std::wstring{kGrinning, L'a'}},
        {"01 00 DC", std::wstring{0xDC00}},
        {"01 3D D8", std::wstring{0xD83D}},
        {"02 00 DE 3D D8", std::wstring{0xDE00, 0xD83D}},
        {"01 FF FF", std::wstring{0xFFFF}},
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::wstring wide = L"previous text that is longer";
        ASSERT_TRUE(storage.ReadWString(wide)) << c.bytes;
        EXPECT_EQ(wide, c.wide) << c.bytes;

        // Writing the result back must give the input bytes again, which holds for the unpaired
        // halves too.
        COrvelMemStorage back;
        ASSERT_TRUE(back.WriteWString(wide));
        EXPECT_EQ(ToHex(Written(back)), ToHex(bytes)) << c.bytes;
    }
}

TEST(OrvelMemStorage, GrowsByOneStepForScalarsAndByTheWholeLengthForBytes)
{
    COrvelMemStorage storage;
    EXPECT_EQ(storage.GetCapacity(), 0u);
    EXPECT_EQ(storage.GetAsMemoryBuffer(), nullptr);
    ASSERT_TRUE(storage.WriteUInt8(1));
    EXPECT_EQ(storage.GetCapacity(), 4096u);
    // Together with the byte above this fills the 4096 bytes exactly; the u16 that follows finds
    // no room and adds a second step.
    for (int i = 0; i < 4095; ++i)
        ASSERT_TRUE(storage.WriteUInt8(1));
    EXPECT_EQ(storage.GetCapacity(), 4096u);
    ASSERT_TRUE(storage.WriteUInt16(2));
    EXPECT_EQ(storage.GetCapacity(), 8192u);

    COrvelMemStorage bytes;
    const std::string block(10000, 'z');
    ASSERT_TRUE(bytes.WriteBytes(block.data(), 10000));
    EXPECT_EQ(bytes.GetCapacity(), 10000u);
    // Not the shortfall: the whole length again.
    ASSERT_TRUE(bytes.WriteBytes(block.data(), 10));
    EXPECT_EQ(bytes.GetCapacity(), 10010u);
    ASSERT_TRUE(bytes.WriteUInt32(1));
    EXPECT_EQ(bytes.GetCapacity(), 10010u + 4096u);
}

TEST(OrvelMemStorage, WriteBytesRefusesANullPointer)
{
    COrvelMemStorage storage;
    // A null source is refused when there are bytes to copy, unlike in COrvelFakeStorage, which
    // counts them. A zero length succeeds without adding anything.
    EXPECT_FALSE(storage.WriteBytes(nullptr, 4));
    EXPECT_TRUE(storage.WriteBytes("x", 0));
    std::uint32_t size = 1;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
}

TEST(OrvelMemStorage, SetSizeGrowsPastTheCapacityAndLeavesThePosition)
{
    COrvelMemStorage storage;
    ASSERT_TRUE(storage.SetSize(5000));
    // On an empty storage SetSize allocates one byte beyond the requested size. The single write
    // below therefore still fits at offset 5000, and the capacity remains 5001. With a size of
    // 0xFFFFFFFF the extra byte no longer fits in 32 bits.
    EXPECT_EQ(storage.GetCapacity(), 5001u);
    std::uint32_t size = 0, position = 1;
    storage.GetSize(size);
    storage.GetPosition(position);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(position, 0u);
    // Writes go on from the size.
    ASSERT_TRUE(storage.WriteUInt8(7));
    EXPECT_EQ(storage.GetAsMemoryBuffer()[5000], 7);
    // Shrinking keeps the capacity.
    ASSERT_TRUE(storage.SetSize(10));
    EXPECT_EQ(storage.GetCapacity(), 5001u);
    // No capacity beyond 4 GiB.
    EXPECT_FALSE(COrvelMemStorage().SetSize(std::numeric_limits<std::uint32_t>::max()));
}

TEST(OrvelMemStorage, ReadsAreBoundedByTheCapacityNotTheSize)
{
    COrvelMemStorage storage;
    ASSERT_TRUE(storage.WriteUInt8(0x11));
    // One byte written, 4096 allocated: a u32 read past the size still succeeds.
    std::uint32_t value = 0;
    // Only the first of the four bytes was written here, so the test checks that the read succeeds
    // and not what it yields. Callers that must stop at the written data have to compare the
    // position with the size themselves.
    EXPECT_TRUE(storage.ReadUInt32(value));

    const std::uint32_t capacity = storage.GetCapacity();
    ASSERT_TRUE(storage.SetPosition(capacity - 3));
    value = 0xAAAAAAAA;
    EXPECT_FALSE(storage.ReadUInt32(value));
    EXPECT_EQ(value, 0xAAAAAAAAu);
    std::uint32_t position = 0;
    storage.GetPosition(position);
    EXPECT_EQ(position, capacity - 3);

    EXPECT_TRUE(storage.SetPosition(capacity));
    EXPECT_FALSE(storage.SetPosition(capacity + 1));
    storage.GetPosition(position);
    EXPECT_EQ(position, capacity);
}

TEST(OrvelMemStorage, FailedReadsLeaveTheOutValueAndThePosition)
{
    // No buffer has been allocated yet, so the capacity is 0 and there is nothing to read for any
    // width. The nonzero starting values show that targets are not cleared on failure.
    COrvelMemStorage empty;
    std::uint8_t u8 = 1;
    std::uint64_t u64 = 2;
    double d = 3;
    bool b = true;
    std::string s = "s";
    std::wstring w = L"w";
    std::uint8_t raw = 4;
    EXPECT_FALSE(empty.ReadUInt8(u8));
    EXPECT_FALSE(empty.ReadUInt64(u64));
    EXPECT_FALSE(empty.ReadDouble(d));
    EXPECT_FALSE(empty.ReadBool(b));
    EXPECT_FALSE(empty.ReadString(s));
    EXPECT_FALSE(empty.ReadWString(w));
    EXPECT_FALSE(empty.ReadBytes(&raw, 1));
    EXPECT_EQ(u8, 1);
    EXPECT_EQ(u64, 2u);
    EXPECT_EQ(d, 3);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "s");
    EXPECT_EQ(w, L"w");
    EXPECT_EQ(raw, 4);
}

TEST(OrvelMemStorage, ReadPointerHandsOutTheStoragesOwnBytes)
{
    COrvelMemStorage storage;
    ASSERT_TRUE(storage.WriteBytes("abcdef", 6));
    EXPECT_FALSE(storage.ReadPointer(nullptr, 1));

    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(1);
    ASSERT_TRUE(storage.SetPosition(2));
    ASSERT_TRUE(storage.ReadPointer(&data, 3));
    // No copy is made: the pointer leads into the storage's own buffer at the old position, 2, and
    // is good only while the storage keeps that buffer.
    EXPECT_EQ(data, storage.GetAsMemoryBuffer() + 2);
    std::uint32_t position = 0;
    storage.GetPosition(position);
    EXPECT_EQ(position, 5u);

    // Past the capacity: false, out pointer null, nothing moves.
    EXPECT_FALSE(storage.ReadPointer(&data, storage.GetCapacity()));
    // Unlike the scalar reads, which leave their target alone, a failed ReadPointer clears the
    // pointer, so a caller cannot go on with the earlier one.
    EXPECT_EQ(data, nullptr);
    storage.GetPosition(position);
    EXPECT_EQ(position, 5u);

    EXPECT_FALSE(storage.ReadBytes(nullptr, 1));
    storage.GetPosition(position);
    EXPECT_EQ(position, 5u);
}

TEST(OrvelMemStorage, AHugeStringLengthFailsCleanlyBeforeAnyAllocation)
{
    struct Case {
        const char* name;
        const char* bytes;
        bool wide;
    };
    // Apart from the cut prefix, each length exceeds what is left, so the read must fail before it
    // sizes a string by it. In the third row the doubling matters: 0x80000001 x 2 = 0x100000002
    // would shrink to 2 in 32 bits, and exactly two bytes follow the prefix, so a 32-bit check
    // would accept it.
    const Case cases[] = {
        {"narrow 0xFFFFFFFF", "FF FF FF FF FF FF FF 61 62", false},
        {"wide 0xFFFFFFFF", "FF FF FF FF FF FF FF 61 00", true},
        // 2 x 0x80000001 units does not fit in 32 bits.
        {"wide 0x80000001", "FF FF FF 01 00 00 80 61 00", true},
        {"narrow one past the end", "03 61 62", false},
        {"wide one unit past the end", "02 61 00 62", true},
        {"wide 255 units, 2 bytes", "FF FF 00 61 00", true},
        {"cut prefix", "FF FF", false},
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        // The capacity equals the sample, so the end is strict; a growing storage could have spare
        // room behind the data and let short overruns pass.
        COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::string s = "kept";
        std::wstring w = L"kept";
        EXPECT_FALSE(c.wide ? storage.ReadWString(w) : storage.ReadString(s)) << c.name;
        EXPECT_EQ(s, "kept") << c.name;
        EXPECT_EQ(w, L"kept") << c.name;
    }
}

TEST(OrvelMemStorage, AFailedPrefixIsTakenBack)
{
    struct Case {
        std::uint32_t capacity;
        std::uint32_t length;
    };
    // One byte is written first; the prefix then runs out of room at its
    // second (u16) or third (u32) part.
    const Case cases[] = {{2, 300}, {3, 70000}, {7, 70000}, {2, 65535}};
    for (const auto& c : cases) {
        Bytes buffer(c.capacity, 0);
        COrvelFixedMemStorage storage(buffer.data(), c.capacity);
        ASSERT_TRUE(storage.WriteUInt8(0x42));
        // With capacity 2 one byte is free: FF fits, the u16 does not. With 7 and 70000 six are
        // free: FF and FF FF take three, and the u32 finds only three of its four. Left in place,
        // such a half prefix would be read as a wrong length or spoil what is written next.
        EXPECT_FALSE(storage.WriteStrLen(c.length)) << c.capacity << "/" << c.length;
        std::uint32_t size = 0;
        storage.GetSize(size);
        EXPECT_EQ(size, 1u) << c.capacity << "/" << c.length;
        // The prefix is gone, so the next write lands at offset 1.
        ASSERT_TRUE(storage.WriteUInt8(0x43));
        EXPECT_EQ(buffer[1], 0x43);
    }
}

namespace {

// Stands in for exhausted memory. It works because an empty storage gets its first buffer through
// the virtual Allocate, so each write that needs room fails at that point.
class CFailingAllocationStorage : public COrvelMemStorage {
public:
    std::uint8_t* Allocate(std::uint32_t) override { return nullptr; }
};

class CThrowingAllocationStorage : public COrvelMemStorage {
public:
    std::uint8_t* Allocate(std::uint32_t) override { throw std::bad_alloc(); }
};

}  // namespace

TEST(OrvelMemStorage, AFailedAllocationFailsTheWriteAndChangesNothing)
{
    CFailingAllocationStorage storage;
    EXPECT_FALSE(storage.WriteUInt32(1));
    EXPECT_FALSE(storage.WriteBytes("abc", 3));
    EXPECT_FALSE(storage.WriteString("abc"));
    EXPECT_FALSE(storage.WriteWString(L"abc"));
    EXPECT_FALSE(storage.SetSize(10));
    std::uint32_t size = 1;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(storage.GetCapacity(), 0u);
    EXPECT_EQ(storage.GetAsMemoryBuffer(), nullptr);
}

class OrvelMemStorageLogged : public LoggedTest {};

TEST_F(OrvelMemStorageLogged, AnAllocationThatThrowsIsCaughtInsideTheWrite)
{
    CThrowingAllocationStorage storage;
    // The exception must not leave the write: callers get the same false as for a null result and
    // need not catch anything themselves.
    EXPECT_FALSE(storage.WriteUInt64(1));
    EXPECT_FALSE(storage.WriteBytes("abc", 3));
    std::uint32_t size = 1;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
    EXPECT_CAUGHT_IN("OrvelMemStorage.cpp");
}

TEST(OrvelMemStorage, RefusesTheKeyedSlots)
{
    COrvelMemStorage storage;
    std::string s;
    std::wstring w;
    std::uint32_t u = 0;
    bool b = false;
    // A plain byte stream has no place for names, so keyed values are refused. A refused Put also
    // must not append its value, hence the check that the size is still 0.
    EXPECT_FALSE(storage.PutString("a.b", "x"));
    EXPECT_FALSE(storage.PutWString("a", L"x"));
    EXPECT_FALSE(storage.PutUInt32("a", 1));
    EXPECT_FALSE(storage.PutBool("a", true));
    EXPECT_FALSE(storage.HasKey("a"));
    EXPECT_FALSE(storage.GetString("a", s));
    EXPECT_FALSE(storage.GetWString("a", w));
    EXPECT_FALSE(storage.GetUInt32("a", u));
    EXPECT_FALSE(storage.GetBool("a", b));
    std::uint32_t size = 1;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
}

TEST(OrvelMemStorage, DetachBufferForgetsTheBufferWithoutFreeingIt)
{
    COrvelMemStorage storage;
    ASSERT_TRUE(storage.WriteUInt32(0x01020304));
    std::uint8_t* buffer = storage.GetAsMemoryBuffer();
    // Ownership passes to the caller with this call. The storage starts over as if empty, and the
    // caller has to release the memory, here with std::free, so the buffer must come from the
    // malloc family.
    EXPECT_EQ(storage.DetachBuffer(), buffer);
    EXPECT_EQ(storage.GetAsMemoryBuffer(), nullptr);
    EXPECT_EQ(storage.GetCapacity(), 0u);
    // The step drops from 4096 to 128 on detaching, so a reused storage grows in smaller pieces
    // than a new one.
    EXPECT_EQ(storage.GetGrowStep(), 128u);
    std::uint32_t size = 1, position = 1;
    storage.GetSize(size);
    storage.GetPosition(position);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(buffer[0], 0x04);
    std::free(buffer);
    // It grows again, by the smaller step.
    ASSERT_TRUE(storage.WriteUInt8(1));
    EXPECT_EQ(storage.GetCapacity(), 128u);
}
