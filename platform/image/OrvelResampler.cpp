/*
 * Resizes a 32-bit picture with one of several filters, working on each axis separately. Build
 * first turns the filter into a weight table for the columns and one for the rows; after that the
 * pixel loops are the same for all filters. For each target row, the source rows it needs are
 * blended into a float buffer, which is then resampled across and rounded to bytes. The four
 * channels, alpha included, are treated alike and independently.
 */
#include "platform/image/OrvelResampler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <vector>

namespace platform::image {

namespace {

constexpr std::uint32_t kChannels = 4;

// For each target index along one axis: the first source index, the number of
// source indices and their weights (maxTaps slots per target index, summing to 1).
struct AxisWeights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    // The distance between the weights of neighbouring target indices. A target may use fewer, as
    // `count` tells, and its remaining slots stay 0.
    std::uint32_t maxTaps = 0;

    const float* At(std::uint32_t index) const { return weights.data() + static_cast<std::size_t>(index) * maxTaps; }
};

float Triangle(double t)
{
    t = std::fabs(t);
    return t < 1.0 ? static_cast<float>(1.0 - t) : 0.0f;
}

// The weight is 1 at distance 0 and 0 at distance 1, and negative between 1 and 2, for example
// -0.0625 at 1.5. Sums can therefore leave the range 0 to 255, which ToByte clamps.
float CatmullRom(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return static_cast<float>((1.5 * t - 2.5) * t * t + 1.0);
    if (t < 2.0)
        return static_cast<float>(((-0.5 * t + 2.5) * t - 4.0) * t + 2.0);
    return 0.0f;
}

void Allocate(AxisWeights& axis, std::uint32_t targetSize, std::uint32_t maxTaps)
{
    axis.maxTaps = maxTaps;
    axis.first.assign(targetSize, 0);
    axis.count.assign(targetSize, 0);
    // The zeros matter: BuildKernel adds to its slots instead of setting them.
    axis.weights.assign(static_cast<std::size_t>(targetSize) * maxTaps, 0.0f);
}

void BuildNearest(AxisWeights& axis, std::uint32_t sourceSize, std::uint32_t targetSize)
{
    Allocate(axis, targetSize, 1);
    const double scale = static_cast<double>(sourceSize) / targetSize;
    for (std::uint32_t i = 0; i < targetSize; ++i) {
        // Takes the source pixel under the centre of the target pixel. From 4 to 2 the scale is 2,
        // and the targets take sources 1 and 3. The min below guards against rounding past the
        // last pixel.
        const auto index = static_cast<std::uint64_t>((i + 0.5) * scale);
        axis.first[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(index, sourceSize - 1));
        axis.count[i] = 1;
        axis.weights[i] = 1.0f;
    }
}

// A kernel of `radius` source pixels around each target centre; `widen`
// stretches it by the reduction factor so that shrinking averages instead of
// skipping. Taps beyond an edge fold onto the edge pixel.
void BuildKernel(AxisWeights& axis, std::uint32_t sourceSize, std::uint32_t targetSize, float (*kernel)(double),
                 double radius, bool widen)
{
    const double scale = static_cast<double>(sourceSize) / targetSize;
    const double stretch = widen ? std::max(1.0, scale) : 1.0;
    const double support = radius * stretch;
    // An interval of length 2 * support holds at most floor(2 * support) + 1 whole numbers, so
    // this leaves one spare. Folding at the edges keeps the taps within the source, hence the cap.
    const auto bound = static_cast<std::uint32_t>(std::min<double>(sourceSize, std::floor(2.0 * support) + 2.0));
    Allocate(axis, targetSize, bound);
    const std::int64_t last = static_cast<std::int64_t>(sourceSize) - 1;
    for (std::uint32_t i = 0; i < targetSize; ++i) {
        // Pixel centres lie at half positions, so both shifts are needed. From 4 to 2, target 0 is
        // centred at 0.5, halfway between sources 0 and 1.
        const double center = (i + 0.5) * scale - 0.5;
        const auto low = static_cast<std::int64_t>(std::ceil(center - support));
        const auto high = static_cast<std::int64_t>(std::floor(center + support));
        const std::int64_t first = std::clamp<std::int64_t>(low, 0, last);
        const std::int64_t end = std::clamp<std::int64_t>(high, 0, last);
        float* weights = axis.weights.data() + static_cast<std::size_t>(i) * bound;
        float sum = 0.0f;
        for (std::int64_t j = low; j <= high; ++j) {
            const float w = kernel((static_cast<double>(j) - center) / stretch);
            // From 2 to 4 with Triangle, target 0 has its centre at -0.25 and the taps -1 and 0
            // with weights 0.25 and 0.75. Both land on source 0, which gets 1.
            weights[std::clamp<std::int64_t>(j, first, end) - first] += w;
            sum += w;
        }
        const auto count = static_cast<std::uint32_t>(end - first + 1);
        // Scaled to a sum of 1, so that an area of one colour keeps its value.
        if (sum != 0.0f)
            for (std::uint32_t k = 0; k < count; ++k)
                weights[k] /= sum;
        axis.first[i] = static_cast<std::uint32_t>(first);
        axis.count[i] = count;
    }
}

// Each target pixel covers [i * scale, (i + 1) * scale) of the source; every
// source pixel weighs by the part of it that lies inside.
void BuildArea(AxisWeights& axis, std::uint32_t sourceSize, std::uint32_t targetSize)
{
    // From 5 to 2 the scale is 2.5. Target 0 covers 0 to 2.5 and weighs sources 0, 1 and 2 by 1, 1
    // and 0.5, which become 0.4, 0.4 and 0.2.
    const double scale = static_cast<double>(sourceSize) / targetSize;
    const auto bound = static_cast<std::uint32_t>(std::min<double>(sourceSize, std::ceil(scale) + 1.0));
    Allocate(axis, targetSize, bound);
    for (std::uint32_t i = 0; i < targetSize; ++i) {
        const double low = i * scale;
        const double high = std::min<double>(sourceSize, (i + 1) * scale);
        const auto first = std::min<std::uint32_t>(static_cast<std::uint32_t>(low), sourceSize - 1);
        auto end = static_cast<std::uint32_t>(std::ceil(high));
        // Keeps at least one source pixel; the next line keeps the weights within this target's
        // own slots if rounding adds a pixel.
        end = std::clamp<std::uint32_t>(end, first + 1, sourceSize);
        end = std::min(end, first + bound);
        float* weights = axis.weights.data() + static_cast<std::size_t>(i) * bound;
        float sum = 0.0f;
        for (std::uint32_t j = first; j < end; ++j) {
            const double overlap = std::min<double>(j + 1, high) - std::max<double>(j, low);
            const float w = overlap > 0.0 ? static_cast<float>(overlap) : 0.0f;
            weights[j - first] = w;
            sum += w;
        }
        const std::uint32_t count = end - first;
        // Should rounding leave no overlap at all, the first pixel counts in full, so the weights
        // still sum to 1.
        if (sum != 0.0f)
            for (std::uint32_t k = 0; k < count; ++k)
                weights[k] /= sum;
        else
            weights[0] = 1.0f;
        axis.first[i] = first;
        axis.count[i] = count;
    }
}

// Only HighQualityBicubic widens its kernel. Bilinear and Bicubic keep their reach when shrinking,
// so a strong reduction passes over source pixels. An unknown filter value is treated as Nearest.
void Build(AxisWeights& axis, std::uint32_t sourceSize, std::uint32_t targetSize, ResampleFilter filter)
{
    switch (filter) {
    case ResampleFilter::Bilinear: BuildKernel(axis, sourceSize, targetSize, Triangle, 1.0, false); break;
    case ResampleFilter::Bicubic: BuildKernel(axis, sourceSize, targetSize, CatmullRom, 2.0, false); break;
    case ResampleFilter::HighQualityBicubic: BuildKernel(axis, sourceSize, targetSize, CatmullRom, 2.0, true); break;
    case ResampleFilter::AreaAverage: BuildArea(axis, sourceSize, targetSize); break;
    case ResampleFilter::Nearest:
    default: BuildNearest(axis, sourceSize, targetSize); break;
    }
}

bool Covers(const std::uint8_t* data, std::size_t size, std::uint32_t stride, std::uint32_t width, std::uint32_t height)
{
    if (!data || width == 0 || height == 0)
        return false;
    const std::uint64_t row = static_cast<std::uint64_t>(width) * kChannels;
    if (stride < row)
        return false;
    // The last row needs no padding after it: 100 x 50 pixels with stride 512 need 49 * 512 + 400
    // = 25488 bytes. The 64-bit arithmetic keeps the product from wrapping.
    return static_cast<std::uint64_t>(height - 1) * stride + row <= size;
}

std::uint8_t ToByte(float value)
{
    // Adding a half makes the cast below round to nearest instead of cutting off. The bounds are
    // tested first, because casting a float outside the range of a byte is undefined.
    const float rounded = value + 0.5f;
    if (rounded <= 0.0f)
        return 0;
    if (rounded >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(rounded);
}

}  // namespace

// The two pictures must not overlap, because target rows are written while source rows are still
// to be read. Returns EINVAL if a buffer is too small or a side is zero, and ENOMEM if the tables
// cannot be allocated.
int ResampleBgra32(const ConstPixels& source, const Pixels& target, ResampleFilter filter)
{
    if (!Covers(source.data, source.size, source.stride, source.width, source.height) ||
        !Covers(target.data, target.size, target.stride, target.width, target.height))
        return EINVAL;
    try {
        AxisWeights columns;
        AxisWeights rows;
        Build(columns, source.width, target.width, filter);
        Build(rows, source.height, target.height, filter);

        // Rows are blended first (only the source rows a target row needs),
        // then the blended row is resampled across.
        std::vector<float> blended(static_cast<std::size_t>(source.width) * kChannels);
        for (std::uint32_t y = 0; y < target.height; ++y) {
            // The buffer is reused for each target row, and the loop below adds to it.
            std::fill(blended.begin(), blended.end(), 0.0f);
            const float* rowWeights = rows.At(y);
            for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
                const float w = rowWeights[k];
                // Skips a whole source row that would add nothing, such as one at distance exactly
                // 1 under CatmullRom.
                if (w == 0.0f)
                    continue;
                const std::uint8_t* in = source.data + static_cast<std::size_t>(rows.first[y] + k) * source.stride;
                for (std::size_t n = 0; n < blended.size(); ++n)
                    blended[n] += w * in[n];
            }
            std::uint8_t* out = target.data + static_cast<std::size_t>(y) * target.stride;
            for (std::uint32_t x = 0; x < target.width; ++x) {
                const float* columnWeights = columns.At(x);
                const float* in = blended.data() + static_cast<std::size_t>(columns.first[x]) * kChannels;
                float sum[kChannels] = {};
                for (std::uint32_t k = 0; k < columns.count[x]; ++k) {
                    const float w = columnWeights[k];
                    for (std::uint32_t c = 0; c < kChannels; ++c)
                        sum[c] += w * in[k * kChannels + c];
                }
                // Rounding happens only here; between the two passes the values stay float, so
                // negative or too large sums are not cut off early.
                for (std::uint32_t c = 0; c < kChannels; ++c)
                    out[x * kChannels + c] = ToByte(sum[c]);
            }
        }
        return kResampleOk;
    }
    catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    catch (...) {
        return EINVAL;
    }
}

}  // namespace platform::image
