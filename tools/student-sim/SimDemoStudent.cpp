/*
 * Builds the packets of the demo stream and plays the watching end of it. The free functions write
 * each packet at fixed little-endian offsets, and the viewer reads the same layouts back: a reader
 * thread cuts the TCP stream into packets by their leading length, Handle sorts them, and
 * PlaceTile decodes tile JPEGs into the rebuilt screen. The results are kept under m_mutex, and
 * m_cv wakes both waiting callers and a paused reader. Connect has to succeed before anything is
 * sent, and the reader is joined before its socket or decompressor goes away.
 */
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <turbojpeg.h>

namespace orvel::sim {

namespace {

constexpr std::uint8_t kTyped = 0x02;
// Shares bit 0 with the flags value 3 of start and tile packets (3 & 0x65 is 1), so it may be
// tested only after kTyped has been ruled out.
constexpr std::uint8_t kFrameEndBits = 0x65;
// Largest length a sender may claim; anything above it ends ReadLoop before a buffer of that size
// is allocated.
constexpr std::uint32_t kMaxPacket = 2 * 1024 * 1024;

void PutU16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Lowest byte first whatever the host's own order: 719 (0x2CF) becomes CF 02 00 00. The caller
// must leave four bytes from `at`, as the range is not checked.
void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t GetU16(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t GetU32(const Bytes& bytes, std::size_t at)
{
    // The top byte is made unsigned before its shift, because as a promoted int a value of 0x80 or
    // more would run into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

Bytes DemoHello(std::uint32_t kind, std::uint32_t mcsId, std::uint32_t demoId)
{
    Bytes hello(kDemoHelloSize, 0);
    PutU32(hello, 0, kind);
    PutU32(hello, 4, mcsId);
    PutU32(hello, 8, demoId);
    return hello;
}

Bytes DemoStartPacket(std::uint16_t width, std::uint16_t height, std::int32_t originX, std::int32_t originY,
                      std::uint16_t bitsPerPixel, std::uint16_t left, std::uint16_t top, std::uint16_t right,
                      std::uint16_t bottom)
{
    // The zero fill is part of the packet: offsets not written below go out as zero.
    Bytes p(kDemoStartSize, 0);
    PutU32(p, 0, kDemoStartSize);
    p[4] = 3;
    // The total less the four bytes of the first length field: 719 - 4 = 715.
    PutU32(p, 5, kDemoStartSize - 4);
    p[9] = 4;
    // Type 6 here and subtype 4 in the next byte are the pair Handle looks for, along with the
    // full size, before it accepts a start packet.
    p[11] = 6;
    p[12] = 4;
    p[17] = 1;
    p[19] = 48;
    PutU16(p, 21, 432);
    PutU16(p, 283, 1);
    PutU16(p, 285, 24);
    PutU16(p, 287, 1);
    PutU16(p, 289, 2);
    PutU16(p, 291, 512);
    PutU32(p, 299, 1);
    PutU16(p, 307, 2);
    PutU16(p, 309, 32);
    PutU16(p, 311, bitsPerPixel);
    PutU16(p, 313, 1);
    PutU16(p, 315, 1);
    PutU16(p, 317, 1);
    PutU16(p, 319, width);
    PutU16(p, 321, height);
    PutU16(p, 325, 1);
    PutU32(p, 327, 1);
    // A negative origin travels as two's complement, so -1 is sent as FF FF FF FF.
    PutU32(p, 331, static_cast<std::uint32_t>(originX));
    PutU32(p, 335, static_cast<std::uint32_t>(originY));
    PutU16(p, 339, 3);
    PutU16(p, 341, 324);
    PutU32(p, 607, 0x00FF0000);
    PutU32(p, 611, 0x000202BC);
    const std::uint8_t palette[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x14, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(palette), std::end(palette), p.begin() + 615);
    PutU32(p, 647, 673);
    PutU16(p, 663, 4);
    PutU16(p, 665, 40);
    PutU32(p, 691, 0x40000200);
    PutU16(p, 703, 10);
    PutU16(p, 705, 8);
    PutU16(p, 707, 256);
    PutU16(p, 711, left);
    PutU16(p, 713, top);
    PutU16(p, 715, right);
    PutU16(p, 717, bottom);
    return p;
}

Bytes DemoTilePacket(std::uint8_t row, std::uint8_t column, std::uint16_t width, std::uint16_t height,
                     const Bytes& jpeg)
{
    const auto length = static_cast<std::uint32_t>(jpeg.size());
    // Sized whole at once: the data is copied in place, not appended.
    Bytes p(kDemoTileHead + jpeg.size(), 0);
    // For a JPEG of 1000 bytes the total is 1034, the second length at offset 5 is 1030, and the
    // data length at offset 32 is 1000.
    PutU32(p, 0, length + kDemoTileHead);
    p[4] = 3;
    PutU32(p, 5, length + kDemoTileHead - 4);
    PutU16(p, 9, 4);
    p[11] = 17;
    // Row and column fill four bytes each, but they come from 8-bit values, so the low byte that
    // PlaceTile reads holds the whole number.
    PutU32(p, 12, row);
    PutU32(p, 16, column);
    PutU32(p, 20, 32);
    PutU32(p, 24, width);
    PutU32(p, 28, height);
    PutU16(p, 32, static_cast<std::uint16_t>(length));
    std::copy(jpeg.begin(), jpeg.end(), p.begin() + kDemoTileHead);
    return p;
}

Bytes DemoCursorPacket(std::uint16_t x, std::uint16_t y)
{
    Bytes p(kDemoCursorSize, 0);
    PutU32(p, 0, kDemoCursorSize);
    p[4] = 2;
    PutU32(p, 5, 6);
    p[11] = 13;
    PutU16(p, 14, x);
    PutU16(p, 16, y);
    return p;
}

Bytes DemoFrameEndPacket()
{
    Bytes p(kDemoFrameEndSize, 0);
    PutU32(p, 0, kDemoFrameEndSize);
    // 0x0D has bit 1 clear and shares 0x05 with kFrameEndBits, which sends Handle to the frame-end
    // branch without looking for a type.
    p[4] = 0x0D;
    p[5] = 0x65;
    return p;
}

Bytes EncodeJpeg(const std::vector<std::uint32_t>& bgra, std::uint16_t width, std::uint16_t height, int quality)
{
    tjhandle compressor = tjInitCompress();
    if (!compressor)
        return {};
    // Starting from null lets libjpeg-turbo allocate the output itself, which is why it is
    // released with tjFree after the copy. If compression fails, jpeg simply stays empty.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes jpeg;
    if (tjCompress2(compressor, reinterpret_cast<const unsigned char*>(bgra.data()), width, width * 4, height,
                    TJPF_BGRA, &out, &size, TJSAMP_444, quality, TJFLAG_FASTDCT) == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    return jpeg;
}

// ---------------------------------------------------------------- viewer

CSimDemoViewer::~CSimDemoViewer()
{
    // Joins the reader first: PlaceTile uses the decompressor on that thread, so it must not be
    // destroyed while a tile may still be decoding.
    Close();
    if (m_pDecompressor)
        tjDestroy(static_cast<tjhandle>(m_pDecompressor));
}

bool CSimDemoViewer::Connect(const std::string& address, std::uint16_t port, const std::string& source)
{
    // An explicit source wins over the address stored by BindTo. m_fd is set before the thread
    // starts, so ReadLoop finds it ready.
    m_fd = ConnectTcp(address, port, source.empty() ? m_strSource : source);
    if (m_fd < 0)
        return false;
    m_reader = std::thread([this] { ReadLoop(); });
    return true;
}

bool CSimDemoViewer::SendHello(std::uint32_t kind, std::uint32_t mcsId, std::uint32_t demoId)
{
    return Send(DemoHello(kind, mcsId, demoId));
}

bool CSimDemoViewer::Send(const Bytes& bytes)
{
    return WriteAll(m_fd, bytes);
}

void CSimDemoViewer::StopReading()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a paused reader cannot test its condition, miss the notify
        // and sleep on. It is also atomic because ReadExactly is handed its address and runs
        // without the lock.
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_reader.joinable())
        m_reader.join();
}

void CSimDemoViewer::PauseReading()
{
    std::lock_guard lock(m_mutex);
    // Seen only at the top of ReadLoop, so a reader already waiting for bytes still takes and
    // handles one more packet.
    m_bPaused = true;
}

void CSimDemoViewer::ResumeReading()
{
    {
        std::lock_guard lock(m_mutex);
        m_bPaused = false;
    }
    m_cv.notify_all();
}

void CSimDemoViewer::Close()
{
    ResumeReading();
    // The join comes before the close so that the reader never works on a closed descriptor. With
    // m_fd back at -1, the destructor's own call finds nothing left to close.
    StopReading();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CSimDemoViewer::ReadLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_bPaused || m_bStop.load(); });
        }
        Bytes packet(4);
        if (!ReadExactly(m_fd, packet.data(), 4, -1, &m_bStop))
            break;
        const std::uint32_t length = GetU32(packet, 0);
        // Five bytes are the length field plus the flags byte that Handle reads unchecked. The
        // lower limit also keeps length - 4 from wrapping below zero.
        if (length < 5 || length > kMaxPacket)
            break;
        packet.resize(length);
        if (!ReadExactly(m_fd, packet.data() + 4, length - 4, -1, &m_bStop))
            break;
        Handle(packet);
    }
    std::lock_guard lock(m_mutex);
    // True when the loop ended by itself, through a failed read or a length out of range. After
    // StopReading it stays false, so WaitClosed then runs to its timeout.
    m_bClosed = !m_bStop;
    m_cv.notify_all();
}

