/*
 * Captures displays into 32-bit raw images and resamples such images to other sizes. A capture
 * request becomes a list of display indexes that is spread over several threads. Each thread locks
 * the display's slot, prepares the source, grabs a surface and turns it into an image, either by
 * plain copy or through the resampler. The slots are created once at construction and carry state
 * from frame to frame, so code that touches one must hold its mutex. Failures are logged or
 * reported by return value, and a display that fails does not stop the others in the list.
 */
#include "common/image/Display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "common/image/IOrvelImage.h"
#include "common/image/OrvelImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/display/OrvelDisplaySource.h"
#include "platform/image/OrvelResampler.h"
#include "platform/log/OrvelLogger.h"

namespace {

using platform::image::ResampleFilter;

// Any mode without a case of its own, 0 included, falls back to nearest-neighbour instead of
// failing.
ResampleFilter FilterOf(int mode)
{
    switch (mode) {
    case eResampleLinear: return ResampleFilter::Bilinear;
    case eResampleCubic: return ResampleFilter::Bicubic;
    case eResampleFant: return ResampleFilter::AreaAverage;
    case eResampleHighQualityCubic: return ResampleFilter::HighQualityBicubic;
    default: return ResampleFilter::Nearest;
    }
}

// The longest text for a 32-bit value is "0x", eight digits and the terminator, 11 characters, so
// the buffer of 16 suffices; 22 gives "0x16".
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

void LogFailure(const char* call, unsigned result)
{
    orvel::log::Write(orvel::log::Error, std::string("Platform::Display::ResampleImageInBuffer - ") + call +
                                             " failed with: " + Hex(result));
}

// Stands in the result for a display that could not be captured.
std::unique_ptr<IOrvelImage> Placeholder()
{
    auto image = std::make_unique<OrvelImage>(CreateImage(1, 1, 32));
    return image;
}

}  // namespace

