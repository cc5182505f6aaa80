// A student's TCP byte stream as the session connection meets it: the
// completion condition frames the bytes read so far exactly as the socket
// asks it, each delivered frame is checked for a broken header and otherwise
// read into its message. After a broken header nothing more is read, as the
// connection is closed then.
//
// An input starting with 0xFF is re-framed first, so that the fuzzer gets
// past the header: the rest is a list of [code offset][u16 length][body]
// chunks, each becoming one packet with a true size and the "T125" signature.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/mcs/OrvelMCSUtils.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelMessageTransport.h"

namespace {

std::vector<std::uint8_t> Reframe(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint32_t code = 100 + data[at] % 18;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const std::uint32_t total = static_cast<std::uint32_t>(16 + length);
        const std::uint32_t header[4] = {total, COrvelMessageTransport::kSignature, code, 0};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
        stream.insert(stream.end(), bytes, bytes + sizeof header);
        stream.insert(stream.end(), data + at + 3, data + at + 3 + length);
        at += 3 + length;
    }
    return stream;
}

// Reads the stream frame by frame as the socket does, with reads as short as
// the condition allows.
void ReadStream(const std::vector<std::uint8_t>& stream)
{
    std::size_t at = 0;
    while (at < stream.size()) {
        // The socket's read buffer: one frame at most this long.
        std::vector<std::uint8_t> frame;
        std::uint32_t bytes = 0;
        for (;;) {
            const std::uint32_t needed = COrvelMCSUtils::GetCompletionCondition(bytes, frame.data());
            if (needed == 0)
                break;
            if (static_cast<std::uint64_t>(bytes) + needed > COrvelMCSUtils::kMaxPacketSize)
                std::abort();  // the condition asked past one read of the socket
            const std::size_t take = std::min<std::size_t>(needed, stream.size() - at);
            if (take == 0)
                return;  // the peer closed mid-frame
            frame.insert(frame.end(), stream.begin() + at, stream.begin() + at + take);
            at += take;
            bytes += static_cast<std::uint32_t>(take);
        }
        if (COrvelMCSUtils::IsFramingError(bytes, frame.data()))
            return;
        std::shared_ptr<COrvelMessageBase> message;
        if (!COrvelMCSUtils::ReceivePacket(bytes, frame.data(), message))
            continue;
        if (!message || message->m_nMsgType < 5 || message->m_nMsgType > 17)
            std::abort();
        std::string text;
        message->Dump(text);
        std::uint32_t counted = 0;
        COrvelMemStorage out;
        (void)message->GetSerializedSize(counted);
        (void)message->Save(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    if (size > 0 && data[0] == 0xFF)
        ReadStream(Reframe(data + 1, size - 1));
    else
        ReadStream(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
