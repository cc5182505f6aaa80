/*
 * Carries the geometry of the demo screen: desktop size and origin, colour depth and the clipped
 * source rectangle. Save picks one of two forms by m_bLegacyPacket: SaveLegacyPacket sends a
 * fixed-size packet without the message header, the other branch sends the header and the fields
 * one by one. Load reads only the second form, so it cannot read back a legacy packet. The field
 * order in Save and Load has to stay the same.
 */
#include "command/messages/OrvelMessageDemoActivate.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "platform/log/OrvelLogger.h"

namespace legacy = orvel::legacy;

COrvelMessageDemoActivate::COrvelMessageDemoActivate()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoActivate), kVersion)
{
}

// Copies the members into an ActivateGeometry, lets BuildActivatePacket lay out the packet on the
// stack and writes it in two parts. It does not look at m_bLegacyPacket, so a direct call gives
// the legacy form whatever the flag says.
bool COrvelMessageDemoActivate::SaveLegacyPacket(COrvelBaseStorage& storage)
{
    legacy::ActivateGeometry geometry;
    geometry.bitsPerPixel = m_nPreferredBitsPerPixel;
    // The cast keeps the low 16 bits of the 32-bit size: 1920 passes unchanged, 70000 would become
    // 4464.
    geometry.width = static_cast<std::uint16_t>(m_nSourceDesktopWidth);
    geometry.height = static_cast<std::uint16_t>(m_nSourceDesktopHeight);
    geometry.originX = m_nDesktopOriginX;
    geometry.originY = m_nDesktopOriginY;
    // Negative edges keep their bit pattern in the cast, so -1 is handed over as 65535.
    geometry.left = static_cast<std::uint16_t>(m_rcSourceClippedRect.left);
    geometry.top = static_cast<std::uint16_t>(m_rcSourceClippedRect.top);
    geometry.right = static_cast<std::uint16_t>(m_rcSourceClippedRect.right);
    geometry.bottom = static_cast<std::uint16_t>(m_rcSourceClippedRect.bottom);
    std::uint8_t packet[legacy::kActivatePacketSize];
    legacy::BuildActivatePacket(packet, geometry, false);
    // The length word, then the rest of the packet.
    return storage.WriteUInt32(legacy::kActivatePacketSize) && storage.WriteBytes(packet + 4, sizeof packet - 4);
}

bool COrvelMessageDemoActivate::Save(COrvelBaseStorage& storage)
{
    try {
        // Decided before SaveHeader, because the legacy packet starts with its own length word and
        // a message header in front would shift it.
        if (m_bLegacyPacket)
            return SaveLegacyPacket(storage);
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nSourceDesktopWidth);
        // Later fields are still written after a failure, and result remembers that one failed.
        result = storage.Write(m_nSourceDesktopHeight) && result;
        result = storage.Write(m_nDesktopOriginX) && result;
        result = storage.Write(m_nDesktopOriginY) && result;
        result = storage.Write(m_nPreferredBitsPerPixel) && result;
        result = storage.Write(m_rcSourceClippedRect.left) && result;
        result = storage.Write(m_rcSourceClippedRect.top) && result;
        result = storage.Write(m_rcSourceClippedRect.right) && result;
        result = storage.Write(m_rcSourceClippedRect.bottom) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoActivate::Load(COrvelBaseStorage& storage)
{
    try {
        // Version 0 passes as well as 1 and is read with the same fields.
        if (!LoadHeader(storage) || m_nMsgVersion > 1)
            return false;
        bool result = storage.Read(m_nSourceDesktopWidth);
        // Here result stands left of &&, unlike in Save, so reading stops at the first failure and
        // the remaining fields keep their earlier values.
        result = result && storage.Read(m_nSourceDesktopHeight);
        result = result && storage.Read(m_nDesktopOriginX);
        result = result && storage.Read(m_nDesktopOriginY);
        result = result && storage.Read(m_nPreferredBitsPerPixel);
        result = result && storage.Read(m_rcSourceClippedRect.left);
        result = result && storage.Read(m_rcSourceClippedRect.top);
        result = result && storage.Read(m_rcSourceClippedRect.right);
        result = result && storage.Read(m_rcSourceClippedRect.bottom);
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDemoActivate::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nSourceDesktopWidth", static_cast<std::int64_t>(m_nSourceDesktopWidth));
        DumpLine(text, "m_nSourceDesktopHeight", static_cast<std::int64_t>(m_nSourceDesktopHeight));
        // The origin is widened as unsigned: 0xFFFFFFFF is passed on as 4294967295, not -1, while
        // the rectangle edges below keep their sign.
        DumpLine(text, "m_nDesktopOriginX", static_cast<std::uint64_t>(m_nDesktopOriginX));
        DumpLine(text, "m_nDesktopOriginY", static_cast<std::uint64_t>(m_nDesktopOriginY));
        DumpLine(text, "m_nPreferredBitsPerPixel", static_cast<std::uint64_t>(m_nPreferredBitsPerPixel));
        DumpLine(text, "m_rcSourceClippedRect.left", static_cast<std::int64_t>(m_rcSourceClippedRect.left));
        DumpLine(text, "m_rcSourceClippedRect.top", static_cast<std::int64_t>(m_rcSourceClippedRect.top));
        DumpLine(text, "m_rcSourceClippedRect.right", static_cast<std::int64_t>(m_rcSourceClippedRect.right));
        DumpLine(text, "m_rcSourceClippedRect.bottom", static_cast<std::int64_t>(m_rcSourceClippedRect.bottom));
    }
    ORVEL_CATCH_ALL()
}
