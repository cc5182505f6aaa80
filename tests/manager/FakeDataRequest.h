// The application's answers to the analytics tracker, set field by field.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "command/IBaseDataRequest.h"

namespace orvel::test {

// Values a test can replace before it builds the fake. Each member has a default, so a test sets
// just those it is about and keeps the rest.
struct AnalyticsIdentity {
    std::wstring osName = L"Syst\u00e8me 12";
    std::string osVersion = "6.1.0-18";
    std::string appVersion = "10.0.1234";
    std::string appName = "Orvel Teacher";
    std::string userLanguage = "fr-FR";
    std::string screenResolution = "1920x1080";
    // UTF-8 bytes: C3 BC is one letter, u with diaeresis. A hex escape runs on over every hex
    // digit after it, and ends here because r is none; a letter from a to f there would need the
    // literal split.
    std::string deviceName = "B\xC3\xBCro-PC";
    std::string clientId = "c0ffee00-1111-2222-3333-444455556666";
    std::string trackingId = "UA-12345-6";
    std::wstring proxy;
    std::string serverUri;  // the application's collection address setting
};

class FakeDataRequest : public IBaseDataRequest {
public:
    // Takes the identity by value and keeps its own copy, so changing the caller's struct
    // afterwards does not alter the answers.
    explicit FakeDataRequest(AnalyticsIdentity identity = {}) : m_identity(std::move(identity)) {}

    // Atomic, so a test may switch it while another thread asks; AreAnalyticsEnabled reads it anew
    // at each call.
    std::atomic<bool> m_bAnalyticsEnabled{true};

    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return "machine-id"; }
    std::wstring GetMachineName() override { return L"TEACHER-PC"; }
    std::wstring GetOSName() override { return m_identity.osName; }
    std::string GetOSVersion() override { return m_identity.osVersion; }
    std::string GetAppVersion() override { return m_identity.appVersion; }
    // Matches the last part of the default appVersion, 10.0.1234, but is a constant: a test that
    // sets another appVersion still gets 1234 here.
    std::uint32_t GetBuildNumber() override { return 1234; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return m_identity.appName; }
    std::string GetUserLanguage() override { return m_identity.userLanguage; }
    std::string GetScreenResolution() override { return m_identity.screenResolution; }
    std::string GetDeviceName() override { return m_identity.deviceName; }
    bool AreAnalyticsEnabled() override { return m_bAnalyticsEnabled; }
    std::string GetAnalyticsClientId() override { return m_identity.clientId; }
    std::string GetAnalyticsTrackingId() override { return m_identity.trackingId; }
    std::wstring GetProxy() override { return m_identity.proxy; }
    std::wstring GetFileTransferFolder() override { return L"/tmp"; }
    std::uint16_t GetConnectorPort() override { return 60000; }
    std::uint16_t GetDiscoveryPort() override { return 60001; }
    std::uint16_t GetThumbnailPort() override { return 60002; }
    std::uint16_t GetFileTransferPort() override { return 60005; }
    std::string GetAnalyticsServerUri() override { return m_identity.serverUri; }

private:
    AnalyticsIdentity m_identity;
};

}  // namespace orvel::test
