/*
 * Takes a raw 32-bit picture through TurboJPEG and back: it is encoded into a tile, the stream's
 * header is read, and the decoded pixels are compared with the source. The other tests give both
 * directions input they must refuse, such as a missing handle, a wrong depth, a short buffer or a
 * size that differs from the stream's. They share a fixture that opens a compressor and a
 * decompressor before the test body and closes them after it. Refusals are checked by the return
 * value and, in places, by an output left as it was.
 */
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "common/image/OrvelMemoryBuffer.h"

namespace {

class OrvelImageJpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_compressor = tjInitCompress();
        m_decompressor = tjInitDecompress();
        // A fatal failure here skips the test body, so the tests use both handles without checking
        // them again.
        ASSERT_TRUE(m_compressor && m_decompressor);
    }
    void TearDown() override
    {
        tjDestroy(m_compressor);
        tjDestroy(m_decompressor);
    }

    // A smooth 32-bit picture that JPEG keeps close.
    static OrvelImage Gradient(std::uint16_t width, std::uint16_t height)
    {
        OrvelImage image = CreateImage(width, height, 32);
        // Rows lie back to back at width * 4 bytes, so one pointer moving 4 bytes per pixel walks
        // the whole picture.
        std::uint8_t* p = image.GetBuffer()->GetData();
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, p += 4) {
                // Dividing by the width keeps the value in a byte: at width 64 the last column
                // gives 63 * 255 / 64 = 251.
                p[0] = static_cast<std::uint8_t>(x * 255 / width);
                p[1] = static_cast<std::uint8_t>(y * 255 / height);
                p[2] = 128;
                p[3] = 0xFF;
            }
        return image;
    }

    tjhandle m_compressor = nullptr;
    tjhandle m_decompressor = nullptr;
};

}  // namespace

TEST_F(OrvelImageJpeg, EncodeThenDecodeGivesThePictureBack)
{
    const OrvelImage raw = Gradient(64, 48);
    OrvelTile tile(kImageFormatJpeg);
    // Set before encoding, so that the check on the row below can tell whether EncodeJpeg
    // overwrites the tile's place.
    tile.SetRow(2);
    ASSERT_TRUE(raw.EncodeJpeg(m_compressor, 90, &tile));
    EXPECT_EQ(tile.GetFormat(), kImageFormatJpeg);
    EXPECT_EQ(tile.GetWidth(), 64);
    EXPECT_EQ(tile.GetHeight(), 48);
    const auto stream = tile.GetBuffer();
    ASSERT_GT(stream->GetSize(), 2u);
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    EXPECT_EQ(stream->GetData()[0], 0xFF);
    EXPECT_EQ(stream->GetData()[1], 0xD8);
    EXPECT_EQ(tile.GetRow(), 2) << "encoding fills the image part only";

    // The stream really is 4:4:4.
    int width = 0, height = 0, subsampling = -1, colourspace = -1;
    ASSERT_EQ(tjDecompressHeader3(m_decompressor, stream->GetData(), stream->GetSize(), &width, &height, &subsampling,
                                  &colourspace),
              0);
    EXPECT_EQ(subsampling, TJSAMP_444);

    // Starts labelled JPEG, so the raw format expected below must come from DecodeJpeg.
    OrvelImage decoded(kImageFormatJpeg);
    ASSERT_TRUE(tile.DecodeJpeg(m_decompressor, &decoded));
    EXPECT_EQ(decoded.GetFormat(), kImageFormatRaw);
    EXPECT_EQ(decoded.GetWidth(), 64);
    EXPECT_EQ(decoded.GetHeight(), 48);
    // Fatal, because the loop below reads 64 * 48 * 4 = 12288 bytes from both buffers.
    ASSERT_EQ(decoded.GetBuffer()->GetSize(), 64u * 48 * 4);
    int worst = 0;
    for (std::uint32_t i = 0; i < 64u * 48 * 4; ++i)
        worst = std::max(worst, std::abs(decoded.GetBuffer()->GetData()[i] - raw.GetBuffer()->GetData()[i]));
    // JPEG is lossy, so the worst difference of a single byte is bounded instead of asking for
    // equality; the alpha bytes count too.
    EXPECT_LE(worst, 8);
}

