/*
 * Reads and writes the six-byte frame header: the shared type and version bytes come first, then
 * the message size as a u32.
 */
#include "command/messages/OrvelMessageTransportBase.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageTransportBase::COrvelMessageTransportBase()
    : COrvelMessageTransportBase(MessageTypeCode(MessageType::COrvelMessageTransportBase))
{
}

COrvelMessageTransportBase::COrvelMessageTransportBase(int type) : COrvelMessageBase(type, kVersion) {}

bool COrvelMessageTransportBase::Load(COrvelBaseStorage& storage)
{
    if (!LoadHeader(storage))
        return false;
    // A version-1 header ends after its two bytes, so reading on would take bytes that belong to
    // whatever follows; m_nMessageSize then keeps the value it had.
    if (m_nMsgVersion < 2)
        return true;
    return storage.Read(m_nMessageSize);
}

bool COrvelMessageTransportBase::Save(COrvelBaseStorage& storage)
{
    return SaveHeader(storage) && storage.Write(m_nMessageSize);
}

void COrvelMessageTransportBase::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nMessageSize", static_cast<std::uint64_t>(m_nMessageSize));
    }
    ORVEL_CATCH_ALL()
}
