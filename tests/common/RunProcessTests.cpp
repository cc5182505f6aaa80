// The launcher of the service and the broker, with scripted sessions and a
// stand-in program.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/ModuleInfo.h"
#include "common/RunProcess.h"
#include "platform/log/OrvelLogger.h"
#include "platform/session/OrvelScriptedSessionSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandIn.h"
#include "tests/support/TempDir.h"

namespace {

namespace ps = platform::session;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class RunProcessTest : public orvel::test::LoggedTest {
protected:
    // Adding an id a second time gives that session a new user, which the test of another user's
    // instance relies on.
    void AddSession(std::uint32_t id, uid_t uid, bool hasUser = true)
    {
        ps::SessionInfo session;
        session.id = id;
        session.state = ps::SessionState::Active;
        session.hasUser = hasUser;
        session.uid = uid;
        session.variables["ORVEL_TEST_REPORT_DIR"] = m_standIns.Reports().string();
        m_sessions.AddSession(session, false);
    }

    // A start of the stand-in `name` from `folder` in `sessionId`.
    bool Run(std::uint32_t sessionId, const fs::path& folder, std::uint32_t* processId = nullptr)
    {
        // A new launcher for every call: an instance already running has to be found from outside,
        // since no earlier launcher object is left to remember it.
        CRunProcess process(m_sessions);
        process.m_dwSessionId = sessionId;
        process.m_strFolder = folder.wstring();
        process.m_strFileName = L"OrvelTeacher";
        const bool started = process.RunAsUser();
        if (processId)
            *processId = process.m_dwProcessId;
        return started;
    }

    orvel::test::StandInFolder m_standIns{{"OrvelTeacher"}};
    ps::ScriptedSessionSource m_sessions;
};

TEST_F(RunProcessTest, StartsTheProgramInTheSessionOnceAndCountsARunningInstance)
{
    AddSession(5, ::getuid());
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(Run(5, m_standIns.Programs(), &first));
    // The report is awaited first because RunAsUser may return before the program has written it.
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 1));
    const auto report = m_standIns.ReportsOf("OrvelTeacher").at(0);
    EXPECT_EQ(static_cast<std::uint32_t>(report.pid), first);
    EXPECT_EQ(report.environment.at("XDG_SESSION_ID"), "5");

    // RunAsUser returns true here as well; only the process id, 0xFFFFFFFF, tells that a running
    // instance was accepted.
    ASSERT_TRUE(Run(5, m_standIns.Programs(), &second));
    EXPECT_EQ(second, 0xFFFFFFFFu) << "nothing was started";
    EXPECT_EQ(m_standIns.ReportsOf("OrvelTeacher").size(), 1u);
}

TEST_F(RunProcessTest, OnlyTheSameProgramOfTheSameUserInTheSameSessionCountsAsRunning)
{
    AddSession(5, ::getuid());
    AddSession(6, ::getuid());
    ASSERT_TRUE(Run(5, m_standIns.Programs()));
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 1));

    // The same program in another session.
    std::uint32_t started = 0;
    ASSERT_TRUE(Run(6, m_standIns.Programs(), &started));
    EXPECT_NE(started, 0xFFFFFFFFu);
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 2));

    // A program of the same name from another folder is another program.
    const fs::path elsewhere = m_standIns.Open("elsewhere");
    fs::copy_file(m_standIns.Program("OrvelTeacher"), elsewhere / "OrvelTeacher");
    // Drops only the write bits of group and others: 0777 becomes 0755, which keeps the copy
    // executable.
    fs::permissions(elsewhere / "OrvelTeacher", fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    started = 0;
    ASSERT_TRUE(Run(5, elsewhere, &started));
    EXPECT_NE(started, 0xFFFFFFFFu);
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 3));
}

TEST_F(RunProcessTest, AnotherUsersInstanceInTheSessionDoesNotCount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user";
    AddSession(5, kNobody);
    ASSERT_TRUE(Run(5, m_standIns.Programs()));
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 1));
    EXPECT_EQ(m_standIns.ReportsOf("OrvelTeacher").at(0).uid, kNobody);

    // The session now belongs to root: nobody's instance is not root's.
    AddSession(5, 0);
    std::uint32_t started = 0;
    ASSERT_TRUE(Run(5, m_standIns.Programs(), &started));
    EXPECT_NE(started, 0xFFFFFFFFu);
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 2));
}

TEST_F(RunProcessTest, FailuresAreLoggedByTheStepThatFailed)
{
    // The cases below fail one step later each time: no session, no user in it, no environment for
    // the user, no program in the folder.
    AddSession(5, ::getuid());
    AddSession(7, ::getuid(), false);
    // A high uid that is expected to have no account: the session has a user, but the environment
    // can't be built for it.
    AddSession(8, static_cast<uid_t>(3999999));

    EXPECT_FALSE(Run(0, m_standIns.Programs()));
    EXPECT_LOGGED(3, "CRunProcess::RunAsUser - QueryUserToken function call failed");
    EXPECT_EQ(m_log.Lines().size(), 1u) << "session 0 has no line of its own";

    // Emptied between cases, so that a line left by the case before can't satisfy or spoil the
    // next check.
    m_log.Clear();
    EXPECT_FALSE(Run(7, m_standIns.Programs()));
    EXPECT_LOGGED(3, "CRunProcess::QueryUserToken - WTSQueryUserToken function call failed with 2");

    m_log.Clear();
    EXPECT_FALSE(Run(8, m_standIns.Programs()));
    EXPECT_LOGGED(3, "CRunProcess::QueryUserToken - CreateEnvironmentBlock function call failed with 2");

    m_log.Clear();
    EXPECT_FALSE(Run(5, m_standIns.Root() / "missing"));
    EXPECT_TRUE(m_log.Lines().empty()) << "a failed creation is the starter's to report";
    EXPECT_TRUE(m_standIns.ReportsOf().empty());
}

TEST(ModuleInfo, SplitsTheProgramsAndALibrarysPath)
{
    std::wstring folder = L"unchanged", file;
    // A null address asks for the running program itself, which /proc/self/exe names
    // independently.
    ASSERT_TRUE(orvel::GetModuleFileInfo(nullptr, folder, file));
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(folder, self.parent_path().wstring());
    EXPECT_EQ(file, self.filename().wstring());

    // An address inside the library is enough to find it; this function lives in the logger's
    // library, whose name is expected next.
    ASSERT_TRUE(orvel::GetModuleFileInfo(reinterpret_cast<const void*>(&orvel::log::GetOrvelLogger), folder, file));
    EXPECT_EQ(file, L"libOrvelLog.so");
}

TEST(ModuleInfo, ALongPathDoublesTheBufferUntilItFits)
{
    orvel::test::TempDir dir;
    fs::path deep = dir.Path();
    // Each round adds 61 characters, a separator and 60 letters, so every component stays below
    // the usual limit of 255. From a start of 10 characters, 18 rounds give 1108.
    while (deep.string().size() < 1100)
        deep /= std::string(60, 'd');
    fs::create_directories(deep);
    const fs::path copy = deep / "libOrvelStandInModule.so";
    fs::copy_file(ORVEL_SERVICE_LIBRARY, copy);
    void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    std::wstring folder, file;
    // The symbol's address lies in the copy, so the long path must come back. The checks from here
    // on are EXPECTs, which let the test go on to dlclose when they fail.
    EXPECT_TRUE(orvel::GetModuleFileInfo(::dlsym(library, "InstallService"), folder, file));
    EXPECT_EQ(folder, deep.wstring());
    EXPECT_EQ(file, L"libOrvelStandInModule.so");
    ::dlclose(library);
}

}  // namespace
