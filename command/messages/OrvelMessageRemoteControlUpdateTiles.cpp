/*
 * Converts one JPEG tile between a tile object and a single packet made of a fixed head followed
 * by the compressed bytes. Load checks the packet's framing before it creates a tile and fills it
 * from the head; Save takes position, dimensions and bytes from the tile and writes them in one
 * call. Both work at message version 1 only. They meet in m_spTile, which Load replaces and which
 * must hold a tile with data before Save.
 */
#include "command/messages/OrvelMessageRemoteControlUpdateTiles.h"

#include <algorithm>
#include <vector>

#include "common/image/OrvelTile.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
namespace legacy = orvel::legacy;

COrvelMessageRemoteControlUpdateTiles::COrvelMessageRemoteControlUpdateTiles()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageRemoteControlUpdateTiles), kVersion)
{
}

bool COrvelMessageRemoteControlUpdateTiles::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* packet = nullptr;
        std::uint32_t size = 0;
        // The size test has to precede the reads below, which use fixed offsets into the head
        // without further checks.
        if (!legacy::StoredBytes(storage, packet, size) || size < legacy::kTileHeadSize)
            return false;
        // Both length words must agree with the stored size: the one at offset 0 counts the whole
        // packet, the one at offset 5 leaves out the first four bytes. A 1000-byte packet
        // therefore carries 1000 and 996.
        if (LoadLe<std::uint32_t>(packet) != size || LoadLe<std::uint32_t>(packet + 5) != size - 4 ||
            packet[legacy::kPacketTypeOffset] != legacy::kPacketTypeTile)
            return false;
        const std::uint16_t count = LoadLe<std::uint16_t>(packet + 32);
        // The sum is made in 64 bits so that it cannot wrap. A count smaller than the bytes that
        // follow the head passes, and only count bytes are used.
        if (static_cast<std::uint64_t>(legacy::kTileHeadSize) + count > size)
            return false;
        auto tile = CreateJpegTile();
        if (!tile)
            return false;
        // The member is assigned before the tile is filled, so if SetData fails, Load returns
        // false with m_spTile already pointing at the new tile.
        m_spTile = tile;
        // Row, column and bits per pixel are each taken from a single byte, so they load as 0 to
        // 255; width and height are 16-bit.
        tile->SetRow(packet[12]);
        tile->SetColumn(packet[16]);
        tile->SetBitsPerPixel(packet[20]);
        tile->SetHeight(LoadLe<std::uint16_t>(packet + 28));
        tile->SetWidth(LoadLe<std::uint16_t>(packet + 24));
        return tile->SetData(packet + legacy::kTileHeadSize, count);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageRemoteControlUpdateTiles::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        // A missing tile and a tile without a buffer both end up as null here and take the same
        // error path.
        const auto buffer = m_spTile ? m_spTile->GetBuffer() : nullptr;
        if (!buffer || buffer->GetSize() == 0 || !buffer->GetData()) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelMessageRemoteControlUpdateTiles::_LegacySave - invalid tile data.");
            return false;
        }
        const std::uint32_t count = buffer->GetSize();
        // Larger data would wrap the 16-bit lengths and mis-frame the connection.
        if (count > legacy::kMaxTileData) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelMessageRemoteControlUpdateTiles::_LegacySave - tile data too large.");
            return false;
        }
        // Head and data are joined in one vector so that the storage receives the packet in a
        // single write.
        std::vector<std::uint8_t> packet(legacy::kTileHeadSize + count);
        std::uint8_t head[legacy::kTileHeadSize];
        legacy::BuildTileHead(head, m_spTile->GetRow(), m_spTile->GetColumn(), m_spTile->GetBitsPerPixel(),
                              m_spTile->GetWidth(), m_spTile->GetHeight(), count);
        std::copy(head, head + legacy::kTileHeadSize, packet.begin());
        // The data starts right after the head, at the offset from which Load hands it to SetData.
        std::copy(buffer->GetData(), buffer->GetData() + count, packet.begin() + legacy::kTileHeadSize);
        return storage.WriteBytes(packet.data(), static_cast<std::uint32_t>(packet.size()));
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageRemoteControlUpdateTiles::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        // Without a tile the dump ends after the header lines.
        if (!m_spTile)
            return;
        DumpLine(text, "m_spTile->GetGridRow()", static_cast<std::uint64_t>(m_spTile->GetRow()));
        DumpLine(text, "m_spTile->GetGridCol()", static_cast<std::uint64_t>(m_spTile->GetColumn()));
        DumpLine(text, "m_spTile->GetWidth()", static_cast<std::uint64_t>(m_spTile->GetWidth()));
        DumpLine(text, "m_spTile->GetHeight()", static_cast<std::uint64_t>(m_spTile->GetHeight()));
        DumpLine(text, "m_spTile->GetPixelDepth()", static_cast<std::uint64_t>(m_spTile->GetBitsPerPixel()));
        if (const auto buffer = m_spTile->GetBuffer())
            DumpLine(text, "nDataSize", static_cast<std::uint64_t>(buffer->GetSize()));
    }
    ORVEL_CATCH_ALL()
}
