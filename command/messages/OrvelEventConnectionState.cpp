/*
 * Stamps the connection-state event with its type code and version, and dumps the common header
 * followed by the state as a number.
 */
#include "command/messages/OrvelEventConnectionState.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventConnectionState::COrvelEventConnectionState()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventConnectionState), kVersion)
{
}

void COrvelEventConnectionState::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "nState", static_cast<std::uint64_t>(nState));
    }
    ORVEL_CATCH_ALL()
}
