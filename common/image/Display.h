// The display object: screen capture and image resampling. Capture runs on the
// display layer (platform/display), resampling on our own resampler
// (platform/image) in place of the system imaging component.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/image/IDisplay.h"

class COrvelMemoryBuffer;
class IOrvelImage;

namespace platform::display {
class IDisplaySource;
struct Surface;
}

namespace Platform {

// Fits a sw x sh picture inside the bw x bh box keeping its aspect: the box
// becomes the fitted size and the scale (source / fitted) is returned. A box
// with a zero side (or an empty source) becomes the source size, scale 1.
float FitInside(std::uint16_t sourceWidth, std::uint16_t sourceHeight, std::uint16_t& boxWidth,
                std::uint16_t& boxHeight);

// Workers for a reported hardware concurrency: at least one (a runtime may
// report 0) and at most 255 (counts travel as a byte).
std::uint8_t WorkerCount(unsigned hardwareThreads);

// Where a display lay on the desktop at its last capture.
struct DisplayRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Display : public IDisplay {
public:
    // Init flags: bit 0 capture, bit 1 resampling.
    static constexpr int kInitCapture = 1;
    static constexpr int kInitResampler = 2;

    explicit Display(int flags, unsigned hardwareThreads = std::thread::hardware_concurrency());
    ~Display() override;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    std::vector<std::unique_ptr<IOrvelImage>> CaptureAllDisplays() override;
    std::uint8_t GetDisplayCount() override;
    std::vector<std::unique_ptr<IOrvelImage>> CaptureAllDisplays(std::uint16_t width, std::uint16_t height,
                                                                 int mode) override;
    std::vector<int> GetDisplays() override;

    // One image per listed display in list order, at native size; a display
    // that cannot be captured gives a 1 x 1 black placeholder.
    std::vector<std::unique_ptr<IOrvelImage>> CaptureDisplays(const std::vector<int>& displays);

    // The display's place on the desktop when it was last captured; false
    // when it never was.
    bool GetDisplayRect(int display, DisplayRect& rect) const;
    // The pointer's desktop position; false when it is hidden or unknown.
    bool GetCursorPosition(std::int32_t& x, std::int32_t& y);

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
    // What capturing one display keeps between frames. A display named twice
    // in one list is captured by one worker at a time.
    struct Slot {
        std::mutex mutex;
        bool prepared = false;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        DisplayRect rect;
        bool captured = false;
        // The pixel buffer of the last capture, used again once its image
        // has let go of it, so that frames do not each map fresh memory.
        std::shared_ptr<COrvelMemoryBuffer> spare;
    };

    bool Init(int flags);
    std::vector<std::unique_ptr<IOrvelImage>> CaptureList(const std::vector<int>& displays, std::uint16_t width,
                                                          std::uint16_t height, int mode);
    void Capture(std::size_t start, std::size_t step, std::uint16_t width, std::uint16_t height,
                 const std::vector<int>& displays, std::vector<std::unique_ptr<IOrvelImage>>& result, int mode);
    int PrepareGrabbingForSource(std::uint8_t display);
    bool ImageFromSurface(const platform::display::Surface& surface, std::uint16_t width, std::uint16_t height,
                          bool keepAspect, int mode, IOrvelImage* image,
                          std::shared_ptr<COrvelMemoryBuffer>* spare = nullptr);

    std::shared_ptr<platform::display::IDisplaySource> m_spSource;
    std::unique_ptr<Slot[]> m_pSlots;
    std::size_t m_nSlots = 0;
    std::uint8_t m_nWorkers = 1;
    bool m_bResampler = false;
};

}  // namespace Platform
