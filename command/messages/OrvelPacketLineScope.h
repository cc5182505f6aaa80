// The lines written about a packet while it is read come from what a peer
// sent: while a scope lives on a thread, the lines written through it there
// (the packet parser's, the message factory's and the messages' own) are
// written once a minute for each line and peer, with how often they came
// since. Without a scope (tests of a reader alone) every line is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log/LineLimiter.h"

class COrvelPacketLineScope {
public:
    // `peer`: the sending connection's IPv4 address in network byte order.
    COrvelPacketLineScope(orvel::log::LineLimiter& lines, std::uint32_t peer);
    // A scope over a socket's limiter, which serves the socket's own lines
    // too (numbered below 0x10000). Without a limiter every line is written.
    COrvelPacketLineScope(std::shared_ptr<orvel::log::LineLimiter> lines, std::uint32_t peer);
    ~COrvelPacketLineScope();
    COrvelPacketLineScope(const COrvelPacketLineScope&) = delete;
    COrvelPacketLineScope& operator=(const COrvelPacketLineScope&) = delete;

    // Empty while line `line` of the current peer is withheld; otherwise the
    // text to append to it.
    static std::optional<std::string> Admit(std::uint32_t line);

    // Writes `head` + `rest` unless the current scope withholds it; the line
    // is told apart by `head`, its fixed start.
    static void Write(int level, std::string_view head, const std::string& rest = {});

    // The number of the line whose fixed start is `head`: a reader with many
    // lines need not keep a list of them. Numbers below 0x10000 are left to
    // the readers and sockets that number their lines themselves.
    static constexpr std::uint32_t LineOf(std::string_view head)
    {
        std::uint32_t hash = 2166136261u;
        for (const char c : head)
            hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
        return hash | 0x10000u;
    }

private:
    std::shared_ptr<orvel::log::LineLimiter> m_spLines;  // the shared one; none with a borrowed one
    orvel::log::LineLimiter* m_pLines;
    const std::uint32_t m_nPeer;
    COrvelPacketLineScope* m_pOuter;
};
