#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "command/engines/ShowcaseFrameAssembler.h"
#include "command/engines/TilesProvider.h"
#include "platform/image/OrvelJpegScanLimit.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tools/student-sim/SimClassStudent.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator interface; this compiler ships no header of it.
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocated)(const volatile void*, std::size_t),
                                              void (*onFreed)(const volatile void*));
}
#define ORVEL_SANITIZED_HEAP 1
#endif

using orvel::test::PixelOf;
using orvel::test::ScreenPixel;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr const char* kPresenter = "192.0.2.20";

// A JPEG tile of one colour at row and column, as the demo port delivers it.
std::unique_ptr<IOrvelTile> SolidTile(std::uint16_t width, std::uint16_t height, std::uint8_t row,
                                      std::uint8_t column, std::uint32_t bgra = kWhite)
{
    OrvelImage raw = CreateImage(width, height, 32);
    auto* p = reinterpret_cast<std::uint32_t*>(raw.GetBuffer()->GetData());
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width) * height; ++i)
        p[i] = bgra;
    auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
    tjhandle compressor = tjInitCompress();
    EXPECT_TRUE(raw.EncodeJpeg(compressor, 90, tile.get()));
    tjDestroy(compressor);
    tile->SetRow(row);
    tile->SetColumn(column);
    return tile;
}

// A received copy of a provider's tile.
std::unique_ptr<IOrvelTile> Received(const IOrvelTile& sent)
{
    auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
    tile->SetWidth(sent.GetWidth());
    tile->SetHeight(sent.GetHeight());
    tile->SetBitsPerPixel(sent.GetBitsPerPixel());
    tile->SetRow(sent.GetRow());
    tile->SetColumn(sent.GetColumn());
    const auto bytes = sent.GetBuffer();
    tile->SetData(bytes->GetData(), bytes->GetSize());
    return tile;
}

// The process's resident memory, in bytes.
std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A copy of a tile at another row and column.
std::unique_ptr<IOrvelTile> Placed(const IOrvelTile& tile, std::uint8_t row, std::uint8_t column)
{
    auto placed = Received(tile);
    placed->SetRow(row);
    placed->SetColumn(column);
    return placed;
}

#if defined(ORVEL_SANITIZED_HEAP)
// Under a sanitizer the resident size also counts its shadow and the freed
// blocks it keeps back, so the peak is taken from its allocator: the bytes
// allocated since Start, at their highest.
std::atomic<bool> g_bCountingHeap{false};
std::atomic<std::int64_t> g_nHeapNow{0};
std::atomic<std::int64_t> g_nHeapPeak{0};

void OnHeapAllocated(const volatile void*, std::size_t size)
{
    if (!g_bCountingHeap.load())
        return;
    const std::int64_t now = g_nHeapNow += static_cast<std::int64_t>(size);
    std::int64_t peak = g_nHeapPeak.load();
    while (now > peak && !g_nHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

void OnHeapFreed(const volatile void* block)
{
    if (block && g_bCountingHeap.load())
        g_nHeapNow -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}

class PeakMemoryMeter {
public:
    bool Start()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnHeapAllocated, OnHeapFreed) != 0;
        g_nHeapNow = 0;
        g_nHeapPeak = 0;
        g_bCountingHeap = true;
        return installed;
    }
    std::int64_t PeakGrowth()
    {
        g_bCountingHeap = false;
        return g_nHeapPeak.load();
    }
};
#else
// A field of /proc/self/status in bytes; -1 when missing.
std::int64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// The peak resident size, started again from the present one.
class PeakMemoryMeter {
public:
    bool Start()
    {
        m_nBefore = StatusBytes("VmRSS");
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        return clear && m_nBefore > 0;
    }
    std::int64_t PeakGrowth() const { return StatusBytes("VmHWM") - m_nBefore; }

private:
    std::int64_t m_nBefore = 0;
};
#endif

bool IsWhite(std::uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0xFFFFFF;
}

