#include "command/engines/TilesProvider.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <turbojpeg.h>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr std::uint32_t kBytesPerPixel = 4;

std::uint32_t CeilDiv(std::uint32_t value, std::uint32_t divisor)
{
    return (value + divisor - 1) / divisor;
}

bool IsZero(const std::uint8_t* bytes, std::size_t count)
{
    // The first byte is checked, then each byte against its predecessor.
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// The displays captured when none were chosen: all of them.
std::vector<int> EveryDisplay(unsigned hardwareThreads)
{
    Platform::Display display(Platform::Display::kInitCapture, hardwareThreads);
    return display.GetDisplays();
}

}  // namespace

CTilesProvider::CTilesProvider(std::uint16_t tileWidth, std::uint16_t tileHeight, std::uint8_t quality,
                               unsigned hardwareThreads)
    : m_nTileWidth(tileWidth), m_nTileHeight(tileHeight), m_nQuality(quality), m_frame(kImageFormatRaw),
      m_display(Platform::Display::kInitCapture | Platform::Display::kInitResampler, hardwareThreads),
      m_vDisplays(EveryDisplay(hardwareThreads)), m_workers(Platform::WorkerCount(hardwareThreads))
{
    // One long-lived compressor per worker; a failed one stays null and its tiles are not sent.
    for (std::size_t i = 0; i < m_workers.GetWorkerCount(); ++i)
        m_vCompressors.push_back(tjInitCompress());
}

CTilesProvider::~CTilesProvider()
{
    for (void* compressor : m_vCompressors)
        if (compressor)
            tjDestroy(static_cast<tjhandle>(compressor));
}

void CTilesProvider::ClearTileCache()
{
    m_bClearRequested = true;
}

GridInfo CTilesProvider::GetGridInfo() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_gridInfo;
}

bool CTilesProvider::IsGridChanged() const
{
    return m_bGridChanged;
}

void CTilesProvider::SetDisplays(std::vector<int> displays)
{
    std::lock_guard lock(m_sharedMutex);
    m_vRequestedDisplays = std::move(displays);
    m_bDisplaysRequested = true;
}

std::vector<std::shared_ptr<IOrvelTile>> CTilesProvider::GetChangedTiles()
{
    {
        std::lock_guard lock(m_sharedMutex);
        if (m_bDisplaysRequested) {
            m_vDisplays = std::move(m_vRequestedDisplays);
            m_vRequestedDisplays.clear();
            m_bDisplaysRequested = false;
        }
    }
    if (m_bClearRequested.exchange(false))
        for (auto& entry : m_vTileCache)
            entry.reset();

    // The last frame is let go first, so that its pixel buffer can take the new capture.
    m_frame.Reset();
    auto captured = m_display.CaptureDisplays(m_vDisplays);
    // Where each display lands in the frame, for the pointer.
    std::vector<Placement> placements;
    std::uint32_t frameX = 0;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        if (!captured[i])
            continue;
        Platform::DisplayRect rect;
        if (m_display.GetDisplayRect(m_vDisplays[i], rect) && rect.width == captured[i]->GetWidth() &&
            rect.height == captured[i]->GetHeight())
            placements.push_back({frameX, rect});
        frameX += captured[i]->GetWidth();
    }
    const std::uint8_t count = MergeDisplays(captured, m_frame);
    captured.clear();
    if (count == 0)
        return {};
    {
        std::lock_guard lock(m_sharedMutex);
        m_vPlacements = std::move(placements);
    }
    return FindChangedTiles(m_frame);
}

std::uint8_t CTilesProvider::MergeDisplays(std::vector<std::unique_ptr<IOrvelImage>>& captured, OrvelImage& frame)
{
    frame.Reset();
    std::size_t count = 0;
    for (auto& image : captured) {
        if (!image)
            continue;
        if (count == 0 && image->GetFormat() == kImageFormatRaw) {
            // The first display is the frame as it stands: taken over, not copied.
            frame = OrvelImage(*image);
        }
        else {
            OrvelImage left(std::move(frame));
            left.Merge(*image, left.GetWidth(), 0, &frame);
        }
        ++count;
    }
    return static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
}

