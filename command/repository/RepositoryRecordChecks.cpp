#include "command/repository/RepositoryRecordChecks.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

namespace orvel::repository {

bool IsSafeEntityId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxEntityIdLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool IsStorableText(const std::wstring& text)
{
    // The XML reader stops at a zero byte, so one would cut the whole file.
    if (text.find(L'\0') != std::wstring::npos)
        return false;
    std::string utf8;
    return orvel::text::WideToUtf8(text, utf8);
}

bool IsStorableText(const std::string& utf8)
{
    // The JSON reader refuses a file holding bytes that are not UTF-8.
    if (utf8.find('\0') != std::string::npos)
        return false;
    std::wstring wide;
    return orvel::text::Utf8ToWide(utf8, wide);
}

}  // namespace orvel::repository

namespace orvel::repository {

namespace {

// The line of a field, by its name: the savers' own few names.
std::uint32_t FieldLine(const char* field)
{
    std::uint32_t line = 2166136261u;
    for (const char* c = field; *c; ++c)
        line = (line ^ static_cast<unsigned char>(*c)) * 16777619u;
    return line;
}

template <typename Text>
Text CheckedText(const Text& text, const char* where, const char* field, std::uint32_t computer,
                 orvel::log::LineLimiter& lines)
{
    if (IsStorableText(text))
        return text;
    if (const auto count = lines.Admit(orvel::log::LineKey(FieldLine(field), computer)))
        orvel::log::Write(orvel::log::Warning, std::string(where) + " - " + field +
                                                   " cannot be stored as it stands; it is saved empty." + *count);
    return Text();
}

}  // namespace

std::wstring StorableOrEmpty(const std::wstring& text, const char* where, const char* field, std::uint32_t computer,
                             orvel::log::LineLimiter& lines)
{
    return CheckedText(text, where, field, computer, lines);
}

std::string StorableOrEmpty(const std::string& text, const char* where, const char* field, std::uint32_t computer,
                            orvel::log::LineLimiter& lines)
{
    return CheckedText(text, where, field, computer, lines);
}

}  // namespace orvel::repository
