/*
 * Builds the class code from an IPv4 address: base-36 digits, zeros in front up to seven, then one
 * random character before them, eight in all.
 */
#include "command/messages/OrvelNetworkConverter.h"

#include <algorithm>

#include "command/messages/RandomStringGenerator.h"
#include "platform/log/OrvelLogger.h"

namespace orvel {

const char* const kBase36Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {
// 36^7 > 2^32, so seven digits hold every address.
constexpr std::size_t kAddressDigits = 7;
}  // namespace

std::string ToBase36(std::uint32_t value)
{
    std::string digits;
    // Digits come out lowest first, and the loop runs once even for 0. For 71 it pushes Z (35),
    // then 1, and the reversal gives "1Z".
    do {
        digits.push_back(kBase36Alphabet[value % 36]);
        value /= 36;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool Base36IPEncode(std::uint32_t address, std::string& code)
{
    try {
        if (address == 0) {
            log::Write(log::Error, "orvel::Base36IPEncode - invalid IP parameter");
            return false;
        }
        std::string digits = ToBase36(address);
        // The min keeps the unsigned subtraction from wrapping. "1Z" gets five zeros and becomes
        // "000001Z".
        digits.insert(0, kAddressDigits - std::min(digits.size(), kAddressDigits), '0');
        // The first character carries nothing; readers skip it.
        CRandomStringGenerator generator;
        code = generator.Generate(1, kBase36Alphabet) + digits;
        return true;
    } ORVEL_CATCH_ALL(false)
}

}  // namespace orvel
