/*
 * Packs a channel send into a 32-byte little-endian record followed by the user data, and unpacks
 * it again. The record is handled as one byte array with named offsets, unlike messages that
 * stream their members one by one. The user data lives in a single buffer made by the constructor,
 * which Load and SetData refill and Save and Dump read. SetData is to be called before Save if the
 * packet is to carry data.
 */
#include "command/messages/OrvelMessageChannelSend.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

// Record offsets; bytes 17 to 19 (the rest of the priority word), 21 to 23
// and the word at 28 are zero on the wire and ignored when read.
namespace {
// The last used field, the data length, ends at 28, which leaves the final word of the 32 unused.
constexpr int kSendingNode = 0, kDomain = 8, kSenderId = 12, kChannelId = 14, kPriority = 16,
              kSegmentation = 20, kDataLength = 24;
}

COrvelMessageChannelSend::COrvelMessageChannelSend()
    : COrvelMessageTransport(MessageTypeCode(MessageType::COrvelMessageChannelSend)),
      m_spData(std::make_shared<COrvelMemoryBuffer>())
{
}

bool COrvelMessageChannelSend::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint8_t record[kRecordSize];
        if (!storage.ReadBytes(record, sizeof record))
            return false;
        m_nSendingNode = LoadLe<std::int64_t>(record + kSendingNode);
        m_nDomain = LoadLe<std::uint32_t>(record + kDomain);
        m_nSenderId = LoadLe<std::uint16_t>(record + kSenderId);
        m_nChannelId = LoadLe<std::uint16_t>(record + kChannelId);
        // Only the low byte of the u32 is taken: a wire value of 0x00000103 gives priority 3.
        m_nPriority = record[kPriority];
        m_nSegmentation = record[kSegmentation];
        const auto length = LoadLe<std::uint32_t>(record + kDataLength);
        // Going back to the start drops the earlier data. It comes before the length test, so a
        // packet refused for having no data also leaves the buffer empty.
        m_spData->Seek(0, 0);
        if (length == 0)
            return false;
        // The length comes from the peer: the bytes must be there before the
        // buffer is sized for them.
        const std::uint8_t* bytes = nullptr;
        if (!storage.ReadPointer(&bytes, length) || !bytes)
            return false;
        // The buffer only grows; one that is already large enough is used again without a new
        // allocation.
        if (m_spData->GetCapacity() < length)
            m_spData->Reserve(length);
        return m_spData->Append(bytes, length);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageChannelSend::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        const std::uint32_t length = m_spData->GetSize();
        // Zeroing the record here is what puts zeros in bytes 21 to 23 and in the last word, which
        // no line below sets.
        std::uint8_t record[kRecordSize] = {};
        StoreLe(record + kSendingNode, m_nSendingNode);
        StoreLe(record + kDomain, m_nDomain);
        StoreLe(record + kSenderId, m_nSenderId);
        StoreLe(record + kChannelId, m_nChannelId);
        // The cast to u32 makes the store four bytes wide, so bytes 17 to 19 are written as zero
        // with it.
        StoreLe(record + kPriority, static_cast<std::uint32_t>(m_nPriority));
        record[kSegmentation] = m_nSegmentation;
        StoreLe(record + kDataLength, length);
        bool result = storage.WriteBytes(record, sizeof record);
        if (length != 0)
            result = storage.WriteBytes(m_spData->GetData(), length) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageChannelSend::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_nSendingNode", static_cast<std::int64_t>(m_nSendingNode));
        DumpLine(text, "m_nDomain", static_cast<std::uint64_t>(m_nDomain));
        DumpLine(text, "m_nSenderId", static_cast<std::uint64_t>(m_nSenderId));
        DumpLine(text, "m_nChannelId", static_cast<std::uint64_t>(m_nChannelId));
        DumpLine(text, "m_nPriority", static_cast<std::uint64_t>(m_nPriority));
        DumpLine(text, "m_nSegmentation", static_cast<std::uint64_t>(m_nSegmentation));
        DumpLine(text, "nMemDataSize", static_cast<std::uint64_t>(m_spData->GetSize()));
    }
    ORVEL_CATCH_ALL()
}

// Refills the same buffer object instead of making a new one, so whoever holds the pointer from
// GetData sees the new contents.
bool COrvelMessageChannelSend::SetData(const void* data, std::uint32_t length)
{
    try {
        // The old data is dropped before the arguments are checked: a null pointer with a nonzero
        // length returns false and leaves no data.
        m_spData->Seek(0, 0);
        if (length == 0)
            return true;
        if (!data)
            return false;
        if (m_spData->GetCapacity() < length && !m_spData->Reserve(length))
            return false;
        return m_spData->Append(data, length);
    }
    ORVEL_CATCH_ALL(false)
}
