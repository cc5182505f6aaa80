#include "tools/student-sim/FileTransferWire.h"

namespace orvel::sim {

namespace {

// The frame's size goes into bytes 2 to 5 once the body is known.
Bytes Framed(std::uint8_t type, const Writer& body)
{
    Writer frame;
    frame.U8(type).U8(2).U32(static_cast<std::uint32_t>(kFrameHeaderSize + body.Body().size())).Raw(body.Body());
    return frame.Body();
}

// Text length: one byte below 255, else 255 and a u16 below 65535, else 255,
// 65535 and a u32.
void WriteTextLength(Writer& w, std::uint32_t units)
{
    if (units < 0xFF) {
        w.U8(static_cast<std::uint8_t>(units));
    } else if (units < 0xFFFF) {
        w.U8(0xFF).U16(static_cast<std::uint16_t>(units));
    } else {
        w.U8(0xFF).U16(0xFFFF).U32(units);
    }
}

std::optional<std::u16string> ReadText(Reader& r)
{
    std::uint32_t units = r.U8();
    if (units == 0xFF) {
        units = r.U16();
        if (units == 0xFFFF)
            units = r.U32();
    }
    if (!r.Ok())
        return std::nullopt;
    const Bytes bytes = r.Take(2ull * units);
    if (!r.Ok())
        return std::nullopt;
    std::u16string text(units, u'\0');
    for (std::uint32_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

}  // namespace

Bytes HandShake(std::uint32_t mcsId)
{
    Writer body;
    body.U32(mcsId);
    return Framed(kFrameHandShake, body);
}

Bytes Chunk(const ChunkFields& f)
{
    Writer body;
    body.U64(f.fileSize).U32(f.chunkSizeField.value_or(static_cast<std::uint32_t>(f.data.size())));
    body.U64(f.offset).U64(f.fileId);
    WriteTextLength(body, static_cast<std::uint32_t>(f.fileName.size()));
    for (char16_t unit : f.fileName)
        body.U16(static_cast<std::uint16_t>(unit));
    body.U32(static_cast<std::uint32_t>(f.transferId)).Raw(f.data);
    return Framed(kFrameChunk, body);
}

Bytes WithVersion(Bytes frame, std::uint8_t version)
{
    if (frame.size() > 1)
        frame[1] = version;
    return frame;
}

std::optional<std::uint32_t> FrameSize(const std::uint8_t* header)
{
    Reader r(header, kFrameHeaderSize);
    r.U8();
    const auto version = r.U8();
    const auto size = r.U32();
    if (version < 2 || size < kFrameHeaderSize || size > kMaxFrameSize)
        return std::nullopt;
    return size;
}

std::optional<std::uint32_t> ReadHandShake(const Bytes& frame)
{
    return ReadHandShake(frame.data(), frame.size());
}

std::optional<ChunkFields> ReadChunk(const Bytes& frame, bool keepData)
{
    return ReadChunk(frame.data(), frame.size(), keepData);
}

std::optional<std::uint32_t> ReadHandShake(const std::uint8_t* frame, std::size_t size)
{
    Reader r(frame, size);
    if (r.U8() != kFrameHandShake)
        return std::nullopt;
    r.Skip(5);
    const auto mcsId = r.U32();
    return r.Ok() ? std::optional(mcsId) : std::nullopt;
}

std::optional<ChunkFields> ReadChunk(const std::uint8_t* frame, std::size_t frameSize, bool keepData)
{
    Reader r(frame, frameSize);
    if (r.U8() != kFrameChunk)
        return std::nullopt;
    r.Skip(1);
    const auto size = r.U32();
    ChunkFields f;
    f.fileSize = r.U64();
    const auto chunkSize = r.U32();
    f.offset = r.U64();
    f.fileId = r.U64();
    auto name = ReadText(r);
    if (!name)
        return std::nullopt;
    f.fileName = std::move(*name);
    f.transferId = static_cast<std::int32_t>(r.U32());
    if (!r.Ok() || size != frameSize)
        return std::nullopt;
    f.chunkSizeField = chunkSize;
    if (keepData) {
        f.data = r.Take(chunkSize);
    } else {
        r.Skip(chunkSize);
        f.data.clear();
    }
    // The chunk bytes are the rest of the frame, exactly.
    const std::size_t units = f.fileName.size();
    const std::size_t prefix = units < 0xFF ? 1 : units < 0xFFFF ? 3 : 7;
    const std::size_t fields = kFrameHeaderSize + 8 + 4 + 8 + 8 + prefix + 2 * units + 4;
    if (!r.Ok() || frameSize != fields + chunkSize)
        return std::nullopt;
    return f;
}

}  // namespace orvel::sim
