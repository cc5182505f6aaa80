// The teacher application's identity and settings: the answers to the
// command library's data requests, the settings the application base reads,
// and the default classroom and thumbnail tile sizes. The identity is fixed
// when the object is built; ports, language, logging level, client id,
// default classroom and slider position are read from the registry at every
// use. No answer takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/ITeacherDataRequest.h"
#include "system/settings/LogSeverityLevel.h"
#include "teacher/bridge/IStringProvider.h"
#include "uikit/mfcext/COrvelBaseSettings.h"

struct TileSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TileSize&) const = default;
};

class CTeacherSettings : public ITeacherDataRequest, public COrvelBaseSettings {
public:
    // `strings` gives the branded product name; without it the name is "Teacher" alone.
    explicit CTeacherSettings(std::shared_ptr<IStringProvider> strings = nullptr);
    ~CTeacherSettings() override;

    std::wstring GetUserName() override;
    std::string GetMachineId() override;
    std::wstring GetMachineName() override;
    std::wstring GetOSName() override;
    std::string GetOSVersion() override;
    std::string GetAppVersion() override;
    std::uint32_t GetBuildNumber() override;
    std::uint8_t GetAppType() override;
    std::string GetAppName() override;
    std::string GetUserLanguage() override;
    std::string GetScreenResolution() override;
    std::string GetDeviceName() override;
    bool AreAnalyticsEnabled() override;
    std::string GetAnalyticsClientId() override;
    std::string GetAnalyticsTrackingId() override;
    std::wstring GetProxy() override;
    std::wstring GetFileTransferFolder() override;
    std::uint16_t GetConnectorPort() override;
    std::uint16_t GetDiscoveryPort() override;
    std::uint16_t GetThumbnailPort() override;
    std::uint16_t GetFileTransferPort() override;
    std::uint8_t GetThumbnailInterval() override;
    std::uint16_t GetDismissTime() override;
    std::uint16_t GetDemoPort() override;
    // "AnalyticsServerUri" of the machine hive, read once at construction.
    std::string GetAnalyticsServerUri() override;

    // What the application base reads. The two setters have nothing to do:
    // these values are changed through the registry only.
    std::wstring GetLanguage() const override;  // "Fr" or "En"
    void SetLanguage(const std::wstring&) override {}
    int GetLoggingLevel() const override;
    void SetLoggingLevel(int) override {}
    std::wstring GetAppDataSubfolder() const override;  // below the per-user data folders

    static std::wstring GetDefaultClassroom();
    // An empty id clears the default.
    static void SetDefaultClassroom(const std::wstring& strClassroomId);
    // Logical pixels of a student tile and of the gaps between tiles, by the zoom slider.
    static TileSize GetThumbnailTileSize();
    static TileSize GetThumbnailTileGaps();

private:
    void FillTeacherData();

    std::shared_ptr<IStringProvider> m_spStrings;
    std::wstring m_strUserName;
    std::string m_strMachineId;
    std::wstring m_strMachineName;
    std::wstring m_strOSName;
    std::string m_strOSVersion;
    std::string m_strAppVersion;
    std::uint32_t m_nBuildNumber = 0;
    std::string m_strUserLanguage;
    std::string m_strScreenResolution;
    std::string m_strDeviceName;
    bool m_bAnalyticsEnabled = true;
    std::string m_strAnalyticsServerUri;
    std::wstring m_strFileTransferFolder;
    std::uint16_t m_nDismissTime = 0;
};