// Whether the region image is white exactly over [x0, x1) x [y0, y1) and black elsewhere.
::testing::AssertionResult WhiteOnlyOver(const IOrvelImage& image, std::uint32_t x0, std::uint32_t y0,
                                         std::uint32_t x1, std::uint32_t y1)
{
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < image.GetWidth(); ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            const std::uint32_t pixel = PixelOf(image, x, y);
            if (inside ? !IsWhite(pixel) : pixel != 0)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << pixel;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ShowcaseFrameAssembler, TilesLandAtTheirRowAndColumnCutAtTheEdges)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    EXPECT_EQ(assembler.GetRegionImage(), nullptr) << "no geometry yet";
    ASSERT_TRUE(assembler.SetGeometry(1366, 768, 0, 0, 32, 0, 0));
    auto frame = assembler.GetRegionImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 1366);
    EXPECT_EQ(frame->GetHeight(), 768);
    EXPECT_TRUE(WhiteOnlyOver(*frame, 0, 0, 0, 0));

    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 2, 3)));
    EXPECT_TRUE(WhiteOnlyOver(*assembler.GetRegionImage(), 192, 128, 256, 192));

    // Repeating the geometry keeps the picture; the edge tile is cut to 22 x 64.
    ASSERT_TRUE(assembler.SetGeometry(1366, 768, 0, 0, 32, 0, 0));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 11, 21)));
    frame = assembler.GetRegionImage();
    for (std::uint32_t x : {192u, 255u})
        EXPECT_TRUE(IsWhite(PixelOf(*frame, x, 128)));
    EXPECT_TRUE(IsWhite(PixelOf(*frame, 1344, 704)));
    EXPECT_TRUE(IsWhite(PixelOf(*frame, 1365, 767)));
    EXPECT_EQ(PixelOf(*frame, 1343, 767), 0u);

    // Not JPEG: refused, the frame stays.
    auto junk = std::make_unique<OrvelTile>(kImageFormatJpeg);
    junk->SetWidth(64);
    junk->SetHeight(64);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    junk->SetData(bytes, sizeof bytes);
    EXPECT_FALSE(assembler.AddTile(std::move(junk)));
    EXPECT_FALSE(assembler.AddTile(nullptr));
    EXPECT_TRUE(IsWhite(PixelOf(*assembler.GetRegionImage(), 200, 130)));
}

