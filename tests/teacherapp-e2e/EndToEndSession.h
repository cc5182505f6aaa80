// What the end-to-end main prepared before the Qt application was made: the
// X server's display and the temporary folder behind the process's
// configuration, data and runtime folders and both registry hives.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::test {

struct EndToEndSession {
    static constexpr int kScreenWidth = 1600;
    static constexpr int kScreenHeight = 1000;
    std::string display;  // ":N"; empty when no X server could be started
    std::filesystem::path root;
};

EndToEndSession& Session();

}  // namespace orvel::test
