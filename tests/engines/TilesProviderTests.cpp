/*
 * Drives CTilesProvider against a fake display source and checks which tiles each GetChangedTiles
 * call returns, along with the grid geometry and cursor mapping. A test adds displays, builds a
 * provider, takes a first frame to fill its tile cache, then changes pixels, sizes or the display
 * list and looks at what the next frame yields. The order matters: every frame is compared with
 * what earlier frames left in the cache, so an extra GetChangedTiles call would swallow the change
 * under test. Expected places are in row order, and pixel content is checked by decoding tiles and
 * measuring PSNR.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/engines/TilesProvider.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LogCapture.h"

using orvel::test::ScreenPixel;

namespace {

using Tiles = std::vector<std::shared_ptr<IOrvelTile>>;

// Shared by all tests here; the displays are numbered in the order they are added, so the first is
// 0 and the second 1.
class TilesProvider : public orvel::test::LoggedTest {
protected:
    // A display of that size with screen-like content.
    std::uint8_t AddScreen(std::uint32_t width, std::uint32_t height, std::int32_t originX = 0, std::uint32_t seed = 0)
    {
        const std::uint8_t d = m_source->AddDisplay(width, height, originX, 0);
        m_source->Fill(d, [seed](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y, seed); });
        return d;
    }

    // As a fixture member it outlives the providers, which are locals of the test bodies.
    orvel::test::InstalledDisplaySource m_source;
};

// Each tile's row and column, in result order.
std::vector<std::pair<int, int>> Places(const Tiles& tiles)
{
    std::vector<std::pair<int, int>> places;
    for (const auto& tile : tiles)
        places.emplace_back(tile->GetRow(), tile->GetColumn());
    return places;
}

// Every place of a rows x columns grid in row order.
std::vector<std::pair<int, int>> Grid(int rows, int columns)
{
    std::vector<std::pair<int, int>> places;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            places.emplace_back(r, c);
    return places;
}

// The frame size is the captured pixels; the grid size is that rounded up to whole tiles, or cut
// down where the tile count is limited. The origin is expected at zero even when a display lies at
// a negative desktop position.
void ExpectGridInfo(const GridInfo& info, std::uint32_t width, std::uint32_t height, std::uint32_t gridWidth,
                    std::uint32_t gridHeight)
{
    EXPECT_EQ(info.frameWidth, width);
    EXPECT_EQ(info.frameHeight, height);
    EXPECT_EQ(info.originX, 0u);
    EXPECT_EQ(info.originY, 0u);
    EXPECT_EQ(info.gridWidth, gridWidth);
    EXPECT_EQ(info.gridHeight, gridHeight);
}

// Fails the encoding of chosen tiles.
class FailingEncoder : public CTilesProvider {
public:
    using CTilesProvider::CTilesProvider;
    // Atomic because encoding may run on several threads. The initial -1 matches no tile, so
    // nothing fails until a test sets both.
    std::atomic<int> failRow{-1};
    std::atomic<int> failColumn{-1};

protected:
    bool EncodeTile(const OrvelImage& crop, void* compressor, OrvelTile& tile) override
    {
        if (tile.GetRow() == failRow && tile.GetColumn() == failColumn)
            return false;
        return CTilesProvider::EncodeTile(crop, compressor, tile);
    }
};

}  // namespace

TEST_F(TilesProvider, FirstFrameGivesEveryTileInRowOrderCloseToItsCrop)
{
    AddScreen(1920, 1080);
    CTilesProvider provider(64, 64, 75);
    const Tiles tiles = provider.GetChangedTiles();
    EXPECT_TRUE(provider.IsGridChanged());
    // 1080 / 64 is 16.875, so 17 rows are needed and the grid is 17 * 64 = 1088 high; 1920 is
    // exactly 30 columns.
    ExpectGridInfo(provider.GetGridInfo(), 1920, 1080, 1920, 1088);
    ASSERT_EQ(Places(tiles), Grid(17, 30));
    for (const auto& tile : tiles) {
        ASSERT_EQ(tile->GetFormat(), kImageFormatJpeg);
        const OrvelImage decoded = orvel::test::Decode(*tile);
        ASSERT_EQ(decoded.GetWidth(), 64);
        ASSERT_EQ(decoded.GetHeight(), 64);
        const std::uint32_t left = tile->GetColumn() * 64u, top = tile->GetRow() * 64u;
        // Below the frame's bottom edge the tile is black.
        const double psnr = orvel::test::Psnr(decoded, [&](std::uint32_t x, std::uint32_t y) {
            return top + y < 1080 ? ScreenPixel(left + x, top + y) : 0u;
        });
        // JPEG is lossy, so closeness is required rather than equal pixels.
        EXPECT_GE(psnr, 25.0) << "row " << int(tile->GetRow()) << " column " << int(tile->GetColumn());
    }
}

TEST_F(TilesProvider, OnlyChangedTilesFollowUntilTheCacheIsCleared)
{
    AddScreen(1920, 1080);
    CTilesProvider provider(64, 64, 75);
    ASSERT_EQ(provider.GetChangedTiles().size(), 510u);

    EXPECT_TRUE(provider.GetChangedTiles().empty());
    EXPECT_FALSE(provider.IsGridChanged());

    // Pixel (100, 70) lies in column 100 / 64 = 1 and row 70 / 64 = 1.
    m_source->SetPixel(0, 100, 70, 0xFF00FF00u);
    EXPECT_EQ(Places(provider.GetChangedTiles()), (std::vector<std::pair<int, int>>{{1, 1}}));
    // A change in a tile's last pixel, and in the last tile of the frame.
    m_source->SetPixel(0, 1919, 1079, 0xFF00FF00u);
    // Changed after the pixel in tile (16, 29) yet expected before it: results follow the grid,
    // not the order of changes.
    m_source->SetPixel(0, 127, 127, 0xFF00FF00u);
    EXPECT_EQ(Places(provider.GetChangedTiles()), (std::vector<std::pair<int, int>>{{1, 1}, {16, 29}}));

    // From another thread, as a newcomer's request arrives.
    std::thread([&] { provider.ClearTileCache(); }).join();
    EXPECT_EQ(Places(provider.GetChangedTiles()), Grid(17, 30));
    // Clearing the cache resends every tile but leaves the grid as it was, so receivers need no
    // new geometry.
    EXPECT_FALSE(provider.IsGridChanged());
    EXPECT_TRUE(provider.GetChangedTiles().empty());
}

TEST_F(TilesProvider, SizeChangesRebuildTheGridOrResendTheEdges)
{
    AddScreen(1920, 1080);
    CTilesProvider provider(64, 64, 75);
    provider.GetChangedTiles();

    // Within the same grid the cache stays; the last column's tiles differ at their edge.
    m_source->Resize(0, 1900, 1080);
    // The same pattern as before, so only the lost strip differs: x 1900 to 1919 turns black, all
    // of it in column 29, which starts at 1856.
    m_source->Fill(0, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); });
    Tiles tiles = provider.GetChangedTiles();
    EXPECT_FALSE(provider.IsGridChanged());
    std::vector<std::pair<int, int>> lastColumn;
    for (int r = 0; r < 17; ++r)
        lastColumn.emplace_back(r, 29);
    EXPECT_EQ(Places(tiles), lastColumn);
    ExpectGridInfo(provider.GetGridInfo(), 1900, 1080, 1920, 1088);

    // Now 20 columns and 12 rows (720 / 64 = 11.25). A different grid makes the old cache useless,
    // so each tile is sent whatever its pixels.
    m_source->Resize(0, 1280, 720);
    tiles = provider.GetChangedTiles();
    EXPECT_TRUE(provider.IsGridChanged());
    EXPECT_EQ(Places(tiles), Grid(12, 20));
    ExpectGridInfo(provider.GetGridInfo(), 1280, 720, 1280, 768);
}

TEST_F(TilesProvider, DisplaysLieSideBySideInListOrder)
{
    AddScreen(1920, 1080, 0, 0);
    AddScreen(1280, 1024, 1920, 1);
    CTilesProvider provider(64, 64, 75);
    Tiles tiles = provider.GetChangedTiles();
    // Widths add up, 1920 + 1280 = 3200, while the height is that of the taller display.
    ExpectGridInfo(provider.GetGridInfo(), 3200, 1080, 3200, 1088);
    ASSERT_EQ(Places(tiles), Grid(17, 50));

    // Row 15 (y 960..1023) is all second display at column 40; row 16 of it is black.
    const OrvelImage inside = orvel::test::Decode(*tiles[15 * 50 + 40]);
    EXPECT_GE(orvel::test::Psnr(inside, [](std::uint32_t x, std::uint32_t y) {
        // Column 40 starts at frame x 2560, which is 2560 - 1920 = 640 within the second display.
        return ScreenPixel(640 + x, 960 + y, 1);
    }), 25.0);
    const OrvelImage below = orvel::test::Decode(*tiles[16 * 50 + 40]);
    // Row 16 starts at y 1024, just past the second display's height. A flat black tile survives
    // JPEG nearly intact, hence the stricter limit.
    EXPECT_GE(orvel::test::Psnr(below, [](std::uint32_t, std::uint32_t) { return 0u; }), 40.0);

    // The other order, from another thread; then a missing display as a one-pixel column.
    std::thread([&] { provider.SetDisplays({1, 0}); }).join();
    tiles = provider.GetChangedTiles();
    // The frame size is the same as before, but the swapped displays have different seeds, so each
    // tile's content differs.
    EXPECT_EQ(Places(tiles), Grid(17, 50));
    const OrvelImage first = orvel::test::Decode(*tiles[0]);
    EXPECT_GE(orvel::test::Psnr(first, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y, 1); }), 25.0);

    provider.SetDisplays({0, 7});
    tiles = provider.GetChangedTiles();
    // The missing display adds one pixel: 1920 + 1 = 1921, which needs a 31st column and so a grid
    // 31 * 64 = 1984 wide.
    ExpectGridInfo(provider.GetGridInfo(), 1921, 1080, 1984, 1088);
    EXPECT_TRUE(provider.IsGridChanged());
    EXPECT_EQ(Places(tiles), Grid(17, 31));
}

TEST_F(TilesProvider, NothingCapturedGivesNothingAndKeepsTheGeometry)
{
    AddScreen(640, 480);
    CTilesProvider provider(64, 64, 75);
    ASSERT_EQ(provider.GetChangedTiles().size(), 80u);
    provider.SetDisplays({});
    EXPECT_TRUE(provider.GetChangedTiles().empty());
    // A newcomer in the meantime still gets the screen it will see.
    ExpectGridInfo(provider.GetGridInfo(), 640, 480, 640, 512);
    provider.SetDisplays({0});
    // The empty capture left the cache alone, so the unchanged screen has nothing to send.
    EXPECT_TRUE(provider.GetChangedTiles().empty()) << "compared with the cache as before";
}

TEST_F(TilesProvider, AnyReportedConcurrencyGivesEveryTileOnce)
{
    AddScreen(640, 480);
    // Covers zero, one, and counts on both sides of what fits in eight bits. Each count gets a new
    // provider, so its first frame is full.
    for (unsigned threads : {0u, 1u, 3u, 255u, 256u, 4096u}) {
        CTilesProvider provider(64, 64, 75, threads);
        EXPECT_EQ(Places(provider.GetChangedTiles()), Grid(8, 10)) << threads;
        // Subtracting the thread count gives a new colour on each pass; a fixed one would already
        // be on screen from the second pass on, and no tile would change.
        m_source->SetPixel(0, 639, 0, 0xFFFFFFFFu - threads);
        EXPECT_EQ(Places(provider.GetChangedTiles()), (std::vector<std::pair<int, int>>{{0, 9}})) << threads;
    }
}

TEST_F(TilesProvider, AGridWiderThan255TilesIsLimitedWithAWarning)
{
    AddScreen(2100, 20);
    CTilesProvider provider(8, 8, 75);
    const Tiles tiles = provider.GetChangedTiles();
    // 2100 / 8 would need 263 columns. The grid stops at 255 * 8 = 2040 while the frame width
    // still reports 2100.
    ExpectGridInfo(provider.GetGridInfo(), 2100, 20, 255 * 8, 24);
    EXPECT_EQ(Places(tiles), Grid(3, 255)) << "no column number wraps";
    EXPECT_TRUE(m_log.ContainsPrefix(2, "CTilesProvider::FindChangedTiles - a frame of 2100 x 20 pixels"));
    // Emptied so that the next check sees just what the second frame logs.
    m_log.Clear();
    EXPECT_TRUE(provider.GetChangedTiles().empty());
    EXPECT_TRUE(m_log.Lines().empty()) << "said once per grid";
}

TEST_F(TilesProvider, ATileThatFailsToEncodeIsSentAgainNextFrame)
{
    AddScreen(256, 128);
    FailingEncoder provider(64, 64, 75);
    provider.failRow = 1;
    provider.failColumn = 2;
    Tiles tiles = provider.GetChangedTiles();
    auto expected = Grid(2, 4);
    // Tile (1, 2) is at index 1 * 4 + 2 = 6 in row order.
    expected.erase(expected.begin() + 6);
    EXPECT_EQ(Places(tiles), expected);

    provider.failRow = -1;
    // The screen has not changed since; the tile comes back because a failed encoding does not
    // count as sent.
    EXPECT_EQ(Places(provider.GetChangedTiles()), (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_TRUE(provider.GetChangedTiles().empty());
}

TEST_F(TilesProvider, ACacheClearFromAnotherThreadNeverSplitsAFrame)
{
    AddScreen(512, 128);
    CTilesProvider provider(64, 64, 75);
    ASSERT_EQ(provider.GetChangedTiles().size(), 16u);
    std::atomic<bool> done{false};
    std::thread newcomers([&] {
        while (!done) {
            provider.ClearTileCache();
            // Read while frames are being taken, the geometry must hold steady through clears and
            // a repeated display list.
            EXPECT_EQ(provider.GetGridInfo().frameWidth, 512u);
            provider.SetDisplays({0});
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        const std::size_t count = provider.GetChangedTiles().size();
        // The picture stays the same, so a frame has either no tiles or all 8 * 2 = 16. Any other
        // count means a clear took effect partway through a frame.
        EXPECT_TRUE(count == 0 || count == 16) << count;
    }
    // Must come before the join, or the loop would not end.
    done = true;
    newcomers.join();
}

TEST_F(TilesProvider, CursorIsGivenInsideTheFrame)
{
    AddScreen(1920, 1080, 0);
    // Left of the first display on the desktop, but second in the list and so to its right in the
    // frame.
    AddScreen(1280, 1024, -1280);
    CTilesProvider provider(64, 64, 75);
    std::uint16_t x = 0, y = 0;
    m_source->SetCursor(10, 10, true);
    EXPECT_FALSE(provider.GetCursorPosition(x, y)) << "no frame yet";
    provider.GetChangedTiles();

    struct Case {
        std::int32_t desktopX, desktopY;
        bool visible, inside;
        std::uint16_t frameX, frameY;
    };
    // For example, desktop x -100 is -100 + 1280 = 1180 within the second display, and 1920 + 1180
    // = 3100 in the frame. At (-1, 1030) the row is past that display's 1024 lines, so no position
    // is given.
    const Case cases[] = {
        {50, 60, true, true, 50, 60},        // first display at the frame's left
        {-100, 10, true, true, 3100, 10},    // second display right of it in the frame
        {-1280, 1023, true, true, 1920, 1023},
        {-1, 1030, true, false, 0, 0},       // under the shorter display
        {1920, 0, true, false, 0, 0},        // right of the desktop
        {50, 60, false, false, 0, 0},        // hidden
    };
    for (const Case& c : cases) {
        m_source->SetCursor(c.desktopX, c.desktopY, c.visible);
        // Reset so that a result left from the previous case cannot pass; refused positions are
        // expected to leave zeros.
        x = y = 0;
        EXPECT_EQ(provider.GetCursorPosition(x, y), c.inside) << c.desktopX << "," << c.desktopY;
        EXPECT_EQ(x, c.frameX) << c.desktopX << "," << c.desktopY;
        EXPECT_EQ(y, c.frameY) << c.desktopX << "," << c.desktopY;
    }

    provider.SetDisplays({1});
    // Takes a frame with the new list before asking for the cursor, as positions refer to a
    // captured frame.
    provider.GetChangedTiles();
    m_source->SetCursor(50, 60, true);
    EXPECT_FALSE(provider.GetCursorPosition(x, y)) << "on a display not captured";
    m_source->SetCursor(-1270, 5, true);
    ASSERT_TRUE(provider.GetCursorPosition(x, y));
    // Display 1 is now alone and starts at frame x 0, so -1270 + 1280 = 10 with no offset for the
    // first display.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 5);
}
