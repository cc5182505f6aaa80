#include "platform/ui/ImageDecode.h"

#include <climits>
#include <cstring>
#include <memory>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/image/OrvelJpegScanLimit.h"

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

void SetFailure(DecodeFailure* failure, DecodeFailure why)
{
    if (failure)
        *failure = why;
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

// A JPEG as the decoder reads it: libjpeg's own reading of the bytes tells
// the picture's sides, whether it is read in one pass, what a scaled decode
// gives and what the decoding holds, so no second parser can disagree with
// the one that decodes. An error of the decoder jumps back (longjmp) to the
// setjmp that begins the step calling it, which then returns false; no step
// holds an object with a destructor that the jump would pass over.
class JpegReading {
public:
    JpegReading(const std::uint8_t* data, std::size_t size, bool stopOnWarning)
    {
        m_cinfo.err = jpeg_std_error(&m_errors.pub);
        m_errors.pub.error_exit = &ErrorExit;
        m_errors.pub.emit_message = &EmitMessage;
        m_errors.pub.output_message = [](j_common_ptr) {};
        m_errors.stopOnWarning = stopOnWarning;
        m_data = data;
        m_size = size;
    }
    // Safe on a reading never made, or made in part: it frees what the decoder holds.
    ~JpegReading() { jpeg_destroy_decompress(&m_cinfo); }
    JpegReading(const JpegReading&) = delete;
    JpegReading& operator=(const JpegReading&) = delete;

    // Reads the markers up to the first scan's header. False, with Message()
    // saying why, when the decoder refuses them.
    bool ReadHeader()
    {
        if (setjmp(m_errors.jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_scans.Attach(m_cinfo);
        jpeg_mem_src(&m_cinfo, m_data, static_cast<unsigned long>(m_size));
        jpeg_read_header(&m_cinfo, TRUE);
        m_multiScan = jpeg_has_multiple_scans(&m_cinfo);
        return true;
    }

    Size Sides() const { return Size{int(m_cinfo.image_width), int(m_cinfo.image_height)}; }

    // The bytes the decoder holds for the whole picture while it decodes: a
    // picture read in several scans (progressive, or a first scan without
    // every component) is kept as coefficients at its full sides, two bytes
    // a sample rounded up to whole blocks of each component's sampling,
    // whatever the scale it is decoded to; one read in one pass holds a few
    // rows. After ReadHeader.
    long long HeldWhole() const
    {
        if (!m_multiScan)
            return 0;
        long long held = 0;
        for (int i = 0; i < m_cinfo.num_components; ++i) {
            const jpeg_component_info& c = m_cinfo.comp_info[i];
            held += RoundUp(c.width_in_blocks, c.h_samp_factor) * RoundUp(c.height_in_blocks, c.v_samp_factor) *
                    static_cast<long long>(sizeof(JBLOCK));
        }
        return held;
    }

    // The decoder's sides for the picture scaled by num/8, which it is then
    // set to decode at. After ReadHeader.
    bool ScaledSides(unsigned num, Size& out)
    {
        if (setjmp(m_errors.jump))
            return false;
        m_cinfo.scale_num = num;
        m_cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&m_cinfo);
        out = Size{int(m_cinfo.output_width), int(m_cinfo.output_height)};
        return true;
    }

    // Decodes, at the scale last set, into `pixels` (rows of Format_RGB32,
    // `stride` bytes apart, the sides ScaledSides gave). The decoder holds
    // at most `memory` bytes for the whole picture: more, and it refuses
    // before taking them. It stops at the scan past kMaxJpegScans, before
    // decoding that scan (TooManyScans).
    bool Decode(std::uint8_t* pixels, std::size_t stride, long long memory)
    {
        if (setjmp(m_errors.jump))
            return false;
        // Format_RGB32 is 0xFFRRGGBB per pixel: B, G, R, X in memory on little-endian.
        m_cinfo.out_color_space = JCS_EXT_BGRX;
        m_cinfo.mem->max_memory_to_use = long(memory);
        jpeg_start_decompress(&m_cinfo);
        while (m_cinfo.output_scanline < m_cinfo.output_height) {
            JSAMPROW row = pixels + std::size_t(m_cinfo.output_scanline) * stride;
            jpeg_read_scanlines(&m_cinfo, &row, 1);
        }
        jpeg_finish_decompress(&m_cinfo);
        return true;
    }

    const char* Message() const { return m_errors.message; }
    bool TooManyScans() const { return m_scans.Exceeded(); }

private:
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        bool stopOnWarning = false;
        char message[JMSG_LENGTH_MAX] = {};
    };

    static long long RoundUp(long long value, long long step) { return (value + step - 1) / step * step; }

    static void ErrorExit(j_common_ptr cinfo)
    {
        auto* errors = reinterpret_cast<Errors*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, errors->message);
        std::longjmp(errors->jump, 1);
    }

    // A warning (level -1) stops the reading only when asked; trace
    // messages are dropped.
    static void EmitMessage(j_common_ptr cinfo, int level)
    {
        auto* errors = reinterpret_cast<Errors*>(cinfo->err);
        if (level >= 0)
            return;
        ++cinfo->err->num_warnings;
        if (errors->stopOnWarning) {
            (*cinfo->err->format_message)(cinfo, errors->message);
            std::longjmp(errors->jump, 1);
        }
    }

    jpeg_decompress_struct m_cinfo{};
    Errors m_errors{};
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_multiScan = false;
    ::platform::image::JpegScanLimit m_scans;
};

