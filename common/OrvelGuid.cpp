/*
 * Converts GUIDs to and from text and creates new ones. A failure is logged and ends in the null
 * GUID or its text, so callers test for null instead of catching an exception.
 */
#include "common/OrvelGuid.h"

#include <cctype>

#include "platform/log/OrvelLogger.h"

COrvelGuid::COrvelGuid(const std::string& text)
{
    if (!platform::UuidFromString(text, m_guid)) {
        // Resets the value so that nothing a failed parse may have written is kept.
        m_guid = platform::Uuid{};
        orvel::log::Write(orvel::log::Error, "COrvelGuid failed to create GUID from string");
    }
}

std::string COrvelGuid::ToString() const
{
    std::string text = kNullGuidString;
    if (m_guid.IsNull())
        return text;
    try {
        text = platform::UuidToString(m_guid);
        // toupper is undefined for negative values, hence the cast to unsigned char first.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } catch (...) {
        orvel::log::Write(orvel::log::Error, "COrvelGuid failed to create string from GUID");
        return kNullGuidString;
    }
    return text;
}

COrvelGuid COrvelGuid::CreateGuid()
{
    platform::Uuid guid;
    if (!platform::UuidCreate(guid)) {
        orvel::log::Write(orvel::log::Error, "COrvelGuid::CreateGuid failed to create GUID");
        return COrvelGuid();
    }
    return COrvelGuid(guid);
}