TEST_F(OrvelImageJpeg, EncodeRefusesWhatItCannotRead)
{
    OrvelImage output;
    // These four bytes are a marker: a size still at 4 later shows that the calls in between did
    // not replace the output.
    ASSERT_TRUE(output.SetData("kept", 4));

    OrvelImage already(kImageFormatJpeg);
    EXPECT_TRUE(already.EncodeJpeg(m_compressor, 90, &output)) << "a JPEG image is already encoded";
    EXPECT_EQ(output.GetBuffer()->GetSize(), 4u);

    EXPECT_FALSE(OrvelImage().EncodeJpeg(m_compressor, 90, &output));
    EXPECT_FALSE(Gradient(8, 8).EncodeJpeg(nullptr, 90, &output));
    // TurboJPEG reads 4 bytes per pixel: other depths and short buffers are refused.
    OrvelImage shallow = Gradient(8, 8);
    shallow.SetBitsPerPixel(24);
    EXPECT_FALSE(shallow.EncodeJpeg(m_compressor, 90, &output));
    OrvelImage cut = Gradient(8, 8);
    // Leaves 7 of the 8 rows valid (224 of 256 bytes) while the image still says 8 x 8.
    cut.GetBuffer()->Seek(8 * 4 * 7, 0);
    EXPECT_FALSE(cut.EncodeJpeg(m_compressor, 90, &output));
    EXPECT_EQ(output.GetBuffer()->GetSize(), 4u);
}

TEST_F(OrvelImageJpeg, DecodeRefusesStreamsThatDoNotMatchTheTile)
{
    OrvelTile tile(kImageFormatJpeg);
    ASSERT_TRUE(Gradient(64, 64).EncodeJpeg(m_compressor, 80, &tile));
    OrvelImage out;

    struct Case {
        const char* name;
        std::uint16_t width;
        std::uint16_t height;
        std::uint8_t bitsPerPixel;
    };
    const Case cases[] = {
        {"wider than the stream", 65, 64, 32},
        {"no size", 0, 0, 32},
        {"16 bits per pixel", 64, 64, 16},
    };
    // The stream stays a good 64 x 64 one throughout; the tile's declared fields alone change, so
    // they must cause the refusal.
    for (const auto& c : cases) {
        tile.SetWidth(c.width);
        tile.SetHeight(c.height);
        tile.SetBitsPerPixel(c.bitsPerPixel);
        EXPECT_FALSE(tile.DecodeJpeg(m_decompressor, &out)) << c.name;
    }

    OrvelTile garbage(kImageFormatJpeg);
    // A plausible size, so that the refusal comes from the bytes and not from the size check.
    garbage.SetWidth(64);
    garbage.SetHeight(64);
    ASSERT_TRUE(garbage.SetData("this is not a JPEG stream", 25));
    EXPECT_FALSE(garbage.DecodeJpeg(m_decompressor, &out));

    OrvelImage raw = Gradient(8, 8);
    EXPECT_FALSE(raw.DecodeJpeg(m_decompressor, &out)) << "only JPEG images decode";
    EXPECT_FALSE(tile.DecodeJpeg(nullptr, &out));
}

TEST_F(OrvelImageJpeg, DecodeRefusesPicturesAboveTheSizeCap)
{
    // A real 16385 x 1 stream: its size matches the image, but it is larger
    // than any image the system builds.
    std::vector<std::uint8_t> pixels(16385u * 4, 0x40);
    // With a null pointer and size 0, tjCompress2 allocates the output itself, which is why tjFree
    // releases it below.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(m_compressor, pixels.data(), 16385, 0, 1, TJPF_BGRA, &jpeg, &size, TJSAMP_444, 50, 0), 0);
    OrvelTile tile(kImageFormatJpeg);
    tile.SetWidth(16385);
    tile.SetHeight(1);
    ASSERT_TRUE(tile.SetData(jpeg, static_cast<std::uint32_t>(size)));
    tjFree(jpeg);
    OrvelImage out;
    EXPECT_FALSE(tile.DecodeJpeg(m_decompressor, &out));
    // The size must be checked before storage is made for the output, or a small stream could
    // demand a large buffer.
    EXPECT_EQ(out.GetBuffer()->GetCapacity(), 0u) << "nothing was allocated";
}
