/*
 * Carries a typed block of bytes: the message header, a type, a u32 count and the payload. The
 * payload is held by a shared pointer that stays null while there is none. Load and SetData put a
 * new buffer in its place, Save and Dump read it, and GetData shares it with the caller.
 */
#include "command/messages/OrvelMessageDataContainer.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageDataContainer::COrvelMessageDataContainer()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDataContainer), kVersion)
{
}

bool COrvelMessageDataContainer::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        // A version-1 peer sends no body: type and payload stay as they were.
        if (m_nMsgVersion < 2)
            return true;
        std::uint32_t count = 0;
        bool result = storage.Read(m_nType);
        result = storage.Read(count) && result;
        // The old payload is released before the count is tested, so a count of 0 leaves no buffer
        // and GetData then returns false.
        m_spData.reset();
        if (count == 0)
            return result;
        // The count comes from the peer: ReadPointer checks it against the
        // bytes that remain before the payload buffer is allocated.
        const std::uint8_t* bytes = nullptr;
        if (!storage.ReadPointer(&bytes, count) || !bytes)
            return false;
        // A fresh buffer is made, so a caller who took the earlier one through GetData keeps its
        // contents unchanged.
        auto data = std::make_shared<COrvelMemoryBuffer>(count);
        m_spData = data;
        const bool appended = data->Append(bytes, count);
        return result && appended && data->GetSize() == count;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDataContainer::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        // With a count of 0 the write below is skipped, so m_spData is not dereferenced when it is
        // null.
        const std::uint32_t count = GetDataSize();
        bool result = storage.Write(m_nType);
        result = storage.Write(count) && result;
        if (count != 0)
            result = storage.WriteBytes(m_spData->GetData(), count) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDataContainer::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nType", static_cast<std::uint64_t>(m_nType));
        DumpLine(text, "m_spData->GetSize()", static_cast<std::uint64_t>(GetDataSize()));
    }
    ORVEL_CATCH_ALL()
}

// Hands out the message's own buffer, not a copy, so changes made through it show in the message.
// Without a payload the caller's pointer is left as it was.
bool COrvelMessageDataContainer::GetData(std::shared_ptr<COrvelMemoryBuffer>& data) const
{
    if (!m_spData)
        return false;
    data = m_spData;
    return true;
}

bool COrvelMessageDataContainer::SetData(std::uint32_t count, const void* source)
{
    // An empty or null source is refused before anything changes, so the earlier payload stays;
    // this call cannot be used to clear it.
    if (count == 0 || !source)
        return false;
    try {
        m_spData = std::make_shared<COrvelMemoryBuffer>(count);
        m_spData->Append(source, count);
        // The result of Append is not looked at; comparing the size afterwards shows whether all
        // the bytes arrived.
        return m_spData->GetSize() == count;
    }
    ORVEL_CATCH_ALL(false)
}
