// Save and load of the transport and file-transfer messages. The 64 KiB
// chunk is the file-transfer engine's unit of work, so its ratio to memcpy is
// the one that matters.
#include <memory>
#include <vector>

#include "bench/MessageBenchCeiling.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMessageFileTransfer.h"
#include "command/messages/OrvelMessageHandShake.h"

using namespace orvel::bench;

namespace {

COrvelMessageHandShake Handshake()
{
    // The message size is set by hand here, while Chunk() asks the message for it.
    COrvelMessageHandShake message;
    message.m_nMessageSize = 10;
    message.m_dwMcsId = 1001;
    return message;
}

// Builds one full chunk from the middle of a file: it starts at 7 * 65536 = 458752 and ends at
// 524288, well inside the 10,000,000 bytes.
COrvelMessageFileTransfer Chunk()
{
    COrvelMessageFileTransfer message;
    const std::vector<std::uint8_t> data(65536, 0xA5);
    auto buffer = std::make_shared<COrvelMemoryBuffer>(65536);
    buffer->Append(data.data(), 65536);
    message.SetChunkData(buffer);
    message.m_nFileSize = 10'000'000;
    message.m_nChunkSize = 65536;
    message.m_nFileOffset = 65536 * 7;
    message.m_nFileId = 0x9E3779B9;
    message.m_strFileName = L"Homework week 12 \u00E9t\u00E9.docx";
    message.m_nTransferId = 42;
    std::uint32_t size = 0;
    // Asked for only after the other fields are filled in, so that the stored size describes the
    // finished message.
    message.GetSerializedSize(size);
    message.m_nMessageSize = size;
    return message;
}

COrvelEventFileTransferProgress Progress()
{
    COrvelEventFileTransferProgress message;
    message.m_nMcsId = 1002;
    message.m_strFileName = L"Homework week 12.docx";
    // 8 * 65536 = 524288, the position just after the piece that Chunk() builds, for the same file
    // id and size.
    message.m_nOffset = 65536 * 8;
    message.m_nFileSize = 10'000'000;
    message.m_nStatusFlags = 2;
    message.m_nStatus = 1;
    message.m_nFileId = 0x9E3779B9;
    return message;
}

// This wrapper and those below have no loop of their own: they build the message first, outside
// any timing, and leave the iterations to BenchSave or BenchLoad.
void BM_HandShakeSave(benchmark::State& state)
{
    auto message = Handshake();
    BenchSave(state, message);
}

void BM_HandShakeLoad(benchmark::State& state)
{
    auto message = Handshake();
    BenchLoad(state, message);
}

void BM_FileChunkSave(benchmark::State& state)
{
    auto message = Chunk();
    BenchSave(state, message);
}

void BM_FileChunkLoad(benchmark::State& state)
{
    auto message = Chunk();
    BenchLoad(state, message);
}

void BM_ProgressSave(benchmark::State& state)
{
    auto message = Progress();
    BenchSave(state, message);
}

void BM_ProgressLoad(benchmark::State& state)
{
    auto message = Progress();
    BenchLoad(state, message);
}

}  // namespace

BENCHMARK(BM_HandShakeSave);
BENCHMARK(BM_HandShakeLoad);
BENCHMARK(BM_FileChunkSave);
BENCHMARK(BM_FileChunkLoad);
BENCHMARK(BM_ProgressSave);
BENCHMARK(BM_ProgressLoad);
