// Test helpers for screen capture and tiles: a scripted display source that
// is installed for the life of a fixture, screen-like pictures, and decoding.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include <turbojpeg.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/display/OrvelScriptedDisplaySource.h"

namespace orvel::test {

// Makes every display object built while it lives capture `source`.
class InstalledDisplaySource {
public:
    InstalledDisplaySource() : m_spSource(std::make_shared<platform::display::ScriptedDisplaySource>())
    {
        m_spPrevious = platform::display::InstallDisplaySource(m_spSource);
    }
    ~InstalledDisplaySource() { platform::display::InstallDisplaySource(m_spPrevious); }
    InstalledDisplaySource(const InstalledDisplaySource&) = delete;
    InstalledDisplaySource& operator=(const InstalledDisplaySource&) = delete;

    platform::display::ScriptedDisplaySource& operator*() const { return *m_spSource; }
    platform::display::ScriptedDisplaySource* operator->() const { return m_spSource.get(); }

private:
    std::shared_ptr<platform::display::ScriptedDisplaySource> m_spSource;
    std::shared_ptr<platform::display::IDisplaySource> m_spPrevious;
};

// Screen-like content, different on every display and everywhere on it:
// windows of soft gradients, a third of them with lines of dark text
// strokes. Alpha is 0xFF.
inline std::uint32_t ScreenPixel(std::uint32_t x, std::uint32_t y, std::uint32_t seed = 0)
{
    const bool text = (x / 200 + y / 150 + seed) % 3 == 0;
    const bool stroke = text && ((x % 9 < 2 && y % 16 < 9) || (y % 16 == 4 && x % 9 < 6));
    if (stroke)
        return 0xFF303040u + seed;
    const std::uint32_t b = (x / 3 + seed * 40) & 0xFF;
    const std::uint32_t g = (y / 2 + x / 7) & 0xFF;
    const std::uint32_t r = (120 + (x + y) / 11 + seed * 17) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The same pixel as the image holds it, for comparing with captures.
inline std::uint32_t PixelOf(const IOrvelImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = image.GetBuffer()->GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Decodes a JPEG image; an empty image when it cannot.
inline OrvelImage Decode(const IOrvelImage& jpeg)
{
    OrvelImage copy(kImageFormatJpeg);
    copy.SetFormat(jpeg.GetFormat());
    copy.SetWidth(jpeg.GetWidth());
    copy.SetHeight(jpeg.GetHeight());
    copy.SetBitsPerPixel(jpeg.GetBitsPerPixel());
    copy.SetBuffer(jpeg.GetBuffer());
    OrvelImage raw;
    tjhandle decompressor = tjInitDecompress();
    if (!copy.DecodeJpeg(decompressor, &raw))
        raw.Reset();
    tjDestroy(decompressor);
    return raw;
}

// Peak signal-to-noise ratio in dB of the colour channels of `image` against
// `expected`(x, y) over the image's width x height.
template <class Expected>
double Psnr(const IOrvelImage& image, Expected expected)
{
    double squares = 0;
    std::uint64_t count = 0;
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < image.GetWidth(); ++x) {
            const std::uint32_t got = PixelOf(image, x, y);
            const std::uint32_t want = expected(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const double d = static_cast<double>((got >> shift) & 0xFF) - static_cast<double>((want >> shift) & 0xFF);
                squares += d * d;
                ++count;
            }
        }
    if (count == 0)
        return 0;
    if (squares == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

}  // namespace orvel::test