// A tile of more scans than any encoder writes is refused at the scan past
// the limit and the frame keeps its pixels; the presenter's refused tiles
// are written about once a minute with the count since. A tile at the limit
// and an honest progressive one land.
TEST(ShowcaseFrameAssembler, ATileOfMoreScansThanAnEncoderWritesIsRefusedAndTheFrameKeepsItsPixels)
{
    using orvel::sim::ScanSplit;
    constexpr int kLimit = ::platform::image::kMaxJpegScans;
    orvel::test::LogCapture log;
    CShowcaseFrameAssembler assembler(kPresenter);
    auto now = CShowcaseFrameAssembler::Clock::now();
    assembler.SetClockForTests([&now] { return now; });
    ASSERT_TRUE(assembler.SetGeometry(128, 64, 0, 0, 32, 0, 0));
    const auto tileOf = [](const std::vector<std::uint8_t>& jpeg) {
        auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
        tile->SetWidth(64);
        tile->SetHeight(64);
        tile->SetBitsPerPixel(32);
        tile->SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
        return tile;
    };
    const auto honest = [] {
        std::vector<std::uint8_t> rgb(64 * 64 * 3, 0xFF);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(tjCompress2(tj, rgb.data(), 64, 0, 64, TJPF_RGB, &out, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 0);
        std::vector<std::uint8_t> bytes(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return bytes;
    }();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"whole-band refinements, one past the limit",
         orvel::sim::ManyScanJpeg(64, 64, kLimit + 1, 3, ScanSplit::WholeBand, 0xFFFFFF), false},
        {"grey, every coefficient alone", orvel::sim::ManyScanJpeg(64, 64, 1 + 63 * 11, 1, ScanSplit::EachCoefficient,
                                                                   0xFFFFFF), false},
        {"colour, every coefficient alone",
         orvel::sim::ManyScanJpeg(64, 64, 1 + 3 * 63 * 11, 3, ScanSplit::EachCoefficient, 0xFFFFFF), false},
        {"whole-band refinements, at the limit",
         orvel::sim::ManyScanJpeg(64, 64, kLimit, 3, ScanSplit::WholeBand, 0xFFFFFF), true},
        {"honest progressive", honest, true},
    };
    const std::string line = "CShowcaseFrameAssembler::AddTile - presenter 192.0.2.20: a tile of 64 x 64 that the "
                             "decoder refuses (damaged, or more than " +
                             std::to_string(kLimit) + " scans) is dropped";
    bool wholeRegion = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        // Other region words, so a new black frame.
        wholeRegion = !wholeRegion;
        ASSERT_TRUE(assembler.SetGeometry(128, 64, 0, 0, 32, 0, wholeRegion ? (64u << 16) | 128u : 0u));
        log.Clear();
        now += CShowcaseFrameAssembler::kRefusalLogInterval;
        EXPECT_EQ(assembler.AddTile(tileOf(c.bytes)), c.taken);
        const auto frame = assembler.GetRegionImage();
        ASSERT_TRUE(frame);
        if (c.taken) {
            EXPECT_TRUE(IsWhite(PixelOf(*frame, 32, 32)));
            EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
            continue;
        }
        EXPECT_EQ(PixelOf(*frame, 32, 32), 0u);
        EXPECT_EQ(log.Lines(), (std::vector<std::pair<int, std::string>>{{2, line + "."}}));
        // More within the minute are counted, and told in the next line.
        EXPECT_FALSE(assembler.AddTile(tileOf(c.bytes)));
        EXPECT_FALSE(assembler.AddTile(tileOf(c.bytes)));
        EXPECT_EQ(log.Lines().size(), 1u);
        now += CShowcaseFrameAssembler::kRefusalLogInterval;
        EXPECT_FALSE(assembler.AddTile(tileOf(c.bytes)));
        EXPECT_TRUE(log.Contains(2, line + "; 2 more refused since the last line."))
            << ::testing::PrintToString(log.Lines());
    }
}

TEST(ShowcaseFrameAssembler, ANewGeometryMakesANewBlackFrameAndABadOneKeepsTheOld)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    ASSERT_TRUE(assembler.SetGeometry(640, 480, 0, 0, 32, 0, 0));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 0, 0)));

    struct Case {
        std::uint16_t width, height, bitsPerPixel;
        std::uint32_t topLeft;
    };
    for (const Case bad : {Case{640, 0, 32, 0}, Case{0, 480, 32, 0}, Case{640, 480, 0, 0}, Case{640, 480, 24, 0},
                           Case{640, 480, 16, 0}, Case{65535, 65535, 32, 0}}) {
        EXPECT_FALSE(assembler.SetGeometry(bad.width, bad.height, 0, 0, bad.bitsPerPixel, bad.topLeft, 0))
            << bad.width << "x" << bad.height << "x" << bad.bitsPerPixel;
        const auto frame = assembler.GetRegionImage();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), 640);
        EXPECT_TRUE(IsWhite(PixelOf(*frame, 10, 10))) << "the old frame stays";
    }

    // Only the region words differ: a new black frame.
    ASSERT_TRUE(assembler.SetGeometry(640, 480, 0, 0, 32, 0, (480u << 16) | 640u));
    EXPECT_EQ(PixelOf(*assembler.GetRegionImage(), 10, 10), 0u);
}

TEST(ShowcaseFrameAssembler, AFrameNearTheBoundCostsMemoryOnlyWhereTilesLand)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    const std::uint64_t before = ResidentBytes();
    // 8192 x 8184 at 32 bits: 256 KiB short of the 256 MiB a frame may take
    // (room for the region's copy), black until drawn.
    const std::uint32_t topLeft = (6400u << 16) | 6400u;
    const std::uint32_t bottomRight = (6464u << 16) | 6464u;
    ASSERT_TRUE(assembler.SetGeometry(8192, 8184, 0, 0, 32, topLeft, bottomRight));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 100, 100)));
    const auto region = assembler.GetRegionImage();
    ASSERT_TRUE(region);
    EXPECT_TRUE(WhiteOnlyOver(*region, 0, 0, 64, 64));
