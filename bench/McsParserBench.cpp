// The session layer's receive path: a buffer of mixed packets as a student
// connection delivers them (channel sends carrying new-form messages, "NC"
// and "XC" blocks and "TS" confirmations, between session packets) is framed
// by the completion condition, read into messages, and the channel user data
// parsed. Reported as packets per second and as "x_memcpy", the time per
// buffer divided by a memcpy of the same bytes.
//
// "XC" inflation reports "x_uncompress": ReadUserDataMemory of a compressed
// block divided by one raw zlib uncompress of the same stream.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench/MessageBenchCeiling.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelMCSUtils.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "tests/support/McsBuilders.h"

using namespace orvel::test;
using orvel::bench::Clock;
using orvel::bench::MemcpySeconds;

namespace {

struct Stream {
    Bytes bytes;
    // Counted while the buffer is built, because the bytes alone don't show where one packet ends.
    // The rate counter multiplies it by the iterations.
    std::size_t packets = 0;
};

// Builds the buffer once, outside any timed loop. Each of the 20 rounds adds five channel sends
// and one admit packet, so the result holds 120 packets, 100 of them with user data to parse.
Stream MixedStream()
{
    COrvelMessageStudentLeaving leaving;
    const Bytes newForm = Serialized(leaving);
    Bytes stopRecord = CommandRecord(1015, 24, {{4, 0x20000}});
    Bytes blankText = CommandRecord(1005, 432, {{92, 0x2000}});
    AppendLe16(blankText, 0);
    AppendUtf16(blankText, L"Eyes on the board, please", true);
    MachineInfo machine;
    machine.machineName = L"PC-11";
    machine.userName = L"ann";
    machine.version = 0x0001000A;
    machine.platformId = 2;
    machine.osName = L"Windows 10";
    const Bytes tokens = TokenList().ClientInfo(1003).Machine(machine).User({L"Annie", 2, 1, "M-1"}).Build();
    const Bytes userData[] = {
        newForm,
        Confirmation(),
        NcBlock(guidMeUserTask, 0, stopRecord),
        XcBlock(guidMeUserTask, 0, blankText, true),
        XcBlock(guidClientInfo, 0, tokens, true),
    };

    auto admit = std::make_shared<COrvelMessageChannelAdmit>();
    admit->m_Domain = 0x5250454D;
    admit->m_owner_id = 1001;
    admit->m_Channel_id = 32768;
    // Fills the admit message with 30 user ids, 1002 to 1031, so that reading it includes a list
    // of some length.
    for (std::uint16_t id = 1002; id < 1032; ++id)
        admit->m_vecUserIds.push_back(id);

    Stream stream;
    for (int round = 0; round < 20; ++round) {
        for (const Bytes& data : userData) {
            const Bytes packet = Packet(*ChannelSend(data));
            stream.bytes.insert(stream.bytes.end(), packet.begin(), packet.end());
            ++stream.packets;
        }
        const Bytes packet = Packet(*admit);
        stream.bytes.insert(stream.bytes.end(), packet.begin(), packet.end());
        ++stream.packets;
    }
    return stream;
}

// Walks the whole buffer once per iteration: frame a packet, read it into a message, parse the
// user data if it is a channel send, then step to the next packet. A failure in any step ends the
// benchmark with an error and sets no counters.
void BM_FrameAndParse(benchmark::State& state)
{
    const Stream stream = MixedStream();
    // Measured before the clock starts, since the first call for a size runs many memcpy rounds
    // that would otherwise count as parsing time.
    const double ceiling = MemcpySeconds(stream.bytes.size());
    const auto start = Clock::now();
    for (auto _ : state) {
        std::size_t at = 0, parsed = 0;
        while (at < stream.bytes.size()) {
            const std::uint8_t* frame = stream.bytes.data() + at;
            // The socket asks once before the header and once after it.
            std::uint32_t bytes = COrvelMCSUtils::GetCompletionCondition(0, frame);
            // The first call, with 0 bytes so far, gives the size of the first read. This one
            // gives what is still to come after it, so the sum is the length of the whole packet.
            bytes += COrvelMCSUtils::GetCompletionCondition(bytes, frame);
            if (COrvelMCSUtils::IsFramingError(bytes, frame)) {
                state.SkipWithError("framing error");
                return;
            }
            std::shared_ptr<COrvelMessageBase> message;
            if (!COrvelMCSUtils::ReceivePacket(bytes, frame, message)) {
                state.SkipWithError("packet not read");
                return;
            }
            // Admit packets are framed and read but stop here. Only a channel send has user data
            // for the second parsing stage.
            if (dynamic_cast<COrvelMessageChannelSend*>(message.get())) {
                std::shared_ptr<COrvelMessageBase> carried;
                if (!ParseChannelSendData(carried, 0x0100007F, message)) {
                    state.SkipWithError("user data not parsed");
                    return;
                }
                // Nothing else uses the parsed message, so this keeps the compiler from dropping
                // the work that made it.
                benchmark::DoNotOptimize(carried.get());
            }
            ++parsed;
            // The framed length is the only guide to the next packet. A wrong length would put
            // every later read in the buffer out of step.
            at += bytes;
        }
        benchmark::DoNotOptimize(parsed);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // The lower bound of 1 avoids a division by zero when no iteration ran. For example, 2 s over
    // 1000 iterations is 2 ms per buffer, and with a memcpy time of 0.01 ms x_memcpy becomes 200.
    const double perBuffer = elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["packets_per_s"] =
        benchmark::Counter(static_cast<double>(stream.packets * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(stream.bytes.size());
    state.counters["x_memcpy"] = perBuffer / ceiling;
}

// Best seconds of one raw uncompress of `stream` into `size` bytes.
double UncompressSeconds(const Bytes& stream, std::size_t size)
{
    // `size` must be at least the inflated length, because uncompress fails when the output
    // doesn't fit.
    Bytes out(size);
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        // Each of the 7 rounds times 200 runs together, so clock resolution hardly matters, and
        // the fastest round wins because interruptions only add time.
        constexpr int kRuns = 200;
        const auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i) {
            // Reset before each call: uncompress reads the buffer's capacity from it and
            // overwrites it with the length produced.
            uLongf produced = static_cast<uLongf>(out.size());
            uncompress(out.data(), &produced, stream.data(), static_cast<uLong>(stream.size()));
            benchmark::DoNotOptimize(out.data());
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / kRuns);
    }
    return best;
}

// A command record of `size` bytes that compresses as screen text and
// settings do: repeated words with a little variation.
Bytes CompressibleRecord(std::size_t size)
{
    Bytes record = CommandRecord(1005, 432, {{92, 0x2000}});
    for (std::size_t i = 0; record.size() < size; ++i) {
        // The numbers run from word0 to word96 and then start over, so the text repeats without
        // being uniform.
        const std::wstring word = L"word" + std::to_wstring(i % 97) + L" ";
        AppendUtf16(record, word, false);
    }
    // The last word may run past `size`, so the record is cut to the exact length. A `size` below
    // the initial record's length skips the loop and cuts the record itself.
    record.resize(size);
    return record;
}

void BM_XcInflate(benchmark::State& state)
{
    const Bytes record = CompressibleRecord(static_cast<std::size_t>(state.range(0)));
    // The same record is compressed here on its own and below inside a block, so both sides of the
    // ratio inflate to the same content.
    const Bytes stream = Compress(record);
    const Bytes blockBytes = XcBlock(guidMeUserTask, 0, record, true);
    auto block = std::make_shared<COrvelMemoryBuffer>();
    block->Append(blockBytes.data(), static_cast<std::uint32_t>(blockBytes.size()));
    const double ceiling = UncompressSeconds(stream, record.size());

    const auto start = Clock::now();
    for (auto _ : state) {
        // A new storage per iteration puts the allocation of the output into the measured time,
        // while the raw baseline reuses one output buffer.
        COrvelMemStorage storage;
        if (!ReadUserDataMemory(block, storage)) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const double perBlock = elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The size of the bare zlib stream, not of the block around it.
    state.counters["compressed"] = static_cast<double>(stream.size());
    state.counters["x_uncompress"] = perBlock / ceiling;
}

}  // namespace

BENCHMARK(BM_FrameAndParse);
// Each argument arrives as state.range(0), the record size before compression: 4 KiB, 64 KiB and 1
// MiB.
BENCHMARK(BM_XcInflate)->Arg(4 * 1024)->Arg(64 * 1024)->Arg(1024 * 1024);
