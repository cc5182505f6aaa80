/*
 * Checks the image and tile classes on small pictures whose pixels encode their own coordinates,
 * so a wrong offset in a crop, merge, paste or resample shows up as a wrong value. Pattern builds
 * such a picture, PixelAt finds a pixel in a result, and IsPatternPixel compares it with the
 * coordinates it should have come from; IsZeroPixel covers areas nothing was copied to. Many tests
 * shorten a buffer with Seek while the width and height stay, to check that copying follows the
 * bytes really held. Others cover who holds a buffer after a move or share, the size cap,
 * resampling and writing to a file.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// A raw 32-bit image whose pixel (x, y) is B = x, G = y, R = x + y, A = 0xFF (low bytes).
OrvelImage Pattern(std::uint16_t width, std::uint16_t height)
{
    OrvelImage image = CreateImage(width, height, 32);
    std::uint8_t* p = image.GetBuffer()->GetData();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x, p += 4) {
            // The casts keep the low byte, so values repeat every 256: at (191, 107) the third
            // byte is 298 - 256 = 42.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = 0xFF;
        }
    return image;
}

const std::uint8_t* PixelAt(const IOrvelImage& image, std::uint32_t x, std::uint32_t y)
{
    // Rows are packed without padding and nothing is checked against the buffer, so callers pass
    // coordinates within its storage. In an image 320 wide, (192, 102) lies at byte (102 * 320 +
    // 192) * 4 = 131328.
    return image.GetBuffer()->GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 4;
}

// x and y are the pixel's place in the source picture, not in the result: after a crop at (64,
// 64), result pixel (0, 0) is compared with 64, 64.
bool IsPatternPixel(const std::uint8_t* p, std::uint32_t x, std::uint32_t y)
{
    return p[0] == static_cast<std::uint8_t>(x) && p[1] == static_cast<std::uint8_t>(y) &&
           p[2] == static_cast<std::uint8_t>(x + y) && p[3] == 0xFF;
}

bool IsZeroPixel(const std::uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

}  // namespace

TEST(OrvelImage, NewImageIsEmptyWithAValidEmptyBuffer)
{
    OrvelImage image;
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetFormat(), kImageFormatRaw);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    ASSERT_TRUE(image.GetBuffer());
    EXPECT_EQ(image.GetBuffer()->GetSize(), 0u);
    EXPECT_EQ(image.GetBuffer()->GetCapacity(), 0u);

    // A null buffer is refused and the present one stays, so GetBuffer can be used without a null
    // check, as these tests do.
    const auto before = image.GetBuffer();
    EXPECT_FALSE(image.SetBuffer(nullptr));
    EXPECT_EQ(image.GetBuffer(), before);
}

TEST(OrvelImage, AllocateBufferReusesStorageAndZeroesAllOfIt)
{
    OrvelImage image;
    ASSERT_TRUE(image.SetData("abcdefgh", 8));
    // Asks for 4 bytes where 8 are stored: the storage is reused, the used size goes back to 0,
    // and the zeroing covers the full 8 bytes, so no old data is left behind the requested part.
    image.AllocateBuffer(4, true);
    const auto buffer = image.GetBuffer();
    EXPECT_EQ(buffer->GetCapacity(), 8u) << "storage never shrinks";
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->GetData(), buffer->GetData() + 8), std::vector<std::uint8_t>(8, 0));

    EXPECT_FALSE(image.SetData(nullptr, 4));
    EXPECT_FALSE(image.SetData("x", 0));
}

TEST(OrvelImage, MovingAndSharingHandTheBytesOverAndEmptyTheSource)
{
    OrvelImage source = Pattern(8, 4);
    // Holding the buffer here keeps it alive, so the comparisons below cannot be misled by a new
    // buffer at a reused address.
    const auto bytes = source.GetBuffer();

    OrvelImage moved(std::move(source));
    EXPECT_EQ(moved.GetBuffer(), bytes);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_NE(source.GetBuffer(), bytes);

    // Building an image from a plain reference to the interface looks like a copy but takes the
    // buffer and empties the source, without std::move at the call.
    IOrvelImage& face = moved;
    OrvelImage takenOver(face);
    EXPECT_EQ(takenOver.GetBuffer(), bytes);
    EXPECT_EQ(takenOver.GetWidth(), 8);
    EXPECT_TRUE(moved.IsEmpty());

    // Labelled JPEG first, so the raw format expected below shows that ShareTo passes on the
    // format along with the buffer and size.
    OrvelImage shared(kImageFormatJpeg);
    ASSERT_TRUE(takenOver.ShareTo(&shared));
    EXPECT_EQ(shared.GetBuffer(), bytes);
    EXPECT_EQ(shared.GetFormat(), kImageFormatRaw);
    EXPECT_EQ(shared.GetHeight(), 4);
    EXPECT_TRUE(takenOver.IsEmpty());
    EXPECT_EQ(takenOver.GetBitsPerPixel(), 32);
    EXPECT_FALSE(takenOver.ShareTo(&shared)) << "an empty image has nothing to share";
}

TEST(OrvelImage, CopyToIsADeepCopyLabelledRaw)
{
    OrvelImage jpeg(kImageFormatJpeg);
    jpeg.SetWidth(2);
    jpeg.SetHeight(2);
    ASSERT_TRUE(jpeg.SetData("\xFF\xD8\x01\x02", 4));

    // The full-size crop is CopyTo, which also takes JPEG images.
    OrvelImage copy;
    ASSERT_TRUE(jpeg.CopyRect(0, 0, 2, 2, &copy));
    // The label becomes raw although the bytes are still the JPEG ones: they are copied as they
    // are, not decoded.
    EXPECT_EQ(copy.GetFormat(), kImageFormatRaw);
    EXPECT_NE(copy.GetBuffer(), jpeg.GetBuffer());
    EXPECT_EQ(std::memcmp(copy.GetBuffer()->GetData(), "\xFF\xD8\x01\x02", 4), 0);
    EXPECT_FALSE(jpeg.CopyRect(0, 0, 1, 1, &copy)) << "only raw images are cropped";

    // A destination that shares the source's buffer gets its own.
    OrvelImage source = Pattern(4, 4);
    OrvelImage alias;
    alias.SetBuffer(source.GetBuffer());
    ASSERT_TRUE(source.CopyTo(&alias));
    // Checked besides the pixels, because two images on one buffer would compare equal without any
    // copy being made.
    EXPECT_NE(alias.GetBuffer(), source.GetBuffer());
    EXPECT_TRUE(alias.IsEqual(source));
}

TEST(OrvelImage, CopyRectPastTheEdgesLeavesTheOutsideBlack)
{
    const OrvelImage source = Pattern(100, 100);
    OrvelImage crop;
    // The crop starts at 64 in a picture 100 wide and high, so 100 - 64 = 36 columns and rows
    // exist; the output still gets the full 64 x 64.
    ASSERT_TRUE(source.CopyRect(64, 64, 64, 64, &crop));
    EXPECT_EQ(crop.GetWidth(), 64);
    EXPECT_EQ(crop.GetHeight(), 64);
    // The used size counts 36 full output rows of 64 pixels, 9216 bytes, while the storage holds
    // at least 16384. The loop below reads past the used size and relies on that storage being
    // zeroed.
    EXPECT_EQ(crop.GetBuffer()->GetSize(), 36u * 64 * 4) << "used covers the copied rows";
    EXPECT_GE(crop.GetBuffer()->GetCapacity(), 64u * 64 * 4);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint8_t* p = PixelAt(crop, x, y);
            if (x < 36 && y < 36)
                ASSERT_TRUE(IsPatternPixel(p, x + 64, y + 64)) << x << "," << y;
            else
                ASSERT_TRUE(IsZeroPixel(p)) << x << "," << y;
        }
}

TEST(OrvelImage, CopyRectReadsOnlyTheRowsTheSourceHolds)
{
    // A source whose buffer holds fewer bytes than its size says: rows that
    // are not there stay black instead of being read past the buffer.
    OrvelImage source = Pattern(16, 16);
    // Three source rows stay valid. The crop starts at row 1, so its rows 0 and 1 come from source
    // rows 1 and 2, and its row 2 would need the missing row 3.
    source.GetBuffer()->Seek(16 * 4 * 3, 0);
    OrvelImage crop;
    ASSERT_TRUE(source.CopyRect(2, 1, 8, 8, &crop));
    EXPECT_TRUE(IsPatternPixel(PixelAt(crop, 0, 1), 2, 2));
    EXPECT_TRUE(IsZeroPixel(PixelAt(crop, 0, 2)));

    EXPECT_FALSE(source.CopyRect(0, 0, 16385, 1, &crop)) << "sizes above the cap are refused";
}

TEST(OrvelImage, MergePlacesTheSecondImageAndZeroesTheRest)
{
    const OrvelImage empty;
    const OrvelImage first = Pattern(192, 108);
    OrvelImage merged;
    // An empty raw image is accepted as the base, and the result is then just the other image. The
    // reverse, an empty image merged into a filled one, is refused below.
    ASSERT_TRUE(empty.Merge(first, 0, 0, &merged));
    EXPECT_TRUE(merged.IsEqual(first));

    const OrvelImage second = Pattern(128, 102);
    OrvelImage both;
    // Placed at x = 192, the second image widens the output to 192 + 128 = 320. The height is the
    // larger of 108 and 102, which leaves rows 102 to 107 on the right without a source.
    ASSERT_TRUE(merged.Merge(second, 192, 0, &both));
    EXPECT_EQ(both.GetWidth(), 320);
    EXPECT_EQ(both.GetHeight(), 108);
    EXPECT_EQ(both.GetBuffer()->GetSize(), 320u * 108 * 4);
    EXPECT_TRUE(IsPatternPixel(PixelAt(both, 191, 107), 191, 107));
    EXPECT_TRUE(IsPatternPixel(PixelAt(both, 192, 0), 0, 0));
    EXPECT_TRUE(IsPatternPixel(PixelAt(both, 319, 101), 127, 101));
    EXPECT_TRUE(IsZeroPixel(PixelAt(both, 192, 102)));
    EXPECT_TRUE(IsZeroPixel(PixelAt(both, 319, 107)));

    OrvelImage jpeg(kImageFormatJpeg);
    EXPECT_FALSE(jpeg.Merge(first, 0, 0, &both));
    EXPECT_FALSE(first.Merge(empty, 0, 0, &both));
    // 16384 + 128 = 16512 is the width this would need.
    EXPECT_FALSE(first.Merge(second, 16384, 0, &both)) << "an output above the cap is refused";
}

TEST(OrvelImage, CopyRegionPastesCutAtTheEdges)
{
    OrvelImage frame = CreateImage(100, 80, 32);
    const OrvelImage tile = Pattern(64, 64);
    // A width and height of 0 mean the whole source. From (64, 64) the 100 x 80 frame has room for
    // 36 x 16 pixels, so the last one pasted is (35, 15) of the tile.
    ASSERT_TRUE(frame.CopyRegion(tile, 64, 64, 0, 0));
    EXPECT_TRUE(IsPatternPixel(PixelAt(frame, 64, 64), 0, 0));
    EXPECT_TRUE(IsPatternPixel(PixelAt(frame, 99, 79), 35, 15));
    EXPECT_TRUE(IsZeroPixel(PixelAt(frame, 63, 64)));
    EXPECT_EQ(frame.GetBuffer()->GetSize(), 100u * 80 * 4);

    OrvelImage untouched = CreateImage(100, 80, 32);
    EXPECT_TRUE(untouched.CopyRegion(tile, 100, 0, 0, 0)) << "x at the right edge copies nothing";
    EXPECT_TRUE(untouched.IsEqual(CreateImage(100, 80, 32)));
    // One past the edge is an error, unlike the edge itself, where the paste succeeds with nothing
    // to copy.
    EXPECT_FALSE(untouched.CopyRegion(tile, 101, 0, 0, 0));

    // Explicit width and height smaller than the source take its top-left part.
    OrvelImage part = CreateImage(10, 10, 32);
    ASSERT_TRUE(part.CopyRegion(tile, 0, 0, 2, 3));
    EXPECT_TRUE(IsPatternPixel(PixelAt(part, 1, 2), 1, 2));
    EXPECT_TRUE(IsZeroPixel(PixelAt(part, 2, 2)));
    EXPECT_TRUE(IsZeroPixel(PixelAt(part, 1, 3)));
}

TEST(OrvelImage, CopyRegionStaysInsideBothBuffers)
{
    // A frame whose storage is shorter than its size and a tile whose buffer
    // holds only two rows: the paste stops where either runs out.
    OrvelImage frame;
    frame.SetWidth(64);
    frame.SetHeight(64);
    // Storage for 10 of the 64 rows. The used size stays 0 after this call, so the paste has to be
    // limited by the frame's capacity, not by its used size.
    frame.AllocateBuffer(64 * 4 * 10, true);
    OrvelImage tile = Pattern(64, 64);
    // The tile runs out first here, after 2 rows against the frame's 10.
    tile.GetBuffer()->Seek(64 * 4 * 2, 0);
    EXPECT_TRUE(frame.CopyRegion(tile, 0, 0, 0, 0));
    EXPECT_TRUE(IsPatternPixel(frame.GetBuffer()->GetData() + 64 * 4, 0, 1));
    EXPECT_EQ(frame.GetBuffer()->GetData()[64 * 4 * 2], 0);

    OrvelImage other = CreateImage(64, 64, 24);
    EXPECT_FALSE(CreateImage(64, 64, 32).CopyRegion(other, 0, 0, 0, 0)) << "depths must match";
}

TEST(OrvelImage, IsEqualComparesSizeDepthAndPixels)
{
    const OrvelImage source = Pattern(32, 32);
    OrvelImage a;
    OrvelImage b;
    ASSERT_TRUE(source.CopyRect(1, 1, 8, 8, &a));
    ASSERT_TRUE(source.CopyRect(1, 1, 8, 8, &b));
    EXPECT_TRUE(a.IsEqual(b));
    // Byte 17 is the second byte of pixel 4 in the first row (4 * 4 + 1). Flipping its lowest bit
    // changes it by 1, and even that must count as different.
    b.GetBuffer()->GetData()[17] ^= 1;
    EXPECT_FALSE(a.IsEqual(b));
    // Copies fresh pixels over the flipped bit, so the height of 7 is the difference that remains.
    ASSERT_TRUE(source.CopyRect(1, 1, 8, 7, &b));
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(OrvelImage, CreateImageRefusesSizesAboveTheCap)
{
    const OrvelImage made = CreateImage(3, 2, 32);
    EXPECT_FALSE(made.IsEmpty());
    EXPECT_EQ(made.GetBuffer()->GetSize(), 24u);
    // A refused size is reported by an empty image, not by a null or an exception, so callers must
    // check IsEmpty before using the pixels.
    EXPECT_TRUE(CreateImage(16385, 2, 32).IsEmpty());
    EXPECT_TRUE(CreateImage(0, 2, 32).IsEmpty());
    EXPECT_TRUE(CreateImage(4, 2, 4).IsEmpty()) << "less than a byte per pixel gives no storage";
}

TEST(OrvelImage, ResampleAndScaleAskForTheRightSizes)
{
    const OrvelImage wide = Pattern(400, 100);
    OrvelImage fitted;
    // The third argument keeps the aspect ratio: 400 x 100 fits into 200 x 200 at the smaller
    // factor, 200 / 400 = 0.5, which gives 200 x 50.
    ASSERT_TRUE(wide.Resample(200, 200, true, eResampleFant, &fitted));
    EXPECT_EQ(fitted.GetWidth(), 200);
    EXPECT_EQ(fitted.GetHeight(), 50);
    EXPECT_EQ(fitted.GetBuffer()->GetSize(), 200u * 50 * 4);

    const OrvelImage screen = CreateImage(1366, 768, 32);
    OrvelImage half;
    ASSERT_TRUE(screen.Scale(0.5f, eResampleLinear, &half));
    EXPECT_EQ(half.GetWidth(), 683);
    EXPECT_EQ(half.GetHeight(), 384);
    // A factor that gives an impossible size must fail, whether far too large or negative.
    EXPECT_FALSE(screen.Scale(1e9f, eResampleLinear, &half));
    EXPECT_FALSE(screen.Scale(-1.0f, eResampleLinear, &half));

    // An unknown mode is nearest neighbour: every output pixel is one of the source's.
    OrvelImage nearest;
    ASSERT_TRUE(Pattern(8, 8).Resample(4, 4, false, 7, &nearest));
    // Sampling is at pixel centres: at factor 2, output (1, 2) reads (1.5 * 2, 2.5 * 2) = (3, 5).
    // Sampling at corners would read (2, 4) instead.
    EXPECT_TRUE(IsPatternPixel(PixelAt(nearest, 1, 2), 3, 5));
}

TEST(OrvelImage, EveryFilterKeepsAPlainColourAndAnIdenticalSize)
{
    OrvelImage plain = CreateImage(37, 23, 32);
    for (std::uint32_t i = 0; i < 37u * 23; ++i)
        std::memcpy(plain.GetBuffer()->GetData() + i * 4, "\x10\x80\xF0\xFF", 4);
    const OrvelImage pattern = Pattern(16, 16);
    for (int mode : {0, 1, 2, 3, 4}) {
        // One size shrinks the 37 x 23 picture and one enlarges it, both by uneven factors. A
        // plain colour survives this only if a filter's weights add up to one, at the borders as
        // well.
        for (auto [w, h] : {std::pair{11, 7}, std::pair{80, 50}}) {
            OrvelImage out;
            ASSERT_TRUE(plain.Resample(w, h, false, mode, &out)) << mode;
            for (std::uint32_t i = 0; i < out.GetBuffer()->GetSize(); i += 4)
                ASSERT_EQ(std::memcmp(out.GetBuffer()->GetData() + i, "\x10\x80\xF0\xFF", 4), 0) << mode;
        }
        // At an unchanged size the smoothing filters too must give back the exact pixels, with no
        // blur or shift.
        OrvelImage same;
        ASSERT_TRUE(pattern.Resample(16, 16, false, mode, &same)) << mode;
        EXPECT_TRUE(same.IsEqual(pattern)) << mode;
    }
}

TEST(OrvelImage, FantAveragesTheCoveredArea)
{
    OrvelImage checks = CreateImage(4, 2, 32);
    // The width is even, so both rows read 100, 200, 100, 200. Each output pixel covers a 2 x 2
    // block, and (100 + 200 + 100 + 200) / 4 = 150.
    for (std::uint32_t i = 0; i < 8; ++i)
        std::memset(checks.GetBuffer()->GetData() + i * 4, (i % 2) ? 200 : 100, 4);
    OrvelImage out;
    ASSERT_TRUE(checks.Resample(2, 1, false, eResampleFant, &out));
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out.GetBuffer()->GetData()[i], 150);
}

class OrvelImageLogged : public orvel::test::LoggedTest {};

TEST_F(OrvelImageLogged, ResampleRefusesImagesItCannotRead)
{
    OrvelImage short_ = Pattern(16, 16);
    // Leaves 100 of the 1024 bytes that 16 x 16 pixels need. Resample must compare the used size
    // with the dimensions before it reads.
    short_.GetBuffer()->Seek(100, 0);
    OrvelImage out;
    EXPECT_FALSE(short_.Resample(8, 8, false, 0, &out));
    EXPECT_LOGGED(3, "Platform::Display::ResampleImageInBuffer - ResampleBgra32 failed with: 0x16");
    EXPECT_FALSE(OrvelImage().Resample(8, 8, false, 0, &out));
    EXPECT_FALSE(Pattern(4, 4).Resample(0, 8, false, 0, &out));
    // The output is shared by the three refused calls and must still be untouched after them.
    EXPECT_TRUE(out.IsEmpty());
}

TEST(OrvelImage, DumpToFileWritesTheValidBytes)
{
    orvel::test::TempDir dir;
    OrvelImage image;
    // An image without bytes is a failure, not an empty file.
    EXPECT_FALSE(image.DumpToFile((dir / "empty.bin").string()));
    ASSERT_TRUE(image.SetData("\x01\x02\x03", 3));
    ASSERT_TRUE(image.DumpToFile((dir / "dump.bin").string()));
    std::ifstream in(dir / "dump.bin", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, (std::vector<char>{1, 2, 3}));
    // The parent folder does not exist, and DumpToFile is expected to fail and not create it.
    EXPECT_FALSE(image.DumpToFile((dir / "missing" / "dump.bin").string())) << "a file that cannot be written fails";
}

TEST(OrvelTile, JpegTilesAndMovesKeepTheirPlace)
{
    const auto tile = CreateJpegTile();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetFormat(), kImageFormatJpeg);
    EXPECT_EQ(tile->GetRow(), 0);
    EXPECT_EQ(tile->GetColumn(), 0);
    EXPECT_TRUE(tile->IsEmpty());

    OrvelTile source(kImageFormatJpeg);
    // Values other than 0, so that a move which forgot the place could not pass on the defaults.
    source.SetRow(3);
    source.SetColumn(9);
    ASSERT_TRUE(source.SetData("jpeg", 4));
    const auto bytes = source.GetBuffer();
    OrvelTile moved(std::move(source));
    EXPECT_EQ(moved.GetRow(), 3);
    EXPECT_EQ(moved.GetColumn(), 9);
    EXPECT_EQ(moved.GetBuffer(), bytes);
    EXPECT_EQ(moved.GetFormat(), kImageFormatJpeg);
    EXPECT_EQ(source.GetRow(), 0);
    EXPECT_EQ(source.GetColumn(), 0);
    // The emptied tile falls back to raw at row 0, column 0, although it was made as JPEG. Code
    // that fills it again has to set the format and place first.
    EXPECT_EQ(source.GetFormat(), kImageFormatRaw);
    EXPECT_NE(source.GetBuffer(), bytes);
}