void CSimDemoViewer::Handle(const Bytes& packet)
{
    DemoPacket seen;
    seen.size = static_cast<std::uint32_t>(packet.size());
    const std::uint8_t flags = packet[4];
    if (flags & kTyped) {
        // A typed packet too short to hold a type gets 0 and stays Other, as does one shorter than
        // its type requires.
        const std::uint8_t type = packet.size() > 11 ? packet[11] : 0;
        if (type == 6 && packet.size() >= kDemoStartSize && packet[12] == 4)
            seen.kind = DemoPacketKind::Start;
        else if (type == 17 && packet.size() >= kDemoTileHead)
            seen.kind = DemoPacketKind::Tile;
        else if (type == 13 && packet.size() >= kDemoCursorSize)
            seen.kind = DemoPacketKind::Cursor;
    } else if (flags & kFrameEndBits) {
        seen.kind = DemoPacketKind::FrameEnd;
    }

    if (seen.kind == DemoPacketKind::Tile) {
        // Called before the lock below because PlaceTile takes m_mutex itself, and so that
        // decoding does not hold up callers.
        PlaceTile(packet);
    }
    std::lock_guard lock(m_mutex);
    switch (seen.kind) {
    case DemoPacketKind::Start:
        seen.bytes = packet;
        // A start with the same size keeps the picture already built; only a change of size clears
        // it to zero.
        if (GetU16(packet, 319) != m_nWidth || GetU16(packet, 321) != m_nHeight) {
            m_nWidth = GetU16(packet, 319);
            m_nHeight = GetU16(packet, 321);
            m_screen.assign(static_cast<std::size_t>(m_nWidth) * m_nHeight, 0);
        }
        break;
    case DemoPacketKind::Cursor:
        m_bCursor = true;
        m_nCursorX = GetU16(packet, 14);
        m_nCursorY = GetU16(packet, 16);
        break;
    case DemoPacketKind::FrameEnd:
        ++m_nFrames;
        m_frameEnds.push_back(Clock::now());
        break;
    default:
        break;
    }
    // Packets of kind Other are recorded too, and so are tiles that failed to decode.
    m_packets.push_back(std::move(seen));
    m_cv.notify_all();
}

