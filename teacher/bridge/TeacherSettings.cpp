#include "teacher/bridge/TeacherSettings.h"

#include "common/OrvelUtilsHelpers.h"
#include "platform/log/OrvelLogger.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/HashUtils.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/SystemInfo.h"
#include "teacher/bridge/WMIHelperDisk.h"

namespace {

constexpr bool kMachineHive = true;
constexpr bool kUserHive = false;
constexpr std::uint8_t kTeacherAppType = 4;
constexpr std::uint8_t kThumbnailIntervalSeconds = 3;
constexpr unsigned int kProductNameStringId = 666;
// The analytics property the teacher's hits are filed under.
constexpr const char* kAnalyticsTrackingId = "UA-00000000-1";

unsigned int SliderPosition() { return CTeacherRegSettings(kUserHive).GetZoomSliderPosition(); }

}  // namespace

CTeacherSettings::CTeacherSettings(std::shared_ptr<IStringProvider> strings) : m_spStrings(std::move(strings))
{
    FillTeacherData();
}

CTeacherSettings::~CTeacherSettings() = default;

void CTeacherSettings::FillTeacherData()
{
    try {
        {
            CWMIHelperDisk disks;
            disks.Initialize();
            std::wstring serial;
            HashValue hash;
            if (disks.GetSerialNumber(serial) && HashText(serial, hash))
                m_strMachineId = CStringToString(HashToHexString(hash));
        }
        m_strUserName = orvel::GetUserNameW();
        m_strMachineName = orvel::GetMachineName();
        m_strOSName = orvel::GetOSName();
        m_strOSVersion = CStringToString(orvel::GetOSVersion());
        {
            CTeacherRegSettings settings(kMachineHive);
            m_bAnalyticsEnabled = settings.AreAnalyticsEnabled();
            m_strAnalyticsServerUri = CStringToString(settings.GetAnalyticsServerUri());
            m_nDismissTime = settings.GetDismissTime();
        }
        m_strUserLanguage = CStringToString(GetLanguage());
        std::wstring version;
        unsigned int build = m_nBuildNumber;
        orvel::GetAppVersionAndBuild(version, build);
        m_strAppVersion = CStringToString(version);
        m_nBuildNumber = build;
        m_strScreenResolution = CStringToString(orvel::GetMonitorsResolution());
        m_strDeviceName = "Computer";
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

std::wstring CTeacherSettings::GetUserName() { return m_strUserName; }
std::string CTeacherSettings::GetMachineId() { return m_strMachineId; }
std::wstring CTeacherSettings::GetMachineName() { return m_strMachineName; }
std::wstring CTeacherSettings::GetOSName() { return m_strOSName; }
std::string CTeacherSettings::GetOSVersion() { return m_strOSVersion; }
std::string CTeacherSettings::GetAppVersion() { return m_strAppVersion; }
std::uint32_t CTeacherSettings::GetBuildNumber() { return m_nBuildNumber; }
std::uint8_t CTeacherSettings::GetAppType() { return kTeacherAppType; }

std::string CTeacherSettings::GetAppName()
{
    try {
        const std::wstring product = m_spStrings ? m_spStrings->LoadBrandedString(kProductNameStringId) : L"";
        return CStringToString(product + L"Teacher");
    }
    ORVEL_CATCH_ALL(std::string())
}

std::string CTeacherSettings::GetUserLanguage() { return m_strUserLanguage; }
std::string CTeacherSettings::GetScreenResolution() { return m_strScreenResolution; }
std::string CTeacherSettings::GetDeviceName() { return m_strDeviceName; }
bool CTeacherSettings::AreAnalyticsEnabled() { return m_bAnalyticsEnabled; }

std::string CTeacherSettings::GetAnalyticsClientId()
{
    try {
        std::string id = CStringToString(CTeacherRegSettings(kUserHive).GetAnalyticsClientId());
        if (!id.empty() && IsValidGuidString(id))
            return id;
        id = GenerateGuidString();
        if (id.empty()) {
            orvel::log::Write(orvel::log::Error, "CTeacherSettings::GetAnalyticsClientId - could not generate client id");
            return {};
        }
        if (!CTeacherRegSettings(kUserHive).SetAnalyticsClientId(StringToCString(id))) {
            orvel::log::Write(orvel::log::Error, "CTeacherSettings::GetAnalyticsClientId - could not save client id");
            return {};
        }
        return id;
    }
    ORVEL_CATCH_ALL(std::string())
}

std::string CTeacherSettings::GetAnalyticsTrackingId() { return kAnalyticsTrackingId; }

std::string CTeacherSettings::GetAnalyticsServerUri() { return m_strAnalyticsServerUri; }

std::wstring CTeacherSettings::GetProxy()
{
    try {
        ProxyInfo info;
        GetProxyInfo(info);
        if (!info.m_bUseProxy)
            return {};
        return info.m_bAutoDetect ? L"auto" : info.m_strProxy;
    }
    ORVEL_CATCH_ALL(std::wstring())
}

std::wstring CTeacherSettings::GetFileTransferFolder() { return m_strFileTransferFolder; }
std::uint16_t CTeacherSettings::GetConnectorPort() { return CTeacherRegSettings(kMachineHive).GetConnectorPort(); }
std::uint16_t CTeacherSettings::GetDiscoveryPort() { return CTeacherRegSettings(kMachineHive).GetDiscoveryPort(); }
std::uint16_t CTeacherSettings::GetThumbnailPort() { return CTeacherRegSettings(kMachineHive).GetThumbnailPort(); }
std::uint16_t CTeacherSettings::GetFileTransferPort()
{
    return CTeacherRegSettings(kMachineHive).GetFileTransferPort();
}
std::uint8_t CTeacherSettings::GetThumbnailInterval() { return kThumbnailIntervalSeconds; }
std::uint16_t CTeacherSettings::GetDismissTime() { return m_nDismissTime; }
std::uint16_t CTeacherSettings::GetDemoPort() { return CTeacherRegSettings(kMachineHive).GetDemoPort(); }

std::wstring CTeacherSettings::GetLanguage() const { return CTeacherRegSettings(kMachineHive).GetLanguage(); }

int CTeacherSettings::GetLoggingLevel() const
{
    return static_cast<int>(CTeacherRegSettings(kMachineHive).GetLoggingLevel());
}

std::wstring CTeacherSettings::GetAppDataSubfolder() const { return L"/Korvan/OrvelTeacher/"; }

std::wstring CTeacherSettings::GetDefaultClassroom() { return CTeacherRegSettings(kUserHive).GetDefaultClassroom(); }

void CTeacherSettings::SetDefaultClassroom(const std::wstring& strClassroomId)
{
    CTeacherRegSettings(kUserHive).SetDefaultClassroom(strClassroomId.c_str());
}

TileSize CTeacherSettings::GetThumbnailTileSize()
{
    switch (SliderPosition()) {
    case 0: return {170, 102};
    case 2: return {366, 219};
    default: return {300, 180};
    }
}

TileSize CTeacherSettings::GetThumbnailTileGaps()
{
    switch (SliderPosition()) {
    case 0: return {7, 7};
    case 2: return {12, 12};
    default: return {10, 10};
    }
}
