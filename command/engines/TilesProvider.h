// The teacher's screen as a stream of changed JPEG tiles: each frame captures
// the chosen displays, lays them side by side, cuts the picture into a grid of
// fixed-size tiles and encodes only the tiles that differ from the ones sent
// before at the same place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/image/Display.h"
#include "common/image/IOrvelTile.h"
#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "command/engines/OrvelWorkerPool.h"

// The geometry of the current frame.
struct GridInfo {
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::uint32_t originX = 0;  // always 0: the frame starts at its own top-left corner
    std::uint32_t originY = 0;
    std::uint32_t gridWidth = 0;  // columns x tile width
    std::uint32_t gridHeight = 0;  // rows x tile height
};

// Tile rows and columns travel as bytes, so a grid has at most this many a side.
constexpr std::uint32_t kMaxTileGridSide = 255;

// GetChangedTiles, IsGridChanged and GetCursorPosition belong to one thread
// (the one that builds frames); ClearTileCache, SetDisplays and GetGridInfo
// may be called from any thread.
class CTilesProvider {
public:
    CTilesProvider(std::uint16_t tileWidth, std::uint16_t tileHeight, std::uint8_t quality,
                   unsigned hardwareThreads = std::thread::hardware_concurrency());
    virtual ~CTilesProvider();
    CTilesProvider(const CTilesProvider&) = delete;
    CTilesProvider& operator=(const CTilesProvider&) = delete;

    // The tiles of a new frame that differ from those sent before, as JPEG
    // tiles in row order, each row from the left. Every tile on the first
    // frame, after a grid change and after ClearTileCache.
    std::vector<std::shared_ptr<IOrvelTile>> GetChangedTiles();
    // The next frame gives every tile. Honoured by the frame-building thread
    // before its next capture.
    void ClearTileCache();
    // The geometry of the last frame that captured something.
    GridInfo GetGridInfo() const;
    // Whether the last frame was the first or changed the grid's size.
    bool IsGridChanged() const;
    // The displays to capture, in order, from the next frame on.
    void SetDisplays(std::vector<int> displays);
    // The pointer inside the last frame (whose top-left corner is 0, 0); false
    // when it is hidden, unknown, or on no captured display.
    bool GetCursorPosition(std::uint16_t& x, std::uint16_t& y);

protected:
    // JPEG-encodes one crop into `tile` with the worker's compressor.
    virtual bool EncodeTile(const OrvelImage& crop, void* compressor, OrvelTile& tile);

private:
    // Where one captured display lies in the frame and on the desktop.
    struct Placement {
        std::uint32_t frameX = 0;
        Platform::DisplayRect desktop;
    };

    std::uint8_t MergeDisplays(std::vector<std::unique_ptr<IOrvelImage>>& captured, OrvelImage& frame);
    std::vector<std::shared_ptr<IOrvelTile>> FindChangedTiles(const OrvelImage& frame);
    // Worker `worker` takes slots of `candidates` from `next` until none are left.
    void EncodeTiles(const OrvelImage& frame, std::uint32_t columns, const std::vector<std::uint32_t>& candidates,
                     std::size_t worker, bool compareInPlace, std::atomic<std::size_t>& next,
                     std::vector<std::shared_ptr<IOrvelTile>>& changed);
    bool IsCachedTile(const OrvelImage& frame, std::uint32_t x, std::uint32_t y, const IOrvelImage& cached) const;

    const std::uint16_t m_nTileWidth;
    const std::uint16_t m_nTileHeight;
    const std::uint8_t m_nQuality;
    std::atomic<bool> m_bGridChanged{true};
    std::vector<std::shared_ptr<IOrvelImage>> m_vTileCache;
    OrvelImage m_frame;
    Platform::Display m_display;
    std::vector<int> m_vDisplays;
    std::vector<void*> m_vCompressors;
    COrvelWorkerPool m_workers;
    std::atomic<bool> m_bClearRequested{false};

    // What other threads hand in or read.
    mutable std::mutex m_sharedMutex;
    GridInfo m_gridInfo;
    std::vector<int> m_vRequestedDisplays;
    bool m_bDisplaysRequested = false;
    std::vector<Placement> m_vPlacements;
};