void CSimDemoViewer::PlaceTile(const Bytes& packet)
{
    const std::uint8_t row = packet[12];
    const std::uint8_t column = packet[16];
    const std::uint16_t width = GetU16(packet, 24);
    const std::uint16_t height = GetU16(packet, 28);
    const std::uint16_t length = GetU16(packet, 32);
    if (!m_pDecompressor)
        m_pDecompressor = tjInitDecompress();
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    int w = 0, h = 0, sub = 0, space = 0;
    // The order matters: the packet must really hold `length` bytes before the decoder reads them,
    // and the JPEG's own size must match the header that sized `pixels`.
    const bool ok = packet.size() >= kDemoTileHead + length && m_pDecompressor &&
                    tjDecompressHeader3(static_cast<tjhandle>(m_pDecompressor), packet.data() + kDemoTileHead, length,
                                        &w, &h, &sub, &space) == 0 &&
                    w == width && h == height &&
                    tjDecompress2(static_cast<tjhandle>(m_pDecompressor), packet.data() + kDemoTileHead, length,
                                  reinterpret_cast<unsigned char*>(pixels.data()), width, width * 4, height,
                                  TJPF_BGRA, TJFLAG_ACCURATEDCT) == 0;
    std::lock_guard lock(m_mutex);
    if (!ok) {
        ++m_nTileFailures;
        return;
    }
    // Row and column count tiles, not pixels: column 3 with width 256 starts at x 768. On a screen
    // 800 wide the loop then copies 32 pixels a line and drops the rest. Before the first start
    // the screen is 0 x 0 and nothing is written.
    const std::uint32_t x0 = column * static_cast<std::uint32_t>(width);
    const std::uint32_t y0 = row * static_cast<std::uint32_t>(height);
    for (std::uint32_t y = 0; y < height && y0 + y < m_nHeight; ++y)
        for (std::uint32_t x = 0; x < width && x0 + x < m_nWidth; ++x)
            m_screen[static_cast<std::size_t>(y0 + y) * m_nWidth + x0 + x] = pixels[static_cast<std::size_t>(y) * width + x];
}

