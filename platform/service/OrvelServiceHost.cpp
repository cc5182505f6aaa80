// The service host program, in place of svchost: started by systemd as
//   OrvelServiceHost -k <group>
// it reads the group's services from the machine registry, loads the
// library each one names and runs its service main, each on a thread of
// its own, until all have returned. An administrator installs or removes
// the service of a library (by default the one beside this program) with
//   OrvelServiceHost --install [library]
//   OrvelServiceHost --uninstall [library]
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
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
// regular file that only root or this process's user can change.
bool IsTrustedLibrary(const std::string& path)
{
    struct stat st {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void* Load(const std::string& path)
{
    if (!IsTrustedLibrary(path)) {
        std::fprintf(stderr, "%s: not a library that may be loaded\n", path.c_str());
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
    if (!handle)
        return 2;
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

void Usage()
{
    std::fprintf(stderr,
                 "usage: OrvelServiceHost --install [library] | --uninstall [library] | -k <group>\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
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
    Usage();
    return 2;
}
