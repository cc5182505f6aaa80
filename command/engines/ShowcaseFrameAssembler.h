// Rebuilds a student's screen from the JPEG tiles it sends: the sender
// announces the geometry, sends the tiles that changed and ends the frame;
// the picture is kept between frames and the announced region is handed out
// at each frame end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/image/IOrvelTile.h"
#include "common/image/OrvelImage.h"

// Tiles are small (64 x 64 in the system); a larger one from a peer is
// refused before it is decoded.
constexpr std::uint32_t kMaxShowcaseTileSide = 1024;

// The presenter declares the frame's size: a larger frame than this is
// refused rather than held (8192 x 8192 at 32 bits).
constexpr std::uint64_t kMaxShowcaseFrameBytes = 256ull * 1024 * 1024;

// Used by one thread at a time.
class CShowcaseFrameAssembler {
public:
    // `presenter` names the sender in the log.
    explicit CShowcaseFrameAssembler(std::string presenter);
    ~CShowcaseFrameAssembler();
    CShowcaseFrameAssembler(const CShowcaseFrameAssembler&) = delete;
    CShowcaseFrameAssembler& operator=(const CShowcaseFrameAssembler&) = delete;

    // A new black frame unless the geometry is the one in force (then the
    // picture stays). Region words: low 16 bits left (right), high 16 bits
    // top (bottom). Only 32 bits per pixel; false for a zero size or a frame
    // past kMaxShowcaseFrameBytes, and the frame in force stays.
    bool SetGeometry(std::uint16_t width, std::uint16_t height, std::int32_t originX, std::int32_t originY,
                     std::uint16_t bitsPerPixel, std::uint32_t regionTopLeft, std::uint32_t regionBottomRight);
    // Decodes a JPEG tile into its place (column x tile width, row x tile
    // height), cut at the frame's edges. The tile is released in every case.
    bool AddTile(std::unique_ptr<IOrvelTile> tile);
    // A copy of the announced region (the whole frame for an empty region);
    // null before the first geometry or for a region that does not fit.
    std::unique_ptr<IOrvelImage> GetRegionImage() const;
    // The low 16 bits of the origin.
    std::pair<std::uint16_t, std::uint16_t> GetOrigin() const;

private:
    std::string m_strPresenter;
    OrvelImage m_frame;
    void* m_pDecompressor = nullptr;
    OrvelImage m_decoded;  // reused from tile to tile
    std::uint32_t m_nRegionTopLeft = 0;
    std::uint32_t m_nRegionBottomRight = 0;
    std::int32_t m_nOriginX = 0;
    std::int32_t m_nOriginY = 0;
};
