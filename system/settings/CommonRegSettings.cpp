/*
 * Reads and writes the settings as typed registry values. Each accessor converts its key and value
 * name to UTF-8 and goes to the hive that the object's flag or the table entry picks; a value of
 * the wrong type counts as a failed read. For numbers, ReadSetting adds the table's rule:
 * ReadDword fetches the number and Checked turns it into the result or the default. The named
 * getters and setters at the end build on these. The record of refused values is shared by the
 * whole process and affects logging, not results.
 */
#include "system/settings/CommonRegSettings.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/registry/OrvelRegistry.h"
#include "system/settings/RegSettingsInternal.h"

namespace reg = platform::registry;
using namespace orvel::settings;

namespace orvel::settings {

bool ToUtf8(const wchar_t* wide, std::string& utf8)
{
    return wide && orvel::text::WideToUtf8(wide, utf8);
}

platform::registry::Hive HiveOf(bool bMachine) { return bMachine ? reg::Hive::Machine : reg::Hive::User; }

namespace {

bool ReadValue(bool bMachine, const wchar_t* pszSubKey, const wchar_t* pszValueName, reg::Value& value)
{
    std::string key, name;
    return ToUtf8(pszSubKey, key) && ToUtf8(pszValueName, name) &&
           reg::GetValue(HiveOf(bMachine), key, name, value) == reg::Result::Ok;
}

bool WriteValue(bool bMachine, const wchar_t* pszSubKey, const wchar_t* pszValueName, const reg::Value& value)
{
    std::string key, name;
    return ToUtf8(pszSubKey, key) && ToUtf8(pszValueName, name) &&
           reg::SetValue(HiveOf(bMachine), key, name, value) == reg::Result::Ok;
}

// Only the DWORD type is taken: a text "5" fails and does not become 5. nValue is 0 after a
// failure.
bool ReadDword(bool bMachine, const wchar_t* pszSubKey, const wchar_t* pszValueName, std::uint32_t& nValue)
{
    nValue = 0;
    reg::Value value;
    if (!ReadValue(bMachine, pszSubKey, pszValueName, value) || value.type != reg::ValueType::Dword)
        return false;
    nValue = static_cast<std::uint32_t>(value.number);
    return true;
}

bool ReadString(bool bMachine, const wchar_t* pszSubKey, const wchar_t* pszValueName, std::wstring& strValue)
{
    reg::Value value;
    if (!ReadValue(bMachine, pszSubKey, pszValueName, value))
        return false;
    if (value.type != reg::ValueType::Sz && value.type != reg::ValueType::ExpandSz)
        return false;
    return orvel::text::Utf8ToWide(value.text, strValue);
}

bool WriteString(bool bMachine, const wchar_t* pszSubKey, const wchar_t* pszValueName, const wchar_t* pszValue)
{
    std::string key;
    // Creating the key comes first, so a text that cannot be converted fails as a null one does,
    // with the key already there.
    if (!ToUtf8(pszSubKey, key) || reg::CreateKey(HiveOf(bMachine), key) != reg::Result::Ok)
        return false;
    std::string text;
    if (!pszValue)
        return false;
    if (!ToUtf8(pszValue, text)) {
        orvel::log::Write(orvel::log::Warning, "CCommonRegSettings::SetStringValue - the text is not valid Unicode.");
        return false;
    }
    return WriteValue(bMachine, pszSubKey, pszValueName, reg::Value::Sz(std::move(text)));
}

// The refused values last logged, by hive root, key and name. Settings are
// read at every use, so a refused value is logged once until it changes.
// A refusal is remembered only once the logger writes its file; before that
// (the logging level is read first) it is logged at every read.
class RefusedValues {
public:
    // True when no number, or a different one, is recorded for this place. With the logger
    // started, a ConnectorPort of 70000 is logged once and a change to 70001 is logged again;
    // reading a valid 60010 erases the record, so a later 70001 is logged anew.
    bool ShouldReport(const std::string& where, std::uint32_t value)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_values.find(where);
        return found == m_values.end() || found->second != value;
    }
    void Reported(const std::string& where, std::uint32_t value)
    {
        if (!orvel::log::GetOrvelLogger().IsStarted())
            return;
        std::lock_guard lock(m_mutex);
        // Bounds the map: once 1024 places are held, the next report empties it, and values
        // refused before are logged once more.
        if (m_values.size() >= kMaxValues)
            m_values.clear();
        m_values[where] = value;
    }
    void Accepted(const std::string& where)
    {
        std::lock_guard lock(m_mutex);
        m_values.erase(where);
    }

private:
    static constexpr std::size_t kMaxValues = 1024;
    std::mutex m_mutex;
    std::map<std::string, std::uint32_t> m_values;
};

RefusedValues& Refused()
{
    // Never deleted, so a setting read from a static object's destructor at exit still finds it.
    static RefusedValues* values = new RefusedValues;  // used until the process ends
    return *values;
}

// Text that cannot be converted becomes empty; this affects the log line and the record's key, not
// a setting's result.
std::string Narrow(const std::wstring& text)
{
    std::string utf8;
    return orvel::text::WideToUtf8(text, utf8) ? utf8 : std::string();
}

// The setting's result for a stored number; a refused number is logged.
std::uint32_t Checked(bool bMachine, const std::wstring& subKey, const DwordSetting& setting, std::uint32_t stored)
{
    // The hive is part of the key because the same setting may hold a different refused number in
    // each hive.
    const std::string where = reg::HiveRoot(HiveOf(bMachine)) + "|" + Narrow(subKey) + "|" + Narrow(setting.name);
    if (IsAccepted(setting, stored)) {
        Refused().Accepted(where);
        return ApplyRule(setting, stored);
    }
    // RefusedValues locks inside each call, so its mutex is free while the logger writes; a logger
    // that read a refused setting at that point would otherwise block on it.
    if (Refused().ShouldReport(where, stored)) {
        orvel::log::Write(orvel::log::Warning,
                          "CCommonRegSettings - \"" + Narrow(setting.name) + "\" of " +
                              (bMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + Narrow(subKey) +
                              " holds " + std::to_string(stored) + ", outside " + std::to_string(setting.min) +
                              " to " + std::to_string(setting.max) + "; the default " +
                              std::to_string(setting.fallback) + " is used.");
        Refused().Reported(where, stored);
    }
    return setting.fallback;
}

}  // namespace
}  // namespace orvel::settings

