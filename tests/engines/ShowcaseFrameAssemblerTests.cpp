#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "command/engines/ShowcaseFrameAssembler.h"
#include "command/engines/TilesProvider.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LogCapture.h"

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

TEST(ShowcaseFrameAssembler, TheLargestFrameAPeerMayAnnounceCostsMemoryOnlyWhereTilesLand)
{
    CShowcaseFrameAssembler assembler(kPresenter);
    const std::uint64_t before = ResidentBytes();
    // 8192 x 8192 at 32 bits: the 256 MiB a frame may take, black until drawn.
    const std::uint32_t topLeft = (6400u << 16) | 6400u;
    const std::uint32_t bottomRight = (6464u << 16) | 6464u;
    ASSERT_TRUE(assembler.SetGeometry(8192, 8192, 0, 0, 32, topLeft, bottomRight));
    ASSERT_TRUE(assembler.AddTile(SolidTile(64, 64, 100, 100)));
    const auto region = assembler.GetRegionImage();
    ASSERT_TRUE(region);
    EXPECT_TRUE(WhiteOnlyOver(*region, 0, 0, 64, 64));
#if !defined(__SANITIZE_THREAD__)  // that sanitizer's calloc writes its zeros itself
    EXPECT_LT(ResidentBytes() - before, 64ull * 1024 * 1024) << "the whole frame was written up front";
#else
    (void)before;
#endif

    // One past the largest side is refused, however small the frame; the frame stays.
    EXPECT_FALSE(assembler.SetGeometry(16385, 16, 0, 0, 32, topLeft, bottomRight));
    EXPECT_TRUE(assembler.GetRegionImage());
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
            EXPECT_TRUE(WhiteOnlyOver(*corner, 0, 0, 0, 0)) << "a new black frame";
            EXPECT_TRUE(log.Lines().empty());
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
