// Rebuilds a student's screen from the JPEG tiles it sends: the sender
// announces the geometry, sends the tiles that changed and ends the frame;
// the picture is kept between frames and the announced region is handed out
// at each frame end.
//
// What a presenter costs is bounded by kMaxShowcaseFrameBytes as a whole:
// the frame, and every copy of a region handed out that someone still holds,
// counted until its last holder lets it go. A copy that would not fit is not
// made (the frame end then carries no picture), and a new geometry that
// would not fit beside the old frame replaces it rather than joining it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/image/IOrvelTile.h"
#include "common/image/OrvelImage.h"

// Tiles are small (64 x 64 in the system); a larger one from a peer is
// refused before it is decoded.
constexpr std::uint32_t kMaxShowcaseTileSide = 1024;

// The presenter declares the frame's size: a larger frame than this is
// refused rather than held (8192 x 8192 at 32 bits). The copies of regions
// handed out count against it too.
constexpr std::uint64_t kMaxShowcaseFrameBytes = 256ull * 1024 * 1024;

// Used by one thread at a time.
class CShowcaseFrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    // The presenter's tiles that the decoder refuses are written about in
    // one line at most this often, the next line counting those refused since.
    static constexpr std::chrono::minutes kRefusalLogInterval{1};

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
    // A tile the decoder refuses (damaged, or of more scans than any encoder
    // writes, stopped there) leaves the frame as it was.
    bool AddTile(std::unique_ptr<IOrvelTile> tile);
    // A copy of the announced region (the whole frame for an empty region);
    // null before the first geometry, for a region that does not fit the
    // frame, and when the frame, the copies still held and this one would
    // pass kMaxShowcaseFrameBytes (logged once until a copy fits again).
    std::unique_ptr<IOrvelImage> GetRegionImage() const;
    // The low 16 bits of the origin.
    std::pair<std::uint16_t, std::uint16_t> GetOrigin() const;
    // Tests tell the time the refusal lines are spaced by; null: the steady clock.
    void SetClockForTests(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

private:
    std::uint64_t FrameBytes() const;
    void LogRefusedTile(std::uint16_t width, std::uint16_t height);

    std::string m_strPresenter;
    OrvelImage m_frame;
    // Bytes of the region copies handed out and still held by anyone; each
    // copy's buffer takes its bytes off when its last holder lets it go.
    std::shared_ptr<std::atomic<std::uint64_t>> m_spHeldBytes = std::make_shared<std::atomic<std::uint64_t>>(0);
    mutable bool m_bCopyRefused = false;
    void* m_pDecompressor = nullptr;
    OrvelImage m_decoded;  // reused from tile to tile
    std::uint32_t m_nRegionTopLeft = 0;
    std::uint32_t m_nRegionBottomRight = 0;
    std::int32_t m_nOriginX = 0;
    std::int32_t m_nOriginY = 0;
    std::function<Clock::time_point()> m_clock;
    std::optional<Clock::time_point> m_lastRefusalLine;
    std::uint64_t m_nUnloggedRefusals = 0;
};
