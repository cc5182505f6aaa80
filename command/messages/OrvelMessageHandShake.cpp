/*
 * Reads, writes and logs the handshake, whose only content behind the transport header is the
 * sender's user id.
 */
#include "command/messages/OrvelMessageHandShake.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageHandShake::COrvelMessageHandShake()
    : COrvelMessageTransportBase(MessageTypeCode(MessageType::COrvelMessageHandShake))
{
}

bool COrvelMessageHandShake::Load(COrvelBaseStorage& storage)
{
    if (!LoadHeader(storage))
        return false;
    // An older peer's frame ends here: the result is true, but m_dwMcsId keeps its value, 0 on a
    // new object, so true alone does not prove that an id came.
    if (m_nMsgVersion < 2)
        return true;
    bool result = storage.Read(m_nMessageSize);
    result = storage.Read(m_dwMcsId) && result;
    return result;
}

bool COrvelMessageHandShake::Save(COrvelBaseStorage& storage)
{
    // The size is written as the member holds it; nothing here sets it to 10.
    if (!SaveHeader(storage) || !storage.Write(m_nMessageSize))
        return false;
    return storage.Write(m_dwMcsId);
}

void COrvelMessageHandShake::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_dwMcsId", static_cast<std::uint64_t>(m_dwMcsId));
    }
    ORVEL_CATCH_ALL()
}
