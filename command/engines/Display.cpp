/*
 * Scales raw 32-bit images in memory. ResampleImage takes the pixels and sizes from the source
 * image; ResampleImageInBuffer settles the target size, checks it, allocates the buffer and runs
 * the resampler; the finished buffer then goes into the output image. Width and height pass
 * between the two by reference, so the size FitInside arrives at is the one the output receives. A
 * null buffer tells the caller of a failure, and error codes go to the log only.
 */
#include "command/engines/Display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "command/engines/IOrvelImage.h"
#include "command/messages/OrvelMemoryBuffer.h"
#include "platform/image/OrvelResampler.h"
#include "platform/log/OrvelLogger.h"

namespace {

using platform::image::ResampleFilter;

ResampleFilter FilterOf(int mode)
{
    switch (mode) {
    case eResampleLinear: return ResampleFilter::Bilinear;
    case eResampleCubic: return ResampleFilter::Bicubic;
    case eResampleFant: return ResampleFilter::AreaAverage;
    case eResampleHighQualityCubic: return ResampleFilter::HighQualityBicubic;
    // A mode not listed still gives a picture, by the nearest pixel, instead of an error.
    default: return ResampleFilter::Nearest;
    }
}

std::string Hex(unsigned value)
{
    // A 32-bit value needs at most 11 characters: 0x, eight digits and the closing null. 22 comes
    // out as 0x16.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

void LogFailure(const char* call, unsigned result)
{
    orvel::log::Write(orvel::log::Error, std::string("Platform::Display::ResampleImageInBuffer - ") + call +
                                             " failed with: " + Hex(result));
}

}  // namespace

namespace Platform {

float FitInside(std::uint16_t sourceWidth, std::uint16_t sourceHeight, std::uint16_t& boxWidth,
                std::uint16_t& boxHeight)
{
    // With a zero among the sides no usable ratio can be formed, so the box becomes the source
    // size and the scale 1.
    if (boxWidth == 0 || boxHeight == 0 || sourceWidth == 0 || sourceHeight == 0) {
        boxWidth = sourceWidth;
        boxHeight = sourceHeight;
        return 1.0f;
    }
    // The larger ratio wins, so that both sides fit: 1600x800 into 400x400 gives ratios 4 and 2,
    // and dividing by 4 gives 400x200. A small source is enlarged: 100x50 into the same box has
    // scale 0.25 and also becomes 400x200.
    const float scale = std::max(static_cast<float>(sourceWidth) / boxWidth, static_cast<float>(sourceHeight) / boxHeight);
    boxWidth = static_cast<std::uint16_t>(static_cast<float>(sourceWidth) / scale);
    boxHeight = static_cast<std::uint16_t>(static_cast<float>(sourceHeight) / scale);
    return scale;
}

Display::Display(int flags) : m_bResampler((flags & kInitResampler) != 0) {}

void Display::ResampleImageInBuffer(std::shared_ptr<COrvelMemoryBuffer>& result, const std::uint8_t* source,
                                    std::uint32_t sourceSize, std::uint32_t sourceStride, std::uint16_t sourceWidth,
                                    std::uint16_t sourceHeight, std::uint16_t& width, std::uint16_t& height,
                                    bool keepAspect, std::uint8_t& bitsPerPixel, int mode)
{
    // Cleared first, so that each early return below leaves null.
    result.reset();
    if (!m_bResampler || !source || sourceSize == 0)
        return;
    try {
        // Writes to the caller's width and height, which stay changed even if a later step fails.
        if (keepAspect)
            FitInside(sourceWidth, sourceHeight, width, height);
        // The resampler works on 4-byte pixels, and the target is bounded like
        // every image the system builds.
        if (bitsPerPixel != 32 || width > kMaxImageDimension || height > kMaxImageDimension) {
            LogFailure("ResampleBgra32", EINVAL);
            return;
        }
        // Computed only after the bound check, as the arithmetic has 32 bits: 40000x40000 pixels
        // of 4 bytes would need 6,400,000,000 and not fit.
        const std::uint32_t stride = static_cast<std::uint32_t>(width) * (bitsPerPixel / 8u);
        const std::uint32_t size = stride * height;
        auto buffer = std::make_shared<COrvelMemoryBuffer>(size);
        // A buffer with less room than asked for is treated as a failed allocation.
        if (size != 0 && buffer->GetCapacity() < size) {
            LogFailure("COrvelMemoryBuffer", ENOMEM);
            return;
        }
        const platform::image::ConstPixels from{source, sourceSize, sourceStride, sourceWidth, sourceHeight};
        const platform::image::Pixels to{buffer->GetData(), size, stride, width, height};
        const int code = platform::image::ResampleBgra32(from, to, FilterOf(mode));
        if (code != platform::image::kResampleOk) {
            LogFailure("ResampleBgra32", static_cast<unsigned>(code));
            return;
        }
        buffer->Seek(0, 2);
        result = std::move(buffer);
    }
    ORVEL_CATCH_ALL()
}

bool Display::ResampleImage(const IOrvelImage& source, std::uint16_t width, std::uint16_t height, bool keepAspect,
                            int mode, IOrvelImage* output)
{
    if (source.IsEmpty() || !output)
        return false;
    try {
        const auto pixels = source.GetBuffer();
        std::uint8_t bitsPerPixel = source.GetBitsPerPixel();
        // Takes the source rows to be without padding: 100 pixels of 32 bits make a stride of 400
        // bytes.
        const std::uint32_t stride = static_cast<std::uint32_t>(source.GetWidth()) * (bitsPerPixel / 8u);
        std::shared_ptr<COrvelMemoryBuffer> buffer;
        ResampleImageInBuffer(buffer, pixels->GetData(), pixels->GetSize(), stride, source.GetWidth(),
                              source.GetHeight(), width, height, keepAspect, bitsPerPixel, mode);
        // A failed resample returns before the output is touched. After a good one, width and
        // height hold the fitted size, which may differ from the size asked for.
        if (!buffer)
            return false;
        output->SetFormat(kImageFormatRaw);
        output->SetWidth(width);
        output->SetHeight(height);
        output->SetBitsPerPixel(bitsPerPixel);
        output->SetBuffer(std::move(buffer));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

}  // namespace Platform
