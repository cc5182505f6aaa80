// Demo messages and the demo screen packets: save and load of each, as a
// ratio to memcpy of the same bytes (see MessageBench.h).
#include <memory>
#include <vector>

#include "bench/MessageBench.h"
#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "command/messages/OrvelMessageDemoActivate.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"

using namespace orvel::bench;

namespace {

// A typical 64 x 64 tile: about 1.5 KB of JPEG.
COrvelMessageDemoTile& Tile()
{
    // The lambda runs once, on the first call, and later calls return the same object. Building
    // the tile is therefore not repeated when the benchmark library calls the function again with
    // a larger iteration count. The save and load benchmarks share this object through a non-const
    // reference, so a change made by one would show up in the other.
    static COrvelMessageDemoTile message = [] {
        COrvelMessageDemoTile tile;
        tile.m_spTile = CreateJpegTile();
        tile.m_spTile->SetWidth(64);
        tile.m_spTile->SetHeight(64);
        // Filler of the right size only: 1500 bytes of 0x42 lack the marker that starts a JPEG
        // stream, so this tile cannot be decoded as a picture.
        std::vector<std::uint8_t> jpeg(1500, 0x42);
        tile.m_spTile->SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
        return tile;
    }();
    return message;
}

COrvelMessageDemoActivate& Activate()
{
    static COrvelMessageDemoActivate message = [] {
        COrvelMessageDemoActivate activate;
        activate.m_nSourceDesktopWidth = 1920;
        activate.m_nSourceDesktopHeight = 1080;
        activate.m_nPreferredBitsPerPixel = 32;
        activate.m_bLegacyPacket = true;
        return activate;
    }();
    return message;
}

// A changed region of 256 x 128 pixels.
COrvelMessageDemoUpdateFrame& Update()
{
    static COrvelMessageDemoUpdateFrame message = [] {
        COrvelMessageDemoUpdateFrame update;
        // The image is handed over as a unique_ptr, so nothing here keeps a pointer to it once the
        // message is built.
        update.SetImage(std::make_unique<OrvelImage>(CreateImage(256, 128, 32)));
        return update;
    }();
    return message;
}

COrvelMessageDemoStart& Start()
{
    static COrvelMessageDemoStart message = [] {
        COrvelMessageDemoStart start;
        start.m_vipIfTeacherAddr = 0x0100007F;
        start.m_vipIfTeacherPort = 60001;
        start.m_nDemoId = 7;
        return start;
    }();
    return message;
}

void BM_SaveDemoTile(benchmark::State& state) { SaveLoop(state, Tile()); }
// SavedBytes serialises the shared tile first, and LoadLoop gets those bytes. The message type is
// spelled out because a byte buffer gives the compiler nothing to deduce it from.
void BM_LoadDemoTile(benchmark::State& state) { LoadLoop<COrvelMessageDemoTile>(state, SavedBytes(Tile())); }
void BM_SaveDemoActivate(benchmark::State& state) { SaveLoop(state, Activate()); }
void BM_SaveDemoCursor(benchmark::State& state)
{
    COrvelMessageDemoMoveCursor cursor;
    cursor.m_nXPosition = 100;
    cursor.m_nYPosition = 50;
    SaveLoop(state, cursor);
}
// No field is set, so this saves the message just as its constructor leaves it.
void BM_SaveDemoFrameEnd(benchmark::State& state)
{
    COrvelMessageDemoFrameEnd end;
    SaveLoop(state, end);
}
void BM_SaveDemoUpdateFrame(benchmark::State& state) { SaveLoop(state, Update()); }
void BM_LoadDemoUpdateFrame(benchmark::State& state)
{
    LoadLoop<COrvelMessageDemoUpdateFrame>(state, SavedBytes(Update()));
}
void BM_SaveDemoStart(benchmark::State& state) { SaveLoop(state, Start()); }
void BM_LoadDemoStart(benchmark::State& state) { LoadLoop<COrvelMessageDemoStart>(state, SavedBytes(Start())); }

}  // namespace

// Registration is what makes a function run, and the function name becomes the reported name. A
// new benchmark needs its own line here.
BENCHMARK(BM_SaveDemoTile);
BENCHMARK(BM_LoadDemoTile);
BENCHMARK(BM_SaveDemoActivate);
BENCHMARK(BM_SaveDemoCursor);
BENCHMARK(BM_SaveDemoFrameEnd);
BENCHMARK(BM_SaveDemoUpdateFrame);
BENCHMARK(BM_LoadDemoUpdateFrame);
BENCHMARK(BM_SaveDemoStart);
BENCHMARK(BM_LoadDemoStart);
