// Resampling of 32-bit pixels (four 8-bit channels, any channel order) from one
// size to another. All four channels are filtered alike, so BGRA stays BGRA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::image {

enum class ResampleFilter {
    Nearest,             // the source pixel under the target pixel's centre
    Bilinear,            // 2 x 2 neighbours
    Bicubic,             // 4 x 4 neighbours, Catmull-Rom
    HighQualityBicubic,  // Catmull-Rom widened by the reduction factor when shrinking
    AreaAverage,         // each target pixel is the mean of the source area it covers
};

struct ConstPixels {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;        // bytes available at data
    std::uint32_t stride = 0;    // bytes from one row to the next
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Pixels {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Result codes: 0 success, otherwise an errno value.
constexpr int kResampleOk = 0;

// Fills `target` (its width x height pixels) from `source` (its width x height
// pixels). EINVAL for a null pointer, a zero size, a stride shorter than a row
// or a buffer shorter than its rows; ENOMEM when working memory runs out.
// Never throws.
int ResampleBgra32(const ConstPixels& source, const Pixels& target, ResampleFilter filter);

}  // namespace platform::image