CCommonRegSettings::CCommonRegSettings(bool bMachine) : m_bMachine(bMachine) {}

CCommonRegSettings::~CCommonRegSettings() = default;

bool CCommonRegSettings::IsMachine(SettingHive hive) const
{
    // An entry can force the machine hive but not the user hive: with the flag set, both kinds of
    // entry go to the machine hive.
    return hive == SettingHive::Machine || m_bMachine;
}

bool CCommonRegSettings::GetDWORDValue(const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                       std::uint32_t& nValue) const
{
    try {
        return ReadDword(m_bMachine, pszSubKey, pszValueName, nValue);
    }
    ORVEL_CATCH_ALL(false)
}

bool CCommonRegSettings::SetDWORDValue(const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                       std::uint32_t nValue) const
{
    try {
        return WriteValue(m_bMachine, pszSubKey, pszValueName, reg::Value::Dword(nValue));
    }
    ORVEL_CATCH_ALL(false)
}

bool CCommonRegSettings::GetStringValue(const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                        std::wstring& strValue) const
{
    try {
        return ReadString(m_bMachine, pszSubKey, pszValueName, strValue);
    }
    ORVEL_CATCH_ALL(false)
}

bool CCommonRegSettings::SetStringValue(const wchar_t* pszSubKey, const wchar_t* pszValueName,
                                        const wchar_t* pszValue) const
{
    try {
        return WriteString(m_bMachine, pszSubKey, pszValueName, pszValue);
    }
    ORVEL_CATCH_ALL(false)
}

