#include "teacher/bridge/SystemInfo.h"

#include <cstdlib>

#include "platform/base/OrvelMachineIdentity.h"
#include "platform/display/OrvelDisplaySource.h"
#include "platform/log/OrvelLogger.h"
#include "teacher/bridge/StringConversions.h"

#ifndef ORVEL_PRODUCT_VERSION
#define ORVEL_PRODUCT_VERSION "0.0.0.0"
#endif

namespace orvel {

std::wstring GetUserNameW()
{
    try {
        platform::UserAccount account;
        if (const int error = platform::GetUserAccount(account); error != 0) {
            orvel::log::Write(orvel::log::Error,
                              "orvel::GetUserNameW - NameSamCompatible failed, error" + std::to_string(error));
            return {};
        }
        if (!account.displayName.empty())
            return StringToCString(account.displayName);
        const std::string& login = account.login;
        return StringToCString(login.substr(login.rfind('\\') + 1));
    }
    ORVEL_CATCH_ALL(std::wstring())
}

std::wstring GetMachineName()
{
    try {
        std::string name;
        if (const int error = platform::GetHostName(name); error != 0) {
            orvel::log::Write(orvel::log::Error,
                              "orvel::GetMachineName - GetComputerName failed, error" + std::to_string(error));
            return {};
        }
        return StringToCString(name);
    }
    ORVEL_CATCH_ALL(std::wstring())
}

std::wstring GetOSName()
{
    try {
        const std::string name = platform::GetOsPrettyName();
        if (name.empty())
            return L"Your OS is unknown or older than Windows 10!";
        return StringToCString(name);
    }
    ORVEL_CATCH_ALL(std::wstring())
}

std::wstring GetOSVersion()
{
    try {
        return StringToCString(platform::GetKernelRelease());
    }
    ORVEL_CATCH_ALL(std::wstring())
}

void SplitAppVersion(std::wstring& version, unsigned int& build)
{
    const auto revision = version.rfind(L'.');
    if (revision == std::wstring::npos) {
        orvel::log::Write(orvel::log::Error, "orvel::GetAppVersionAndBuild version string has no revision");
        return;
    }
    version.erase(revision);
    const auto buildDot = version.rfind(L'.');
    if (buildDot == std::wstring::npos) {
        orvel::log::Write(orvel::log::Error, "orvel::GetAppVersionAndBuild version string has no build number");
        return;
    }
    build = static_cast<unsigned int>(std::atoi(CStringToString(version.substr(buildDot + 1)).c_str()));
}

void GetAppVersionAndBuild(std::wstring& version, unsigned int& build)
{
    try {
        GetThisModuleVersion(version);
        SplitAppVersion(version, build);
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

std::wstring GetMonitorsResolution()
{
    try {
        int error = 0;
        const auto displays = ::platform::display::OpenDisplaySource(error);
        if (!displays) {
            orvel::log::Write(orvel::log::Error, "orvel::GetMonitorsResolution - EnumDisplayMonitors failed");
            return {};
        }
        std::wstring text;
        for (std::uint8_t i = 0; i < displays->GetDisplayCount(); ++i) {
            ::platform::display::DisplayMode mode;
            if (displays->GetMode(i, mode) != ::platform::display::kDisplayOk) {
                orvel::log::Write(orvel::log::Error, "MonitorEnumProc - invalid parameters");
                break;
            }
            if (!text.empty())
                text += L"-";
            text += std::to_wstring(mode.width) + L"x" + std::to_wstring(mode.height);
        }
        return text;
    }
    ORVEL_CATCH_ALL(std::wstring())
}

}  // namespace orvel

void GetThisModuleVersion(std::wstring& version) { version = StringToCString(ORVEL_PRODUCT_VERSION); }

bool GetAppDataRoamingFolder(std::wstring& folder)
{
    try {
        std::string path = orvel::platform::GetRoamingDataFolder();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path.empty())
            return false;
        folder = StringToCString(path);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void GetProxyInfo(ProxyInfo& info)
{
    info = ProxyInfo{};
    try {
        orvel::platform::ProxySettings settings;
        if (!orvel::platform::GetProxySettings(settings)) {
            orvel::log::Write(orvel::log::Error, "GetProxyInfo - failed to retrieve proxy");
            return;
        }
        if (!settings.proxy.empty()) {
            info.m_bUseProxy = true;
            info.m_strProxy = StringToCString(settings.proxy);
        } else if (settings.autoDetect) {
            info.m_bUseProxy = true;
            info.m_bAutoDetect = true;
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}
