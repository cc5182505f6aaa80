// The service host program, in place of svchost: started by systemd as
//   OrvelServiceHost -k <group>
// it reads the group's services from the machine registry, loads the
// library each one names and runs its service main, each on a thread of
// its own, until all have returned. An administrator installs or removes
// the service of a library (by default the one beside this program) with
//   OrvelServiceHost --install [library]
//   OrvelServiceHost --uninstall [library]
// The library must be owned by root and writable by nobody else, which a
// build folder of another user is not: install the build first
// (cmake --install) into a folder root owns.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/OrvelRegistry.h"

namespace {

namespace reg = platform::registry;

constexpr const char* kDefaultLibrary = "libOvTeacher.so";
constexpr const char* kSvcHostKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SvcHost";
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

using ServiceMainFunction = void (*)(unsigned, char**);
using SetupFunction = int (*)();

std::string OwnFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string text(path, static_cast<std::size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// A library this process may load with its rights: an absolute path to a
// regular file that only root or this process's user can change. Empty when
// it may be loaded, else why not.
std::string WhyUntrusted(const std::string& path)
{
    struct stat st {};
    if (path.empty() || path.front() != '/')
        return "not an absolute path";
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", and a program running as " +
               (::geteuid() == 0 ? std::string("root") : "user " + std::to_string(::geteuid())) +
               " loads only a library owned by root (or by its own user)";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write it; a library loaded with these rights must be writable by its owner only";
    return {};
}

// How to get a library that the service may load, for someone who tried to
// install from a build folder that another user owns.
void ExplainInstallation()
{
    const std::string bin = OwnFolder();
    const std::string build = bin.substr(0, bin.rfind('/'));
    struct stat st {};
    const bool isBuild = ::stat((build + "/CMakeCache.txt").c_str(), &st) == 0;
    std::fprintf(stderr,
                 "The service runs as root, so it loads only a library that root owns and no one else may\n"
                 "write. Install the programs into a folder that root owns, then install the service from there:\n"
                 "  sudo cmake --install %s --prefix /opt/orvel\n"
                 "  sudo /opt/orvel/bin/OrvelServiceHost --install\n",
                 isBuild ? build.c_str() : "<build folder>");
}

void* Load(const std::string& path)
{
    if (const std::string why = WhyUntrusted(path); !why.empty()) {
        std::fprintf(stderr, "%s: not a library that may be loaded: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        std::fprintf(stderr, "%s\n", ::dlerror());
    return library;
}

int RunSetup(const char* exportName, const std::string& library)
{
    void* handle = Load(library);
    if (!handle) {
        if (!WhyUntrusted(library).empty())
            ExplainInstallation();
        return 2;
    }
    auto setup = reinterpret_cast<SetupFunction>(::dlsym(handle, exportName));
    if (!setup) {
        std::fprintf(stderr, "%s: no %s\n", library.c_str(), exportName);
        return 2;
    }
    const int result = setup();
    std::fprintf(stderr, "%s %s\n", exportName, result == 1 ? "succeeded" : "failed");
    return result == 1 ? 0 : 1;
}

bool ReadText(const std::string& key, const std::string& name, std::string& text)
{
    reg::Value value;
    if (reg::GetValue(reg::Hive::Machine, key, name, value) != reg::Result::Ok ||
        (value.type != reg::ValueType::Sz && value.type != reg::ValueType::ExpandSz))
        return false;
    text = value.text;
    return true;
}

int RunGroup(const std::string& group)
{
    reg::Value services;
    if (reg::GetValue(reg::Hive::Machine, kSvcHostKey, group, services) != reg::Result::Ok ||
        services.type != reg::ValueType::MultiSz) {
        std::fprintf(stderr, "no service group %s\n", group.c_str());
        return 1;
    }
    std::vector<std::thread> running;
    std::vector<std::string> names;
    for (const auto& name : services.texts)
        if (!name.empty())
            names.push_back(name);
    for (const auto& name : names) {
        const std::string parameters = std::string(kServicesKey) + name + "\\parameters";
        std::string library, entry = "ServiceMain";
        if (!ReadText(parameters, "ServiceDll", library)) {
            std::fprintf(stderr, "%s: no ServiceDll\n", name.c_str());
            continue;
        }
        ReadText(parameters, "ServiceMain", entry);
        void* handle = Load(library);
        auto serviceMain = handle ? reinterpret_cast<ServiceMainFunction>(::dlsym(handle, entry.c_str())) : nullptr;
        if (!serviceMain) {
            std::fprintf(stderr, "%s: no %s in %s\n", name.c_str(), entry.c_str(), library.c_str());
            continue;
        }
        running.emplace_back([serviceMain, name] {
            std::string argument = name;
            char* argv[] = {argument.data(), nullptr};
            serviceMain(1, argv);
        });
    }
    if (running.empty())
        return 1;
    for (auto& thread : running)
        thread.join();
    return 0;
}

constexpr const char* kUsage =
    "usage: OrvelServiceHost -k <group>\n"
    "       OrvelServiceHost --install [library]\n"
    "       OrvelServiceHost --uninstall [library]\n"
    "       OrvelServiceHost --help | --version\n";

void Usage(std::FILE* to) { std::fputs(kUsage, to); }

void Help()
{
    std::fputs("OrvelServiceHost hosts the Orvel Teacher service (libOvTeacher.so) under systemd and installs\n"
               "or removes it.\n\n",
               stdout);
    Usage(stdout);
    std::fputs("\n"
               "  -k <group>             run every service of the group (systemd starts it so)\n"
               "  --install [library]    register the service of the library (default: libOvTeacher.so beside\n"
               "                         this program) as a systemd unit and start it; needs root, and the\n"
               "                         library must be owned by root and writable by nobody else\n"
               "  --uninstall [library]  stop the service and remove its registration; needs root\n"
               "  --help                 show this help\n"
               "  --version              show the product version\n",
               stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        Help();
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("OrvelServiceHost %s\n", ORVEL_PRODUCT_VERSION);
        return 0;
    }
    if (args.size() == 2 && args[0] == "-k")
        return RunGroup(args[1]);
    if ((args.size() == 1 || args.size() == 2) && (args[0] == "--install" || args[0] == "--uninstall")) {
        std::string library = args.size() == 2 ? args[1] : OwnFolder() + "/" + kDefaultLibrary;
        if (library.front() != '/') {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd))
                library = std::string(cwd) + "/" + library;
        }
        return RunSetup(args[0] == "--install" ? "InstallService" : "UninstallService", library);
    }
    if (args.empty())
        std::fputs("OrvelServiceHost: no command given\n", stderr);
    else
        std::fprintf(stderr, "OrvelServiceHost: unknown option or wrong arguments: %s\n", args[0].c_str());
    Usage(stderr);
    return 2;
}
