// The teacher side's settings under "Software\Korvan\OrvelTeacher\". Build
// one on the stack for each use: true reads the machine hive (logging level,
// language, ports, dismiss time, analytics switch and address, zoom switch), false the
// user hive (default classroom, slider position, analytics client id).
// Every getter gives its default when the value is missing, of another
// type or unreadable.
#pragma once

#include <string>

#include "system/settings/CommonRegSettings.h"

class ORVEL_EXPORT CTeacherRegSettings : public CCommonRegSettings {
public:
    explicit CTeacherRegSettings(bool bMachine = false);
    ~CTeacherRegSettings() override;

    log_severity_level GetLoggingLevel() const;
    bool SetLoggingLevel(log_severity_level level) const;
    std::wstring GetLanguage() const;
    bool SetLanguage(const wchar_t* pszLanguage) const;

    unsigned short GetConnectorPort() const;
    unsigned short GetDiscoveryPort() const;
    unsigned short GetThumbnailPort() const;
    unsigned short GetDemoPort() const;
    unsigned short GetFileTransferPort() const;

    // The id of the classroom opened at start; empty when none.
    std::wstring GetDefaultClassroom() const;
    bool SetDefaultClassroom(const wchar_t* pszClassroomId) const;

    // Seconds a dismissed student stays banned.
    unsigned short GetDismissTime() const;
    bool SetDismissTime(unsigned short nSeconds) const;

    bool AreAnalyticsEnabled() const;
    std::wstring GetAnalyticsClientId() const;
    bool SetAnalyticsClientId(std::wstring strClientId) const;
    // Base address of the analytics collection service ("https://host[:port]");
    // empty, the default, sends no hit.
    std::wstring GetAnalyticsServerUri() const;

    bool IsThumbnailZoomEnabled() const;
    // 0 to 2.
    unsigned int GetZoomSliderPosition() const;
    bool SetZoomSliderPosition(unsigned int nPosition) const;
};
