#include "platform/ui/ImageDecode.h"

#include <climits>
#include <cstring>
#include <memory>

#include <turbojpeg.h>

namespace orvel::ui {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t ReadBigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::int32_t ReadLittleEndian32(const std::uint8_t* p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

bool SidesAllowed(long long width, long long height, const DecodeLimits& limits, std::string* error)
{
    const std::string sides = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        SetError(error, "picture size " + sides + " refused");
        return false;
    }
    if (width > limits.maxSides.cx || height > limits.maxSides.cy) {
        SetError(error, "picture size " + sides + " above the limit " + std::to_string(limits.maxSides.cx) + "x" +
                            std::to_string(limits.maxSides.cy));
        return false;
    }
    return true;
}

// Whether the decoder reads the JPEG in one pass. A progressive JPEG, or one
// whose first scan lacks a component, is first read whole into coefficients
// at its full size, about two bytes a pixel for each component, however small
// the picture it is decoded to: only its full sides tell what it costs. Data
// that ends before its first scan is not taken for one pass.
bool JpegDecodesInOnePass(const std::uint8_t* data, std::size_t size)
{
    int components = 0;
    std::size_t at = 2;  // past the start of image
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return false;
        const std::uint8_t* segment = data + at + 4;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Baseline and extended sequential frames are read scan by scan.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC9)
                return false;
            if (length < 8)
                return false;
            components = segment[5];
        } else if (marker == 0xDA) {
            return length >= 3 && components > 0 && segment[0] == components;
        }
        at += 2 + length;
    }
    return false;
}

// One decompressor per thread: a handle must not be shared between threads.
tjhandle Decompressor()
{
    struct Handle {
        tjhandle handle = tjInitDecompress();
        ~Handle()
        {
            if (handle)
                tjDestroy(handle);
        }
    };
    thread_local Handle h;
    return h.handle;
}

bool JpegSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits, std::string* error)
{
    tjhandle tj = Decompressor();
    if (!tj) {
        SetError(error, "no JPEG decompressor");
        return false;
    }
    if (size > 0xFFFFFFFFu) {
        SetError(error, "JPEG data too large");
        return false;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0) {
        SetError(error, std::string("JPEG header: ") + tjGetErrorStr2(tj));
        return false;
    }
    if (!SidesAllowed(width, height, limits, error))
        return false;
    out = Size{width, height};
    return true;
}

bool PngSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits, std::string* error)
{
    // Signature, then the first chunk must be IHDR of 13 bytes.
    if (size < 8 + 8 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0 || ReadBigEndian32(data + 8) != 13) {
        SetError(error, "PNG header missing");
        return false;
    }
    const long long width = ReadBigEndian32(data + 16);
    const long long height = ReadBigEndian32(data + 20);
    if (!SidesAllowed(width, height, limits, error))
        return false;
    out = Size{int(width), int(height)};
    return true;
}

bool BmpSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits, std::string* error)
{
    if (size < 26) {
        SetError(error, "BMP header missing");
        return false;
    }
    const long long width = ReadLittleEndian32(data + 18);
    long long height = ReadLittleEndian32(data + 22);
    if (height < 0)
        height = -height;  // top-down rows
    if (!SidesAllowed(width, height, limits, error))
        return false;
    out = Size{int(width), int(height)};
    return true;
}

// Qt fills what a BMP lacks, so a whole-only decode checks first that the
// pixel rows are all there. Compressed rows have no size to check against.
bool BmpRowsPresent(const std::uint8_t* data, std::size_t size, const Size& sides)
{
    if (size < 34)
        return false;
    const long long offset = std::uint32_t(ReadLittleEndian32(data + 10));
    const int bitsPerPixel = data[28] | data[29] << 8;
    const std::uint32_t compression = std::uint32_t(ReadLittleEndian32(data + 30));
    if (compression != 0 && compression != 3)
        return true;
    const long long stride = (static_cast<long long>(sides.cx) * bitsPerPixel + 31) / 32 * 4;
    return offset + stride * sides.cy <= static_cast<long long>(size);
}

}  // namespace

