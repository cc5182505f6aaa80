/*
 * Holds the fields shared by the demo start and demo preferences commands and converts them to and
 * from two wire forms. Save and Load handle the field-by-field form behind the message header and
 * must keep the same field order. _LegacySave and _LegacyLoad handle the fixed command block,
 * where each value sits at its own offset and no message header is used. The forms differ in
 * content: the sender id travels only in the first, the multicast address only in the second.
 */
#include "command/messages/OrvelMessageDemo.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;
namespace legacy = orvel::legacy;

// Takes two bytes from the kernel, or from std::random_device if that fails, and clears the top
// bit, so the result lies in 0 to 32767: 0xFFFF becomes 0x7FFF. Zero is a possible result, and two
// draws can give the same id.
std::uint32_t COrvelMessageDemo::DrawDemoId()
{
    std::uint16_t bits = 0;
    ssize_t got = -1;
    // A signal can interrupt the call before it delivers anything. Only that case is retried; any
    // other error leaves the loop and reaches the fallback.
    do
        got = ::getrandom(&bits, sizeof bits, 0);
    while (got < 0 && errno == EINTR);
    // This also catches a short count, so a half-filled value is not used.
    if (got != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint16_t>(std::random_device{}());
    return bits & 0x7FFFu;
}

bool COrvelMessageDemo::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage)) {
            orvel::log::Write(orvel::log::Error, "COrvelMessageDemoStart::Save - failed to save base class.");
            return false;
        }
        // The option is narrowed to one byte, so only 0 to 255 come back unchanged from Load.
        bool result = storage.WriteUInt8(static_cast<std::uint8_t>(m_eDisplayOption));
        // Each write is attempted even if an earlier one failed, so a false result can leave a
        // partly written message in the storage.
        result = storage.Write(m_vipIfTeacherAddr) && result;
        result = storage.Write(m_vipIfTeacherPort) && result;
        result = storage.Write(m_nDemoId) && result;
        result = storage.Write(m_dwDemoSenderIp) && result;
        result = storage.Write(m_nSenderId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemo::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage)) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageDemoStart::Load - failed to load base class.");
            return false;
        }
        // Each member is assigned only while every read so far succeeded.
        std::uint8_t displayOption = 0;
        if (!storage.ReadUInt8(displayOption))
            return false;
        m_eDisplayOption = displayOption;
        return storage.Read(m_vipIfTeacherAddr) && storage.Read(m_vipIfTeacherPort) && storage.Read(m_nDemoId) &&
               storage.Read(m_dwDemoSenderIp) && storage.Read(m_nSenderId);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDemo::Dump(std::string& text) const
{
    try {
        DumpLine(text, "m_eDisplayOption", static_cast<std::int64_t>(m_eDisplayOption));
        DumpLine(text, "m_vipIfTeacherAddr", static_cast<std::uint64_t>(m_vipIfTeacherAddr));
        // Printed for both forms although Save does not send it; after a plain Load it still shows
        // the value held before.
        DumpLine(text, "m_vipIfMulticastBroadcastAddr", static_cast<std::uint64_t>(m_vipIfMulticastBroadcastAddr));
        DumpLine(text, "m_vipIfTeacherPort", static_cast<std::uint64_t>(m_vipIfTeacherPort));
        DumpLine(text, "m_nDemoId", static_cast<std::uint64_t>(m_nDemoId));
        DumpLine(text, "m_nSenderId", static_cast<std::uint64_t>(m_nSenderId));
        DumpLine(text, "m_dwMsgType", static_cast<std::uint64_t>(m_dwMsgType));
        DumpLine(text, "m_dwDemoSenderIp", static_cast<std::uint64_t>(m_dwDemoSenderIp));
    }
    ORVEL_CATCH_ALL()
}

bool COrvelMessageDemo::_LegacyLoad(COrvelBaseStorage& storage)
{
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    if (!storage.GetPosition(position) || !storage.GetSize(size)) {
        COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageDemo::_LegacyLoad - failed to read size of the binary command");
        return false;
    }
    // Takes what is left after the read position, capped at the block size: 1500 bytes left give
    // 1024, 300 give 300. A position at or past the end gives 0, where the bare subtraction could
    // wrap around.
    const std::uint32_t count = position < size ? std::min(size - position, legacy::kCommandBlockSize) : 0;
    const std::uint8_t* block = nullptr;
    if (!storage.ReadPointer(&block, count) || !block) {
        COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageDemo::_LegacyLoad - failed to read binary command");
        return false;
    }
    // The reads at fixed offsets below have no checks of their own, so this minimum has to cover
    // the furthest of them.
    if (count < legacy::kCommandBlockMinSize)
        return false;
    const auto code = LoadLe<std::uint32_t>(block);
    // The code is checked but not stored, so m_dwMsgType keeps its earlier value.
    if (code != legacy::kCodeDemoStart && code != legacy::kCodeDemoPreferences)
        return false;
    const auto flags = LoadLe<std::uint32_t>(block + legacy::kBlockFlags);
    // The flag works inverted: set means option 0, clear means 1. No other option can come out of
    // a legacy block.
    m_eDisplayOption = (flags & legacy::kFlagDisplayOptionZero) ? 0 : 1;
    m_dwDemoSenderIp = LoadLe<std::uint32_t>(block + legacy::kBlockDemoSenderIp);
    m_vipIfMulticastBroadcastAddr = LoadLe<std::uint32_t>(block + legacy::kBlockMulticastBroadcastAddr);
    m_vipIfTeacherAddr = LoadLe<std::uint32_t>(block + legacy::kBlockTeacherAddr);
    m_vipIfTeacherPort = LoadLe<std::uint16_t>(block + legacy::kBlockPort);
    m_nDemoId = LoadLe<std::uint32_t>(block + legacy::kBlockDemoId);
    return true;
}

bool COrvelMessageDemo::_LegacySave(COrvelBaseStorage& storage)
{
    // The conversion changes the member itself. On a second save neither branch matches, and the
    // legacy code already there is used as it is.
    if (m_dwMsgType == static_cast<std::uint32_t>(MessageType::COrvelMessageDemoStart))
        m_dwMsgType = legacy::kCodeDemoStart;
    else if (m_dwMsgType == static_cast<std::uint32_t>(MessageType::COrvelMessageDemoSetPreferences))
        m_dwMsgType = legacy::kCodeDemoPreferences;
    // This comes after the conversion, so a refused save still leaves the legacy code in
    // m_dwMsgType.
    if (m_dwMsgType == legacy::kCodeDemoPreferences)
        return false;
    // The block is sent at its full size whatever is stored in it, so it starts zeroed to keep
    // stack contents out of the gaps.
    std::uint8_t block[legacy::kCommandBlockSize] = {};
    StoreLe(block, m_dwMsgType);
    if (m_dwMsgType == legacy::kCodeDemoStart) {
        StoreLe(block + legacy::kBlockDemoSenderIp, m_dwDemoSenderIp);
        StoreLe(block + legacy::kBlockMulticastBroadcastAddr, m_vipIfMulticastBroadcastAddr);
        StoreLe(block + legacy::kBlockTeacherAddr, m_vipIfTeacherAddr);
        StoreLe(block + legacy::kBlockPort, m_vipIfTeacherPort);
        StoreLe(block + legacy::kBlockDemoId, m_nDemoId);
    }
    return storage.WriteBytes(block, sizeof block);
}
