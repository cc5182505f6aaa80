// What the teacher application tells the command library on request: the
// identity of the teacher computer, versions, analytics settings and ports.
// The application implements it; the library keeps it weakly and calls the
// getters from its own threads, so an implementation answers from values it
// fixed when it was built (or reads afresh) without touching the user
// interface. The order of the operations is fixed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IBaseDataRequest {
public:
    virtual ~IBaseDataRequest() = default;

    // Display name of the logged-on teacher.
    virtual std::wstring GetUserName() = 0;
    // Stable identifier text of the teacher computer.
    virtual std::string GetMachineId() = 0;
    virtual std::wstring GetMachineName() = 0;
    virtual std::wstring GetOSName() = 0;
    virtual std::string GetOSVersion() = 0;
    virtual std::string GetAppVersion() = 0;
    virtual std::uint32_t GetBuildNumber() = 0;
    // Application type sent in the discovery datagrams (4 for the teacher).
    virtual std::uint8_t GetAppType() = 0;
    // Narrow texts are UTF-8.
    virtual std::string GetAppName() = 0;
    virtual std::string GetUserLanguage() = 0;
    virtual std::string GetScreenResolution() = 0;
    // Kind of device, for analytics.
    virtual std::string GetDeviceName() = 0;
    virtual bool AreAnalyticsEnabled() = 0;
    virtual std::string GetAnalyticsClientId() = 0;
    virtual std::string GetAnalyticsTrackingId() = 0;
    // Proxy of the analytics client: empty for none, "auto", or host[:port].
    virtual std::wstring GetProxy() = 0;
    // Folder in which received files are stored.
    virtual std::wstring GetFileTransferFolder() = 0;
    virtual std::uint16_t GetConnectorPort() = 0;     // default 60000
    virtual std::uint16_t GetDiscoveryPort() = 0;     // default 60001
    virtual std::uint16_t GetThumbnailPort() = 0;     // default 60002
    virtual std::uint16_t GetFileTransferPort() = 0;  // default 60005
    // Base address of the analytics collection service ("https://host[:port]"),
    // read when the tracker starts. Empty, as by default: no hit is sent.
    virtual std::string GetAnalyticsServerUri() { return {}; }
};