#if !defined(__SANITIZE_THREAD__)  // that sanitizer's calloc writes its zeros itself
    // Signed: the process may give memory back meanwhile (a sanitizer
    // releasing its quarantine), and the size drop below where it was.
    const std::int64_t grown = static_cast<std::int64_t>(ResidentBytes()) - static_cast<std::int64_t>(before);
    EXPECT_LT(grown, 64ll * 1024 * 1024) << "the whole frame was written up front";
#else
    (void)before;
#endif

    // One past the largest side is refused, however small the frame; the frame stays.
    EXPECT_FALSE(assembler.SetGeometry(16385, 16, 0, 0, 32, topLeft, bottomRight));
    EXPECT_TRUE(assembler.GetRegionImage());
}

// A presenter at the bound: its frame ends hand out no copy of a frame that
// nobody could hold beside it, and a new geometry does not hold the old
// frame and the new at once.
TEST(ShowcaseFrameAssembler, AtTheBoundFrameEndsAndANewGeometryCostNoMoreThanTheBound)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    ASSERT_TRUE(assembler.SetGeometry(8192, 8192, 0, 0, 32, 0, 0));
#if !defined(ORVEL_SANITIZED_HEAP)
    // Every page of the frame written, as a presenter's tiles write it, so
    // that the frame is all resident before the peak is taken.
    const auto tile = SolidTile(1024, 1024, 0, 0);
    for (std::uint8_t row = 0; row < 8; ++row)
        for (std::uint8_t column = 0; column < 8; ++column)
            ASSERT_TRUE(assembler.AddTile(Placed(*tile, row, column)));
#endif

    // The frame takes the whole bound: what comes now may cost 16 MiB more.
    PeakMemoryMeter meter;
    ASSERT_TRUE(meter.Start());
    // What the application does with a frame end's picture: drops it.
    for (int frameEnd = 0; frameEnd < 100; ++frameEnd)
        assembler.GetRegionImage();
    ASSERT_TRUE(assembler.SetGeometry(8192, 8192, -8192, 0, 32, 0, 0));
    EXPECT_LE(meter.PeakGrowth(), 16ll * 1024 * 1024);
}

// A frame end hands on a picture that the application mostly drops unread:
// that costs no copy, whatever the frame's size, and a picture read is
// copied then, once, from the frame as it stands.
TEST(ShowcaseFrameAssembler, FrameEndsCopyNothingUntilTheirPictureIsRead)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    // The whole frame is the region, and there is room for many copies of it.
    constexpr std::uint64_t kFrameBytes = 1366ull * 768 * 4;
    ASSERT_TRUE(assembler.SetGeometry(1366, 768, 0, 0, 32, 0, 0));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 2, 3)));
    for (int frameEnd = 0; frameEnd < 100; ++frameEnd)
        ASSERT_TRUE(assembler.GetRegionImage());
    EXPECT_EQ(assembler.GetCopiedBytes(), 0u);
    EXPECT_EQ(assembler.GetPeakHeldBytes(), kFrameBytes);

    // Handed out before the next tile, read after it: the frame as it is read.
    const auto picture = assembler.GetRegionImage();
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 0, 0)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), 1366);
    EXPECT_EQ(picture->GetHeight(), 768);
    EXPECT_EQ(assembler.GetCopiedBytes(), kFrameBytes);
    for (std::uint32_t y = 0; y < 768; ++y)
        for (std::uint32_t x = 0; x < 1366; ++x) {
            const bool white = (x < 64 && y < 64) || (x >= 192 && x < 256 && y >= 128 && y < 192);
            const std::uint32_t pixel = PixelOf(*picture, x, y);
            ASSERT_TRUE(white ? IsWhite(pixel) : pixel == 0) << x << "," << y << ": " << std::hex << pixel;
        }
    // Read again, or its pixels shared: no second copy.
    const auto pixels = picture->GetBuffer();
    EXPECT_FALSE(picture->IsEmpty());
    EXPECT_EQ(assembler.GetCopiedBytes(), kFrameBytes);
    EXPECT_EQ(assembler.GetHeldBytes(), 2 * kFrameBytes);
}

