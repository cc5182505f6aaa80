// The student program's settings under "Software\Korvan\OrvelStudent\",
// shipped here for that program; nothing of the teacher side uses them.
// Same rules as the teacher's: the constructor's flag picks the hive, and
// every getter gives its default on any failure. The two web-filter lists
// are always read from the machine hive.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "system/settings/CommonRegSettings.h"

namespace orvel {
// "StartupMode": what the student program does at start; read as Mode3
// unless 1, 2 or 3 is stored.
enum class StartupMode : std::uint32_t { Mode1 = 1, Mode2 = 2, Mode3 = 3 };
}  // namespace orvel

class ORVEL_EXPORT CStudentRegSettings : public CCommonRegSettings {
public:
    explicit CStudentRegSettings(bool bMachine = false);
    ~CStudentRegSettings() override;

    log_severity_level GetLoggingLevel() const;
    bool SetLoggingLevel(log_severity_level level) const;
    std::wstring GetLanguage() const;
    bool SetLanguage(const wchar_t* pszLanguage) const;

    unsigned short GetConnectorPort() const;
    unsigned short GetDiscoveryPort() const;
    unsigned short GetThumbnailPort() const;
    unsigned short GetFileTransferPort() const;

    bool GetOpenEnrollment() const;
    bool SetOpenEnrollment(bool bOpen) const;
    orvel::StartupMode GetStartupMode() const;
    // Written as given, unchecked.
    bool SetStartupMode(orvel::StartupMode mode) const;
    bool AreNotificationsEnabled() const;

    // Every DWORD value of "WebFilter\FilteredPorts" (names play no part).
    std::list<std::uint32_t> GetFilteredPorts() const;
    // Every REG_SZ value of "WebFilter\AllowedProcesses" (names play no part).
    std::list<std::wstring> GetAllowedProcesses() const;

    bool AreAnalyticsEnabled() const;
    std::wstring GetAnalyticsClientId() const;
    bool SetAnalyticsClientId(std::wstring strClientId) const;
    std::wstring GetNickname() const;
    bool SetNickname(const std::wstring& strNickname);

    unsigned short GetRejoinTimeout() const;
    unsigned short GetRejoinNoInternetTimeout() const;
};