std::vector<std::shared_ptr<IOrvelTile>> CTilesProvider::FindChangedTiles(const OrvelImage& frame)
{
    try {
        if (m_nTileWidth == 0 || m_nTileHeight == 0 || frame.GetWidth() == 0 || frame.GetHeight() == 0)
            return {};
        m_bGridChanged = false;
        std::uint32_t columns = CeilDiv(frame.GetWidth(), m_nTileWidth);
        std::uint32_t rows = CeilDiv(frame.GetHeight(), m_nTileHeight);
        const bool limited = columns > kMaxTileGridSide || rows > kMaxTileGridSide;
        columns = std::min(columns, kMaxTileGridSide);
        rows = std::min(rows, kMaxTileGridSide);
        const std::uint32_t count = rows * columns;
        if (m_vTileCache.size() != count) {
            m_vTileCache.assign(count, nullptr);
            m_bGridChanged = true;
            if (limited)
                orvel::log::Write(orvel::log::Warning,
                                  "CTilesProvider::FindChangedTiles - a frame of " + std::to_string(frame.GetWidth()) +
                                      " x " + std::to_string(frame.GetHeight()) +
                                      " pixels needs more than 255 tiles a side; only the top-left 255 x 255 tiles are sent");
        }
        {
            std::lock_guard lock(m_sharedMutex);
            m_gridInfo = {frame.GetWidth(), frame.GetHeight(), 0, 0, columns * m_nTileWidth, rows * m_nTileHeight};
        }

        // Unchanged tiles are compared where they lie in the frame; a frame
        // whose buffer does not hold all of its pixels is cut tile by tile.
        const auto pixels = frame.GetBuffer();
        const bool compareInPlace =
            frame.GetFormat() == kImageFormatRaw && frame.GetBitsPerPixel() == 32 && pixels->GetData() &&
            pixels->GetSize() >= static_cast<std::uint64_t>(frame.GetWidth()) * frame.GetHeight() * kBytesPerPixel;

        // The comparison runs here and costs little more than reading the
        // frame; only the tiles that differ go to the workers. Each worker
        // takes them one at a time with its own compressor and files them by
        // slot, so the result keeps row order whoever encodes.
        std::vector<std::uint8_t> differs(count, 0);
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            const std::uint32_t x = (slot % columns) * m_nTileWidth;
            const std::uint32_t y = (slot / columns) * m_nTileHeight;
            if (x >= frame.GetWidth() || y >= frame.GetHeight())
                continue;
            const auto& cached = m_vTileCache[slot];
            differs[slot] = !(cached && compareInPlace && IsCachedTile(frame, x, y, *cached));
        }
        std::vector<std::uint32_t> candidates;
        for (std::uint32_t slot = 0; slot < count; ++slot)
            if (differs[slot])
                candidates.push_back(slot);
        std::vector<std::shared_ptr<IOrvelTile>> changed(count);
        std::atomic<std::size_t> next{0};
        const std::size_t workers = std::min<std::size_t>(m_vCompressors.size(), candidates.size());
        if (workers > 0)
            m_workers.Run(workers, [&](std::size_t worker) {
                EncodeTiles(frame, columns, candidates, worker, compareInPlace, next, changed);
            });
        changed.erase(std::remove(changed.begin(), changed.end(), nullptr), changed.end());
        return changed;
    }
    ORVEL_CATCH_ALL({})
}

