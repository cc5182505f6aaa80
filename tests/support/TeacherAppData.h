// The teacher application's data request as a test sets it: every port is
// one the system just handed out, so classes of parallel tests never meet.
// Uses only the library's public interfaces, so programs that link the
// shared library alone can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/support/FreePort.h"
#include "command/ITeacherDataRequest.h"

namespace orvel::test {

// A port of that socket type (SOCK_STREAM or SOCK_DGRAM) free just now.
inline std::uint16_t FreePort(int type)
{
    (void)type;
    return orvel::test::FreeTestPort();
}

class CTeacherAppData : public ITeacherDataRequest {
public:
    std::uint16_t connectorPort = FreePort(SOCK_STREAM);
    std::uint16_t discoveryPort = FreePort(SOCK_DGRAM);
    std::uint16_t thumbnailPort = FreePort(SOCK_STREAM);
    std::uint16_t demoPort = FreePort(SOCK_STREAM);
    std::uint16_t fileTransferPort = FreePort(SOCK_STREAM);
    std::uint8_t thumbnailInterval = 1;
    std::uint16_t dismissTime = 60;
    std::wstring fileTransferFolder;
    std::atomic<bool> analyticsEnabled{false};
    // How long the dismiss time takes to answer: widens the moment in which a
    // dismissal is between its start and the features.
    std::atomic<int> dismissTimeDelayMs{0};

    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return "TEACHER-MACHINE-ID"; }
    std::wstring GetMachineName() override { return L"TEACHER-PC"; }
    std::wstring GetOSName() override { return L"Linux"; }
    std::string GetOSVersion() override { return "6.1"; }
    std::string GetAppVersion() override { return "10.0.0"; }
    std::uint32_t GetBuildNumber() override { return 100; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return "Orvel Teacher"; }
    std::string GetUserLanguage() override { return "en-US"; }
    std::string GetScreenResolution() override { return "1920x1080"; }
    std::string GetDeviceName() override { return "Desktop"; }
    bool AreAnalyticsEnabled() override { return analyticsEnabled; }
    std::string GetAnalyticsClientId() override { return "client"; }
    std::string GetAnalyticsTrackingId() override { return "UA-1-1"; }
    std::wstring GetProxy() override { return {}; }
    std::wstring GetFileTransferFolder() override { return fileTransferFolder; }
    std::uint16_t GetConnectorPort() override { return connectorPort; }
    std::uint16_t GetDiscoveryPort() override { return discoveryPort; }
    std::uint16_t GetThumbnailPort() override { return thumbnailPort; }
    std::uint16_t GetFileTransferPort() override { return fileTransferPort; }
    std::uint8_t GetThumbnailInterval() override { return thumbnailInterval; }
    std::uint16_t GetDismissTime() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(dismissTimeDelayMs.load()));
        return dismissTime;
    }
    std::uint16_t GetDemoPort() override { return demoPort; }
};

}  // namespace orvel::test
