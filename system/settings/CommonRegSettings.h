// Base of the registry settings objects: typed accessors of single values
// and the rules shared by the product keys. An object is a value built for
// one or a few calls; it holds no handle and caches nothing, so every call
// sees the last write of any process. The constructor's flag picks the
// machine hive (true) or the user hive (false) for every call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"
#include "system/settings/LogSeverityLevel.h"
#include "system/settings/RegSettingsTable.h"

class ORVEL_EXPORT CCommonRegSettings {
public:
    explicit CCommonRegSettings(bool bMachine = false);
    virtual ~CCommonRegSettings();

protected:
    // Sub-keys are relative to the hive ("Software\Korvan\OrvelTeacher\Logger").
    // False for a missing key or value, a value of another type, a refused
    // name and a failed read or write; out values are then unspecified.
    bool GetDWORDValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, std::uint32_t& nValue) const;
    bool SetDWORDValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, std::uint32_t nValue) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded).
    bool GetStringValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, std::wstring& strValue) const;
    // Writes REG_SZ; a null text fails after the key was created.
    bool SetStringValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, const wchar_t* pszValue) const;
    // REG_BINARY. A null buffer asks only for the size (through pnBytesRead);
    // a buffer smaller than the value fails.
    bool GetBinaryValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, void* pBuffer,
                        std::uint32_t nBufferSize, std::uint32_t* pnBytesRead) const;
    bool SetBinaryValue(const wchar_t* pszSubKey, const wchar_t* pszValueName, const void* pData,
                        std::uint32_t nSize) const;

    // The rules shared by the product keys; strProductKey ends in a backslash
    // ("Software\Korvan\OrvelTeacher\").
    log_severity_level GetLoggingLevel(const std::wstring& strProductKey) const;
    bool SetLoggingLevel(const std::wstring& strProductKey, log_severity_level level) const;
    // "Fr" for the language id 1036, "En" for any other or none.
    std::wstring GetLanguage(const std::wstring& strProductKey) const;
    // Stores 1036 for "Fr" and 1033 for any other code.
    bool SetLanguage(const std::wstring& strProductKey, const wchar_t* pszLanguage) const;
    unsigned short GetConnectorPort(const std::wstring& strProductKey) const;
    unsigned short GetDiscoveryPort(const std::wstring& strProductKey) const;
    unsigned short GetThumbnailPort(const std::wstring& strProductKey) const;
    unsigned short GetFileTransferPort(const std::wstring& strProductKey) const;

    // One entry of the settings table: its default on any failure, else its rule.
    std::uint32_t ReadSetting(const std::wstring& strProductKey, const orvel::settings::DwordSetting& setting) const;
    bool WriteSetting(const std::wstring& strProductKey, const orvel::settings::DwordSetting& setting,
                      std::uint32_t nValue) const;
    std::wstring ReadSetting(const std::wstring& strProductKey, const orvel::settings::TextSetting& setting) const;
    bool WriteSetting(const std::wstring& strProductKey, const orvel::settings::TextSetting& setting,
                      const wchar_t* pszValue) const;

    // True when an entry of `hive` is read from the machine hive.
    bool IsMachine(orvel::settings::SettingHive hive) const;

private:

    bool m_bMachine;
};
