// Framing, reading and writing of session-layer packets. Every packet on a
// student's TCP connection is a 16-byte header (u32 size of the whole packet,
// u32 signature "T125", u32 packet code, u32 0) followed by the body of one
// session-layer message. Stateless; every operation may run on any thread.
#pragma once

#include <cstdint>
#include <memory>

class COrvelBaseSocket;
class COrvelBaseStorage;
class COrvelMessageBase;

class COrvelMCSUtils {
public:
    // The largest packet: the TCP socket reads at most this many bytes at once.
    static constexpr std::uint32_t kMaxPacketSize = 2097152;

    // The message type (5 to 17) of the packet whose first `bytes` bytes are at
    // `data`; 0 for a short header, a wrong signature or an unknown code.
    static int GetMessageType(std::uint32_t bytes, const std::uint8_t* data);
    // The same for the packet at the storage's read position, which is left
    // where it was.
    static int GetMessageType(const std::shared_ptr<COrvelBaseStorage>& storage);

    // How many more bytes the packet whose first `bytes` bytes are at `data`
    // needs; 0 completes the read. A header that cannot frame a packet (see
    // IsFramingError) also gives 0, so that the bytes read so far are
    // delivered and refused instead of asking for a wrapped-around count.
    static std::uint32_t GetCompletionCondition(std::uint32_t bytes, const std::uint8_t* data);

    // True when `bytes` bytes delivered as one packet cannot be a packet of a
    // sound stream: fewer than 16 bytes, a signature other than "T125", or a
    // declared size below 16, above kMaxPacketSize or other than the bytes
    // delivered. The stream offers no way to find the next header after such
    // bytes, so the connection has to be reported and closed, never read on.
    static bool IsFramingError(std::uint32_t bytes, const std::uint8_t* data);

    // Turns one complete packet into its message. The bytes are only borrowed
    // for the load; the message owns what it read.
    static bool ReceivePacket(std::uint32_t bytes, const std::uint8_t* data, std::shared_ptr<COrvelMessageBase>& message);

    // Measures a session-layer message, writes its true size into its packet
    // header, saves it into a fresh storage and queues that on the socket.
    // False, with nothing queued, when any step fails or the socket is not
    // connected.
    static bool SendPacket(const std::shared_ptr<COrvelBaseSocket>& socket,
                           const std::shared_ptr<COrvelMessageBase>& message);
};
