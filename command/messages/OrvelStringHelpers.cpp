/*
 * Converts text in two ways: the narrow pair maps unit to byte and back one for one, while the
 * UTF-8 pair relies on converters that can refuse their input. A refusal is thrown inside the
 * function and ends at the catch macro as an empty string, so a caller can't tell it from empty
 * input.
 */
#include "command/messages/OrvelStringHelpers.h"

#include <stdexcept>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

namespace orvel {

std::string WideToNarrow(const std::wstring& wide)
{
    try {
        const std::u16string units = text::ToUtf16(wide);
        std::string narrow;
        narrow.reserve(units.size());
        // Dropping the high byte loses text outside Latin-1: U+0141 comes out as 0x41, "A".
        for (char16_t unit : units)
            narrow.push_back(static_cast<char>(unit & 0xFF));
        return narrow;
    } ORVEL_CATCH_ALL(std::string())
}

std::wstring NarrowToWide(const std::string& narrow)
{
    try {
        std::wstring wide;
        wide.reserve(narrow.size());
        // Through char16_t: a 32-bit wchar_t would otherwise sign-extend past U+FFFF.
        for (char byte : narrow)
            wide.push_back(static_cast<wchar_t>(static_cast<char16_t>(static_cast<signed char>(byte))));
        return wide;
    } ORVEL_CATCH_ALL(std::wstring())
}

std::string WideToUtf8(const std::wstring& wide)
{
    try {
        std::string utf8;
        if (!text::WideToUtf8(wide, utf8))
            throw std::range_error("text does not convert to UTF-8");
        return utf8;
    } ORVEL_CATCH_ALL(std::string())
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    try {
        std::wstring wide;
        // Going through c_str() is what cuts the text at a zero byte: the five bytes a, b, 0, c, d
        // convert as "ab".
        if (!text::Utf8ToWide(std::string(utf8.c_str()), wide))
            throw std::range_error("text is not UTF-8");
        return wide;
    } ORVEL_CATCH_ALL(std::wstring())
}

}  // namespace orvel
