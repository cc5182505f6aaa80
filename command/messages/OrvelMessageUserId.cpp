/*
 * Moves one fixed-size little-endian record between the fields and a storage, behind the packet
 * header that the base class reads and writes. Load and Save share one table of offsets, so the
 * two directions agree as long as both use it.
 */
#include "command/messages/OrvelMessageUserId.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

// Record offsets; bytes 18 and 19 are zero padding.
namespace {
// The int64 fills bytes 0 to 7, the two u32 fill 8 to 15, the u16 fills 16 and 17, and the int32
// fills 20 to 23, which ends the record at 24.
constexpr int kRequestingNode = 0, kDomain = 8, kUserHandle = 12, kUserId = 16, kReason = 20;
}

bool COrvelMessageUserId::Load(COrvelBaseStorage& storage)
{
    try {
        // The version is tested first, so an object with another version fails before anything is
        // read from the storage.
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint8_t record[kRecordSize];
        // The whole record is read before a field is set, so a short one leaves these five fields
        // as they were.
        if (!storage.ReadBytes(record, sizeof record))
            return false;
        m_requestingNode = LoadLe<std::int64_t>(record + kRequestingNode);
        m_domain = LoadLe<std::uint32_t>(record + kDomain);
        m_userHandle = LoadLe<std::uint32_t>(record + kUserHandle);
        m_userId = LoadLe<std::uint16_t>(record + kUserId);
        m_reason = LoadLe<std::int32_t>(record + kReason);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageUserId::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        // Zeroed first because no StoreLe below touches the padding; without it those two bytes
        // would carry stack contents to the peer.
        std::uint8_t record[kRecordSize] = {};
        StoreLe(record + kRequestingNode, m_requestingNode);
        StoreLe(record + kDomain, m_domain);
        StoreLe(record + kUserHandle, m_userHandle);
        StoreLe(record + kUserId, m_userId);
        StoreLe(record + kReason, m_reason);
        return storage.WriteBytes(record, sizeof record);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageUserId::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_requestingNode", static_cast<std::int64_t>(m_requestingNode));
        DumpLine(text, "m_domain", static_cast<std::uint64_t>(m_domain));
        DumpLine(text, "m_userHandle", static_cast<std::uint64_t>(m_userHandle));
        DumpLine(text, "m_userId", static_cast<std::uint64_t>(m_userId));
        DumpLine(text, "m_reason", static_cast<std::int64_t>(m_reason));
    }
    ORVEL_CATCH_ALL()
}
