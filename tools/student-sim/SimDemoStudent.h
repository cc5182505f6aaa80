// A student's end of the demo port, written from the protocol alone.
//
// Every connection begins with a 12-byte hello from the side that opened it
// (u32 kind 1 or 2, u32 user id, u32 demo id); then come screen packets: u32
// total length (these four bytes included), u8 flags; typed packets (flags
// bit 1) carry their type at offset 11 and, for type 6, a subtype at 12:
//   start    (6, 4) 719 bytes: geometry at 311 (bits per pixel), 319/321
//            (width, height), 331/335 (origin), 711/715 (region corners)
//   tile     (17)   row 12, column 16, bits 20, width 24, height 28, u16 data
//                   length 32, JPEG data from 34
//   cursor   (13)   18 bytes, x at 14, y at 16
//   frame end       flags without bit 1 but with one of 0x65
//
// CSimDemoViewer watches a teacher's demo and rebuilds its screen; the
// showcase presenter (SimShowcasePresenter.h) plays the other direction.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

constexpr std::uint32_t kDemoHelloSize = 12;
constexpr std::uint32_t kDemoStartSize = 719;
constexpr std::uint32_t kDemoCursorSize = 18;
constexpr std::uint32_t kDemoFrameEndSize = 20;
constexpr std::uint32_t kDemoTileHead = 34;

Bytes DemoHello(std::uint32_t kind, std::uint32_t mcsId, std::uint32_t demoId);
// The whole 719-byte start packet as a sender writes it.
Bytes DemoStartPacket(std::uint16_t width, std::uint16_t height, std::int32_t originX, std::int32_t originY,
                      std::uint16_t bitsPerPixel = 32, std::uint16_t left = 0, std::uint16_t top = 0,
                      std::uint16_t right = 0, std::uint16_t bottom = 0);
Bytes DemoTilePacket(std::uint8_t row, std::uint8_t column, std::uint16_t width, std::uint16_t height,
                     const Bytes& jpeg);
Bytes DemoCursorPacket(std::uint16_t x, std::uint16_t y);
Bytes DemoFrameEndPacket();
// A width x height BGRA picture (4 bytes a pixel, rows packed) as a JPEG;
// empty when it cannot be encoded.
Bytes EncodeJpeg(const std::vector<std::uint32_t>& bgra, std::uint16_t width, std::uint16_t height,
                 int quality = 90);

enum class DemoPacketKind { Start, Tile, Cursor, FrameEnd, Other };

struct DemoPacket {
    DemoPacketKind kind = DemoPacketKind::Other;
    std::uint32_t size = 0;
    Bytes bytes;  // kept for the start packet only
};

// Connects, says hello and reads the teacher's stream on a thread of its own.
class CSimDemoViewer {
public:
    using Clock = std::chrono::steady_clock;

    CSimDemoViewer() = default;
    ~CSimDemoViewer();
    CSimDemoViewer(const CSimDemoViewer&) = delete;
    CSimDemoViewer& operator=(const CSimDemoViewer&) = delete;

    // The local IPv4 address Connect binds to when it names none, for a
    // student on a computer of its own (another loopback address); empty: any.
    void BindTo(const std::string& address) { m_strSource = address; }
    // From `source` when it is not empty: a student watches from its
    // session's own address.
    bool Connect(const std::string& address, std::uint16_t port, const std::string& source = {});
    bool SendHello(std::uint32_t kind, std::uint32_t mcsId, std::uint32_t demoId);
    bool Send(const Bytes& bytes);
    void Close();

    // Whole frames (frame-end packets) seen so far.
    int Frames() const;
    bool WaitFrames(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The teacher closed the connection.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<DemoPacket> Packets() const;
    std::vector<Clock::time_point> FrameEndTimes() const;
    // The screen rebuilt so far (BGRA, width x height of the last start).
    std::vector<std::uint32_t> Screen(std::uint16_t& width, std::uint16_t& height) const;
    bool LastCursor(std::uint16_t& x, std::uint16_t& y) const;
    std::size_t TileFailures() const;
    // Stops reading (the socket stays open and its buffer fills).
    void StopReading();
    // Reading waits after the packet under way until ResumeReading, the
    // stream kept whole: a program that freezes for a while.
    void PauseReading();
    void ResumeReading();

private:
    void ReadLoop();
    void Handle(const Bytes& packet);
    void PlaceTile(const Bytes& packet);

    std::string m_strSource;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bClosed = false;
    bool m_bPaused = false;
    int m_nFrames = 0;
    std::vector<DemoPacket> m_packets;
    std::vector<Clock::time_point> m_frameEnds;
    std::uint16_t m_nWidth = 0, m_nHeight = 0;
    std::vector<std::uint32_t> m_screen;
    bool m_bCursor = false;
    std::uint16_t m_nCursorX = 0, m_nCursorY = 0;
    std::size_t m_nTileFailures = 0;
    void* m_pDecompressor = nullptr;
};

}  // namespace orvel::sim
