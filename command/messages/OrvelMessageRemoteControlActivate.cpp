/*
 * Extracts the screen geometry from a stored activate packet and builds such a packet from the
 * same fields. Load works directly on the stored bytes: it checks size, lengths and type marks,
 * then picks single values at fixed offsets and ignores the rest. Save copies the fields into an
 * ActivateGeometry and leaves the layout to BuildActivatePacket. The offsets read here therefore
 * have to match the ones that function writes, or a saved packet would not load back with the same
 * geometry.
 */
#include "command/messages/OrvelMessageRemoteControlActivate.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
namespace legacy = orvel::legacy;

COrvelMessageRemoteControlActivate::COrvelMessageRemoteControlActivate()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageRemoteControlActivate), kVersion)
{
}

bool COrvelMessageRemoteControlActivate::Load(COrvelBaseStorage& storage)
{
    try {
        // Only version 1 has this layout; Save applies the same test, so an object with any other
        // version can be neither read nor written.
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* packet = nullptr;
        std::uint32_t size = 0;
        // The minimum size makes all fixed offsets below readable; the last field, at 717, ends
        // exactly at byte 719.
        if (!legacy::StoredBytes(storage, packet, size) || size < legacy::kActivatePacketSize)
            return false;
        // Two length fields must agree with the stored size: the first counts the whole packet,
        // the second leaves out 4 bytes. A 719-byte packet must say 719 and 715; if it were stored
        // with one extra byte, both tests would fail.
        if (LoadLe<std::uint32_t>(packet) != size || LoadLe<std::uint32_t>(packet + 5) != size - 4 ||
            packet[legacy::kPacketTypeOffset] != legacy::kPacketTypeActivate || packet[12] != legacy::kActivateSubtype)
            return false;
        // No field is assigned before this point, so a refused packet leaves the object as it was.
        // Many offsets are odd, which is why values go through LoadLe instead of a pointer cast.
        m_nSourceDesktopWidth = LoadLe<std::uint16_t>(packet + 319);
        m_nSourceDesktopHeight = LoadLe<std::uint16_t>(packet + 321);
        m_nPreferredBitsPerPixel = LoadLe<std::uint16_t>(packet + 311);
        m_nDesktopOriginX = LoadLe<std::uint32_t>(packet + 331);
        m_nDesktopOriginY = LoadLe<std::uint32_t>(packet + 335);
        // The clip edges are four adjacent 16-bit values in the order left, top, right, bottom;
        // they are taken as they come, without a check against the desktop size.
        m_wLeftSourceClippedRect = LoadLe<std::uint16_t>(packet + 711);
        m_wTopSourceClippedRect = LoadLe<std::uint16_t>(packet + 713);
        m_wRightSourceClippedRect = LoadLe<std::uint16_t>(packet + 715);
        m_wBottomSourceClippedRect = LoadLe<std::uint16_t>(packet + 717);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageRemoteControlActivate::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        // Each field is copied by name, so a new geometry value needs a line here as well as an
        // offset in Load.
        legacy::ActivateGeometry geometry;
        geometry.bitsPerPixel = m_nPreferredBitsPerPixel;
        geometry.width = m_nSourceDesktopWidth;
        geometry.height = m_nSourceDesktopHeight;
        geometry.originX = m_nDesktopOriginX;
        geometry.originY = m_nDesktopOriginY;
        geometry.left = m_wLeftSourceClippedRect;
        geometry.top = m_wTopSourceClippedRect;
        geometry.right = m_wRightSourceClippedRect;
        geometry.bottom = m_wBottomSourceClippedRect;
        std::uint8_t packet[legacy::kActivatePacketSize];
        legacy::BuildActivatePacket(packet, geometry, true);
        // The packet goes out in a single write of its full fixed size, and that write alone
        // decides the result.
        return storage.WriteBytes(packet, sizeof packet);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageRemoteControlActivate::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nSourceDesktopWidth", static_cast<std::uint64_t>(m_nSourceDesktopWidth));
        DumpLine(text, "m_nSourceDesktopHeight", static_cast<std::uint64_t>(m_nSourceDesktopHeight));
        DumpLine(text, "m_nDesktopOriginX", static_cast<std::uint64_t>(m_nDesktopOriginX));
        DumpLine(text, "m_nDesktopOriginY", static_cast<std::uint64_t>(m_nDesktopOriginY));
        DumpLine(text, "m_nPreferredBitsPerPixel", static_cast<std::uint64_t>(m_nPreferredBitsPerPixel));
        DumpLine(text, "m_wLeftSourceClippedRect", static_cast<std::uint64_t>(m_wLeftSourceClippedRect));
        DumpLine(text, "m_wTopSourceClippedRect", static_cast<std::uint64_t>(m_wTopSourceClippedRect));
        DumpLine(text, "m_wRightSourceClippedRect", static_cast<std::uint64_t>(m_wRightSourceClippedRect));
        DumpLine(text, "m_wBottomSourceClippedRect", static_cast<std::uint64_t>(m_wBottomSourceClippedRect));
    }
    ORVEL_CATCH_ALL()
}
