#include "command/engines/ShowcaseFrameAssembler.h"

#include <mutex>

#include <turbojpeg.h>

#include "command/engines/DeferredImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/image/OrvelJpegScanLimit.h"
#include "platform/log/OrvelLogText.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr std::uint16_t kFrameBitsPerPixel = 32;

std::uint16_t Low(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word & 0xFFFF);
}

std::uint16_t High(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word >> 16);
}

std::uint64_t BytesOf(const OrvelImage& frame)
{
    return frame.IsEmpty() ? 0
                           : static_cast<std::uint64_t>(frame.GetWidth()) * frame.GetHeight() *
                                 (frame.GetBitsPerPixel() / 8);
}

}  // namespace

struct CShowcaseFrameAssembler::Canvas {
    Canvas(std::string presenterName, std::uint64_t bound, std::shared_ptr<Meter> bytesMeter)
        : presenter(std::move(presenterName)), maxHeldBytes(bound), meter(std::move(bytesMeter))
    {
    }

    // The region's pixels for a picture handed out with `generation`; null
    // once the frame is another, or when the copy would pass the bound.
    std::shared_ptr<COrvelMemoryBuffer> Copy(std::uint64_t forGeneration, std::uint16_t x, std::uint16_t y,
                                             std::uint16_t width, std::uint16_t height);

    const std::string presenter;
    const std::uint64_t maxHeldBytes;
    const std::shared_ptr<Meter> meter;
    std::mutex mutex;
    // Written under the mutex, by the assembler's thread alone, which also
    // reads it without.
    OrvelImage frame{kImageFormatRaw};
    std::uint64_t generation = 0;  // the same: one for each frame
    bool copyRefused = false;      // under the mutex
    // The presenter chooses the regions: one that fits, then one that does
    // not, again and again, is named once a minute.
    orvel::log::LineLimiter refusalLines;
};

void CShowcaseFrameAssembler::Meter::Hold(std::uint64_t bytes)
{
    RaisePeak(held += bytes);
}

