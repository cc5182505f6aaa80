// Rebuilds a student's screen from the JPEG tiles it sends: the sender
// announces the geometry, sends the tiles that changed and ends the frame;
// the picture is kept between frames and the announced region is handed out
// at each frame end, as a picture copied from the frame only when someone
// reads it.
//
// What a presenter costs is bounded by kMaxShowcaseFrameBytes (or the bound
// the assembler is made with) as a whole: the frame, and every copy of a
// region read that someone still holds, counted until its last holder lets
// it go. A copy that would not fit is not made (the picture then reads
// empty), and a new geometry that would not fit beside the old frame
// replaces it rather than joining it.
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
#include "platform/log/LineLimiter.h"

// Tiles are small (64 x 64 in the system); a larger one from a peer is
// refused before it is decoded.
constexpr std::uint32_t kMaxShowcaseTileSide = 1024;

// The presenter declares the frame's size: a larger frame than this is
// refused rather than held (8192 x 8192 at 32 bits). The copies of regions
// handed out count against it too.
constexpr std::uint64_t kMaxShowcaseFrameBytes = 256ull * 1024 * 1024;

// Used by one thread at a time; the pictures it hands out may be read on
// any thread, also after it is gone.
class CShowcaseFrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    // The presenter's tiles that the decoder refuses are written about in
    // one line at most this often, the next line counting those refused since.
    static constexpr std::chrono::minutes kRefusalLogInterval{1};

    // `presenter` names the sender in the log. `maxHeldBytes` bounds the
    // frame and the copies together; tests pass a smaller one so that
    // frames at the bound stay small.
    explicit CShowcaseFrameAssembler(std::string presenter, std::uint64_t maxHeldBytes = kMaxShowcaseFrameBytes);
    ~CShowcaseFrameAssembler();
    CShowcaseFrameAssembler(const CShowcaseFrameAssembler&) = delete;
    CShowcaseFrameAssembler& operator=(const CShowcaseFrameAssembler&) = delete;

    // A new black frame unless the geometry is the one in force (then the
    // picture stays). Region words: low 16 bits left (right), high 16 bits
    // top (bottom). Only 32 bits per pixel; false for a zero size or a frame
    // past the bound, and the frame in force stays.
    bool SetGeometry(std::uint16_t width, std::uint16_t height, std::int32_t originX, std::int32_t originY,
                     std::uint16_t bitsPerPixel, std::uint32_t regionTopLeft, std::uint32_t regionBottomRight);
    // Decodes a JPEG tile into its place (column x tile width, row x tile
    // height), cut at the frame's edges. The tile is released in every case.
    // A tile the decoder refuses (damaged, or of more scans than any encoder
    // writes, stopped there) leaves the frame as it was.
    bool AddTile(std::unique_ptr<IOrvelTile> tile);
    // The announced region (the whole frame for an empty region), null
    // before the first geometry and for a region that does not fit the
    // frame. Its pixels are copied from the frame when it is first read,
    // and show the frame as it stands then. It reads empty once a new
    // geometry has replaced the frame or the assembler is gone, and when the
    // frame, the copies still held and this one would pass the bound
    // (logged once until a copy fits again).
    std::unique_ptr<IOrvelImage> GetRegionImage() const;
    // The low 16 bits of the origin.
    std::pair<std::uint16_t, std::uint16_t> GetOrigin() const;
    // Tests tell the time the refusal lines are spaced by; null: the steady clock.
    void SetClockForTests(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    // What the frame and the copies read from it hold now and held at most
    // at once, and how many bytes have been copied into pictures.
    std::uint64_t GetHeldBytes() const;
    std::uint64_t GetPeakHeldBytes() const;
    std::uint64_t GetCopiedBytes() const;

private:
    // The bytes of the frame and of every copy, counted by their buffers
    // from allocation to release; shared with those buffers, which may
    // outlive the assembler.
    struct Meter {
        std::atomic<std::uint64_t> held{0};
        std::atomic<std::uint64_t> peak{0};
        std::atomic<std::uint64_t> copied{0};

        void Hold(std::uint64_t bytes);
        // Holds the bytes only if the total stays within `limit`.
        bool HoldWithin(std::uint64_t bytes, std::uint64_t limit);
        void Release(std::uint64_t bytes) { held -= bytes; }
        void RaisePeak(std::uint64_t bytes);
    };
    // The frame, shared with the pictures handed out, which copy from it
    // on the thread that reads them.
    struct Canvas;

    // A share of `buffer` whose last holder gives `bytes` held back to the
    // meter.
    static std::shared_ptr<COrvelMemoryBuffer> Counted(std::shared_ptr<COrvelMemoryBuffer> buffer,
                                                       const std::shared_ptr<Meter>& meter, std::uint64_t bytes);
    void LogRefusedTile(std::uint16_t width, std::uint16_t height);

    std::string m_strPresenter;
    const std::uint64_t m_nMaxHeldBytes;
    std::shared_ptr<Meter> m_spMeter;
    std::shared_ptr<Canvas> m_spCanvas;
    // A presenter that declares a frame too large again and again is named
    // once a minute.
    orvel::log::LineLimiter m_geometryLines;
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
