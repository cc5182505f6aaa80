// The sides a picture's header may give, each side on its own: the largest
// allowed side passes the header check, one more is refused, whatever the
// other side says; and a header cut short is refused without a byte read
// past the end of what was handed over.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "platform/ui/ImageDecode.h"

using namespace orvel::ui;

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
}

void PutLittleEndian32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

// Signature and IHDR chunk (8-bit RGBA) with its CRC left 0: the header check
// reads no further.
Bytes PngHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    bytes.resize(33, 0);
    PutBigEndian32(bytes, 16, width);
    PutBigEndian32(bytes, 20, height);
    bytes[24] = 8;  // bit depth
    bytes[25] = 6;  // RGBA
    return bytes;
}

// File header and BITMAPINFOHEADER of a 32-bit picture, no pixels.
Bytes BmpHeader(std::int32_t width, std::int32_t height)
{
    Bytes bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittleEndian32(bytes, 2, 54);
    PutLittleEndian32(bytes, 10, 54);
    PutLittleEndian32(bytes, 14, 40);
    PutLittleEndian32(bytes, 18, std::uint32_t(width));
    PutLittleEndian32(bytes, 22, std::uint32_t(height));
    bytes[26] = 1;   // planes
    bytes[28] = 32;  // bits per pixel
    return bytes;
}

// A real 16 x 16 JPEG whose frame header is made to give other sides.
Bytes JpegHeader(std::uint16_t width, std::uint16_t height)
{
    std::vector<std::uint8_t> rgb(16 * 16 * 3, 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &outSize, TJSAMP_444, 90, 0), 0);
    Bytes bytes(out, out + outSize);
    tjFree(out);
    tjDestroy(tj);
    // SOF0: FF C0, length, precision, height, width.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = std::uint8_t(height >> 8);
            bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8);
            bytes[i + 8] = std::uint8_t(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// The bytes in a heap block of exactly their size, so that the address
// sanitizer sees a read past the end.
std::unique_ptr<std::uint8_t[]> ExactCopy(const std::uint8_t* data, std::size_t size)
{
    auto copy = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(copy.get(), data, size);
    return copy;
}

}  // namespace

TEST(ImageHeaderBounds, EachSideIsTakenUpToTheLargestAndRefusedOneAbove)
{
    static_assert(kMaxImageSide == 16384);
    struct Case {
        const char* format;
        long long width, height;
        bool taken;
    };
    const Case cases[] = {
        {"PNG", 16384, 1, true},       {"PNG", 1, 16384, true},      {"PNG", 16384, 16384, true},
        {"PNG", 16385, 1, false},      {"PNG", 1, 16385, false},     {"PNG", 16384, 65535, false},
        {"PNG", 65535, 16384, false},  {"PNG", 16384, 16385, false}, {"PNG", 0x80000000LL, 1, false},
        {"JPEG", 16384, 16, true},     {"JPEG", 16, 16384, true},    {"JPEG", 16384, 16384, true},
        {"JPEG", 16385, 16, false},    {"JPEG", 16, 16385, false},   {"JPEG", 16384, 16385, false},
        {"JPEG", 16385, 16384, false}, {"BMP", 16384, 1, true},      {"BMP", 1, 16384, true},
        {"BMP", 1, -16384, true},      {"BMP", 16385, 1, false},     {"BMP", 1, 16385, false},
        {"BMP", 1, -16385, false},     {"BMP", 16384, 65535, false}, {"BMP", -1, 1, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.format) + " " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height);
        SCOPED_TRACE(what);
        Bytes bytes;
        if (std::string(c.format) == "PNG")
            bytes = PngHeader(std::uint32_t(c.width), std::uint32_t(c.height));
        else if (std::string(c.format) == "JPEG")
            bytes = JpegHeader(std::uint16_t(c.width), std::uint16_t(c.height));
        else
            bytes = BmpHeader(std::int32_t(c.width), std::int32_t(c.height));

        Size size;
        std::string error;
        EXPECT_EQ(ReadImageSize(bytes.data(), bytes.size(), size, &error), c.taken) << error;
        if (c.taken) {
            EXPECT_EQ(size, (Size{int(c.width), int(c.height < 0 ? -c.height : c.height)}));
        } else {
            EXPECT_NE(error.find("refused"), std::string::npos) << error;
            // Refused before any pixel memory: a picture held before is let go.
            QImage image(2, 2, QImage::Format_RGB32);
            EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), image));
            EXPECT_TRUE(image.isNull());
        }
    }
}

// Every length from the signature to the last byte of the sides' header.
// The bytes after the cut are a whole, valid header, so a check that reads
// past the cut would find sides there and take the picture.
TEST(ImageHeaderBounds, AHeaderCutBeforeItsEndIsRefusedWithoutReadingPastTheCut)
{
    struct Case {
        const char* format;
        Bytes whole;
        std::size_t from, to;  // cut lengths [from, to)
    };
    const Case cases[] = {
        {"PNG", PngHeader(5, 3), 8, 29},  // the signature alone up to IHDR less its last byte
        {"BMP", BmpHeader(5, 3), 2, 26},  // "BM" up to the height less its last byte
    };
    for (const auto& c : cases) {
        Size whole;
        ASSERT_TRUE(ReadImageSize(c.whole.data(), c.whole.size(), whole)) << c.format;
        ASSERT_EQ(whole, (Size{5, 3})) << c.format;
        for (std::size_t cut = c.from; cut < c.to; ++cut) {
            SCOPED_TRACE(std::string(c.format) + " cut at " + std::to_string(cut));
            Size size;
            EXPECT_FALSE(ReadImageSize(c.whole.data(), cut, size));
            const auto exact = ExactCopy(c.whole.data(), cut);
            EXPECT_FALSE(ReadImageSize(exact.get(), cut, size));
            QImage image;
            EXPECT_FALSE(DecodeImage(exact.get(), cut, image));
            EXPECT_TRUE(image.isNull());
        }
    }
}