// A picture is of the frame it was handed out for: once that frame is gone,
// replaced or with its assembler, the picture reads empty and holds nothing.
TEST(ShowcaseFrameAssembler, APictureReadAfterItsFrameIsGoneIsEmpty)
{
    struct Case {
        const char* what;
        void (*end)(std::unique_ptr<CShowcaseFrameAssembler>& assembler);
    };
    const Case cases[] = {
        {"a new geometry", [](auto& assembler) { ASSERT_TRUE(assembler->SetGeometry(640, 480, 0, 0, 32, 0, 0)); }},
        {"the assembler gone", [](auto& assembler) { assembler.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto assembler = std::make_unique<CShowcaseFrameAssembler>(kPresenter);
        ASSERT_TRUE(assembler->SetGeometry(1366, 768, 0, 0, 32, 0, 0));
        ASSERT_TRUE(assembler->AddTile(SolidTile(64, 64, 0, 0)));
        const auto picture = assembler->GetRegionImage();
        ASSERT_TRUE(picture);
        c.end(assembler);
        EXPECT_TRUE(picture->IsEmpty());
        EXPECT_EQ(picture->GetWidth(), 0);
        EXPECT_EQ(picture->GetBuffer()->GetSize(), 0u);
        if (assembler) {
            EXPECT_EQ(assembler->GetCopiedBytes(), 0u);
        }
    }
}

// The frame and the new one are held at once only while both fit the bound
// together; otherwise the old goes before the new is made. The meter counts
// the frames' buffers from allocation to release, so the plain build sees
// a moment that holds both. The bound is the product's divided by 1024, and
// the frames with it (256 x 256 for 8192 x 8192), so that making and freeing
// them costs a sanitizer's build no time to speak of.
TEST(ShowcaseFrameAssembler, ANewGeometryHoldsTheOldFrameBesideTheNewOnlyWithinTheBound)
{
    constexpr std::uint64_t kBound = 256 * 256 * 4;
    struct Case {
        std::uint16_t width, height, newWidth, newHeight;
        std::uint64_t peak;
    };
    for (const Case c : {Case{256, 256, 256, 256, kBound}, Case{256, 256, 128, 128, kBound},
                         Case{128, 128, 256, 256, kBound}, Case{256, 128, 256, 128, kBound},
                         Case{128, 128, 128, 128, kBound / 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " +
                     std::to_string(c.newWidth) + " x " + std::to_string(c.newHeight));
        CShowcaseFrameAssembler assembler(kPresenter, kBound);
        ASSERT_TRUE(assembler.SetGeometry(c.width, c.height, 0, 0, 32, 0, 0));
        // A new origin alone makes a new frame too.
        ASSERT_TRUE(assembler.SetGeometry(c.newWidth, c.newHeight, -1, 0, 32, 0, 0));
        EXPECT_EQ(assembler.GetPeakHeldBytes(), c.peak);
        EXPECT_EQ(assembler.GetHeldBytes(), std::uint64_t{c.newWidth} * c.newHeight * 4);
    }
}

// Pictures are read on the application's thread while tiles land on the
// network's: a picture never shows a tile half painted.
TEST(ShowcaseFrameAssembler, APictureReadWhileTilesLandShowsWholeTiles)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    ASSERT_TRUE(assembler.SetGeometry(256, 256, 0, 0, 32, 0, (64u << 16) | 64u));
    const auto white = SolidTile(64, 64, 0, 0);
    const auto grey = SolidTile(64, 64, 0, 0, 0xFF808080u);
    std::vector<std::unique_ptr<IOrvelImage>> pictures;
    for (int frameEnd = 0; frameEnd < 50; ++frameEnd)
        pictures.push_back(assembler.GetRegionImage());
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        for (const auto& picture : pictures)
            picture->IsEmpty();
        reading = false;
    });
    bool landed = true;
    for (int frame = 0; reading && landed; ++frame)
        landed = assembler.AddTile(Placed(frame % 2 ? *grey : *white, 0, 0));
    reader.join();
    ASSERT_TRUE(landed);
    for (const auto& picture : pictures) {
        ASSERT_FALSE(picture->IsEmpty());
        const std::uint32_t first = PixelOf(*picture, 0, 0);
        EXPECT_EQ(PixelOf(*picture, 63, 63), first);
    }
}

