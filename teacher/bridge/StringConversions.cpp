#include "teacher/bridge/StringConversions.h"

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

std::wstring StringToCString(const std::string& text)
{
    std::wstring wide;
    if (!orvel::text::Utf8ToWide(text, wide))
        orvel::log::Write(orvel::log::Error, "StringToCString - invalid UTF-8 text");
    return wide;
}

std::wstring WStringToCString(const std::wstring& text) { return text; }

std::string CStringToString(const std::wstring& text)
{
    std::string narrow;
    if (!orvel::text::WideToUtf8(text, narrow))
        orvel::log::Write(orvel::log::Error, "CStringToString - text not convertible");
    return narrow;
}