ImageFormat DetectImageFormat(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return ImageFormat::Unknown;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return ImageFormat::Png;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

bool ReadImageSize(const std::uint8_t* data, std::size_t size, Size& out, std::string* error)
{
    return ReadImageSize(data, size, out, DecodeLimits{}, error);
}

bool ReadImageSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits,
                   std::string* error)
{
    switch (DetectImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return JpegSize(data, size, out, limits, error);
    case ImageFormat::Png:
        return PngSize(data, size, out, limits, error);
    case ImageFormat::Bmp:
        return BmpSize(data, size, out, limits, error);
    case ImageFormat::Unknown:
        break;
    }
    SetError(error, "not a JPEG, PNG or BMP picture");
    return false;
}

bool FittedSides(const std::uint8_t* data, std::size_t size, Size sides, Size bound, Size& out, std::string* error)
{
    if (sides.cx <= bound.cx && sides.cy <= bound.cy) {
        out = sides;
        return true;
    }
    const bool scalable =
        DetectImageFormat(data, size) == ImageFormat::Jpeg && JpegDecodesInOnePass(data, size);
    int count = 0;
    const tjscalingfactor* factors = scalable ? tjGetScalingFactors(&count) : nullptr;
    // The decoder lists its scales from the largest down.
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor factor = factors[i];
        const Size scaled{TJSCALED(sides.cx, factor), TJSCALED(sides.cy, factor)};
        if (factor.num < factor.denom && scaled.cx <= bound.cx && scaled.cy <= bound.cy) {
            out = scaled;
            return true;
        }
    }
    SetError(error, "picture size " + std::to_string(sides.cx) + "x" + std::to_string(sides.cy) + " does not fit in " +
                        std::to_string(bound.cx) + "x" + std::to_string(bound.cy));
    return false;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out, std::string* error)
{
    return DecodeImage(data, size, out, DecodeLimits{}, error);
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out, const DecodeLimits& limits,
                 std::string* error)
{
    Size sides;
    if (!ReadImageSize(data, size, sides, limits, error)) {
        out = QImage();
        return false;
    }
    const ImageFormat format = DetectImageFormat(data, size);
    Size fitted;
    if (!FittedSides(data, size, sides, limits.fitSides, fitted, error)) {
        out = QImage();
        return false;
    }
    if (format == ImageFormat::Jpeg) {
        QImage target = std::move(out);
        out = QImage();
        if (target.width() != fitted.cx || target.height() != fitted.cy || target.format() != QImage::Format_RGB32)
            target = QImage(fitted.cx, fitted.cy, QImage::Format_RGB32);
        if (target.isNull()) {
            SetError(error, "out of memory for the picture");
            return false;
        }
        // Format_RGB32 is 0xFFRRGGBB per pixel: B, G, R, X in memory on little-endian.
        // The program's own pictures keep what a warning leaves; a whole-only
        // decode stops at the first warning, the picture unfinished. Asked
        // for the fitted sides, the decoder scales to them.
        const int flags = limits.wholeOnly ? TJFLAG_STOPONWARNING : 0;
        if (tjDecompress2(Decompressor(), data, static_cast<unsigned long>(size), target.bits(), fitted.cx,
                          int(target.bytesPerLine()), fitted.cy, TJPF_BGRX, flags) != 0 &&
            (limits.wholeOnly || tjGetErrorCode(Decompressor()) == TJERR_FATAL)) {
            SetError(error, std::string("JPEG data: ") + tjGetErrorStr2(Decompressor()));
            return false;
        }
        out = std::move(target);
        return true;
    }
    out = QImage();
    if (limits.wholeOnly && format == ImageFormat::Bmp && !BmpRowsPresent(data, size, sides)) {
        SetError(error, "BMP data incomplete");
        return false;
    }
    QImage decoded;
    if (size > std::size_t(INT32_MAX) ||
        !decoded.loadFromData(data, int(size), format == ImageFormat::Png ? "PNG" : "BMP")) {
        SetError(error, format == ImageFormat::Png ? "PNG data refused" : "BMP data refused");
        return false;
    }
    out = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

}  // namespace orvel::ui
