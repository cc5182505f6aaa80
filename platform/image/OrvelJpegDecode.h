// A JPEG decoded to 32-bit BGRA pixels through libjpeg, its scans bounded
// (kMaxJpegScans), for pictures from outside that are drawn as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::image {

// Decodes the JPEG in `data` into `pixels` (`height` rows of `stride`
// bytes, B, G, R, A with A 255) with the accurate integer transform. False,
// with `error` saying why, when the decoder refuses the bytes, the picture
// is not `width` x `height`, the rows do not fit in `pixelBytes` or the
// picture has more than kMaxJpegScans scans; the pixels may then be written
// in part. What the decoder warns of is kept as it decodes it. Never throws.
bool DecodeJpegBgra(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, std::size_t pixelBytes,
                    std::size_t stride, std::uint32_t width, std::uint32_t height, std::string* error = nullptr);

}  // namespace platform::image