// What the decoder may hold for a picture that shows in `bound`: the whole
// coefficients of a picture of three full components of those sides,
// rounded up to the largest sampling's blocks (32 pixels).
long long HeldBound(Size bound)
{
    const auto rounded = [](int side) { return (static_cast<long long>(side) + 31) / 32 * 32; };
    return 3 * 2 * rounded(bound.cx) * rounded(bound.cy);
}

// Besides the whole picture, the decoder's tables and rows: a few MiB for
// the widest picture.
constexpr long long kJpegWorkingBytes = 16ll << 20;

std::string DoesNotFit(Size sides, Size bound)
{
    return "picture size " + std::to_string(sides.cx) + "x" + std::to_string(sides.cy) + " does not fit in " +
           std::to_string(bound.cx) + "x" + std::to_string(bound.cy);
}

// The sides the read JPEG is decoded to within `bound`, its scale set: its
// own when they fit, else the largest of the decoder's scales (7/8 down to
// 1/8) that fits. A picture the decoder would hold whole is refused when
// that is more than a picture of `bound` may hold, whatever the scale.
bool FitJpeg(JpegReading& reading, Size bound, Size& out, std::string* error)
{
    const Size sides = reading.Sides();
    const long long held = reading.HeldWhole();
    if (held > HeldBound(bound)) {
        SetError(error, "picture size " + std::to_string(sides.cx) + "x" + std::to_string(sides.cy) +
                            " read in several scans does not fit in " + std::to_string(bound.cx) + "x" +
                            std::to_string(bound.cy) + ": the decoder would hold " + std::to_string(held) +
                            " bytes of it");
        return false;
    }
    for (unsigned num = 8; num >= 1; --num) {
        Size scaled;
        if (!reading.ScaledSides(num, scaled)) {
            SetError(error, std::string("JPEG header: ") + reading.Message());
            return false;
        }
        if (scaled.cx <= bound.cx && scaled.cy <= bound.cy) {
            out = scaled;
            return true;
        }
    }
    SetError(error, DoesNotFit(sides, bound));
    return false;
}

bool JpegSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits, std::string* error)
{
    JpegReading reading(data, size, false);
    if (!reading.ReadHeader()) {
        SetError(error, std::string("JPEG header: ") + reading.Message());
        return false;
    }
    const Size sides = reading.Sides();
    if (!SidesAllowed(sides.cx, sides.cy, limits, error))
        return false;
    out = sides;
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
    if (DetectImageFormat(data, size) == ImageFormat::Jpeg) {
        JpegReading reading(data, size, false);
        if (!reading.ReadHeader()) {
            SetError(error, std::string("JPEG header: ") + reading.Message());
            return false;
        }
        return FitJpeg(reading, bound, out, error);
    }
    if (sides.cx <= bound.cx && sides.cy <= bound.cy) {
        out = sides;
        return true;
    }
    SetError(error, DoesNotFit(sides, bound));
    return false;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out, std::string* error)
{
    return DecodeImage(data, size, out, DecodeLimits{}, error);
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out, const DecodeLimits& limits,
                 std::string* error, DecodeFailure* failure)
{
    SetFailure(failure, DecodeFailure::Unreadable);
    Size sides;
    if (!ReadImageSize(data, size, sides, limits, error)) {
        out = QImage();
        return false;
    }
    const ImageFormat format = DetectImageFormat(data, size);
    if (format == ImageFormat::Jpeg) {
        QImage target = std::move(out);
        out = QImage();
        // One reading judges the picture and decodes it. The program's own
        // pictures keep what a warning leaves; a whole-only decode stops at
        // the first warning, the picture unfinished.
        JpegReading reading(data, size, limits.wholeOnly);
        Size fitted;
        if (!reading.ReadHeader()) {
            SetError(error, std::string("JPEG data: ") + reading.Message());
            return false;
        }
        if (!SidesAllowed(reading.Sides().cx, reading.Sides().cy, limits, error) ||
            !FitJpeg(reading, limits.fitSides, fitted, error))
            return false;
        if (target.width() != fitted.cx || target.height() != fitted.cy || target.format() != QImage::Format_RGB32)
            target = QImage(fitted.cx, fitted.cy, QImage::Format_RGB32);
        if (target.isNull()) {
            SetError(error, "out of memory for the picture");
            return false;
        }
        if (!reading.Decode(target.bits(), std::size_t(target.bytesPerLine()),
                            HeldBound(limits.fitSides) + kJpegWorkingBytes)) {
            if (reading.TooManyScans()) {
                SetError(error, "JPEG data: " + ::platform::image::JpegScanLimit::Refusal());
                SetFailure(failure, DecodeFailure::TooDear);
            } else {
                SetError(error, std::string("JPEG data: ") + reading.Message());
            }
            return false;
        }
        out = std::move(target);
        SetFailure(failure, DecodeFailure::None);
        return true;
    }
    Size fitted;
    if (!FittedSides(data, size, sides, limits.fitSides, fitted, error)) {
        out = QImage();
        return false;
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
    SetFailure(failure, DecodeFailure::None);
    return true;
}

}  // namespace orvel::ui
