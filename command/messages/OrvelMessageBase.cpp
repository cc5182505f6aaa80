/*
 * Reads and writes the two header bytes, type and version, that derived messages can put in front
 * of their own fields, and formats dump text. LoadHeader and WarnNewerVersion both lower
 * m_nMsgVersion in the object itself, so a later SaveHeader writes the lowered version. The
 * DumpLine overloads turn their value into a narrow string and end in the std::string one.
 */
#include "command/messages/OrvelMessageBase.h"

#include <algorithm>

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

bool COrvelMessageBase::LoadHeader(COrvelBaseStorage& storage)
{
    std::uint8_t type = 0;
    if (!storage.ReadUInt8(type) || type != m_nMsgType)
        return false;
    std::uint8_t version = 0;
    if (!storage.ReadUInt8(version))
        return false;
    // An own version of 3 and a received 2 give 2; a received 5 leaves 3.
    m_nMsgVersion = std::min(m_nMsgVersion, version);
    return true;
}

bool COrvelMessageBase::SaveHeader(COrvelBaseStorage& storage) const
{
    return storage.WriteUInt8(static_cast<std::uint8_t>(m_nMsgType)) && storage.WriteUInt8(m_nMsgVersion);
}

void COrvelMessageBase::DumpHeader(std::string& text) const
{
    text += "| MessageType: ";
    text += GetClassName();
    // The cast picks an overload; a plain uint8_t would be ambiguous between the signed and the
    // unsigned one.
    DumpLine(text, "m_nMsgVersion", static_cast<std::uint64_t>(m_nMsgVersion));
}

void COrvelMessageBase::WarnNewerVersion(const std::string& caller)
{
    if (m_nMsgVersion <= 1)
        return;
    COrvelPacketLineScope::Write(orvel::log::Info,
                                 caller + " - newer version encountered (current version: 1, received version : ",
                                 std::to_string(m_nMsgVersion) + ").");
    // Lowered after the log line, which prints the old value.
    m_nMsgVersion = 1;
}

void COrvelMessageBase::DumpLine(std::string& text, const char* name, const std::string& value)
{
    text += "\n| \t";
    text += name;
    text += ": ";
    text += value;
}

void COrvelMessageBase::DumpLine(std::string& text, const char* name, std::uint64_t value)
{
    DumpLine(text, name, std::to_string(value));
}

void COrvelMessageBase::DumpLine(std::string& text, const char* name, std::int64_t value)
{
    DumpLine(text, name, std::to_string(value));
}

void COrvelMessageBase::DumpLine(std::string& text, const char* name, const std::wstring& value)
{
    DumpLine(text, name, NarrowUnits(value));
}

// Lossy, one byte per UTF-16 unit: U+0141 becomes 0x41, the letter A, and a character above U+FFFF
// gives two bytes.
std::string COrvelMessageBase::NarrowUnits(const std::wstring& value)
{
    const std::u16string units = orvel::text::ToUtf16(value);
    std::string narrow;
    narrow.reserve(units.size());
    for (char16_t unit : units)
        narrow.push_back(static_cast<char>(unit & 0xFF));
    return narrow;
}