namespace Platform {

// The larger of the two ratios wins, because the tighter side decides the fit. 1920 x 1080 in a
// 960 x 960 box has ratios 2 and 1.125, so the scale is 2 and the box becomes 960 x 540. A scale
// below 1 means enlarging: 100 x 50 in 200 x 200 gives 0.5 and 200 x 100.
float FitInside(std::uint16_t sourceWidth, std::uint16_t sourceHeight, std::uint16_t& boxWidth,
                std::uint16_t& boxHeight)
{
    if (boxWidth == 0 || boxHeight == 0 || sourceWidth == 0 || sourceHeight == 0) {
        boxWidth = sourceWidth;
        boxHeight = sourceHeight;
        return 1.0f;
    }
    const float scale = std::max(static_cast<float>(sourceWidth) / boxWidth, static_cast<float>(sourceHeight) / boxHeight);
    // The cast drops the fraction, so the result does not round up past the box: 1000 x 501 in 500
    // x 500 has scale 2, and the height 250.5 becomes 250.
    boxWidth = static_cast<std::uint16_t>(static_cast<float>(sourceWidth) / scale);
    boxHeight = static_cast<std::uint16_t>(static_cast<float>(sourceHeight) / scale);
    return scale;
}

std::uint8_t WorkerCount(unsigned hardwareThreads)
{
    // The clamp has to come before the narrowing cast; a bare cast would turn 256 into 0 workers.
    return static_cast<std::uint8_t>(std::clamp(hardwareThreads, 1u, 255u));
}

// A failed Init is only logged, not thrown. The object stays usable in the sense that its methods
// test for the missing source or resampler and report failure themselves.
Display::Display(int flags, unsigned hardwareThreads) : m_nWorkers(WorkerCount(hardwareThreads))
{
    if (!Init(flags))
        orvel::log::Write(orvel::log::Warning, "Platform::Init() failed!");
}

Display::~Display() = default;

bool Display::Init(int flags)
{
    try {
        // Without the capture flag the source stays null and there are no slots, which is the
        // state the capture methods check for.
        if (flags & kInitCapture) {
            int error = 0;
            m_spSource = platform::display::OpenDisplaySource(error);
            if (!m_spSource) {
                orvel::log::Write(orvel::log::Error, "Platform::Display::Init - Direct3DCreate9 failed!");
                return false;
            }
            // The displays are counted once: one attached later is not captured by this object.
            m_nSlots = m_spSource->GetDisplayCount();
            // A slot contains a mutex and so can be neither copied nor moved; a fixed array fits
            // because the number never changes afterwards.
            m_pSlots = std::make_unique<Slot[]>(m_nSlots);
        }
        // Set last, so a capture source that fails to open leaves resampling switched off as well.
        m_bResampler = (flags & kInitResampler) != 0;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::uint8_t Display::GetDisplayCount()
{
    if (!m_spSource) {
        orvel::log::Write(orvel::log::Error, "Direct3D not initialized!");
        return 0;
    }
    // Asks the source each time, while the slots keep the count from construction. An index past
    // the slots is refused in PrepareGrabbingForSource and ends as a placeholder.
    return m_spSource->GetDisplayCount();
}

std::vector<int> Display::GetDisplays()
{
    std::vector<int> displays;
    const std::uint8_t count = GetDisplayCount();
    for (int d = 0; d < count; ++d)
        displays.push_back(d);
    return displays;
}

std::vector<std::unique_ptr<IOrvelImage>> Display::CaptureAllDisplays()
{
    // A zero size selects the plain copy at native size, so the mode passed here is not used.
    return CaptureList(GetDisplays(), 0, 0, 0);
}

// Each image is stretched to exactly width x height without keeping the aspect, because Capture
// asks for none. If either side is 0, the images come out at native size instead.
std::vector<std::unique_ptr<IOrvelImage>> Display::CaptureAllDisplays(std::uint16_t width, std::uint16_t height,
                                                                      int mode)
{
    return CaptureList(GetDisplays(), width, height, mode);
}

std::vector<std::unique_ptr<IOrvelImage>> Display::CaptureDisplays(const std::vector<int>& displays)
{
    return CaptureList(displays, 0, 0, 0);
}

std::vector<std::unique_ptr<IOrvelImage>> Display::CaptureList(const std::vector<int>& displays, std::uint16_t width,
                                                               std::uint16_t height, int mode)
{
    try {
        // Sized up front so that workers only assign to their own elements and the vector never
        // grows under them; this is why it needs no lock.
        std::vector<std::unique_ptr<IOrvelImage>> result(displays.size());
        if (displays.empty())
            return result;
        const std::size_t workers = std::min<std::size_t>(displays.size(), m_nWorkers);
        {
            // Worker 0 runs here while the others run on their own threads.
            // The futures go before the result does, so no worker outlives it.
            std::vector<std::future<void>> running;
            // Starts at 1 because share 0 belongs to the calling thread. The index is captured by
            // value, since the loop changes it while earlier workers are already running.
            for (std::size_t i = 1; i < workers; ++i)
                running.push_back(std::async(std::launch::async, [&, i] {
                    Capture(i, workers, width, height, displays, result, mode);
                }));
            Capture(0, workers, width, height, displays, result, mode);
            // get() also rethrows what a worker threw, so such an exception reaches the handler
            // below and the whole list is given up, not just one display.
            for (auto& worker : running)
                worker.get();
        }
        return result;
    }
    ORVEL_CATCH_ALL({})
}

// Handles every step-th entry from start on: with 5 displays and 2 workers, worker 0 takes entries
// 0, 2 and 4 and worker 1 takes 1 and 3. The shares never overlap.
void Display::Capture(std::size_t start, std::size_t step, std::uint16_t width, std::uint16_t height,
                      const std::vector<int>& displays, std::vector<std::unique_ptr<IOrvelImage>>& result, int mode)
{
    for (std::size_t k = start; k < displays.size(); k += step) {
        // Stored before anything can fail, so each early continue below leaves a valid image at
        // this position and the result keeps the order of the list.
        result[k] = Placeholder();
        const auto d = static_cast<std::uint8_t>(displays[k]);
        // The slot is held from preparing to copying the pixels.
        std::unique_lock<std::mutex> hold;
        // Without a source or a slot there is nothing to lock, and the prepare call below then
        // returns an error before it touches a slot. The lock ends with each pass of the loop, so
        // a worker holds one slot at a time and workers cannot deadlock on each other.
        if (m_spSource && d < m_nSlots)
            hold = std::unique_lock(m_pSlots[d].mutex);
        const int prepared = PrepareGrabbingForSource(d);
        if (prepared != 0) {
            orvel::log::Write(orvel::log::Info,
                              "Platform::Display::Capture - PrepareGrabbingForSource failed with " + Hex(prepared));
            continue;
        }
        platform::display::Surface surface;
        const int grabbed = m_spSource->Grab(d, surface);
        if (grabbed != 0) {
            orvel::log::Write(orvel::log::Info,
                              "Platform::Display::Capture - GetFrontBufferData failed with " + Hex(grabbed));
            continue;
        }
        auto image = std::make_unique<OrvelImage>(kImageFormatRaw);
        if (!ImageFromSurface(surface, width, height, false, mode, image.get(), &m_pSlots[d].spare))
            continue;
        // Set only once the pixels are in the image; until then GetDisplayRect reports the display
        // as never captured.
        m_pSlots[d].captured = true;
        result[k] = std::move(image);
    }
}

// Returns 0 when the display is ready to grab, otherwise an error code. The caller must hold the
// slot's mutex, since this reads and writes the slot without locking.
int Display::PrepareGrabbingForSource(std::uint8_t d)
{
    if (!m_spSource) {
        orvel::log::Write(orvel::log::Error, "Platform::Display::PrepareGrabbingForSource - Direct3D not initialized");
        return EIO;
    }
    if (d >= m_nSlots) {
        orvel::log::Write(orvel::log::Trace,
                          "Platform::Display::PrepareGrabbingForSource - Screen grabbing source not available");
        return EIO;
    }
    try {
        Slot& slot = m_pSlots[d];
        platform::display::DisplayMode mode;
        const int result = m_spSource->GetMode(d, mode);
        if (result != 0) {
            orvel::log::Write(orvel::log::Error,
                              "Platform::Display::PrepareGrabbingForSource - GetAdapterDisplayMode failed with: " +
                                  Hex(result));
            // Forces a fresh Prepare once the mode can be read again, even if the size is then the
            // same as before.
            slot.prepared = false;
            return result;
        }
        // Updated on every call, ahead of the early return, because a display can move on the
        // desktop without changing its size.
        slot.rect = {mode.originX, mode.originY, mode.width, mode.height};
        // What grabbing needs is kept until the display's size changes.
        if (slot.prepared && slot.width == mode.width && slot.height == mode.height)
            return 0;
        // Cleared before the attempt, so that a Prepare that fails or throws is tried again at the
        // next capture.
        slot.prepared = false;
        const int made = m_spSource->Prepare(d, mode);
        if (made == ENODEV) {
            orvel::log::Write(orvel::log::Trace,
                              "Platform::Display::PrepareGrabbingForSource - CreateDevice returned D3DERR_NOTAVAILABLE");
            return made;
        }
        if (made != 0) {
            orvel::log::Write(orvel::log::Error,
                              "Platform::Display::PrepareGrabbingForSource - CreateDevice failed with: " + Hex(made));
            return made;
        }
        slot.prepared = true;
        slot.width = mode.width;
        slot.height = mode.height;
        return 0;
    }
    ORVEL_CATCH_ALL(EIO)
}

// With both target sides non-zero the surface goes through the resampler; otherwise it is copied
// at native size. Only the copy uses the spare buffer, which the caller must protect with the
// slot's mutex.
bool Display::ImageFromSurface(const platform::display::Surface& surface, std::uint16_t width, std::uint16_t height,
                               bool keepAspect, int mode, IOrvelImage* image,
                               std::shared_ptr<COrvelMemoryBuffer>* spare)
{
    if (!surface.bits || !image)
        return false;
    try {
        // Sizes beyond what an image can hold are refused, not wrapped.
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(surface.width) * 4;
        // A pitch shorter than a row of pixels would make the copies read past the row: a width of
        // 1920 needs at least 7680 bytes. The row size is computed in 64 bits so that a huge width
        // cannot wrap and slip through this test.
        if (surface.width == 0 || surface.height == 0 || surface.width > kMaxImageDimension ||
            surface.height > kMaxImageDimension || surface.pitch < rowBytes) {
            orvel::log::Write(orvel::log::Error,
                              "Platform::Display::ImageFromSurface - GetDesc failed with: " + Hex(EINVAL));
            return false;
        }
        const auto surfaceWidth = static_cast<std::uint16_t>(surface.width);
        const auto surfaceHeight = static_cast<std::uint16_t>(surface.height);
        if (width != 0 && height != 0) {
            if (keepAspect)
                FitInside(surfaceWidth, surfaceHeight, width, height);
            std::shared_ptr<COrvelMemoryBuffer> buffer;
            std::uint8_t bitsPerPixel = 32;
            // The resampler call takes a 32-bit size. A larger product skips the call, which
            // leaves the buffer empty and ends in the error below.
            const std::uint64_t size = static_cast<std::uint64_t>(surface.pitch) * surface.height;
            if (size <= 0xFFFFFFFFu)
                ResampleImageInBuffer(buffer, surface.bits, static_cast<std::uint32_t>(size), surface.pitch,
                                      surfaceWidth, surfaceHeight, width, height, false, bitsPerPixel, mode);
            if (!buffer) {
                orvel::log::Write(orvel::log::Error, "Platform::Display::ImageFromSurface - Error resampling image!");
                return false;
            }
            image->SetFormat(kImageFormatRaw);
            image->SetWidth(width);
            image->SetHeight(height);
            image->SetBitsPerPixel(32);
            return image->SetBuffer(std::move(buffer));
        }
        const auto size = static_cast<std::uint32_t>(rowBytes * surface.height);
        image->SetFormat(kImageFormatRaw);
        image->SetWidth(surfaceWidth);
        image->SetHeight(surfaceHeight);
        image->SetBitsPerPixel(32);
        // Nobody else holds the spare buffer any more: it is ours to fill.
        if (spare && *spare && spare->use_count() == 1)
            image->SetBuffer(*spare);
        image->AllocateBuffer(size, false);
        const auto buffer = image->GetBuffer();
        if (!buffer->GetData() || buffer->GetCapacity() < size) {
            image->Reset();
            return false;
        }
        // Equal pitch means no padding, so one copy does. Otherwise the padding is dropped row by
        // row: at width 1366 a row has 5464 bytes, and with a pitch of 5504 the last 40 are
        // skipped. A single copy would shift every row after the first.
        if (surface.pitch == rowBytes) {
            std::memcpy(buffer->GetData(), surface.bits, size);
        }
        else {
            for (std::uint32_t row = 0; row < surface.height; ++row)
                std::memcpy(buffer->GetData() + row * rowBytes, surface.bits + static_cast<std::size_t>(row) * surface.pitch,
                            static_cast<std::size_t>(rowBytes));
        }
        // The copies write through the raw pointer and cannot move the buffer's own position, so
        // it is set here to the number of bytes written.
        buffer->Seek(static_cast<std::int32_t>(size), 0);
        // The slot now shares the buffer with the image. Once the image lets go, the slot's
        // reference is the only one left, which is what the use_count test looks for at the next
        // capture.
        if (spare)
            *spare = buffer;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Waits while a capture of the same display holds the slot. On false, rect is left as it was.
bool Display::GetDisplayRect(int display, DisplayRect& rect) const
{
    if (display < 0 || static_cast<std::size_t>(display) >= m_nSlots)
        return false;
    Slot& slot = m_pSlots[display];
    std::lock_guard lock(slot.mutex);
    if (!slot.captured)
        return false;
    rect = slot.rect;
    return true;
}

// Writes x and y only on success.
bool Display::GetCursorPosition(std::int32_t& x, std::int32_t& y)
{
    if (!m_spSource)
        return false;
    try {
        platform::display::CursorState cursor;
        if (m_spSource->GetCursor(cursor) != 0 || !cursor.visible)
            return false;
        x = cursor.x;
        y = cursor.y;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void Display::ResampleImageInBuffer(std::shared_ptr<COrvelMemoryBuffer>& result, const std::uint8_t* source,
                                    std::uint32_t sourceSize, std::uint32_t sourceStride, std::uint16_t sourceWidth,
                                    std::uint16_t sourceHeight, std::uint16_t& width, std::uint16_t& height,
                                    bool keepAspect, std::uint8_t& bitsPerPixel, int mode)
{
    // Cleared first and assigned only after the resampler has succeeded. The method returns
    // nothing, so callers rely on a null result as the sign of failure.
    result.reset();
    if (!m_bResampler || !source || sourceSize == 0)
        return;
    try {
        if (keepAspect)
            FitInside(sourceWidth, sourceHeight, width, height);
        // The resampler works on 4-byte pixels, and the target is bounded like
        // every image the system builds.
        if (bitsPerPixel != 32 || width > kMaxImageDimension || height > kMaxImageDimension) {
            LogFailure("ResampleBgra32", EINVAL);
            return;
        }
        // For a 1280 x 720 target the stride is 5120 bytes and the size 3686400; the rows have no
        // padding.
        const std::uint32_t stride = static_cast<std::uint32_t>(width) * (bitsPerPixel / 8u);
        const std::uint32_t size = stride * height;
        auto buffer = std::make_shared<COrvelMemoryBuffer>(size);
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

// Width and height are local copies that the resampling call replaces with the final size, so the
// output gets the fitted size: 1920 x 1080 into 960 x 960 with keepAspect yields 960 x 540. The
// output is not touched until resampling has succeeded.
bool Display::ResampleImage(const IOrvelImage& source, std::uint16_t width, std::uint16_t height, bool keepAspect,
                            int mode, IOrvelImage* output)
{
    if (source.IsEmpty() || !output)
        return false;
    try {
        const auto pixels = source.GetBuffer();
        std::uint8_t bitsPerPixel = source.GetBitsPerPixel();
        // Takes the source rows as tightly packed, 2560 bytes for 640 pixels of 32 bits. Other
        // depths get no further than the check in ResampleImageInBuffer.
        const std::uint32_t stride = static_cast<std::uint32_t>(source.GetWidth()) * (bitsPerPixel / 8u);
        std::shared_ptr<COrvelMemoryBuffer> buffer;
        ResampleImageInBuffer(buffer, pixels->GetData(), pixels->GetSize(), stride, source.GetWidth(),
                              source.GetHeight(), width, height, keepAspect, bitsPerPixel, mode);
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
