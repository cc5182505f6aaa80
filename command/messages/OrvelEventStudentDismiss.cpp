/*
 * Stamps the dismiss event with its type code and version, and dumps the common header followed by
 * the reason as a number.
 */
#include "command/messages/OrvelEventStudentDismiss.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventStudentDismiss::COrvelEventStudentDismiss()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventStudentDismiss), kVersion)
{
}

void COrvelEventStudentDismiss::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "nReason", static_cast<std::uint64_t>(nReason));
    }
    ORVEL_CATCH_ALL()
}