bool CShowcaseFrameAssembler::Meter::HoldWithin(std::uint64_t bytes, std::uint64_t limit)
{
    std::uint64_t now = held.load();
    do {
        if (now + bytes > limit)
            return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    RaisePeak(now + bytes);
    return true;
}

void CShowcaseFrameAssembler::Meter::RaisePeak(std::uint64_t bytes)
{
    std::uint64_t highest = peak.load();
    while (bytes > highest && !peak.compare_exchange_weak(highest, bytes)) {
    }
}

CShowcaseFrameAssembler::CShowcaseFrameAssembler(std::string presenter, std::uint64_t maxHeldBytes)
    : m_strPresenter(std::move(presenter)),
      m_nMaxHeldBytes(maxHeldBytes),
      m_spMeter(std::make_shared<Meter>()),
      m_spCanvas(std::make_shared<Canvas>(m_strPresenter, m_nMaxHeldBytes, m_spMeter)),
      m_pDecompressor(tjInitDecompress()),
      m_decoded(kImageFormatRaw)
{
}

CShowcaseFrameAssembler::~CShowcaseFrameAssembler()
{
    if (m_pDecompressor)
        tjDestroy(static_cast<tjhandle>(m_pDecompressor));
}

bool CShowcaseFrameAssembler::SetGeometry(std::uint16_t width, std::uint16_t height, std::int32_t originX,
                                          std::int32_t originY, std::uint16_t bitsPerPixel,
                                          std::uint32_t regionTopLeft, std::uint32_t regionBottomRight)
{
    try {
        Canvas& canvas = *m_spCanvas;
        const OrvelImage& current = canvas.frame;
        if (width == current.GetWidth() && height == current.GetHeight() && originX == m_nOriginX &&
            originY == m_nOriginY && bitsPerPixel == current.GetBitsPerPixel() &&
            regionTopLeft == m_nRegionTopLeft && regionBottomRight == m_nRegionBottomRight && !current.IsEmpty())
            return true;
        // Tiles are decoded as 32-bit pixels; any other depth could not be filled.
        if (width == 0 || height == 0 || bitsPerPixel != kFrameBitsPerPixel)
            return false;
        const std::uint64_t frameBytes = std::uint64_t{width} * height * (kFrameBitsPerPixel / 8);
        if (frameBytes > m_nMaxHeldBytes) {
            if (const auto count = m_geometryLines.Admit(0))
                orvel::log::Write(orvel::log::Warning,
                                  "CShowcaseFrameAssembler::SetGeometry - presenter " +
                                      orvel::log::Escaped(m_strPresenter) + " declared a frame of " +
                                      std::to_string(width) + " x " + std::to_string(height) + " (" +
                                      std::to_string(frameBytes) + " bytes, more than " +
                                      std::to_string(m_nMaxHeldBytes) + "); the frame in force stays." +
                                      *count);
            return false;
        }
        // The new frame is made before anything is replaced, so a size that
        // cannot be had leaves the old frame and geometry in place; unless
        // both frames together would pass the bound: then the old one goes
        // first, and a new one that cannot be had leaves no frame.
        if (width > kMaxImageDimension || height > kMaxImageDimension)
            return false;
        if (m_spMeter->held.load() + frameBytes > m_nMaxHeldBytes) {
            std::lock_guard lock(canvas.mutex);
            canvas.frame = OrvelImage(kImageFormatRaw);
            ++canvas.generation;
        }
        OrvelImage frame = CreateImage(width, height, static_cast<std::uint8_t>(bitsPerPixel));
        if (frame.IsEmpty())
            return false;
        m_spMeter->Hold(frameBytes);
        frame.SetBuffer(Counted(frame.GetBuffer(), m_spMeter, frameBytes));
        {
            std::lock_guard lock(canvas.mutex);
            canvas.frame = std::move(frame);
            ++canvas.generation;
        }
        m_nRegionTopLeft = regionTopLeft;
        m_nRegionBottomRight = regionBottomRight;
        m_nOriginX = originX;
        m_nOriginY = originY;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CShowcaseFrameAssembler::AddTile(std::unique_ptr<IOrvelTile> tile)
{
    if (!tile)
        return false;
    try {
        Canvas& canvas = *m_spCanvas;
        if (tile->GetWidth() > kMaxShowcaseTileSide || tile->GetHeight() > kMaxShowcaseTileSide ||
            tile->GetBitsPerPixel() != kFrameBitsPerPixel)
            return false;
        // Its place in 64 bits: a tile that lies past the frame is refused,
        // not wrapped back into it.
        const std::uint64_t x = static_cast<std::uint64_t>(tile->GetColumn()) * tile->GetWidth();
        const std::uint64_t y = static_cast<std::uint64_t>(tile->GetRow()) * tile->GetHeight();
        if (x > canvas.frame.GetWidth() || y > canvas.frame.GetHeight())
            return false;
        const OrvelImage jpeg(static_cast<IOrvelImage&>(*tile));
        tile.reset();
        if (!jpeg.DecodeJpeg(m_pDecompressor, &m_decoded)) {
            LogRefusedTile(jpeg.GetWidth(), jpeg.GetHeight());
            return false;
        }
        std::lock_guard lock(canvas.mutex);
        return canvas.frame.CopyRegion(m_decoded, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0, 0);
    }
    ORVEL_CATCH_ALL(false)
}

void CShowcaseFrameAssembler::LogRefusedTile(std::uint16_t width, std::uint16_t height)
{
    const Clock::time_point now = m_clock ? m_clock() : Clock::now();
    if (m_lastRefusalLine && now - *m_lastRefusalLine < kRefusalLogInterval) {
        ++m_nUnloggedRefusals;
        return;
    }
    const std::string since = m_nUnloggedRefusals > 0 ? "; " + std::to_string(m_nUnloggedRefusals) +
                                                             " more refused since the last line"
                                                       : std::string();
    m_lastRefusalLine = now;
    m_nUnloggedRefusals = 0;
    orvel::log::Write(orvel::log::Warning, "CShowcaseFrameAssembler::AddTile - presenter " +
                                               orvel::log::Escaped(m_strPresenter) + ": a tile of " +
                                               std::to_string(width) + " x " +
                                               std::to_string(height) +
                                               " that the decoder refuses (damaged, or more than " +
                                               std::to_string(platform::image::kMaxJpegScans) +
                                               " scans) is dropped" + since + ".");
}

std::unique_ptr<IOrvelImage> CShowcaseFrameAssembler::GetRegionImage() const
{
    const OrvelImage& frame = m_spCanvas->frame;
    if (frame.IsEmpty())
        return nullptr;
    try {
        const std::int64_t left = Low(m_nRegionTopLeft);
        const std::int64_t top = High(m_nRegionTopLeft);
        const std::int64_t right = Low(m_nRegionBottomRight);
        const std::int64_t bottom = High(m_nRegionBottomRight);
        // A negative origin moves the region left or up; the sums are not
        // wrapped, so a region that leaves the 16-bit range is refused.
        const std::int64_t x = left + m_nOriginX;
        const std::int64_t y = top + m_nOriginY;
        const std::int64_t width = right != left ? right - left : frame.GetWidth() - x;
        const std::int64_t height = bottom != top ? bottom - top : frame.GetHeight() - y;
        // A region is part of the frame: never larger than it.
        if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF || width <= 0 || height <= 0 || width > frame.GetWidth() ||
            height > frame.GetHeight())
            return nullptr;
        // Most frame ends' pictures are dropped unread: the copy waits for
        // a reader. A picture outliving the assembler holds no frame.
        return std::make_unique<CDeferredImage>(
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::uint8_t>(kFrameBitsPerPixel),
            [weakCanvas = std::weak_ptr<Canvas>(m_spCanvas), generation = m_spCanvas->generation,
             x = static_cast<std::uint16_t>(x), y = static_cast<std::uint16_t>(y),
             width = static_cast<std::uint16_t>(width), height = static_cast<std::uint16_t>(height)] {
                const auto canvas = weakCanvas.lock();
                return canvas ? canvas->Copy(generation, x, y, width, height) : nullptr;
            });
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<COrvelMemoryBuffer> CShowcaseFrameAssembler::Canvas::Copy(std::uint64_t forGeneration,
                                                                          std::uint16_t x, std::uint16_t y,
                                                                          std::uint16_t width, std::uint16_t height)
{
    try {
        std::lock_guard lock(mutex);
        if (forGeneration != generation || frame.IsEmpty())
            return nullptr;
        // The copy counts against the bound for as long as anyone holds it.
        const std::uint64_t copyBytes = std::uint64_t{width} * height * (kFrameBitsPerPixel / 8);
        if (!meter->HoldWithin(copyBytes, maxHeldBytes)) {
            const std::uint64_t frameBytes = BytesOf(frame);
            const std::uint64_t held = meter->held.load();
            const auto count = copyRefused ? std::nullopt : refusalLines.Admit(0);
            if (count)
                orvel::log::Write(orvel::log::Warning,
                                  "CShowcaseFrameAssembler::GetRegionImage - presenter " +
                                      orvel::log::Escaped(presenter) + ": a region of " + std::to_string(width) +
                                      " x " + std::to_string(height) + " beside the frame (" +
                                      std::to_string(frameBytes) + " bytes) and the pictures still held (" +
                                      std::to_string(held > frameBytes ? held - frameBytes : 0) +
                                      " bytes) is more than " + std::to_string(maxHeldBytes) +
                                      "; frames end without a picture until it fits." + *count);
            copyRefused = true;
            return nullptr;
        }
        OrvelImage image(kImageFormatRaw);
        if (!frame.CopyRect(x, y, width, height, &image)) {
            meter->Release(copyBytes);
            return nullptr;
        }
        meter->copied += copyBytes;
        copyRefused = false;
        return Counted(image.GetBuffer(), meter, copyBytes);
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<COrvelMemoryBuffer> CShowcaseFrameAssembler::Counted(std::shared_ptr<COrvelMemoryBuffer> buffer,
                                                                     const std::shared_ptr<Meter>& meter,
                                                                     std::uint64_t bytes)
{
    // Every share handed out is one of the counted one, which holds the
    // storage and gives its bytes back when it goes. Should this share not
    // be made, the deleter runs at once.
    COrvelMemoryBuffer* storage = buffer.get();
    return std::shared_ptr<COrvelMemoryBuffer>(
        storage, [buffer = std::move(buffer), meter, bytes](COrvelMemoryBuffer*) mutable {
            buffer.reset();
            meter->Release(bytes);
        });
}

std::pair<std::uint16_t, std::uint16_t> CShowcaseFrameAssembler::GetOrigin() const
{
    return {static_cast<std::uint16_t>(m_nOriginX & 0xFFFF), static_cast<std::uint16_t>(m_nOriginY & 0xFFFF)};
}

std::uint64_t CShowcaseFrameAssembler::GetHeldBytes() const
{
    return m_spMeter->held.load();
}

std::uint64_t CShowcaseFrameAssembler::GetPeakHeldBytes() const
{
    return m_spMeter->peak.load();
}

std::uint64_t CShowcaseFrameAssembler::GetCopiedBytes() const
{
    return m_spMeter->copied.load();
}
