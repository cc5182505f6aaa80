/*
 * Waits for a TCP connection from the teacher, reads its hello and sends pictures back as packets
 * of JPEG tiles. The usual order is Listen, Accept, ReadHello and then SendScreen, once for each
 * picture. No thread runs behind it: the calls block their caller and share the two descriptors
 * without a lock, so they belong on one thread.
 */
#include "tools/student-sim/SimShowcasePresenter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/student-sim/SimSocket.h"

namespace orvel::sim {

namespace {

constexpr std::uint16_t kTileSide = 64;

std::uint32_t GetU32(const Bytes& bytes, std::size_t at)
{
    // Least significant byte first: 01 02 00 00 gives 513. The top byte is cast before its shift
    // because a promoted int would have bit 31 as its sign.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

CSimShowcasePresenter::~CSimShowcasePresenter()
{
    Close();
}

bool CSimShowcasePresenter::Listen(const std::string& address, std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Parsed before the socket exists, so a bad address leaves nothing to close.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return false;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    socklen_t length = sizeof(local);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(m_listenFd, 4) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Close();
        return false;
    }
    m_nPort = ntohs(local.sin_port);
    return true;
}

bool CSimShowcasePresenter::Accept(std::chrono::milliseconds timeout)
{
    pollfd p{m_listenFd, POLLIN, 0};
    if (m_listenFd < 0 || ::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    // The teacher's new connection replaces the one before.
    const int accepted = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return false;
    // The old connection is dropped once the new one is in hand, so an Accept that times out
    // leaves it in use.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = accepted;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return true;
}

bool CSimShowcasePresenter::ReadHello(std::uint32_t& kind, std::uint32_t& mcsId, std::uint32_t& demoId,
                                      std::chrono::milliseconds timeout)
{
    Bytes hello(kDemoHelloSize);
    // The time-out applies to each wait for more bytes, not to the whole hello. The outputs stay
    // untouched unless the hello arrives complete.
    if (m_fd < 0 || !ReadExactly(m_fd, hello.data(), hello.size(), static_cast<int>(timeout.count())))
        return false;
    kind = GetU32(hello, 0);
    mcsId = GetU32(hello, 4);
    demoId = GetU32(hello, 8);
    return true;
}

bool CSimShowcasePresenter::Send(const Bytes& bytes)
{
    return WriteAll(m_fd, bytes);
}

bool CSimShowcasePresenter::SendScreen(const std::vector<std::uint32_t>& bgra, std::uint16_t width,
                                       std::uint16_t height, std::int32_t originX, std::int32_t originY)
{
    // The region is announced in desktop coordinates, which the origin moves
    // back onto the picture.
    const auto left = static_cast<std::uint16_t>(-originX);
    // An origin of -1920, 0 with a picture 800 wide gives left 1920, right 2720 and top 0.
    const auto top = static_cast<std::uint16_t>(-originY);
    if (!Send(DemoStartPacket(width, height, originX, originY, 32, left, top, static_cast<std::uint16_t>(left + width),
                              static_cast<std::uint16_t>(top + height))))
        return false;
    // A 100 x 70 picture takes two columns and two rows. Row and column travel as single bytes,
    // which covers 256 tiles or 16384 pixels each way.
    for (std::uint16_t y0 = 0, row = 0; y0 < height; y0 += kTileSide, ++row) {
        for (std::uint16_t x0 = 0, column = 0; x0 < width; x0 += kTileSide, ++column) {
            // Tiles past the picture's edge are black there, as a sender cuts them.
            std::vector<std::uint32_t> tile(kTileSide * kTileSide, 0);
            // bgra holds width times height pixels, row after row without gaps. In a picture 100
            // wide, column 1 starts at x 64 and copies 36 pixels per row.
            for (std::uint32_t y = 0; y < kTileSide && y0 + y < height; ++y)
                for (std::uint32_t x = 0; x < kTileSide && x0 + x < width; ++x)
                    tile[y * kTileSide + x] = bgra[static_cast<std::size_t>(y0 + y) * width + x0 + x];
            const Bytes jpeg = EncodeJpeg(tile, kTileSide, kTileSide);
            if (jpeg.empty() || !Send(DemoTilePacket(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                                                     kTileSide, kTileSide, jpeg)))
                return false;
        }
    }
    return Send(DemoFrameEndPacket());
}

void CSimShowcasePresenter::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

}  // namespace orvel::sim
