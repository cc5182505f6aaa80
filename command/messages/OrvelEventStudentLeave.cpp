/*
 * Hands the base class its type code and version, and renders the header and ids as text for a
 * dump; an exception while rendering ends inside Dump.
 */
#include "command/messages/OrvelEventStudentLeave.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventStudentLeave::COrvelEventStudentLeave()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventStudentLeave), kVersion)
{
}

void COrvelEventStudentLeave::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_domain", static_cast<std::uint64_t>(m_domain));
        DumpLine(text, "m_userId", static_cast<std::uint64_t>(m_userId));
        DumpLine(text, "m_nodeId", static_cast<std::int64_t>(m_nodeId));
    }
    ORVEL_CATCH_ALL()
}
