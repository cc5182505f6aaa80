// The other process of the two-process tests: it reads and writes the same
// hives (the environment names them) and answers by its exit code.
//   settings_peer set-classroom TEXT     writes the default classroom
//   settings_peer expect-classroom TEXT  0 when the default classroom reads as TEXT
//   settings_peer hammer ID ROUNDS       writes "Shared" = ID and "Writer<ID>" = round, ROUNDS times
#include <cstdlib>
#include <string>

#include "platform/base/OrvelText.h"
#include "platform/registry/OrvelRegistry.h"
#include "system/settings/TeacherRegSettings.h"

namespace reg = platform::registry;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    std::wstring text;
    if (command == "set-classroom" || command == "expect-classroom") {
        if (!orvel::text::Utf8ToWide(argv[2], text))
            return 2;
        if (command == "set-classroom")
            return CTeacherRegSettings(false).SetDefaultClassroom(text.c_str()) ? 0 : 1;
        return CTeacherRegSettings(false).GetDefaultClassroom() == text ? 0 : 3;
    }
    if (command == "hammer" && argc == 4) {
        const auto id = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        const int rounds = std::atoi(argv[3]);
        const std::string own = "Writer" + std::to_string(id);
        for (int i = 0; i < rounds; ++i) {
            if (reg::SetValue(reg::Hive::User, "Software\\Korvan\\Race", "Shared", reg::Value::Dword(id)) !=
                    reg::Result::Ok ||
                reg::SetValue(reg::Hive::User, "Software\\Korvan\\Race", own, reg::Value::Dword(i)) != reg::Result::Ok)
                return 1;
        }
        return 0;
    }
    return 2;
}
