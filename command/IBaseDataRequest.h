// What the application tells the command library on request: the identity of
// the teacher computer, versions, analytics settings and ports. The
// application implements it; the library calls it by the position of each
// operation, so their order is fixed. Answers may be asked for on any of the
// library's threads, also at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IBaseDataRequest {
public:
    virtual ~IBaseDataRequest() = default;

    virtual std::wstring GetUserName() = 0;
    virtual std::string GetMachineId() = 0;
    virtual std::wstring GetMachineName() = 0;
    virtual std::wstring GetOSName() = 0;
    virtual std::string GetOSVersion() = 0;
    virtual std::string GetAppVersion() = 0;
    virtual std::uint32_t GetBuildNumber() = 0;
    // The teacher application answers 4.
    virtual std::uint8_t GetAppType() = 0;
    virtual std::string GetAppName() = 0;
    virtual std::string GetUserLanguage() = 0;
    virtual std::string GetScreenResolution() = 0;
    virtual std::string GetDeviceName() = 0;
    virtual bool AreAnalyticsEnabled() = 0;
    virtual std::string GetAnalyticsClientId() = 0;
    virtual std::string GetAnalyticsTrackingId() = 0;
    virtual std::wstring GetProxy() = 0;
    virtual std::wstring GetFileTransferFolder() = 0;
    virtual std::uint16_t GetConnectorPort() = 0;    // default 60000
    virtual std::uint16_t GetDiscoveryPort() = 0;    // default 60001
    virtual std::uint16_t GetThumbnailPort() = 0;    // default 60002
    virtual std::uint16_t GetFileTransferPort() = 0; // default 60005
};