int CSimDemoViewer::Frames() const
{
    std::lock_guard lock(m_mutex);
    return m_nFrames;
}

bool CSimDemoViewer::WaitFrames(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Counts from the start of the connection, not from this call: with 3 frames already seen, a
    // wait for 3 returns at once.
    return m_cv.wait_for(lock, timeout, [&] { return m_nFrames >= count; });
}

bool CSimDemoViewer::WaitClosed(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_bClosed; });
}

std::vector<DemoPacket> CSimDemoViewer::Packets() const
{
    std::lock_guard lock(m_mutex);
    return m_packets;
}

std::vector<CSimDemoViewer::Clock::time_point> CSimDemoViewer::FrameEndTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_frameEnds;
}

std::vector<std::uint32_t> CSimDemoViewer::Screen(std::uint16_t& width, std::uint16_t& height) const
{
    std::lock_guard lock(m_mutex);
    // Size and pixels are copied under one lock, so they belong together even if a new start
    // arrives right after.
    width = m_nWidth;
    height = m_nHeight;
    return m_screen;
}

bool CSimDemoViewer::LastCursor(std::uint16_t& x, std::uint16_t& y) const
{
    std::lock_guard lock(m_mutex);
    x = m_nCursorX;
    y = m_nCursorY;
    // False until a cursor packet has come; x and y are then both 0.
    return m_bCursor;
}

std::size_t CSimDemoViewer::TileFailures() const
{
    std::lock_guard lock(m_mutex);
    return m_nTileFailures;
}

}  // namespace orvel::sim
