// The lines the packet parser writes about a packet come from what a peer
// sent: while a scope lives on a thread, the parser's lines there are written
// once a minute for each line and peer, with how often they came since.
// Without a scope (tests of the parser alone) every line is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/log/LineLimiter.h"

class COrvelPacketLineScope {
public:
    // `peer`: the sending connection's IPv4 address in network byte order.
    COrvelPacketLineScope(orvel::log::LineLimiter& lines, std::uint32_t peer);
    ~COrvelPacketLineScope();
    COrvelPacketLineScope(const COrvelPacketLineScope&) = delete;
    COrvelPacketLineScope& operator=(const COrvelPacketLineScope&) = delete;

    // Empty while line `line` of the current peer is withheld; otherwise the
    // text to append to it.
    static std::optional<std::string> Admit(std::uint32_t line);

private:
    orvel::log::LineLimiter& m_lines;
    const std::uint32_t m_nPeer;
    COrvelPacketLineScope* m_pOuter;
};
