// Points both registry hives at folders under a fresh temporary folder for
// as long as it lives, so that no test touches the machine's or the user's
// real registry. The hive roots themselves are not created.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"

namespace orvel::test {

class RegistryHives {
public:
    RegistryHives() : m_machine(Save(kMachine)), m_user(Save(kUser))
    {
        ::setenv(kMachine, MachineRoot().c_str(), 1);
        ::setenv(kUser, UserRoot().c_str(), 1);
    }
    ~RegistryHives()
    {
        Restore(kMachine, m_machine);
        Restore(kUser, m_user);
    }
    RegistryHives(const RegistryHives&) = delete;
    RegistryHives& operator=(const RegistryHives&) = delete;

    std::filesystem::path MachineRoot() const { return m_dir / "machine"; }
    std::filesystem::path UserRoot() const { return m_dir / "user"; }
    const std::filesystem::path& Folder() const { return m_dir.Path(); }

    // The values file of a key given with '/' ("Software/Korvan/OrvelTeacher/Settings").
    std::filesystem::path KeyFile(bool machine, const std::string& key) const
    {
        return (machine ? MachineRoot() : UserRoot()) / key / "values.reg";
    }
    // Writes a key file as an administrator would.
    void WriteKeyFile(bool machine, const std::string& key, const std::string& text) const
    {
        const auto file = KeyFile(machine, key);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    std::string ReadKeyFile(bool machine, const std::string& key) const
    {
        std::ifstream in(KeyFile(machine, key), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static constexpr const char* kMachine = "ORVEL_REGISTRY_MACHINE_ROOT";
    static constexpr const char* kUser = "ORVEL_REGISTRY_USER_ROOT";

    static std::optional<std::string> Save(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    TempDir m_dir;
    std::optional<std::string> m_machine;
    std::optional<std::string> m_user;
};

}  // namespace orvel::test
