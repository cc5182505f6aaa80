/*
 * Checks both outcomes of ResampleBgra32: EINVAL when a buffer is null or does not fit its stride
 * and size, and 0 with the pixels blended and the row padding untouched.
 */
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image/OrvelResampler.h"

using platform::image::ConstPixels;
using platform::image::Pixels;
using platform::image::ResampleBgra32;
using platform::image::ResampleFilter;

TEST(Resampler, RefusesBuffersThatDoNotHoldTheirRows)
{
    std::vector<std::uint8_t> in(4 * 4 * 4, 1);
    std::vector<std::uint8_t> out(2 * 2 * 4);
    const Pixels target{out.data(), out.size(), 8, 2, 2};
    struct Case {
        const char* name;
        ConstPixels source;
    };
    // A good source here is 64 bytes with stride 16 for 4 x 4 pixels. Stride 20 would need 3 * 20
    // + 16 = 76 bytes, even without padding after the last row.
    const Case cases[] = {
        {"null", {nullptr, in.size(), 16, 4, 4}},
        {"zero width", {in.data(), in.size(), 16, 0, 4}},
        {"stride shorter than a row", {in.data(), in.size(), 12, 4, 4}},
        {"last row cut", {in.data(), in.size() - 1, 16, 4, 4}},
        {"stride past the end", {in.data(), in.size(), 20, 4, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResampleBgra32(c.source, target, ResampleFilter::Bilinear), EINVAL) << c.name;
    EXPECT_EQ(ResampleBgra32({in.data(), in.size(), 16, 4, 4}, {out.data(), out.size() - 1, 8, 2, 2},
                             ResampleFilter::Bilinear),
              EINVAL);
}

TEST(Resampler, HonoursStridesOnBothSides)
{
    // 2 x 1 source with 4 padding bytes, enlarged to 4 x 1 in a padded target row.
    const std::vector<std::uint8_t> in = {0, 0, 0, 0, 100, 100, 100, 100, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<std::uint8_t> out(20, 0xAB);
    ASSERT_EQ(ResampleBgra32({in.data(), in.size(), 12, 2, 1}, {out.data(), out.size(), 20, 4, 1},
                             ResampleFilter::Bilinear),
              0);
    // Centres at 0.25, 0.75, 1.25, 1.75 source pixels: 0, 25, 75, 100 (edges clamp).
    EXPECT_EQ(out[0], 0);
    // Source pixel centres lie at 0.5 and 1.5, so 0.75 is a quarter of the way from 0 to 100.
    EXPECT_EQ(out[4], 25);
    EXPECT_EQ(out[8], 75);
    EXPECT_EQ(out[12], 100);
    EXPECT_EQ(out[16], 0xAB) << "row padding is left alone";
}
