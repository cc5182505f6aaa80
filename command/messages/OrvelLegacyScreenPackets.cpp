/*
 * Fills caller-supplied arrays with the legacy screen packets, one independent function per packet
 * and no state kept between calls. Each builder zeroes its whole array first and then stores
 * fields at absolute offsets, so a byte that no line sets goes out as zero. BuildActivatePacket
 * hands one range of its array to BuildParameterBlock, which relies on that zeroing. StoredBytes
 * serves the opposite direction and gives a reader a view of the bytes a storage holds.
 */
#include "command/messages/OrvelLegacyScreenPackets.h"

#include <cstring>

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelCompactOrderHeader.h"
#include "command/messages/OrvelStorageEncoding.h"

using orvel::storage::StoreLe;

namespace orvel::legacy {

namespace {

// The block fills offsets 339 to 662: 339 + 324 = 663, where BuildActivatePacket stores its next
// field. A change of the size moves everything behind it.
constexpr std::uint32_t kParameterBlock = 339;
constexpr std::uint32_t kParameterBlockSize = 324;

void PutU16(std::uint8_t* at, std::uint16_t value) { StoreLe(at, value); }
void PutU32(std::uint8_t* at, std::uint32_t value) { StoreLe(at, value); }

// The 324-byte parameter block inside the activate packet.
void BuildParameterBlock(std::uint8_t* block, const char* name)
{
    PutU16(block + 0, 3);
    PutU16(block + 2, static_cast<std::uint16_t>(kParameterBlockSize));
    // Copies the name without its NUL; the terminator is the zero left by the caller's memset. The
    // name must end before offset 270, where the next field starts.
    std::memcpy(block + 4, name, std::strlen(name));
    PutU16(block + 270, 0x00FF);
    PutU16(block + 272, 700);
    PutU16(block + 274, 2);
    const std::uint8_t marks[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x14, 0xFF};
    std::memcpy(block + 276, marks, sizeof marks);
    PutU16(block + 284, 0xFFFF);
    block[286] = 0xFF;
    PutU32(block + 308, 673);
}

}  // namespace

void BuildActivatePacket(std::uint8_t (&packet)[kActivatePacketSize], const ActivateGeometry& geometry,
                         bool remoteControl)
{
    std::memset(packet, 0, sizeof packet);
    PutU32(packet + 0, kActivatePacketSize);
    packet[4] = 3;
    // The second length leaves out the four bytes of the first: 719 at offset 0, 715 here.
    PutU32(packet + 5, kActivatePacketSize - 4);
    packet[9] = 4;
    packet[kPacketTypeOffset] = kPacketTypeActivate;
    packet[12] = kActivateSubtype;
    // For remote control these six bytes stay zero from the memset.
    if (!remoteControl) {
        PutU16(packet + 17, 1);
        PutU16(packet + 19, 48);
        PutU16(packet + 21, 432);
    }
    const std::uint16_t words283[] = {1, 24, 1, 2};
    for (int i = 0; i < 4; ++i)
        PutU16(packet + 283 + 2 * i, words283[i]);
    const std::uint32_t longs291[] = {512, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        PutU32(packet + 291 + 4 * i, longs291[i]);
    PutU16(packet + 307, 2);
    PutU16(packet + 309, 32);
    PutU16(packet + 311, geometry.bitsPerPixel);
    PutU16(packet + 313, 1);
    PutU16(packet + 315, 1);
    PutU16(packet + 317, 1);
    PutU16(packet + 319, geometry.width);
    PutU16(packet + 321, geometry.height);
    PutU16(packet + 323, remoteControl ? 1 : 0);
    PutU16(packet + 325, 1);
    PutU16(packet + 327, 1);
    PutU16(packet + 329, 0);
    PutU32(packet + 331, geometry.originX);
    PutU32(packet + 335, geometry.originY);
    BuildParameterBlock(packet + kParameterBlock, remoteControl ? "test" : "");
    PutU16(packet + 663, 4);
    PutU16(packet + 665, 40);
    PutU16(packet + 691, 0x0200);
    PutU16(packet + 693, 0x4000);
    PutU16(packet + 703, 10);
    PutU16(packet + 705, 8);
    PutU32(packet + 707, 256);
    PutU16(packet + 711, geometry.left);
    PutU16(packet + 713, geometry.top);
    PutU16(packet + 715, geometry.right);
    PutU16(packet + 717, geometry.bottom);
}

void BuildTileHead(std::uint8_t (&head)[kTileHeadSize], std::uint8_t row, std::uint8_t column,
                   std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t height, std::uint32_t dataLength)
{
    std::memset(head, 0, sizeof head);
    // With 1000 data bytes the total is 1034 and the length at offset 5 is 1030. The JPEG data is
    // not copied here; the caller sends it behind the head.
    PutU32(head + 0, dataLength + kTileHeadSize);
    head[4] = 3;
    PutU32(head + 5, dataLength + kTileHeadSize - 4);
    PutU16(head + 9, 4);
    head[kPacketTypeOffset] = kPacketTypeTile;
    // Row and column go out sign-extended from their 8 bits; receivers read the low byte.
    StoreLe(head + 12, static_cast<std::int32_t>(static_cast<std::int8_t>(row)));
    // A column of 200 is 0xC8, or -56 as a signed byte, and goes out as C8 FF FF FF.
    StoreLe(head + 16, static_cast<std::int32_t>(static_cast<std::int8_t>(column)));
    PutU32(head + 20, bitsPerPixel);
    PutU32(head + 24, width);
    PutU32(head + 28, height);
    PutU16(head + 32, static_cast<std::uint16_t>(dataLength));
}

void BuildCursorPacket(std::uint8_t (&packet)[kCursorPacketSize], std::uint16_t x, std::uint16_t y)
{
    std::memset(packet, 0, sizeof packet);
    PutU32(packet + 0, kCursorPacketSize);
    packet[4] = 0x02;
    PutU32(packet + 5, 6);
    packet[kPacketTypeOffset] = kPacketTypeCursor;
    PutU16(packet + 14, x);
    PutU16(packet + 16, y);
}

void BuildFrameEndPacket(std::uint8_t (&packet)[kFrameEndPacketSize], const COrvelCompactOrderHeader& header)
{
    std::memset(packet, 0, sizeof packet);
    PutU32(packet + 0, kFrameEndPacketSize);
    // The record may use at most the 16 bytes after the length.
    header.Encode(packet + 4, kFrameEndPacketSize - 4);
}

bool StoredBytes(COrvelBaseStorage& storage, const std::uint8_t*& data, std::uint32_t& size)
{
    // The pointer is set even when the size test then fails, so callers must go by the return
    // value and not by data alone.
    data = storage.GetAsMemoryBuffer();
    size = 0;
    return data && storage.GetSize(size) && size != 0;
}

}  // namespace orvel::legacy