bool CCommonRegSettings::GetBinaryValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, void* pBuffer,
                                        std::uint32_t nBufferSize, std::uint32_t* pnBytesRead) const
{
    try {
        reg::Value value;
        if (!ReadValue(m_bMachine, pszSubKey, pszValueName, value) || value.type != reg::ValueType::Binary)
            return false;
        const auto size = static_cast<std::uint32_t>(value.bytes.size());
        // For a value of 16 bytes, a null buffer yields the size 16, a buffer of 8 fails and
        // leaves *pnBytesRead alone, and one of 32 receives 16 bytes with *pnBytesRead set to 16.
        if (!pBuffer) {
            if (pnBytesRead)
                *pnBytesRead = size;
            else
                orvel::log::Write(orvel::log::Warning,
                                  "CCommonRegSettings::GetBinaryValue - null pnBytesRead parameter");
            return true;
        }
        if (nBufferSize < size)
            return false;
        // data() of an empty vector may be null, which memcpy does not allow even for a size of 0.
        if (size > 0)
            std::memcpy(pBuffer, value.bytes.data(), size);
        if (pnBytesRead)
            *pnBytesRead = size;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CCommonRegSettings::SetBinaryValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, const void* pData,
                                        std::uint32_t nSize) const
{
    try {
        // Null with a size of 0 is accepted and stands for an empty value.
        if (!pData && nSize > 0)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(pData);
        return WriteValue(m_bMachine, pszSubKey, pszValueName,
                          reg::Value::Binary(std::vector<std::uint8_t>(bytes, bytes + nSize)));
    }
    ORVEL_CATCH_ALL(false)
}

std::uint32_t CCommonRegSettings::ReadSetting(const std::wstring& strProductKey, const DwordSetting& setting) const
{
    try {
        std::uint32_t stored = 0;
        const bool bMachine = IsMachine(setting.hive);
        const std::wstring subKey = strProductKey + setting.key;
        // The default is already a result and bypasses the rule. With kAnalyticsEnabled, a missing
        // AnalyticsDisabled gives 1, as a stored 0 does, while a stored 5 gives 0.
        if (!ReadDword(bMachine, subKey.c_str(), setting.name, stored))
            return setting.fallback;
        return Checked(bMachine, subKey, setting, stored);
    }
    ORVEL_CATCH_ALL(setting.fallback)
}

bool CCommonRegSettings::WriteSetting(const std::wstring& strProductKey, const DwordSetting& setting,
                                      std::uint32_t nValue) const
{
    try {
        // nValue is stored as given; the rule applies on reading. A ConnectorPort of 70000 can be
        // written but reads back as 60000, and a 1 written through kAnalyticsEnabled reads back as
        // 0.
        return WriteValue(IsMachine(setting.hive), (strProductKey + setting.key).c_str(), setting.name,
                          reg::Value::Dword(nValue));
    }
    ORVEL_CATCH_ALL(false)
}

std::wstring CCommonRegSettings::ReadSetting(const std::wstring& strProductKey, const TextSetting& setting) const
{
    try {
        std::wstring text;
        // A failed read returns a new empty text, so whatever the conversion left in the local one
        // is dropped.
        if (!ReadString(IsMachine(setting.hive), (strProductKey + setting.key).c_str(), setting.name, text))
            return {};
        return text;
    }
    ORVEL_CATCH_ALL(std::wstring())
}

bool CCommonRegSettings::WriteSetting(const std::wstring& strProductKey, const TextSetting& setting,
                                      const wchar_t* pszValue) const
{
    try {
        return WriteString(IsMachine(setting.hive), (strProductKey + setting.key).c_str(), setting.name, pszValue);
    }
    ORVEL_CATCH_ALL(false)
}

log_severity_level CCommonRegSettings::GetLoggingLevel(const std::wstring& strProductKey) const
{
    // The cast lands on an enumerator: the accepted range, 0 to 4, matches the enum, and the
    // default is 2, warning.
    return static_cast<log_severity_level>(ReadSetting(strProductKey, kSeverityLevel));
}

bool CCommonRegSettings::SetLoggingLevel(const std::wstring& strProductKey, log_severity_level level) const
{
    return WriteSetting(strProductKey, kSeverityLevel, static_cast<std::uint32_t>(level));
}

std::wstring CCommonRegSettings::GetLanguage(const std::wstring& strProductKey) const
{
    // kLanguage is AsStored, so no number is refused or logged here; a stored 0 simply gives "En".
    return ReadSetting(strProductKey, kLanguage) == kLanguageFrench ? L"Fr" : L"En";
}

bool CCommonRegSettings::SetLanguage(const std::wstring& strProductKey, const wchar_t* pszLanguage) const
{
    // The match is exact and case-sensitive: "fr" and null both store 1033.
    const bool french = pszLanguage && std::wcscmp(pszLanguage, L"Fr") == 0;
    return WriteSetting(strProductKey, kLanguage, french ? kLanguageFrench : kLanguageEnglish);
}

unsigned short CCommonRegSettings::GetConnectorPort(const std::wstring& strProductKey) const
{
    // The InRange rule keeps the number at 65535 or less, so this cast and those of the other
    // ports below lose nothing. A stored 0 is in range and comes back as 0.
    return static_cast<unsigned short>(ReadSetting(strProductKey, kConnectorPort));
}

unsigned short CCommonRegSettings::GetDiscoveryPort(const std::wstring& strProductKey) const
{
    return static_cast<unsigned short>(ReadSetting(strProductKey, kDiscoveryPort));
}

unsigned short CCommonRegSettings::GetThumbnailPort(const std::wstring& strProductKey) const
{
    return static_cast<unsigned short>(ReadSetting(strProductKey, kThumbnailPort));
}

unsigned short CCommonRegSettings::GetFileTransferPort(const std::wstring& strProductKey) const
{
    return static_cast<unsigned short>(ReadSetting(strProductKey, kFileTransferPort));
}
