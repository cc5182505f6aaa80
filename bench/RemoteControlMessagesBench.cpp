// Remote-control messages: save and load of each, as a ratio to memcpy of
// the same bytes (see MessageBench.h).
#include <vector>

#include "bench/MessageBench.h"
#include "common/image/OrvelTile.h"
#include "command/messages/OrvelMessageRemoteControlActivate.h"
#include "command/messages/OrvelMessageRemoteControlFrameEnd.h"
#include "command/messages/OrvelMessageRemoteControlHookCommand.h"
#include "command/messages/OrvelMessageRemoteControlUpdateTiles.h"

using namespace orvel::bench;

namespace {

// The lambda runs on the first call and the static keeps its result, so the save and load
// benchmarks share one tile message and building it costs later calls nothing. The reference is
// not const: a change made through it would reach each later benchmark.
COrvelMessageRemoteControlUpdateTiles& Tiles()
{
    static COrvelMessageRemoteControlUpdateTiles message = [] {
        COrvelMessageRemoteControlUpdateTiles tiles;
        tiles.m_spTile = CreateJpegTile();
        tiles.m_spTile->SetWidth(64);
        tiles.m_spTile->SetHeight(64);
        // Filler of 1,500 equal bytes, not a decodable picture: only the size and the copying of
        // the data matter to these figures.
        std::vector<std::uint8_t> jpeg(1500, 0x42);
        tiles.m_spTile->SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
        return tiles;
    }();
    return message;
}

// Built once and then shared, as in Tiles().
COrvelMessageRemoteControlActivate& Activate()
{
    static COrvelMessageRemoteControlActivate message = [] {
        COrvelMessageRemoteControlActivate activate;
        activate.m_nSourceDesktopWidth = 1920;
        activate.m_nSourceDesktopHeight = 1080;
        activate.m_nPreferredBitsPerPixel = 32;
        return activate;
    }();
    return message;
}

// A single mouse command stands for the hook commands, so other command types are not measured
// here.
COrvelMessageRemoteControlHookCommand& Mouse()
{
    static COrvelMessageRemoteControlHookCommand message = [] {
        COrvelMessageRemoteControlHookCommand mouse;
        mouse.m_eCommandType = COrvelMessageRemoteControlHookCommand::eMouse;
        mouse.m_dwParam = 0x00640032;
        mouse.m_dwMouseButtonFlags = 1;
        return mouse;
    }();
    return message;
}

void BM_SaveRemoteControlTiles(benchmark::State& state) { SaveLoop(state, Tiles()); }
void BM_LoadRemoteControlTiles(benchmark::State& state)
{
    // SavedBytes() is evaluated before LoadLoop() is entered, so the message is saved once and the
    // loop gets finished bytes.
    LoadLoop<COrvelMessageRemoteControlUpdateTiles>(state, SavedBytes(Tiles()));
}
void BM_SaveRemoteControlActivate(benchmark::State& state) { SaveLoop(state, Activate()); }
void BM_LoadRemoteControlActivate(benchmark::State& state)
{
    LoadLoop<COrvelMessageRemoteControlActivate>(state, SavedBytes(Activate()));
}
void BM_SaveRemoteControlHookCommand(benchmark::State& state) { SaveLoop(state, Mouse()); }
void BM_LoadRemoteControlHookCommand(benchmark::State& state)
{
    LoadLoop<COrvelMessageRemoteControlHookCommand>(state, SavedBytes(Mouse()));
}
void BM_LoadRemoteControlFrameEnd(benchmark::State& state)
{
    // A message as its constructor leaves it is enough here; no field is filled in before it is
    // saved.
    COrvelMessageRemoteControlFrameEnd end;
    LoadLoop<COrvelMessageRemoteControlFrameEnd>(state, SavedBytes(end));
}

}  // namespace

// Benchmarks run in the order they are registered, so each save is reported just before the load
// of the same message.
BENCHMARK(BM_SaveRemoteControlTiles);
BENCHMARK(BM_LoadRemoteControlTiles);
BENCHMARK(BM_SaveRemoteControlActivate);
BENCHMARK(BM_LoadRemoteControlActivate);
BENCHMARK(BM_SaveRemoteControlHookCommand);
BENCHMARK(BM_LoadRemoteControlHookCommand);
BENCHMARK(BM_LoadRemoteControlFrameEnd);
