// Layouts shared by the legacy forms of the screen messages: the 1024-byte
// command block of the demo, remote-control and showcase commands, and the
// screen packets (u32 total length, u8 flags, type at offset 11) of the demo
// connections: activate, tile, cursor and frame end. All little-endian.
#pragma once

#include <cstdint>

class COrvelBaseStorage;
class COrvelCompactOrderHeader;

namespace orvel::legacy {

// Command block.
constexpr std::uint32_t kCommandBlockSize = 1024;
constexpr std::uint32_t kCommandBlockMinSize = 504;  // the fields end at 504
constexpr std::uint32_t kCodeDemoStart = 1012;
constexpr std::uint32_t kCodeRemoteControl = 1014;
constexpr std::uint32_t kCodeShowcase = 1028;
constexpr std::uint32_t kCodeDemoPreferences = 1095;
constexpr std::uint32_t kBlockFlags = 92;
constexpr std::uint32_t kBlockDemoSenderIp = 452;
constexpr std::uint32_t kBlockMulticastBroadcastAddr = 488;
constexpr std::uint32_t kBlockTeacherAddr = 492;
constexpr std::uint32_t kBlockPort = 496;
constexpr std::uint32_t kBlockDemoId = 500;
// Flags bit: set means display option 0, clear display option 1.
constexpr std::uint32_t kFlagDisplayOptionZero = 0x20;

// Screen packets.
constexpr std::uint32_t kActivatePacketSize = 719;
constexpr std::uint32_t kCursorPacketSize = 18;
constexpr std::uint32_t kFrameEndPacketSize = 20;
constexpr std::uint32_t kTileHeadSize = 34;
// The tile packet's data length and data length + 30 are 16-bit fields.
constexpr std::uint32_t kMaxTileData = 0xFFFF - 30;
constexpr std::uint32_t kPacketTypeOffset = 11;
constexpr std::uint8_t kPacketTypeActivate = 6;
constexpr std::uint8_t kActivateSubtype = 4;
constexpr std::uint8_t kPacketTypeCursor = 13;
constexpr std::uint8_t kPacketTypeTile = 17;

struct ActivateGeometry {
    std::uint16_t bitsPerPixel = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t originX = 0;
    std::uint32_t originY = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
};

// The 719-byte activate packet. The demo's and the remote control's differ
// at offsets 17 to 22, 323 and in the name of the parameter block.
void BuildActivatePacket(std::uint8_t (&packet)[kActivatePacketSize], const ActivateGeometry& geometry,
                         bool remoteControl);

// The 34 bytes in front of a tile's JPEG data; dataLength at most kMaxTileData.
void BuildTileHead(std::uint8_t (&head)[kTileHeadSize], std::uint8_t row, std::uint8_t column,
                   std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t height, std::uint32_t dataLength);

void BuildCursorPacket(std::uint8_t (&packet)[kCursorPacketSize], std::uint16_t x, std::uint16_t y);

// u32 20, the record, zeros up to 20 bytes.
void BuildFrameEndPacket(std::uint8_t (&packet)[kFrameEndPacketSize], const COrvelCompactOrderHeader& header);

// The bytes of a storage from its start (not from the read position) and
// how many there are; false when the storage has no buffer or size.
bool StoredBytes(COrvelBaseStorage& storage, const std::uint8_t*& data, std::uint32_t& size);

}  // namespace orvel::legacy
