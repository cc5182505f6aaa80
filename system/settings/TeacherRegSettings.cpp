/*
 * Gives the teacher side typed access to its registry values, all under the key in kKey. Settings
 * whose handling is common to both programs go to the base class's methods, which take the key as
 * an argument; the others go straight to ReadSetting and WriteSetting with a descriptor of the
 * setting. This layer only converts types, such as numbers to bool or to 16 bits.
 */
#include "system/settings/TeacherRegSettings.h"

using namespace orvel::settings;

namespace {
const std::wstring kKey = kTeacherProductKey;
}

// The flag is only handed to the base, so code that needs values from both hives builds two
// objects.
CTeacherRegSettings::CTeacherRegSettings(bool bMachine) : CCommonRegSettings(bMachine) {}

CTeacherRegSettings::~CTeacherRegSettings() = default;

log_severity_level CTeacherRegSettings::GetLoggingLevel() const { return CCommonRegSettings::GetLoggingLevel(kKey); }

bool CTeacherRegSettings::SetLoggingLevel(log_severity_level level) const
{
    return CCommonRegSettings::SetLoggingLevel(kKey, level);
}

std::wstring CTeacherRegSettings::GetLanguage() const { return CCommonRegSettings::GetLanguage(kKey); }

bool CTeacherRegSettings::SetLanguage(const wchar_t* pszLanguage) const
{
    return CCommonRegSettings::SetLanguage(kKey, pszLanguage);
}

unsigned short CTeacherRegSettings::GetConnectorPort() const { return CCommonRegSettings::GetConnectorPort(kKey); }

unsigned short CTeacherRegSettings::GetDiscoveryPort() const { return CCommonRegSettings::GetDiscoveryPort(kKey); }

unsigned short CTeacherRegSettings::GetThumbnailPort() const { return CCommonRegSettings::GetThumbnailPort(kKey); }

unsigned short CTeacherRegSettings::GetDemoPort() const
{
    // Read directly with its own descriptor, unlike the other ports, which use a base class
    // method.
    return static_cast<unsigned short>(ReadSetting(kKey, kDemoPort));
}

unsigned short CTeacherRegSettings::GetFileTransferPort() const
{
    return CCommonRegSettings::GetFileTransferPort(kKey);
}

std::wstring CTeacherRegSettings::GetDefaultClassroom() const { return ReadSetting(kKey, kDefaultClassroom); }

bool CTeacherRegSettings::SetDefaultClassroom(const wchar_t* pszClassroomId) const
{
    // The pointer is passed on as it is, without a test for null here.
    return WriteSetting(kKey, kDefaultClassroom, pszClassroomId);
}

unsigned short CTeacherRegSettings::GetDismissTime() const
{
    return static_cast<unsigned short>(ReadSetting(kKey, kDismissTime));
}

bool CTeacherRegSettings::SetDismissTime(unsigned short nSeconds) const
{
    // The 16-bit value widens without loss, so what is written here fits the getter's cast when
    // read back.
    return WriteSetting(kKey, kDismissTime, nSeconds);
}

bool CTeacherRegSettings::AreAnalyticsEnabled() const { return ReadSetting(kKey, kAnalyticsEnabled) != 0; }

std::wstring CTeacherRegSettings::GetAnalyticsClientId() const { return ReadSetting(kKey, kAnalyticsClientId); }

bool CTeacherRegSettings::SetAnalyticsClientId(std::wstring strClientId) const
{
    return WriteSetting(kKey, kAnalyticsClientId, strClientId.c_str());
}

std::wstring CTeacherRegSettings::GetAnalyticsServerUri() const { return ReadSetting(kKey, kAnalyticsServerUri); }

bool CTeacherRegSettings::IsThumbnailZoomEnabled() const { return ReadSetting(kKey, kThumbnailZoom) != 0; }

unsigned int CTeacherRegSettings::GetZoomSliderPosition() const { return ReadSetting(kKey, kSliderPosition); }

bool CTeacherRegSettings::SetZoomSliderPosition(unsigned int nPosition) const
{
    // Passed on as given; this method does not hold the position to the range the header names.
    return WriteSetting(kKey, kSliderPosition, nPosition);
}
