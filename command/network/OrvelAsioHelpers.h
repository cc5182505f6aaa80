// Conversions between the I/O library's addresses and errors and the
// socket layer's own forms. Only the socket sources include this.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include "command/network/OrvelSocketTypes.h"

namespace orvel {

// The four bytes of an IPv4 address as they stand in a socket address
// (network byte order), unconverted. 0 for an IPv6 address.
std::uint32_t GetIPAddress(const boost::asio::ip::address& address);
// The inverse of GetIPAddress for IPv4.
boost::asio::ip::address_v4 ToAddressV4(std::uint32_t address);
// "10.0.0.7:5000".
std::string EndpointToString(const boost::asio::ip::address& address, std::uint16_t port);

}  // namespace orvel

// The transport's code for an error of the I/O library, by its meaning. `text`
// (passed in empty) receives the error's message; see the error table.
ErrorCode ToErrorCode(const boost::system::error_code& error, std::string& text);
