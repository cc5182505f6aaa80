/*
 * Checks when a deferred image runs the maker that supplies its pixels. The tests build the image
 * through a helper whose maker bumps a counter owned by the caller, use it through the image
 * interface, then compare the counter, the size and the bytes.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/engines/DeferredImage.h"
#include "common/image/OrvelMemoryBuffer.h"

namespace {

// A deferred 2 x 1 image whose maker counts its calls and gives `pixels`
// (none when empty).
std::unique_ptr<CDeferredImage> Deferred(int& asked, std::vector<std::uint8_t> pixels)
{
    // The counter is held by reference, so it must outlive the image; the pixels are copied into
    // the maker.
    return std::make_unique<CDeferredImage>(2, 1, 32, [&asked, pixels]() -> std::shared_ptr<COrvelMemoryBuffer> {
        ++asked;
        if (pixels.empty())
            return nullptr;
        auto buffer = std::make_shared<COrvelMemoryBuffer>();
        buffer->Append(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
        return buffer;
    });
}

// Two pixels of 32 bits take 2 * 1 * 4 = 8 bytes, matching the size given in Deferred.
const std::vector<std::uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

// Every look at the image makes its pixels, once; replacing them makes none.
TEST(DeferredImage, TheFirstLookMakesThePixelsOnceAndAReplacementNone)
{
    struct Case {
        const char* what;
        std::function<void(IOrvelImage&)> use;
        bool made;
    };
    OrvelImage other;
    const Case cases[] = {
        {"width", [](IOrvelImage& image) { image.GetWidth(); }, true},
        {"buffer", [](IOrvelImage& image) { image.GetBuffer(); }, true},
        {"emptiness", [](IOrvelImage& image) { image.IsEmpty(); }, true},
        {"a copy", [&](IOrvelImage& image) { image.CopyTo(&other); }, true},
        {"taken over", [](IOrvelImage& image) { OrvelImage taker(image); }, true},
        {"a new width", [](IOrvelImage& image) { image.SetWidth(1); }, true},
        {"new bytes", [](IOrvelImage& image) { image.SetData("abcd", 4); }, false},
        {"a new buffer", [](IOrvelImage& image) { image.SetBuffer(std::make_shared<COrvelMemoryBuffer>()); }, false},
        {"reset", [](IOrvelImage& image) { image.Reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto image = Deferred(asked, kPixels);
        EXPECT_EQ(asked, 0);
        c.use(*image);
        // Looking again after the case's own use catches a second run (2 instead of 1) and a late
        // run after a replacement (1 instead of 0).
        image->GetBuffer();
        image->IsEqual(*image);
        EXPECT_EQ(asked, c.made ? 1 : 0);
    }

    int asked = 0;
    auto image = Deferred(asked, kPixels);
    OrvelImage copy;
    ASSERT_TRUE(image->CopyTo(&copy));
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetHeight(), 1);
    // Must hold before the next check, which reads this many bytes from the raw pointer.
    ASSERT_EQ(copy.GetBuffer()->GetSize(), kPixels.size());
    EXPECT_EQ(std::vector<std::uint8_t>(copy.GetBuffer()->GetData(), copy.GetBuffer()->GetData() + kPixels.size()),
              kPixels);
}

// A maker that gives nothing leaves no size that promises pixels.
TEST(DeferredImage, NothingMadeIsAnEmptyImageOfNoSize)
{
    int asked = 0;
    auto image = Deferred(asked, {});
    EXPECT_TRUE(image->IsEmpty());
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetHeight(), 0);
    // The maker returned null, yet the image still hands out a buffer, of size 0.
    EXPECT_EQ(image->GetBuffer()->GetSize(), 0u);
    // Four looks, one call: a null result is not asked for again.
    EXPECT_EQ(asked, 1);
}
