// Two real processes on the same hives: what one writes, the other's next
// read sees, and writers racing on one key never damage it.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/OrvelRegistry.h"
#include "system/settings/TeacherRegSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"

extern char** environ;

namespace {

namespace reg = platform::registry;

// Starts the peer without waiting and returns its pid, or -1 when it could not be started. The
// caller has to reap it.
pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = ORVEL_SETTINGS_PEER;
    argv.push_back(program.data());
    // posix_spawn takes non-const pointers, hence the copies. Their addresses are taken once the
    // vector is complete, since growing it could move the strings.
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child gets this process's environment, which is how it finds the same hives.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    // A failed start, a failed wait and a death by signal all give -1, which cannot be mistaken
    // for an exit code, as those run from 0 to 255.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int RunPeer(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

class SettingsProcesses : public orvel::test::LoggedTest {
protected:
    // Built before the test body runs, so peers started there inherit the hives' location.
    orvel::test::RegistryHives m_hives;
};

TEST_F(SettingsProcesses, EachProcessSeesTheOthersLastWriteOnItsNextRead)
{
    ASSERT_EQ(RunPeer({"set-classroom", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}), 0);
    EXPECT_EQ(CTeacherRegSettings(false).GetDefaultClassroom(), L"6F9619FF-8B86-D011-B42D-00C04FC964FF");

    ASSERT_TRUE(CTeacherRegSettings(false).SetDefaultClassroom(L"\u00C9cole 12"));
    // The peer converts its UTF-8 argument before comparing, and C3 89 is the first letter. The
    // literal is split because "c" is a hex digit and would be taken into the escape.
    EXPECT_EQ(RunPeer({"expect-classroom", "\xC3\x89" "cole 12"}), 0);
    ASSERT_TRUE(CTeacherRegSettings(false).SetDefaultClassroom(L"second"));
    EXPECT_EQ(RunPeer({"expect-classroom", "second"}), 0);
}

TEST_F(SettingsProcesses, ConcurrentWritersNeverDamageTheKeyAndLoseNoValue)
{
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    std::vector<pid_t> writers;
    for (int id = 1; id <= kWriters; ++id)
        writers.push_back(Spawn({"hammer", std::to_string(id), std::to_string(kRounds)}));
    // Checked before the polling below: waitpid with -1 would wait for any child instead of one
    // writer.
    for (pid_t pid : writers)
        ASSERT_GT(pid, 0);

    // Meanwhile every read sees a whole file: the shared value is missing
    // (before the first write) or one writer's id, never anything else.
    std::vector<int> exits(writers.size(), -2);  // -2: still running
    bool running = true;
    while (running) {
        running = false;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            int status = 0;
            if (exits[i] != -2)
                continue;
            // WNOHANG gives 0 while the child runs, which keeps the loop going. A finished child
            // is reaped once; its exit code then replaces -2, and later passes skip it.
            if (waitpid(writers[i], &status, WNOHANG) == 0)
                running = true;
            else
                exits[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        reg::Value value;
        const auto result = reg::GetValue(reg::Hive::User, "Software\\Korvan\\Race", "Shared", value);
        // A missing value is allowed, a failed read is not, even while four writers replace the
        // file.
        ASSERT_NE(result, reg::Result::Failed);
        if (result == reg::Result::Ok) {
            ASSERT_EQ(value.type, reg::ValueType::Dword);
            ASSERT_GE(value.number, 1u);
            ASSERT_LE(value.number, static_cast<std::uint64_t>(kWriters));
        }
    }
    for (int exit : exits)
        EXPECT_EQ(exit, 0);
    std::vector<reg::NamedValue> values;
    ASSERT_EQ(reg::EnumValues(reg::Hive::User, "Software\\Korvan\\Race", values), reg::Result::Ok);
    // One line each: "Shared" (the last writer's id) and every writer's own last round.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kWriters + 1));
    for (const auto& v : values) {
        // Which writer came last is open, so any id from 1 to 4 will do. A writer's own value has
        // one author and counts from 0, so it must end at 39; less would mean a lost write.
        if (v.name == "Shared")
            EXPECT_TRUE(v.value.number >= 1 && v.value.number <= kWriters);
        else
            EXPECT_EQ(v.value, reg::Value::Dword(kRounds - 1)) << v.name;
    }
    // The reads made during the race must not have logged a level-2 line in this process either.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_NE(level, 2) << text;
}

}  // namespace
