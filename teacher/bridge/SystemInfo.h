// The teacher computer's identity and system information. Every helper
// reports failures only through the log and an empty or unchanged result.
#pragma once

#include <string>

namespace orvel {

// Display name of the logged-on user; the login name when the account has none.
std::wstring GetUserNameW();
// Host name without its domain.
std::wstring GetMachineName();
// Name of the running system; "Your OS is unknown or older than Windows 10!" when unknown.
std::wstring GetOSName();
// Version text of the running system's kernel.
std::wstring GetOSVersion();
// The program's version without its last part, and its build number (the
// third part). A version without "." or with a single "." leaves what it
// cannot find unchanged.
void GetAppVersionAndBuild(std::wstring& version, unsigned int& build);
// The part of GetAppVersionAndBuild that works on a given product version.
void SplitAppVersion(std::wstring& version, unsigned int& build);
// Width "x" height of every monitor, joined with "-" ("1920x1080-1280x1024").
std::wstring GetMonitorsResolution();

}  // namespace orvel

// Product version of the running program ("10.0.1234.5").
void GetThisModuleVersion(std::wstring& version);
// The per-user roaming data folder, without a trailing separator.
bool GetAppDataRoamingFolder(std::wstring& folder);

struct ProxyInfo {
    bool m_bUseProxy = false;
    bool m_bAutoDetect = false;
    std::wstring m_strProxy;
};
// The current user's proxy: a configured proxy wins over automatic detection.
void GetProxyInfo(ProxyInfo& info);
