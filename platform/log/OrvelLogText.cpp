/*
 * Turns arbitrary bytes and IPv4 addresses into text for a log line. Escaped walks its input once:
 * ASCII is handled by a switch, while a byte from 0x80 up goes to DecodeAt, whose result decides
 * between copying the sequence, escaping its code point and escaping a single byte. The functions
 * share no state beyond a constant digit table, so calls need no order.
 */
#include "platform/log/OrvelLogText.h"

#include <arpa/inet.h>

#include <cstdint>

namespace orvel::log {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char byte)
{
    // Takes an unsigned char so that the shift cannot yield a negative index: 0xE9 gives digits 14
    // and 9, hence "\xe9".
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void AppendCodePointEscape(std::string& out, char32_t code)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 when the bytes there are no such sequence (overlong, surrogate, beyond
// U+10FFFF, cut short).
std::size_t DecodeAt(std::string_view text, std::size_t at, char32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so
    // neither is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 80 A8 goes 0x2, 0x80, 0x2028, which BreaksLines
        // then catches.
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Characters that some readers take for the end of a line.
bool BreaksLines(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string Escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            char32_t code = 0;
            const std::size_t length = DecodeAt(text, at, code);
            if (length == 0) {
                AppendByteEscape(out, byte);
                // Skips one byte only, so a valid character right after a bad byte survives: E2 41
                // becomes "\xe2A".
                ++at;
            } else {
                if (BreaksLines(code))
                    AppendCodePointEscape(out, code);
                else
                    out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (byte) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                AppendByteEscape(out, byte);
            else
                out += char(byte);
        }
        ++at;
    }
    return out;
}

std::string AddressText(std::uint32_t address)
{
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &value, text, sizeof text))
        return {};
    return text;
}

}  // namespace orvel::log
