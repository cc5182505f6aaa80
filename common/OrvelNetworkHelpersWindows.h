// Questions to the machine's IPv4 set-up, outside the asynchronous network
// layer. Addresses are u32 in network byte order: the first octet of the
// dotted form in the lowest-addressed byte, as a socket address holds it.
// Also compiled into the teacher application, which resolves typed names.
#pragma once

#include <cstdint>
#include <string>

// The primary IPv4 address of the interface that the default route leaves
// by. False (address 0) when there is none; the failures of the system calls
// are logged with their codes.
bool GetBestInterfaceIP_win(std::uint32_t& address);
// The first IPv4 address the system resolver gives for `computerName`.
// False, with `address` untouched and one information line, when the name
// does not resolve.
bool GetComputerByName_win(const std::string& computerName, std::uint32_t& address);
