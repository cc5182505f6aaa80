// A GUID value. The null GUID means "none".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/OrvelUuid.h"

inline const std::string kNullGuidString = "00000000-0000-0000-0000-000000000000";

class COrvelGuid {
public:
    COrvelGuid() = default;
    explicit COrvelGuid(const platform::Uuid& guid) : m_guid(guid) {}
    // From the 8-4-4-4-12 text, either case; the null GUID (logged) when malformed.
    explicit COrvelGuid(const std::string& text);

    // Upper-case 8-4-4-4-12 text without braces; the null-GUID text for the null GUID.
    std::string ToString() const;
    static COrvelGuid CreateGuid();

    bool IsNull() const { return m_guid.IsNull(); }
    const platform::Uuid& Get() const { return m_guid; }
    std::array<std::uint8_t, 16> ToBytes() const { return m_guid.ToBytes(); }
    static COrvelGuid FromBytes(const std::uint8_t* bytes) { return COrvelGuid(platform::Uuid::FromBytes(bytes)); }

    bool operator==(const COrvelGuid&) const = default;

private:
    platform::Uuid m_guid;
};