// Copies read count against the bound for as long as anyone holds them,
// their buffers included; a refused copy is logged once, not at each read.
TEST(ShowcaseFrameAssembler, CopiesStillHeldCountAgainstTheBoundUntilLetGo)
{
    orvel::test::LogCapture log;
    CShowcaseFrameAssembler assembler(kPresenter);
    // 8192 x 8160: 1 MiB short of the bound, room for four copies of a
    // region of 256 x 256 (256 KiB each).
    const std::uint32_t topLeft = (64u << 16) | 64u;
    const std::uint32_t bottomRight = (320u << 16) | 320u;
    ASSERT_TRUE(assembler.SetGeometry(8192, 8160, 0, 0, 32, topLeft, bottomRight));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 1, 1)));
    std::vector<std::unique_ptr<IOrvelImage>> held;
    for (int copy = 0; copy < 4; ++copy) {
        held.push_back(assembler.GetRegionImage());
        ASSERT_TRUE(held.back()) << copy;
        ASSERT_FALSE(held.back()->IsEmpty()) << copy;
    }
    EXPECT_TRUE(log.Lines().empty());
    for (int frameEnd = 0; frameEnd < 5; ++frameEnd)
        EXPECT_TRUE(assembler.GetRegionImage()->IsEmpty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains(2, "CShowcaseFrameAssembler::GetRegionImage - presenter 192.0.2.20: a region of 256 x "
                                "256 beside the frame (267386880 bytes) and the pictures still held (1048576 "
                                "bytes) is more than 268435456; frames end without a picture until it fits."));

    // The image let go but its pixels still shared: still counted.
    auto pixels = held.back()->GetBuffer();
    held.pop_back();
    EXPECT_TRUE(assembler.GetRegionImage()->IsEmpty());
    pixels.reset();
    auto again = assembler.GetRegionImage();
    ASSERT_TRUE(again);
    EXPECT_TRUE(WhiteOnlyOver(*again, 0, 0, 64, 64));

    // A new frame while copies are held is taken; no copy is made until
    // the held ones leave room for it.
    ASSERT_TRUE(assembler.SetGeometry(8192, 8160, 1, 0, 32, topLeft, bottomRight));
    EXPECT_TRUE(assembler.GetRegionImage()->IsEmpty());
    held.clear();
    again.reset();
    const auto black = assembler.GetRegionImage();
    ASSERT_TRUE(black);
    EXPECT_TRUE(WhiteOnlyOver(*black, 0, 0, 0, 0));
    EXPECT_EQ(assembler.GetHeldBytes(), 8192ull * 8160 * 4 + 256 * 256 * 4);
}

