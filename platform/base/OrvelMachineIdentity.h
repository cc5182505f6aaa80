// What the machine tells about itself: its disk drives, SHA-1, the user's
// and the machine's names, the operating system, the proxy in force and the
// roaming configuration folder. Each source can be replaced by a test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::platform {

// One disk drive as the drive list reports it. `mediaType` is one of
// "Fixed hard disk media", "External hard disk media" or "Removable Media".
struct DiskDrive {
    std::string name;
    std::string mediaType;
    std::optional<std::string> serial;  // none when the drive reports none
};

// The block devices of /sys/block backed by hardware (no loop, RAM or
// mapper devices), in name order; the serial from the udev database, else
// from the device's "serial" attribute. Returns 0, or an errno value when
// the devices cannot be listed.
using DiskLister = std::function<int(std::vector<DiskDrive>&)>;
int ListDiskDrives(std::vector<DiskDrive>& drives);
// Makes ListDiskDrives use `lister` (empty: the machine's); returns the previous one.
DiskLister InstallDiskLister(DiskLister lister);

using Sha1Digest = std::array<std::uint8_t, 20>;
// False when the digest could not be computed.
using Sha1Function = std::function<bool(const void* data, std::size_t size, Sha1Digest& digest)>;
bool ComputeSha1(const void* data, std::size_t size, Sha1Digest& digest);
Sha1Function InstallSha1(Sha1Function function);

// The account of the calling process.
struct UserAccount {
    std::string login;        // empty when unknown
    std::string displayName;  // the first field of the account's comment; empty when none
};
// 0, or an errno value.
int GetUserAccount(UserAccount& account);

// The host name without its domain; 0 or an errno value.
int GetHostName(std::string& name);

// "PRETTY_NAME" of the os-release file; empty when there is none.
std::string GetOsPrettyName();
// The kernel's release text; empty when it cannot be read.
std::string GetKernelRelease();

// The proxy from the environment: the https_proxy, HTTPS_PROXY, http_proxy
// or HTTP_PROXY value (first one set and non-empty) as host[:port], its
// scheme, credentials and path left out; `autoDetect` when auto_proxy or
// AUTO_PROXY is set. False when the environment cannot be read.
struct ProxySettings {
    std::string proxy;
    bool autoDetect = false;
};
using ProxySource = std::function<bool(ProxySettings&)>;
bool GetProxySettings(ProxySettings& settings);
ProxySource InstallProxySource(ProxySource source);

// The per-user roaming data folder: $XDG_CONFIG_HOME when absolute, else
// $HOME/.config; empty when neither can be found.
std::string GetRoamingDataFolder();

}  // namespace orvel::platform
