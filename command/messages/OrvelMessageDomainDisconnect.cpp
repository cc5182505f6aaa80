/*
 * Moves the calling node, its domain and a reason between the members and a 16-byte record behind
 * the transport header. Load and Save use the same three offsets, 0, 8 and 12, written out in
 * both, so they must be changed together. Both refuse a message of another version before they
 * touch the storage.
 */
#include "command/messages/OrvelMessageDomainDisconnect.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageDomainDisconnect::COrvelMessageDomainDisconnect()
    : COrvelMessageTransport(MessageTypeCode(MessageType::COrvelMessageDomainDisconnect))
{
}

bool COrvelMessageDomainDisconnect::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint8_t record[kRecordSize];
        // Nothing is assigned until the full record is there, so a short read leaves the three
        // fields unchanged.
        if (!storage.ReadBytes(record, sizeof record))
            return false;
        m_nCallingNode = LoadLe<std::int64_t>(record);
        m_nCallingDomain = LoadLe<std::uint32_t>(record + 8);
        m_nReason = LoadLe<std::int32_t>(record + 12);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDomainDisconnect::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        // No zero fill is needed, as the stores cover the array without a gap: 8 + 4 + 4 = 16
        // bytes. A new field with padding around it would need one.
        std::uint8_t record[kRecordSize];
        StoreLe(record, m_nCallingNode);
        StoreLe(record + 8, m_nCallingDomain);
        StoreLe(record + 12, m_nReason);
        return storage.WriteBytes(record, sizeof record);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDomainDisconnect::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_nCallingNode", static_cast<std::int64_t>(m_nCallingNode));
        DumpLine(text, "m_nCallingDomain", static_cast<std::uint64_t>(m_nCallingDomain));
        // The reason is widened as signed, so a negative value keeps its sign in the text.
        DumpLine(text, "m_nReason", static_cast<std::int64_t>(m_nReason));
    }
    ORVEL_CATCH_ALL()
}
