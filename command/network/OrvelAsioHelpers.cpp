/*
 * Translates addresses and error codes between Boost.Asio and the socket layer. Addresses are
 * copied byte for byte, so GetIPAddress and ToAddressV4 undo each other on any byte order. For
 * errors, ToErrorCode first picks a table by the error's category and Lookup then searches it by
 * number. The category has to be part of the decision because the same number means different
 * things in different categories.
 */
#include "command/network/OrvelAsioHelpers.h"

#include <cstring>
#include <utility>

#include <boost/asio/error.hpp>

#include "platform/log/OrvelLogger.h"

namespace orvel {

std::uint32_t GetIPAddress(const boost::asio::ip::address& address)
{
    try {
        // Checked first because to_v4 throws for an address that is not IPv4.
        if (!address.is_v4()) {
            orvel::log::Write(orvel::log::Warning, "orvel::GetIPAddress - can't handle v6 socket type.");
            return 0;
        }
        const auto bytes = address.to_v4().to_bytes();
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    ORVEL_CATCH_ALL(0)
}

boost::asio::ip::address_v4 ToAddressV4(std::uint32_t address)
{
    // The array and the integer are both four bytes, so the copy fills it completely. Passing the
    // integer itself to address_v4 would be different: that constructor expects host byte order.
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &address, sizeof address);
    return boost::asio::ip::address_v4(bytes);
}

std::string EndpointToString(const boost::asio::ip::address& address, std::uint16_t port)
{
    try {
        return address.to_string() + ":" + std::to_string(port);
    }
    ORVEL_CATCH_ALL(std::string())
}

}  // namespace orvel

namespace {

namespace error = boost::asio::error;

// Platform errors by meaning. Where Linux gives two names one value (EAGAIN
// and EWOULDBLOCK), the first row wins: a socket that "would block".
const std::pair<int, ErrorCode> kSystemErrors[] = {
    {error::access_denied, ErrorCode::eAccessDenied},
    {error::address_family_not_supported, ErrorCode::eAddressFamilyNotSupported},
    {error::address_in_use, ErrorCode::eAddressInUse},
    {error::already_connected, ErrorCode::eAlreadyConnected},
    {error::already_started, ErrorCode::eAlreadyStarted},
    {error::broken_pipe, ErrorCode::eBrokenPipe},
    {error::connection_aborted, ErrorCode::eConnectionAborted},
    {error::connection_refused, ErrorCode::eConnectionRefused},
    {error::connection_reset, ErrorCode::eConnectionReset},
    {error::bad_descriptor, ErrorCode::eBadDescriptor},
    {error::fault, ErrorCode::eFault},
    {error::host_unreachable, ErrorCode::eHostUnreachable},
    {error::in_progress, ErrorCode::eInProgress},
    {error::interrupted, ErrorCode::eInterrupted},
    {error::invalid_argument, ErrorCode::eInvalidArgument},
    {error::message_size, ErrorCode::eMessageSize},
    {error::name_too_long, ErrorCode::eNameTooLong},
    {error::network_down, ErrorCode::eNetworkDown},
    {error::network_reset, ErrorCode::eNetworkReset},
    {error::network_unreachable, ErrorCode::eNetworkUnreachable},
    {error::no_descriptors, ErrorCode::eNoDescriptors},
    {ENFILE, ErrorCode::eNoDescriptors},  // the system-wide form of running out of descriptors
    {error::no_buffer_space, ErrorCode::eNoBufferSpace},
    {error::no_memory, ErrorCode::eNoMemory},
    {error::no_permission, ErrorCode::eNoPermission},
    {error::no_protocol_option, ErrorCode::eNoProtocolOption},
    {error::no_such_device, ErrorCode::eNoSuchDevice},
    {error::not_connected, ErrorCode::eNotConnected},
    {error::not_socket, ErrorCode::eNotSocket},
    {error::operation_aborted, ErrorCode::eOperationAborted},
    {error::operation_not_supported, ErrorCode::eOperationNotSupported},
    {error::shut_down, ErrorCode::eShutDown},
    {error::timed_out, ErrorCode::eTimedOut},
    {error::would_block, ErrorCode::eWouldBlock},
    {error::try_again, ErrorCode::eTryAgain},
};

// Kept apart from the system errors because the numbers overlap: on Linux host_not_found is 1,
// which is also EPERM, the value of no_permission.
const std::pair<int, ErrorCode> kNetdbErrors[] = {
    {error::host_not_found, ErrorCode::eHostNotFound},
    {error::host_not_found_try_again, ErrorCode::eHostNotFoundTryAgain},
    {error::no_data, ErrorCode::eNoData},
    {error::no_recovery, ErrorCode::eNoRecovery},
};

// Failures of getaddrinfo, again with a numbering of their own; on Linux with glibc these values
// are negative.
const std::pair<int, ErrorCode> kAddrinfoErrors[] = {
    {error::service_not_found, ErrorCode::eServiceNotFound},
    {error::socket_type_not_supported, ErrorCode::eSocketTypeNotSupported},
};

// Taking the table by array reference lets N be deduced, so a row can be added to a table without
// updating a size elsewhere.
template <std::size_t N>
ErrorCode Lookup(const std::pair<int, ErrorCode> (&table)[N], const boost::system::error_code& error,
                 std::string& text)
{
    // Set before the search, so a known code carries the library's message as well.
    text = error.message();
    for (const auto& [value, code] : table) {
        if (value == error.value())
            return code;
    }
    // An unlisted error keeps its number in the text, since eUnknown alone would lose it. ENOTDIR
    // on Linux, for example, gives "Not a directory - error code 20".
    text += " - error code " + std::to_string(error.value());
    return ErrorCode::eUnknown;
}

}  // namespace

ErrorCode ToErrorCode(const boost::system::error_code& error, std::string& text)
{
    // Zero counts as success whatever the category, and text is left as it was passed in.
    if (error.value() == 0)
        return ErrorCode::eSuccess;
    const auto& category = error.category();
    if (category == boost::system::system_category())
        return Lookup(kSystemErrors, error, text);
    if (category == error::get_netdb_category())
        return Lookup(kNetdbErrors, error, text);
    if (category == error::get_addrinfo_category())
        return Lookup(kAddrinfoErrors, error, text);
    // Asio's own conditions, which have no operating system number. They overlap with the other
    // tables too: eof is 2 here, while 2 among the netdb errors on Linux is
    // host_not_found_try_again. The known cases use fixed wording instead of the library's
    // message.
    if (category == error::get_misc_category()) {
        switch (error.value()) {
        case error::already_open: text = "Already open"; return ErrorCode::eAlreadyOpen;
        case error::eof: text = "End of file"; return ErrorCode::eEOF;
        case error::not_found: text = "Element not found"; return ErrorCode::eNotFound;
        case error::fd_set_failure: text = "The descriptor does not fit into the select call's fd_set"; return ErrorCode::eFDSetFailure;
        default: text += " - error code " + std::to_string(error.value()); return ErrorCode::eUnknown;
        }
    }
    return ErrorCode::eUnknown;
}
