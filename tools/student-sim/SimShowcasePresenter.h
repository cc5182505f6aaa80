// A student presenting its screen in a showcase: it listens on the demo
// port, the teacher connects and says hello, and the student sends a start
// packet, its 64 x 64 tiles and a frame end (packet forms in SimDemoStudent.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/student-sim/SimDemoStudent.h"

namespace orvel::sim {

// Listens for the teacher, reads its hello and sends it screen packets.
class CSimShowcasePresenter {
public:
    CSimShowcasePresenter() = default;
    ~CSimShowcasePresenter();
    CSimShowcasePresenter(const CSimShowcasePresenter&) = delete;
    CSimShowcasePresenter& operator=(const CSimShowcasePresenter&) = delete;

    // Port 0: any free port; Port() tells which.
    bool Listen(const std::string& address, std::uint16_t port = 0);
    std::uint16_t Port() const { return m_nPort; }
    // Accepts the teacher's connection; a new one replaces the one before.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads the teacher's 12-byte hello.
    bool ReadHello(std::uint32_t& kind, std::uint32_t& mcsId, std::uint32_t& demoId,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool Send(const Bytes& bytes);
    // A start packet, every 64 x 64 tile of the picture and a frame end.
    bool SendScreen(const std::vector<std::uint32_t>& bgra, std::uint16_t width, std::uint16_t height,
                    std::int32_t originX = 0, std::int32_t originY = 0);
    void Close();

private:
    int m_listenFd = -1;
    int m_fd = -1;
    std::uint16_t m_nPort = 0;
};

}  // namespace orvel::sim
