/*
 * Measures text the way it would be stored: a length prefix first, then the payload, both added to
 * one running size through Count. Nothing is written anywhere, so there is no buffer to hand out.
 */
#include "command/messages/OrvelFakeStorage.h"

#include "command/messages/OrvelStorageEncoding.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

std::uint8_t* COrvelFakeStorage::GetAsMemoryBuffer()
{
    orvel::log::Write(orvel::log::Error, "COrvelFakeStorage::GetAsMemoryBuffer - FakeStorage don't have memory buffer.");
    return nullptr;
}

bool COrvelFakeStorage::WriteStrLen(std::uint32_t length)
{
    try {
        return Count(orvel::storage::StrLenPrefixSize(length));
    } catch (...) {
        orvel::log::Write(orvel::log::Error, "COrvelFakeStorage::WriteStrLen - error writing string length.");
        return false;
    }
}

bool COrvelFakeStorage::WriteString(const std::string& value)
{
    // Checked before the narrowing cast: a size of 4294967296 would otherwise become length 0.
    if (value.size() > 0xFFFFFFFFull)
        return false;
    const auto length = static_cast<std::uint32_t>(value.size());
    return WriteStrLen(length) && (length == 0 || Count(length));
}

bool COrvelFakeStorage::WriteWString(const std::wstring& value)
{
    try {
        const std::size_t units = orvel::text::Utf16Length(value);
        // The prefix holds UTF-16 units but the payload takes two bytes each, so 3 units count as
        // a prefix for 3 plus 6 bytes.
        if (units > 0xFFFFFFFFull / 2)
            return false;
        const auto count = static_cast<std::uint32_t>(units);
        return WriteStrLen(count) && (count == 0 || Count(2ull * count));
    }
    ORVEL_CATCH_ALL(false)
}
