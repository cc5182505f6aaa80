// One UDP datagram on the discovery port: only the six discovery types may
// come out, and only with the datagram's bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/OrvelMessageBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One datagram of the discovery socket's buffer at most.
    if (size > 65536)
        return 0;
    std::shared_ptr<COrvelMessageBase> message;
    const bool parsed = ParseDiscoveryPacket(message, 0x0100007F, static_cast<std::uint32_t>(size), data);
    if (parsed != (message != nullptr))
        std::abort();
    if (!message)
        return 0;
    switch (message->m_nMsgType) {
    case 1: case 2: case 3: case 4: case 18: case 78: break;
    default: std::abort();
    }
    std::string text;
    message->Dump(text);
    return 0;
}
