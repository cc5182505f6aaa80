// The file-transfer port as a student speaks it: transport frames of a
// 6-byte header (u8 type, u8 version 2, u32 size of the whole frame) and a
// little-endian body. A handshake (type 67) names the sender's session-layer
// id; a chunk (type 68) carries one slice of a file. Written from the
// protocol alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

enum FrameType : std::uint8_t {
    kFrameHandShake = 67,
    kFrameChunk = 68,
};

constexpr std::uint32_t kFrameHeaderSize = 6;
constexpr std::uint32_t kMaxFrameSize = 2 * 1024 * 1024;
constexpr std::uint32_t kFileChunkSize = 65536;

struct ChunkFields {
    std::uint64_t fileSize = 0;
    std::uint64_t offset = 0;
    std::uint64_t fileId = 0;
    std::u16string fileName;
    std::int32_t transferId = 0;
    Bytes data;
    // A chunk-size field that differs from the bytes carried, for chunks
    // that lie about their data.
    std::optional<std::uint32_t> chunkSizeField;
};

Bytes HandShake(std::uint32_t mcsId);
Bytes Chunk(const ChunkFields& fields);
// A frame's version byte changed after it was built (older peers).
Bytes WithVersion(Bytes frame, std::uint8_t version);

// The size a frame header announces; nothing for a header that cannot start a frame.
std::optional<std::uint32_t> FrameSize(const std::uint8_t* header);
std::optional<std::uint32_t> ReadHandShake(const Bytes& frame);
// With `keepData` false the chunk's bytes are skipped, not copied.
std::optional<ChunkFields> ReadChunk(const Bytes& frame, bool keepData = true);
// The same over a frame of `size` bytes at `frame`.
std::optional<std::uint32_t> ReadHandShake(const std::uint8_t* frame, std::size_t size);
std::optional<ChunkFields> ReadChunk(const std::uint8_t* frame, std::size_t size, bool keepData = true);

}  // namespace orvel::sim