// The presenter chooses the regions: one whose copy fits, then one that does
// not, again and again, names the presenter once a minute, with how often
// the refusal came since.
TEST(ShowcaseFrameAssembler, RefusedCopiesBetweenFittingOnesAreWrittenOnceAMinute)
{
    orvel::test::LogCapture log;
    orvel::test::LineLimiterClock clock;
    CShowcaseFrameAssembler assembler(kPresenter);
    // Room for four copies of the region beside the frame, as above.
    ASSERT_TRUE(assembler.SetGeometry(8192, 8160, 0, 0, 32, (64u << 16) | 64u, (320u << 16) | 320u));
    std::vector<std::unique_ptr<IOrvelImage>> held;
    for (int copy = 0; copy < 4; ++copy) {
        held.push_back(assembler.GetRegionImage());
        ASSERT_FALSE(held.back()->IsEmpty()) << copy;
    }
    const std::string line = "CShowcaseFrameAssembler::GetRegionImage - presenter 192.0.2.20: a region of 256 x 256";
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : log.Lines())
            if (level == 2 && text.rfind(line, 0) == 0)
                found.push_back(text);
        return found;
    };
    // Refused, then one copy let go and the next one fits: the bound is full again.
    const auto refusedThenFitting = [&] {
        EXPECT_TRUE(assembler.GetRegionImage()->IsEmpty());
        held.pop_back();
        held.push_back(assembler.GetRegionImage());
        EXPECT_FALSE(held.back()->IsEmpty());
    };
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round)
        refusedThenFitting();
    ASSERT_EQ(written().size(), 1u);
    EXPECT_TRUE(written()[0].ends_with("; frames end without a picture until it fits.")) << written()[0];

    clock.NextMinute();
    refusedThenFitting();
    ASSERT_EQ(written().size(), 2u);
    EXPECT_TRUE(written()[1].ends_with("; frames end without a picture until it fits. (" + std::to_string(kRounds) +
                                       " times since the last line)"))
        << written()[1];
}

// What the presenter declares is what the teacher would hold: a frame of more
// than 256 MiB is refused, whatever its shape, with a line naming the
// presenter, and the frame in force stays.
TEST(ShowcaseFrameAssembler, AFramePastTheBoundIsRefusedAndTheFrameInForceStays)
{
    orvel::test::LogCapture log;
    constexpr std::uint32_t kRegion = (64u << 16) | 64u;  // a corner, not a copy of the whole frame
    struct Case {
        std::uint16_t width, height;
        bool taken;
    };
    for (const Case c : {Case{8192, 8192, true}, Case{8192, 8193, false}, Case{8193, 8192, false},
                         Case{16384, 4096, true}, Case{16384, 4097, false}, Case{4096, 16384, true},
                         Case{4097, 16384, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CShowcaseFrameAssembler assembler(kPresenter);
        ASSERT_TRUE(assembler.SetGeometry(640, 480, 0, 0, 32, 0, kRegion));
        ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 0, 0)));
        log.Clear();

        EXPECT_EQ(assembler.SetGeometry(c.width, c.height, 0, 0, 32, 0, kRegion), c.taken);
        const auto corner = assembler.GetRegionImage();
        ASSERT_TRUE(corner);
        if (c.taken) {
            // A frame at the bound leaves no room for a copy of any region.
            EXPECT_TRUE(corner->IsEmpty());
            EXPECT_EQ(corner->GetWidth(), 0);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_TRUE(log.Contains(2, "CShowcaseFrameAssembler::GetRegionImage - presenter 192.0.2.20: a region of "
                                        "64 x 64 beside the frame (268435456 bytes) and the pictures still held (0 "
                                        "bytes) is more than 268435456; frames end without a picture until it "
                                        "fits."));
        } else {
            EXPECT_TRUE(WhiteOnlyOver(*corner, 0, 0, 64, 64)) << "the old frame stays";
            const std::uint64_t bytes = std::uint64_t{c.width} * c.height * 4;
            EXPECT_TRUE(log.Contains(2, "CShowcaseFrameAssembler::SetGeometry - presenter 192.0.2.20 declared a "
                                        "frame of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                                        " (" + std::to_string(bytes) + " bytes, more than 268435456); the frame "
                                        "in force stays."));
        }
    }
}

