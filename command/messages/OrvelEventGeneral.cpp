/*
 * Stamps the general event with its type code and version, and dumps the common header followed by
 * the event kind.
 */
#include "command/messages/OrvelEventGeneral.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventGeneral::COrvelEventGeneral()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventGeneral), kVersion)
{
}

void COrvelEventGeneral::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "nType", static_cast<std::uint64_t>(nType));
    }
    ORVEL_CATCH_ALL()
}
