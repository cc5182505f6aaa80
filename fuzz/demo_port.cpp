// A peer's byte stream on the demo port as the engine meets it: the completion
// rule frames the bytes read so far exactly as the socket asks it, and each
// whole hello or packet is handed to the engine, which reads it in place
// (geometry, tiles into the frame assembler, pointer, frame end). After a
// refused length nothing more is read, as the connection is closed then.
//
// An input starting with 0xFF is re-framed first, so that the fuzzer gets
// past the length: the rest is a list of [u16 length][body] chunks, each
// becoming one packet with a true length word in front of the body (the body
// starts with the flags byte).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "command/engines/OrvelDemoEngine.h"
#include "command/network/OrvelTransportObject.h"

namespace {

std::vector<std::uint8_t> Reframe(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        const auto total = static_cast<std::uint32_t>(length + 4);
        for (int i = 0; i < 4; ++i)
            stream.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
        stream.insert(stream.end(), data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    return stream;
}

std::shared_ptr<COrvelDemoEngine> MakeEngine()
{
    auto engine = std::make_shared<COrvelDemoEngine>(1001, 77);
    // The assembler only exists once a showcase was asked for; the connect
    // goes to a closed loopback port.
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    std::uint32_t address = 0;
    std::memcpy(&address, loopback, 4);
    engine->StartReceivingShowcase(address, 9, 1);
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::vector<std::uint8_t> stream =
        size > 0 && data[0] == 0xFF ? Reframe(data + 1, size - 1) : std::vector<std::uint8_t>(data, data + size);
    static auto engine = MakeEngine();
    auto object = std::make_shared<COrvelTransportObject>(engine, nullptr);

    std::size_t at = 0;
    while (at < stream.size()) {
        std::vector<std::uint8_t> frame;
        std::uint32_t bytes = 0;
        for (;;) {
            const std::uint32_t needed = engine->OnReceiveCompletionEvent(bytes, frame);
            if (needed == IOrvelTransportEvents::kRefuseFrame)
                return 0;
            if (needed == 0)
                break;
            if (static_cast<std::uint64_t>(bytes) + needed > COrvelTransportEngine::kMaxFrameSize)
                std::abort();  // the rule asked past one read of the socket
            const std::size_t take = std::min<std::size_t>(needed, stream.size() - at);
            if (take == 0)
                return 0;  // the peer closed mid-packet
            frame.insert(frame.end(), stream.begin() + at, stream.begin() + at + take);
            at += take;
            bytes += static_cast<std::uint32_t>(take);
        }
        engine->OnReceivedEvent(bytes, frame, object);
    }
    return 0;
}