TEST(ShowcaseFrameAssembler, TheRegionIsCopiedFromItsPlaceMovedByTheOrigin)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    ASSERT_TRUE(assembler.SetGeometry(256, 256, 0, 0, 32, (20u << 16) | 10u, (220u << 16) | 110u));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 0, 0)));
    auto region = assembler.GetRegionImage();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->GetWidth(), 100);
    EXPECT_EQ(region->GetHeight(), 200);
    EXPECT_TRUE(WhiteOnlyOver(*region, 0, 0, 54, 44));

    // A negative origin moves the region left and up; only its low 16 bits are given out.
    ASSERT_TRUE(assembler.SetGeometry(256, 256, -5, -10, 32, (20u << 16) | 10u, (220u << 16) | 110u));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 0, 0)));
    region = assembler.GetRegionImage();
    ASSERT_TRUE(region);
    EXPECT_TRUE(WhiteOnlyOver(*region, 0, 0, 59, 54));
    EXPECT_EQ(assembler.GetOrigin(), (std::pair<std::uint16_t, std::uint16_t>{0xFFFB, 0xFFF6}));

    // Regions that would wrap or exceed the frame are refused, not wrapped.
    struct Case {
        std::int32_t originX, originY;
        std::uint32_t topLeft, bottomRight;
    };
    for (const Case bad : {Case{0, 0, 100, 50},                    // right < left
                           Case{-200, 0, 100, 0},                  // starts left of the frame
                           Case{0, 0, 0, (300u << 16) | 300u},     // larger than the frame
                           Case{70000, 0, 0, 0}}) {                // past the 16-bit range
        ASSERT_TRUE(assembler.SetGeometry(256, 256, bad.originX, bad.originY, 32, bad.topLeft, bad.bottomRight));
        EXPECT_EQ(assembler.GetRegionImage(), nullptr) << bad.originX << " " << bad.topLeft << " " << bad.bottomRight;
    }
}

TEST(ShowcaseFrameAssembler, TilesFromPeersAreCheckedInSixtyFourBits)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    ASSERT_TRUE(assembler.SetGeometry(1366, 768, 0, 0, 32, 0, 0));
    // 64 x 1024 = 65536 would wrap to 0 in 16 bits and paint the top-left corner.
    EXPECT_FALSE(assembler.AddTile(SolidTile(1024, 8, 0, 64)));
    EXPECT_FALSE(assembler.AddTile(SolidTile(8, 1024, 64, 0)));
    // Larger than any tile: refused before decoding.
    EXPECT_FALSE(assembler.AddTile(SolidTile(1025, 8, 0, 0)));
    auto wrongDepth = SolidTile(64, 64, 0, 0);
    wrongDepth->SetBitsPerPixel(24);
    EXPECT_FALSE(assembler.AddTile(std::move(wrongDepth)));
    EXPECT_TRUE(WhiteOnlyOver(*assembler.GetRegionImage(), 0, 0, 0, 0));
}

TEST(ShowcaseFrameAssembler, RebuildsTheProvidersFrameCloseToTheScreen)
{
    orvel::test::InstalledDisplaySource source;
    source->AddDisplay(1366, 768);
    source->Fill(0, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); });
    CTilesProvider provider(64, 64, 75);
    CShowcaseFrameAssembler assembler(kPresenter);

    for (int frame = 0; frame < 2; ++frame) {
        const auto tiles = provider.GetChangedTiles();
        const GridInfo info = provider.GetGridInfo();
        ASSERT_TRUE(assembler.SetGeometry(static_cast<std::uint16_t>(info.frameWidth),
                                          static_cast<std::uint16_t>(info.frameHeight), 0, 0, 32, 0, 0));
        for (const auto& tile : tiles)
            ASSERT_TRUE(assembler.AddTile(Received(*tile)));
        const auto image = assembler.GetRegionImage();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->GetWidth(), 1366);
        ASSERT_EQ(image->GetHeight(), 768);
        EXPECT_GE(orvel::test::Psnr(*image, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); }), 30.0);
        // A changed corner reaches the next frame as one tile.
        source->Fill(0, [](std::uint32_t x, std::uint32_t y) { return x < 10 && y < 10 ? 0xFF000000u : ScreenPixel(x, y); });
    }
    EXPECT_EQ(PixelOf(*assembler.GetRegionImage(), 2, 2) & 0xF0F0F0, 0u);
}
