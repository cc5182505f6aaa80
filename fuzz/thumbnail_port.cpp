// A student's byte stream on the thumbnail port as the engine meets it: the
// completion rule frames the bytes read so far exactly as the socket asks it,
// and each whole frame is handed to the engine, which loads it into its
// message. After a refused length nothing more is read, as the connection is
// closed then.
//
// The connection here has no address, so no session holds what it names:
// what is fuzzed is the framing and the judgement of the first message, and
// that nothing after a refused naming is taken. What a named connection's
// frames become is fuzzed with the messages themselves (screen_messages).
//
// An input starting with 0xFF is re-framed first, so that the fuzzer gets
// past the length: the rest is a list of [kind][u16 length][body] chunks, each
// becoming one frame with a true length (kind 0 gives an identification).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "command/engines/OrvelThumbnailReceiverEngine.h"
#include "command/network/OrvelTransportObject.h"

namespace {

std::vector<std::uint8_t> Reframe(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at];
        std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        std::vector<std::uint8_t> frame(8, 0);
        frame[4] = kind;
        frame.insert(frame.end(), data + at + 3, data + at + 3 + length);
        if (kind == 0)
            frame.resize(16);
        const auto total = static_cast<std::uint32_t>(frame.size());
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(total >> (8 * i));
        stream.insert(stream.end(), frame.begin(), frame.end());
        at += 3 + length;
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::vector<std::uint8_t> stream =
        size > 0 && data[0] == 0xFF ? Reframe(data + 1, size - 1) : std::vector<std::uint8_t>(data, data + size);
    static auto engine = std::make_shared<COrvelThumbnailReceiverEngine>(1001);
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
                return 0;  // the student closed mid-frame
            frame.insert(frame.end(), stream.begin() + at, stream.begin() + at + take);
            at += take;
            bytes += static_cast<std::uint32_t>(take);
        }
        engine->OnReceivedEvent(bytes, frame, object);
    }
    return 0;
}
