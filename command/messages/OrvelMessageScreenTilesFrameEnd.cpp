/*
 * Handles the marker that closes a frame of screen tiles. Load and Save check the version and
 * guard against exceptions, then hand over to the virtual packet methods, so an override of those
 * need not repeat either step. Loading only validates the packet and leaves m_header unchanged.
 */
#include "command/messages/OrvelMessageScreenTilesFrameEnd.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

namespace legacy = orvel::legacy;

bool COrvelMessageScreenTilesFrameEnd::Load(COrvelBaseStorage& storage)
{
    try {
        return m_nMsgVersion == 1 && LoadLegacyPacket(storage);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageScreenTilesFrameEnd::Save(COrvelBaseStorage& storage)
{
    try {
        return m_nMsgVersion == 1 && SaveLegacyPacket(storage);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageScreenTilesFrameEnd::LoadLegacyPacket(COrvelBaseStorage& storage)
{
    const std::uint8_t* packet = nullptr;
    std::uint32_t size = 0;
    // Six bytes cover what is examined below: the four-byte length, the flags and the order type.
    if (!legacy::StoredBytes(storage, packet, size) || size < 6)
        return false;
    return orvel::storage::LoadLe<std::uint32_t>(packet) == size &&
           packet[4] == COrvelCompactOrderHeader::kFrameEndFlags &&
           packet[5] == COrvelCompactOrderHeader::kFrameEndOrderType;
}

bool COrvelMessageScreenTilesFrameEnd::SaveLegacyPacket(COrvelBaseStorage& storage)
{
    // Reset first, so the packet does not depend on what the header held before.
    m_header.ResetToFrameEnd();
    std::uint8_t packet[legacy::kFrameEndPacketSize];
    legacy::BuildFrameEndPacket(packet, m_header);
    storage.WriteBytes(packet, sizeof packet);
    std::uint32_t size = 0;
    // Success is judged by the storage's total size, so a storage that already held bytes gives
    // false.
    return storage.GetSize(size) && size == legacy::kFrameEndPacketSize;
}
