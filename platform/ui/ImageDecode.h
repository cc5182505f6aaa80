// Pictures decoded from bytes that come from outside: students' thumbnails
// and frames, resources. The header is read and both sides checked before any
// pixel memory is taken, so a hostile size costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

// The largest side a decoded picture may have.
constexpr int kMaxImageSide = 16384;

// What a decode accepts. The defaults are those of the program's own
// pictures. A picture from a student is bounded by what it was asked for,
// and must be whole: a JPEG whose data ends early or that the decoder finds
// damaged is no picture rather than a partly grey one.
struct DecodeLimits {
    Size maxSides{kMaxImageSide, kMaxImageSide};  // each side at most this, and never above kMaxImageSide
    bool wholeOnly = false;                        // the decoder's warnings fail the decode
    // The decoded picture's sides at most this: a larger JPEG is decoded
    // scaled down (see FittedSides), any other larger picture is refused.
    Size fitSides{kMaxImageSide, kMaxImageSide};
};

// The limits of a picture a student sent, its sides at most `maxSides`.
inline DecodeLimits StudentPictureLimits(Size maxSides)
{
    return DecodeLimits{maxSides, true};
}

enum class ImageFormat { Unknown, Jpeg, Png, Bmp };

// Why a decode gave no picture: bytes that are no whole picture it can read
// (or one outside the limits), or a well-formed picture whose decoding costs
// more work than any picture an encoder writes: a JPEG of more than
// kMaxJpegScans scans (platform/image/OrvelJpegScanLimit.h), stopped at
// the scan past them.
enum class DecodeFailure { None, Unreadable, TooDear };

ORVEL_EXPORT ImageFormat DetectImageFormat(const std::uint8_t* data, std::size_t size);

// The picture's size as its header gives it, without decoding; false when the
// bytes are no picture we know, or a side is 0 or above kMaxImageSide.
ORVEL_EXPORT bool ReadImageSize(const std::uint8_t* data, std::size_t size, Size& out,
                                std::string* error = nullptr);
// The same within `limits`: false when a side is above limits.maxSides.
ORVEL_EXPORT bool ReadImageSize(const std::uint8_t* data, std::size_t size, Size& out, const DecodeLimits& limits,
                                std::string* error = nullptr);

// The sides the picture in `data`, of `sides`, is decoded to so that it fits
// in `bound`: its own when they do; for a JPEG, those of the largest of the
// decoder's scales (7/8, 3/4, ... 1/8) that fits. What a JPEG costs is the
// decoder's own reading of it: one it reads in several scans (progressive,
// or a first scan without every component) is held whole, at its own sides,
// however small it is decoded, and is refused when that is more than a
// picture of `bound` would hold (three full components of those sides).
// False, with `error` saying so, when none fits.
ORVEL_EXPORT bool FittedSides(const std::uint8_t* data, std::size_t size, Size sides, Size bound, Size& out,
                              std::string* error = nullptr);

// Decodes JPEG (through libjpeg, to Format_RGB32), PNG or BMP (to
// Format_ARGB32_Premultiplied). When `out` already holds a picture of the same
// size and format, and shares it with nobody, it is decoded into in place. On
// failure `out` is made null, false is returned and `error` says why.
ORVEL_EXPORT bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out,
                              std::string* error = nullptr);
// The same within `limits`: the header's sides are checked against them
// before any pixel memory is taken, and only the fitted sides are taken. A
// JPEG is judged (FittedSides) and decoded from one reading, and the
// decoder itself refuses to hold more for it than a picture of
// limits.fitSides would. Every JPEG decode stops at the scan past
// kMaxJpegScans; `failure`, when given, tells such a refusal from the others.
ORVEL_EXPORT bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out, const DecodeLimits& limits,
                              std::string* error = nullptr, DecodeFailure* failure = nullptr);

}  // namespace orvel::ui
