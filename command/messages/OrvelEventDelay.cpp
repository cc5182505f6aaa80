/*
 * Stamps the delay event with its type code and version, and dumps the common header followed by
 * the delay.
 */
#include "command/messages/OrvelEventDelay.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventDelay::COrvelEventDelay()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventDelay), kVersion)
{
}

void COrvelEventDelay::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nDelay", static_cast<std::uint64_t>(m_nDelay));
    }
    ORVEL_CATCH_ALL()
}
