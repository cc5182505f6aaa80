// Showcase, thumbnail-frame, client-info and live-view messages: save and
// load of each, as a ratio to memcpy of the same bytes (see MessageBench.h).
// The frames are what students send most: a thumbnail of about 20 KB and a
// live-view frame with one 60 KB chunk.
#include <memory>
#include <vector>

#include "bench/MessageBench.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelStorageEncoding.h"

using namespace orvel::bench;

namespace {

std::vector<std::uint8_t> ThumbnailFrame()
{
    // The buffer holds 28 bytes ahead of the 20000 of payload, so the total stored in the first
    // four bytes is 20028, not 20000.
    std::vector<std::uint8_t> frame(28 + 20000, 0x33);
    orvel::storage::StoreLe(frame.data(), static_cast<std::uint32_t>(frame.size()));
    frame[4] = 5;
    return frame;
}

std::vector<std::uint8_t> LiveViewFrame()
{
    const std::uint32_t chunk = 60000;
    // The total is 28 + 12 + 60000 = 60040 bytes, and the first four bytes must carry that same
    // number.
    std::vector<std::uint8_t> frame(28 + 12 + chunk, 0x44);
    orvel::storage::StoreLe(frame.data(), static_cast<std::uint32_t>(frame.size()));
    frame[4] = 6;
    // A 1 for the single chunk, then that chunk's length at offset 28. Bytes 32 to 39 keep the
    // 0x44 filler, and the 60000 bytes from offset 40 fill the rest.
    orvel::storage::StoreLe(frame.data() + 24, std::uint32_t{1});
    orvel::storage::StoreLe(frame.data() + 28, chunk);
    return frame;
}

void BM_LoadThumbnailFrame(benchmark::State& state) { LoadLoop<COrvelMessageFrameSend>(state, ThumbnailFrame()); }
void BM_SaveThumbnailFrame(benchmark::State& state)
{
    COrvelMessageFrameSend frame;
    const auto bytes = ThumbnailFrame();
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Loading a built frame is how the message gets its 20 KB of content, so that SaveLoop
    // measures a full-sized save and not an empty message.
    frame.Load(in);
    SaveLoop(state, frame);
}
void BM_LoadLiveViewFrame(benchmark::State& state)
{
    LoadLoop<COrvelMessageLiveViewFrameSend>(state, LiveViewFrame());
}
void BM_SaveThumbnailRequest(benchmark::State& state)
{
    COrvelMessageGetFrame request;
    request.m_dwCx = 300;
    request.m_dwCy = 170;
    SaveLoop(state, request);
}
void BM_LoadThumbnailRequest(benchmark::State& state)
{
    COrvelMessageGetFrame request;
    // The input is what the message itself saves, so the load follows any change of the format
    // without bytes written by hand here. The fields keep their default values.
    LoadLoop<COrvelMessageGetFrame>(state, SavedBytes(request));
}
void BM_SaveShowcaseStart(benchmark::State& state)
{
    COrvelMessageShowcaseStart start;
    start.m_nPort = 60003;
    start.m_nPresenterMcsId = 1002;
    SaveLoop(state, start);
}
void BM_LoadShowcaseStart(benchmark::State& state)
{
    COrvelMessageShowcaseStart start;
    // The port and presenter set in the save benchmark are left at their defaults here.
    LoadLoop<COrvelMessageShowcaseStart>(state, SavedBytes(start));
}

}  // namespace

BENCHMARK(BM_LoadThumbnailFrame);
BENCHMARK(BM_SaveThumbnailFrame);
BENCHMARK(BM_LoadLiveViewFrame);
BENCHMARK(BM_SaveThumbnailRequest);
BENCHMARK(BM_LoadThumbnailRequest);
BENCHMARK(BM_SaveShowcaseStart);
BENCHMARK(BM_LoadShowcaseStart);
