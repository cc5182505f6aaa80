/*
 * Turns error codes and socket states into text through two tables indexed by the enumeration's
 * number. The tables repeat the order of the enumerations in the header, so a new value has to go
 * into both at the same place.
 */
#include "command/network/OrvelSocketTypes.h"

#include <array>

namespace {

// Entry i names code i - 1. The size is fixed: one name too few still compiles and leaves a null
// pointer at the end.
constexpr std::array<const char*, 47> kErrorCodeNames = {
    "eUnknown",
    "eSuccess",
    "eAccessDenied",
    "eAddressFamilyNotSupported",
    "eAddressInUse",
    "eAlreadyConnected",
    "eAlreadyStarted",
    "eBrokenPipe",
    "eConnectionAborted",
    "eConnectionRefused",
    "eConnectionReset",
    "eBadDescriptor",
    "eFault",
    "eHostUnreachable",
    "eInProgress",
    "eInterrupted",
    "eInvalidArgument",
    "eMessageSize",
    "eNameTooLong",
    "eNetworkDown",
    "eNetworkReset",
    "eNetworkUnreachable",
    "eNoDescriptors",
    "eNoBufferSpace",
    "eNoMemory",
    "eNoPermission",
    "eNoProtocolOption",
    "eNoSuchDevice",
    "eNotConnected",
    "eNotSocket",
    "eOperationAborted",
    "eOperationNotSupported",
    "eShutDown",
    "eTimedOut",
    "eTryAgain",
    "eWouldBlock",
    "eHostNotFound",
    "eHostNotFoundTryAgain",
    "eNoData",
    "eNoRecovery",
    "eServiceNotFound",
    "eSocketTypeNotSupported",
    "eAlreadyOpen",
    "eEOF",
    "eNotFound",
    "eFDSetFailure",
    "eLocalConnectionAborted",
};

constexpr std::array<const char*, 5> kSocketStateNames = {
    "eOpen", "eConnecting", "eConnected", "eClosing", "eClosed",
};

}  // namespace

std::string ErrorCodeToString(ErrorCode code)
{
    // The table starts at eUnknown (-1).
    const std::int64_t index = static_cast<std::int64_t>(code) + 1;
    // For example eTimedOut (32) gives index 33, and -2 gives -1 and is turned away here.
    if (index < 0 || index >= static_cast<std::int64_t>(kErrorCodeNames.size()))
        return "ErrorCode::Unknown";
    return std::string("ErrorCode::") + kErrorCodeNames[static_cast<std::size_t>(index)];
}

std::string SocketStateToString(SocketState state)
{
    const auto index = static_cast<std::int64_t>(state);
    // No shift here: the states start at 0, so eClosed (4) is the last entry.
    if (index < 0 || index >= static_cast<std::int64_t>(kSocketStateNames.size()))
        return "Unknown";
    return kSocketStateNames[static_cast<std::size_t>(index)];
}
