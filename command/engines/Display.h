// The display object: screen capture and image resampling. Resampling runs on
// our own resampler (platform/image), always available, in place of the
// system imaging component; the capture side is built on the display layer.
#pragma once

#include <cstdint>
#include <memory>

class COrvelMemoryBuffer;
class IOrvelImage;

namespace Platform {

// Fits a sw x sh picture inside the bw x bh box keeping its aspect: the box
// becomes the fitted size and the scale (source / fitted) is returned. A box
// with a zero side (or an empty source) becomes the source size, scale 1.
float FitInside(std::uint16_t sourceWidth, std::uint16_t sourceHeight, std::uint16_t& boxWidth,
                std::uint16_t& boxHeight);

class Display {
public:
    // Init flags: bit 0 capture, bit 1 resampling.
    static constexpr int kInitCapture = 1;
    static constexpr int kInitResampler = 2;

    explicit Display(int flags);
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // The source resampled to width x height (fitted inside when keepAspect)
    // with the filter of `mode` (ResampleMode), into `output` as a raw image.
    bool ResampleImage(const IOrvelImage& source, std::uint16_t width, std::uint16_t height, bool keepAspect,
                       int mode, IOrvelImage* output);

    // Resamples 32-bit pixels into a new buffer (every byte valid); width and
    // height become the final size. `result` stays empty on every failure.
    void ResampleImageInBuffer(std::shared_ptr<COrvelMemoryBuffer>& result, const std::uint8_t* source,
                               std::uint32_t sourceSize, std::uint32_t sourceStride, std::uint16_t sourceWidth,
                               std::uint16_t sourceHeight, std::uint16_t& width, std::uint16_t& height,
                               bool keepAspect, std::uint8_t& bitsPerPixel, int mode);

private:
    bool m_bResampler = false;
};

}  // namespace Platform
