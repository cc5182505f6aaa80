#include "command/engines/ShowcaseFrameAssembler.h"

#include <turbojpeg.h>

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

}  // namespace

CShowcaseFrameAssembler::CShowcaseFrameAssembler(std::string presenter)
    : m_strPresenter(std::move(presenter)),
      m_frame(kImageFormatRaw),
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
        if (width == m_frame.GetWidth() && height == m_frame.GetHeight() && originX == m_nOriginX &&
            originY == m_nOriginY && bitsPerPixel == m_frame.GetBitsPerPixel() &&
            regionTopLeft == m_nRegionTopLeft && regionBottomRight == m_nRegionBottomRight && !m_frame.IsEmpty())
            return true;
        // Tiles are decoded as 32-bit pixels; any other depth could not be filled.
        if (width == 0 || height == 0 || bitsPerPixel != kFrameBitsPerPixel)
            return false;
        const std::uint64_t frameBytes = std::uint64_t{width} * height * (kFrameBitsPerPixel / 8);
        if (frameBytes > kMaxShowcaseFrameBytes) {
            orvel::log::Write(orvel::log::Warning,
                              "CShowcaseFrameAssembler::SetGeometry - presenter " +
                                  orvel::log::Escaped(m_strPresenter) + " declared a frame of " +
                                  std::to_string(width) + " x " + std::to_string(height) + " (" +
                                  std::to_string(frameBytes) + " bytes, more than " +
                                  std::to_string(kMaxShowcaseFrameBytes) + "); the frame in force stays.");
            return false;
        }
        // The new frame is made before anything is replaced, so a size that
        // cannot be had leaves the old frame and geometry in place; unless
        // both frames together would pass the bound: then the old one goes
        // first, and a new one that cannot be had leaves no frame.
        if (width > kMaxImageDimension || height > kMaxImageDimension)
            return false;
        if (FrameBytes() + frameBytes + m_spHeldBytes->load() > kMaxShowcaseFrameBytes)
            m_frame = OrvelImage(kImageFormatRaw);
        OrvelImage frame = CreateImage(width, height, static_cast<std::uint8_t>(bitsPerPixel));
        if (frame.IsEmpty())
            return false;
        m_frame = std::move(frame);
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
        if (tile->GetWidth() > kMaxShowcaseTileSide || tile->GetHeight() > kMaxShowcaseTileSide ||
            tile->GetBitsPerPixel() != kFrameBitsPerPixel)
            return false;
        // Its place in 64 bits: a tile that lies past the frame is refused,
        // not wrapped back into it.
        const std::uint64_t x = static_cast<std::uint64_t>(tile->GetColumn()) * tile->GetWidth();
        const std::uint64_t y = static_cast<std::uint64_t>(tile->GetRow()) * tile->GetHeight();
        if (x > m_frame.GetWidth() || y > m_frame.GetHeight())
            return false;
        const OrvelImage jpeg(static_cast<IOrvelImage&>(*tile));
        tile.reset();
        if (!jpeg.DecodeJpeg(m_pDecompressor, &m_decoded)) {
            LogRefusedTile(jpeg.GetWidth(), jpeg.GetHeight());
            return false;
        }
        return m_frame.CopyRegion(m_decoded, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0, 0);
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
    if (m_frame.IsEmpty())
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
        const std::int64_t width = right != left ? right - left : m_frame.GetWidth() - x;
        const std::int64_t height = bottom != top ? bottom - top : m_frame.GetHeight() - y;
        // A region is part of the frame: never larger than it.
        if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF || width <= 0 || height <= 0 || width > m_frame.GetWidth() ||
            height > m_frame.GetHeight())
            return nullptr;
        // The copy counts against the bound for as long as anyone holds it.
        const std::uint64_t copyBytes = static_cast<std::uint64_t>(width) * height * (kFrameBitsPerPixel / 8);
        const std::uint64_t held = m_spHeldBytes->fetch_add(copyBytes) + copyBytes;
        if (FrameBytes() + held > kMaxShowcaseFrameBytes) {
            m_spHeldBytes->fetch_sub(copyBytes);
            if (!m_bCopyRefused)
                orvel::log::Write(orvel::log::Warning,
                                  "CShowcaseFrameAssembler::GetRegionImage - presenter " +
                                      orvel::log::Escaped(m_strPresenter) + ": a region of " + std::to_string(width) +
                                      " x " + std::to_string(height) + " beside the frame (" +
                                      std::to_string(FrameBytes()) + " bytes) and the pictures still held (" +
                                      std::to_string(held - copyBytes) + " bytes) is more than " +
                                      std::to_string(kMaxShowcaseFrameBytes) +
                                      "; frames end without a picture until it fits.");
            m_bCopyRefused = true;
            return nullptr;
        }
        auto image = std::make_unique<OrvelImage>(kImageFormatRaw);
        if (!m_frame.CopyRect(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), image.get())) {
            m_spHeldBytes->fetch_sub(copyBytes);
            return nullptr;
        }
        // Every share of the copy's buffer is one of the counted one, which
        // holds the copy's storage and gives its bytes back when it goes.
        std::shared_ptr<COrvelMemoryBuffer> storage = image->GetBuffer();
        COrvelMemoryBuffer* pixels = storage.get();
        image->SetBuffer(std::shared_ptr<COrvelMemoryBuffer>(
            pixels, [storage = std::move(storage), counter = m_spHeldBytes, copyBytes](COrvelMemoryBuffer*) mutable {
                storage.reset();
                counter->fetch_sub(copyBytes);
            }));
        m_bCopyRefused = false;
        return image;
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::uint64_t CShowcaseFrameAssembler::FrameBytes() const
{
    return m_frame.IsEmpty() ? 0
                             : static_cast<std::uint64_t>(m_frame.GetWidth()) * m_frame.GetHeight() *
                                   (m_frame.GetBitsPerPixel() / 8);
}

std::pair<std::uint16_t, std::uint16_t> CShowcaseFrameAssembler::GetOrigin() const
{
    return {static_cast<std::uint16_t>(m_nOriginX & 0xFFFF), static_cast<std::uint16_t>(m_nOriginY & 0xFFFF)};
}
