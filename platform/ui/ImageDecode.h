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

enum class ImageFormat { Unknown, Jpeg, Png, Bmp };

ORVEL_EXPORT ImageFormat DetectImageFormat(const std::uint8_t* data, std::size_t size);

// The picture's size as its header gives it, without decoding; false when the
// bytes are no picture we know, or a side is 0 or above kMaxImageSide.
ORVEL_EXPORT bool ReadImageSize(const std::uint8_t* data, std::size_t size, Size& out,
                                std::string* error = nullptr);

// Decodes JPEG (through TurboJPEG, to Format_RGB32), PNG or BMP (to
// Format_ARGB32_Premultiplied). When `out` already holds a picture of the same
// size and format, and shares it with nobody, it is decoded into in place. On
// failure `out` is made null, false is returned and `error` says why.
ORVEL_EXPORT bool DecodeImage(const std::uint8_t* data, std::size_t size, QImage& out,
                              std::string* error = nullptr);

}  // namespace orvel::ui