void CTilesProvider::EncodeTiles(const OrvelImage& frame, std::uint32_t columns,
                                 const std::vector<std::uint32_t>& candidates, std::size_t worker,
                                 bool compareInPlace, std::atomic<std::size_t>& next,
                                 std::vector<std::shared_ptr<IOrvelTile>>& changed)
{
    OrvelImage scratch(kImageFormatRaw);
    OrvelTile tile(kImageFormatJpeg);
    void* compressor = m_vCompressors[worker];
    for (std::size_t index = next++; index < candidates.size(); index = next++) {
        const std::uint32_t slot = candidates[index];
        const std::uint32_t row = slot / columns;
        const std::uint32_t column = slot % columns;
        const std::uint32_t x = column * m_nTileWidth;
        const std::uint32_t y = row * m_nTileHeight;
        std::shared_ptr<IOrvelImage>& cached = m_vTileCache[slot];
        if (!frame.CopyRect(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), m_nTileWidth, m_nTileHeight,
                            &scratch) ||
            scratch.IsEmpty())
            continue;
        // A crop past the frame's bottom counts only its copied rows as
        // valid; the rest of its storage is black and belongs to the tile.
        const std::uint64_t tileBytes = static_cast<std::uint64_t>(m_nTileWidth) * m_nTileHeight * kBytesPerPixel;
        if (scratch.GetBuffer()->GetCapacity() < tileBytes || tileBytes > 0x7FFFFFFF)
            continue;
        scratch.GetBuffer()->Seek(static_cast<std::int32_t>(tileBytes), 0);
        if (cached && !compareInPlace && scratch.IsEqual(*cached))
            continue;
        tile.SetRow(static_cast<std::uint8_t>(row));
        tile.SetColumn(static_cast<std::uint8_t>(column));
        // A tile that could not be encoded is neither sent nor remembered, so
        // the next frame tries it again.
        if (!EncodeTile(scratch, compressor, tile))
            continue;
        changed[slot] = std::make_shared<OrvelTile>(std::move(tile));
        cached = std::make_shared<OrvelImage>(std::move(scratch));
    }
}

bool CTilesProvider::EncodeTile(const OrvelImage& crop, void* compressor, OrvelTile& tile)
{
    return crop.EncodeJpeg(compressor, m_nQuality, &tile);
}

bool CTilesProvider::IsCachedTile(const OrvelImage& frame, std::uint32_t x, std::uint32_t y,
                                  const IOrvelImage& cached) const
{
    // The same answer as cutting the tile out (zero past the frame's edges)
    // and comparing it with the cached crop, without the copy.
    const std::uint32_t tileRow = static_cast<std::uint32_t>(m_nTileWidth) * kBytesPerPixel;
    const auto theirs = cached.GetBuffer();
    if (cached.GetFormat() != kImageFormatRaw || cached.GetWidth() != m_nTileWidth ||
        cached.GetHeight() != m_nTileHeight || cached.GetBitsPerPixel() != 32 || !theirs->GetData() ||
        theirs->GetCapacity() < static_cast<std::uint64_t>(tileRow) * m_nTileHeight)
        return false;
    const std::uint32_t frameWidth = frame.GetWidth();
    const std::uint32_t frameHeight = frame.GetHeight();
    const std::uint32_t inside = std::min<std::uint32_t>(m_nTileWidth, frameWidth - x) * kBytesPerPixel;
    const std::uint8_t* pixels = frame.GetBuffer()->GetData();
    const std::uint8_t* crop = theirs->GetData();
    for (std::uint32_t r = 0; r < m_nTileHeight; ++r, crop += tileRow) {
        if (y + r >= frameHeight) {
            if (!IsZero(crop, tileRow))
                return false;
            continue;
        }
        const std::uint8_t* source = pixels + (static_cast<std::size_t>(y + r) * frameWidth + x) * kBytesPerPixel;
        if (std::memcmp(source, crop, inside) != 0 || !IsZero(crop + inside, tileRow - inside))
            return false;
    }
    return true;
}

bool CTilesProvider::GetCursorPosition(std::uint16_t& x, std::uint16_t& y)
{
    std::int32_t desktopX = 0, desktopY = 0;
    if (!m_display.GetCursorPosition(desktopX, desktopY))
        return false;
    std::lock_guard lock(m_sharedMutex);
    for (const Placement& placement : m_vPlacements) {
        const std::int64_t dx = static_cast<std::int64_t>(desktopX) - placement.desktop.x;
        const std::int64_t dy = static_cast<std::int64_t>(desktopY) - placement.desktop.y;
        if (dx < 0 || dy < 0 || dx >= placement.desktop.width || dy >= placement.desktop.height)
            continue;
        const std::int64_t frameX = placement.frameX + dx;
        if (frameX > 0xFFFF)
            return false;
        x = static_cast<std::uint16_t>(frameX);
        y = static_cast<std::uint16_t>(dy);
        return true;
    }
    return false;
}
