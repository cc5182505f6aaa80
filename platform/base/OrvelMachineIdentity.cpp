/*
 * Answers questions about the machine from sysfs, the udev database, the account database, the
 * os-release files and the environment. Disk listing, SHA-1 and the proxy lookup go through
 * replaceable functions: the public call copies the installed one under g_mutex and runs it, or
 * the machine's own routine when the slot is empty. The Install calls swap the slot and hand back
 * the previous function, so that a caller can put it back.
 */
#include "platform/base/OrvelMachineIdentity.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace orvel::platform {
namespace {

std::mutex g_mutex;
DiskLister g_diskLister;
Sha1Function g_sha1;
ProxySource g_proxySource;

// Returns a copy so that the lock is gone before the function runs: it may then call an Install
// function itself without deadlock, and a swap meanwhile cannot destroy the copy being run.
template <class T>
T Installed(const T& slot)
{
    std::lock_guard lock(g_mutex);
    return slot;
}

template <class T>
T Replace(T& slot, T value)
{
    std::lock_guard lock(g_mutex);
    std::swap(slot, value);
    return value;
}

std::optional<std::string> ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    // A missing or empty file gives no value, but a blank first line gives an empty string.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// "E:ID_SERIAL_SHORT=..." (else "E:ID_SERIAL=...") of the udev database entry of block device `dev`.
std::optional<std::string> UdevSerial(const std::string& dev)
{
    // `dev` is the major:minor text of the sysfs "dev" file, so 8:0 opens /run/udev/data/b8:0.
    std::ifstream in("/run/udev/data/b" + dev);
    std::string line;
    std::optional<std::string> full;
    while (std::getline(in, line)) {
        // The short serial returns at once, while the full one is only remembered, so the short
        // one wins whichever comes first.
        if (line.rfind("E:ID_SERIAL_SHORT=", 0) == 0)
            return line.substr(18);
        if (line.rfind("E:ID_SERIAL=", 0) == 0)
            full = line.substr(12);
    }
    return full;
}

int ListMachineDisks(std::vector<DiskDrive>& drives)
{
    std::error_code error;
    fs::directory_iterator it("/sys/block", error);
    if (error)
        return error.value() ? error.value() : EIO;
    std::vector<DiskDrive> found;
    for (const auto& entry : it) {
        const fs::path block = entry.path();
        // Devices without a "device" link (loop, RAM, device mapper, md) are not drives.
        if (!fs::exists(block / "device", error))
            continue;
        DiskDrive drive;
        drive.name = block.filename().string();
        // The link is resolved because the bus shows only in the real device path, where a USB
        // drive has a component such as usb1.
        const fs::path device = fs::canonical(block / "device", error);
        const bool removable = ReadFirstLine(block / "removable").value_or("0") != "0";
        // Tested before the USB path, so a removable USB stick counts as removable and not as
        // external.
        if (removable)
            drive.mediaType = "Removable Media";
        else if (!error && device.string().find("/usb") != std::string::npos)
            drive.mediaType = "External hard disk media";
        else
            drive.mediaType = "Fixed hard disk media";
        if (const auto dev = ReadFirstLine(block / "dev"))
            drive.serial = UdevSerial(*dev);
        if (!drive.serial)
            drive.serial = ReadFirstLine(block / "device" / "serial");
        found.push_back(std::move(drive));
    }
    // Directory order is unspecified. Names compare as text, so sdaa comes before sdb.
    std::sort(found.begin(), found.end(), [](const DiskDrive& a, const DiskDrive& b) { return a.name < b.name; });
    drives = std::move(found);
    return 0;
}

bool MachineSha1(const void* data, std::size_t size, Sha1Digest& digest)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return false;
    unsigned int length = 0;
    // The chain stops at the first failing step, and the context is freed either way.
    const bool ok = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, data, size) == 1 &&
                    EVP_DigestFinal_ex(context, digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free(context);
    return ok;
}

const char* FirstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, and the next name is tried.
        if (value && *value)
            return value;
    }
    return nullptr;
}

// host[:port] of a proxy address: no scheme, no credentials, no path.
std::string HostAndPort(std::string text)
{
    if (const auto scheme = text.find("://"); scheme != std::string::npos)
        text.erase(0, scheme + 3);
    if (const auto path = text.find('/'); path != std::string::npos)
        text.erase(path);
    if (const auto at = text.rfind('@'); at != std::string::npos)
        text.erase(0, at + 1);
    return text;
}

bool EnvironmentProxy(ProxySettings& settings)
{
    settings = {};
    if (const char* proxy = FirstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}))
        settings.proxy = HostAndPort(proxy);
    // Presence alone counts, even with an empty value.
    settings.autoDetect = std::getenv("auto_proxy") || std::getenv("AUTO_PROXY");
    return true;
}

std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

int ListDiskDrives(std::vector<DiskDrive>& drives)
{
    const DiskLister lister = Installed(g_diskLister);
    return lister ? lister(drives) : ListMachineDisks(drives);
}

DiskLister InstallDiskLister(DiskLister lister) { return Replace(g_diskLister, std::move(lister)); }

bool ComputeSha1(const void* data, std::size_t size, Sha1Digest& digest)
{
    const Sha1Function function = Installed(g_sha1);
    return function ? function(data, size, digest) : MachineSha1(data, size, digest);
}

Sha1Function InstallSha1(Sha1Function function) { return Replace(g_sha1, std::move(function)); }

int GetUserAccount(UserAccount& account)
{
    account = {};
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no size to suggest, hence the fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
    // An account that is not found can leave the error at 0 with no result, which becomes ENOENT.
    if (!result)
        return error ? error : ENOENT;
    account.login = entry.pw_name ? entry.pw_name : "";
    const std::string comment = entry.pw_gecos ? entry.pw_gecos : "";
    // "Front Desk,Room 2" gives "Front Desk"; without a comma the whole comment is kept.
    account.displayName = comment.substr(0, comment.find(','));
    return 0;
}

int GetHostName(std::string& name)
{
    char buffer[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if it was cut
    // short.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return errno;
    name = buffer;
    // pc12.school.example becomes pc12.
    name = name.substr(0, name.find('.'));
    return 0;
}

std::string GetOsPrettyName()
{
    // The second file is read when the first is missing or has no PRETTY_NAME line.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            std::string value = line.substr(12);
            // Only a matching pair of quotes is removed; the size test keeps a lone quote from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

std::string GetKernelRelease()
{
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

bool GetProxySettings(ProxySettings& settings)
{
    const ProxySource source = Installed(g_proxySource);
    return source ? source(settings) : EnvironmentProxy(settings);
}

ProxySource InstallProxySource(ProxySource source) { return Replace(g_proxySource, std::move(source)); }

std::string GetRoamingDataFolder()
{
    if (std::string folder = AbsoluteEnv("XDG_CONFIG_HOME"); !folder.empty())
        return folder;
    if (std::string home = AbsoluteEnv("HOME"); !home.empty())
        return home + "/.config";
    return {};
}

}  // namespace orvel::platform
