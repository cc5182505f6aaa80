/*
 * Converts one screen tile to and from a packet made of a fixed head and the image bytes. Save
 * takes the values from m_spTile and lets BuildTileHead lay out the head; Load picks them out at
 * fixed offsets into a tile from CreateJpegTile, so those offsets must match the builder. Both
 * need message version 1 and use no message header.
 */
#include "command/messages/OrvelMessageDemoTile.h"

#include "common/image/OrvelTile.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
namespace legacy = orvel::legacy;

COrvelMessageDemoTile::COrvelMessageDemoTile()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoTile), kVersion)
{
}

bool COrvelMessageDemoTile::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const auto buffer = m_spTile ? m_spTile->GetBuffer() : nullptr;
        // A missing tile, a missing buffer and empty data all end here, before anything is
        // written.
        if (!buffer || buffer->GetSize() == 0 || !buffer->GetData()) {
            orvel::log::Write(orvel::log::Error, "COrvelMessageDemoTile::_LegacySave - invalid demo tile data.");
            return false;
        }
        const std::uint32_t count = buffer->GetSize();
        // Larger data would wrap the 16-bit lengths and mis-frame the connection.
        if (count > legacy::kMaxTileData) {
            orvel::log::Write(orvel::log::Error, "COrvelMessageDemoTile::_LegacySave - demo tile data too large.");
            return false;
        }
        std::uint8_t head[legacy::kTileHeadSize];
        legacy::BuildTileHead(head, m_spTile->GetRow(), m_spTile->GetColumn(), m_spTile->GetBitsPerPixel(),
                              m_spTile->GetWidth(), m_spTile->GetHeight(), count);
        // The length word is a write of its own, followed by the other 30 bytes of the head and
        // then the data. A failed write does not stop the later ones.
        bool result = storage.WriteBytes(head, 4);
        result = storage.WriteBytes(head + 4, legacy::kTileHeadSize - 4) && result;
        result = storage.WriteBytes(buffer->GetData(), count) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoTile::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        // The length word counts itself and must equal the whole storage size: 100 data bytes
        // after the 34-byte head need a length of 134.
        if (!storage.ReadUInt32(length) || !storage.GetSize(size) || length != size) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageDemoTile::_LegacyLoad - invalid written bytes count.");
            return false;
        }
        // The 30 bytes after the length word; offsets below count from the packet's start.
        const std::uint8_t* head = nullptr;
        if (!storage.ReadPointer(&head, legacy::kTileHeadSize - 4) || !head)
            return false;
        // Turns a packet offset into a place in head, which starts after the length word: at(12)
        // is head + 8. The last field, two bytes at(32), ends exactly at the 30 bytes read.
        auto at = [head](std::uint32_t offset) { return head + offset - 4; };
        auto tile = CreateJpegTile();
        if (!tile)
            return false;
        // The member is set before the tile is filled, so after a later failure m_spTile holds an
        // incomplete tile; rely on it only when Load returns true.
        m_spTile = tile;
        // Row, column and depth are 32 bits wide in the packet and cut to 8 here, so 256 would
        // become 0.
        tile->SetRow(static_cast<std::uint8_t>(LoadLe<std::int32_t>(at(12))));
        tile->SetColumn(static_cast<std::uint8_t>(LoadLe<std::int32_t>(at(16))));
        tile->SetBitsPerPixel(static_cast<std::uint8_t>(LoadLe<std::uint32_t>(at(20))));
        tile->SetWidth(static_cast<std::uint16_t>(LoadLe<std::uint32_t>(at(24))));
        tile->SetHeight(static_cast<std::uint16_t>(LoadLe<std::uint32_t>(at(28))));
        const std::uint16_t count = LoadLe<std::uint16_t>(at(32));
        // The data must lie inside the packet.
        const std::uint8_t* data = nullptr;
        // The bounds test comes before ReadPointer, so no data is requested beyond the packet.
        // With a length of 134, a count of 100 passes and 101 fails; a smaller count passes too
        // and leaves the trailing bytes unread.
        if (count == 0 || legacy::kTileHeadSize + count > length || !storage.ReadPointer(&data, count) || !data) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageDemoTile::_LegacyLoad - invalid demo tile data.");
            return false;
        }
        return tile->SetData(data, count);
    }
    ORVEL_CATCH_ALL(false)
}
