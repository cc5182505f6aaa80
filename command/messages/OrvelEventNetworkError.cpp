/*
 * Turns the category and source of a network failure into text, and builds and dumps the event
 * that carries them. The dump gives both as numbers; the names come from the two conversion
 * functions, which the class's text getters call.
 */
#include "command/messages/OrvelEventNetworkError.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

std::string NetworkErrorCategoryToString(NetworkErrorCategory category)
{
    // Without a default label, compilers can warn when a new enumerator has no case here.
    switch (category) {
    case NetworkErrorCategory::eSend: return "NetworkErrorCategory::eSend";
    case NetworkErrorCategory::eReceive: return "NetworkErrorCategory::eReceive";
    case NetworkErrorCategory::eReceiveCompletion: return "NetworkErrorCategory::eReceiveCompletion";
    case NetworkErrorCategory::eConnect: return "NetworkErrorCategory::eConnect";
    case NetworkErrorCategory::eOpen: return "NetworkErrorCategory::eOpen";
    case NetworkErrorCategory::eClose: return "NetworkErrorCategory::eClose";
    case NetworkErrorCategory::eBind: return "NetworkErrorCategory::eBind";
    case NetworkErrorCategory::eReceiveTimedOut: return "NetworkErrorCategory::eReceiveTimedOut";
    case NetworkErrorCategory::eSendTimedOut: return "NetworkErrorCategory::eSendTimedOut";
    }
    // Reached by values outside the enumeration, such as the 0 that a newly built event holds,
    // since the enumerators start at 1.
    return "NetworkErrorCategory::Unknown";
}

std::string NetworkErrorSourceToString(NetworkErrorSource source)
{
    switch (source) {
    case NetworkErrorSource::eClassConnectorEngine: return "NetworkErrorSource::eClassConnectorEngine";
    case NetworkErrorSource::eDiscoveryEngine: return "NetworkErrorSource::eDiscoveryEngine";
    case NetworkErrorSource::eDemoEngine: return "NetworkErrorSource::eDemoEngine";
    case NetworkErrorSource::eRemoteControlEngine: return "NetworkErrorSource::eRemoteControlEngine";
    case NetworkErrorSource::eThumbnailsEngine: return "NetworkErrorSource::eThumbnailsEngine";
    case NetworkErrorSource::eMCSConnection: return "NetworkErrorSource::eMCSConnection";
    case NetworkErrorSource::eTransferFile: return "NetworkErrorSource::eTransferFile";
    }
    return "NetworkErrorSource::Unknown";
}

COrvelEventNetworkError::COrvelEventNetworkError()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventNetworkError), kVersion)
{
}

void COrvelEventNetworkError::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_eErrorSource", static_cast<std::uint64_t>(m_eErrorSource));
        DumpLine(text, "m_eErrorCategory", static_cast<std::uint64_t>(m_eErrorCategory));
        // The signed cast keeps negative codes readable: -1 stays -1, where an unsigned one would
        // give 18446744073709551615.
        DumpLine(text, "m_nErrorCode", static_cast<std::int64_t>(m_nErrorCode));
        DumpLine(text, "m_strErrorDescription", m_strErrorDescription);
        DumpLine(text, "m_nGeneratorUserId", static_cast<std::uint64_t>(m_nGeneratorUserId));
    }
    // The macro has to supply the handler for the try block, and lines appended before an
    // exception can remain in the text.
    ORVEL_CATCH_ALL()
}
