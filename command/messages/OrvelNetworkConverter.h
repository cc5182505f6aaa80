// The classroom code that students type to find their class: the teacher
// computer's IPv4 address in base 36 behind one random character.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", digit value = position.
extern const char* const kBase36Alphabet;

// Digits most significant first, without leading zeros; 0 gives "0".
std::string ToBase36(std::uint32_t value);

// `address` in network byte order as a socket address holds it. The code is
// one random character, then the address in base 36 padded with "0" to 7
// digits. False for the address 0, with `code` untouched.
bool Base36IPEncode(std::uint32_t address, std::string& code);

}  // namespace orvel
