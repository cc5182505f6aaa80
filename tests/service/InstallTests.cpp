// Installation and removal against temporary folders: the unit folder, a
// stand-in systemctl that records its calls, the registry hives and the
// runtime folder.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ipc/OrvelNamedEvent.h"
#include "platform/registry/OrvelRegistry.h"
#include "platform/service/OrvelServiceControl.h"
#include "platform/service/OrvelServiceManager.h"
#include "system/service/ServiceInstall.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"

// POSIX leaves the declaration of environ to the program. Spawn passes it on, so child processes
// see the variables that the fixture sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

constexpr const char* kSvcHost = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SvcHost";
constexpr const char* kService = "SYSTEM\\CurrentControlSet\\Services\\OvTeacher";
constexpr const char* kParameters = "SYSTEM\\CurrentControlSet\\Services\\OvTeacher\\parameters";

// A missing file reads as an empty string, so checks that look for text fail cleanly when the file
// was never written.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Redirects an installation into a temporary folder through three environment variables and gives
// access to its traces: unit files, recorded systemctl calls and registry values. The members are
// built before the constructor body runs, so the body can already use m_dir.
class Installation : public ::testing::Test {
protected:
    Installation()
    {
        fs::create_directories(Units());
        // systemctl: records its arguments; "is-active" answers from a state
        // file, every other call exits with the code in a file (0 when none).
        const fs::path systemctl = m_dir / "systemctl";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before anything runs it. A start creates the state file, which makes later
        // is-active calls succeed. The is-active branch exits early, so a fail- file has no effect
        // on that verb.
        std::ofstream(systemctl) << "#!/bin/sh\n"
                                    "echo \"$*\" >> '" << (m_dir / "calls").string() << "'\n"
                                    "if [ \"$1\" = is-active ]; then [ -f '" << (m_dir / "active").string()
                                 << "' ]; exit $?; fi\n"
                                    "if [ \"$1\" = start ]; then touch '" << (m_dir / "active").string() << "'; fi\n"
                                    "[ -f '" << (m_dir / "fail-").string() << "'\"$1\" ] && exit 3\n"
                                    "exit 0\n";
        fs::permissions(systemctl, fs::perms::owner_all);
        ::setenv("ORVEL_SERVICE_UNIT_DIR", Units().c_str(), 1);
        ::setenv("ORVEL_SYSTEMCTL", systemctl.c_str(), 1);
        ::setenv("ORVEL_RUNTIME_MACHINE_DIR", (m_dir / "run").c_str(), 1);
        // The direct Install calls only need this path, not a file behind it; the unit's ExecStart
        // is expected to name a host program in the same folder.
        m_library = (m_dir / "lib/libOvTeacher.so").string();
    }
    ~Installation() override
    {
        ::unsetenv("ORVEL_SERVICE_UNIT_DIR");
        ::unsetenv("ORVEL_SYSTEMCTL");
        ::unsetenv("ORVEL_RUNTIME_MACHINE_DIR");
    }

    fs::path Units() const { return m_dir / "units"; }
    std::string Calls() const { return ReadAll(m_dir / "calls"); }
    void FailSystemctl(const std::string& verb) { std::ofstream(m_dir / ("fail-" + verb)) << ""; }

    // Runs `step`; its result and what it wrote to the debugger output.
    template <class Step>
    std::pair<int, std::string> Reported(Step step)
    {
        ::testing::internal::CaptureStderr();
        // Runs in a statement of its own so that the step has finished writing before the captured
        // text is fetched.
        const int result = step();
        return {result, ::testing::internal::GetCapturedStderr()};
    }
    std::pair<int, std::string> Install()
    {
        // Install and Uninstall return 1 for success and 0 for failure, the reverse of a process
        // exit code.
        return Reported([&] { return orvel::service::Install(platform::service::SystemServiceManager(), m_library); });
    }
    std::pair<int, std::string> Uninstall()
    {
        return Reported([] { return orvel::service::Uninstall(platform::service::SystemServiceManager()); });
    }

    std::vector<std::string> Group()
    {
        reg::Value value;
        // Any failed read gives this marker, which keeps an absent value apart from a list that
        // exists but is empty.
        if (reg::GetValue(reg::Hive::Machine, kSvcHost, "OrvelTeacher", value) != reg::Result::Ok)
            return {"<missing>"};
        EXPECT_EQ(value.type, reg::ValueType::MultiSz);
        return value.texts;
    }
    void SetGroup(std::vector<std::string> names)
    {
        // A failed ASSERT returns only from this helper, and the calling test goes on.
        ASSERT_EQ(reg::SetValue(reg::Hive::Machine, kSvcHost, "OrvelTeacher", reg::Value::MultiSz(std::move(names))),
                  reg::Result::Ok);
    }
    reg::Value Read(const char* key, const char* name)
    {
        reg::Value value;
        EXPECT_EQ(reg::GetValue(reg::Hive::Machine, key, name, value), reg::Result::Ok) << name;
        return value;
    }

    orvel::test::TempDir m_dir;
    orvel::test::RegistryHives m_hives;
    std::string m_library;
};

TEST_F(Installation, WritesTheUnitAndExactlyTheRegistryValuesThenStartsTheService)
{
    const auto [result, output] = Install();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, "");

    const std::string unit = ReadAll(Units() / "OvTeacher.service");
    EXPECT_NE(unit.find("Description=Orvel Teacher Main Service\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    // The host program is expected beside the library, and the name after -k is the registry value
    // under SvcHost that lists the services of the group.
    EXPECT_NE(unit.find("ExecStart=\"" + (m_dir / "lib/OrvelServiceHost").string() + "\" -k OrvelTeacher\n"),
              std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
    const std::string actions = ReadAll(Units() / "OvTeacher.service.d/failure-actions.conf");
    EXPECT_NE(actions.find("Restart=on-failure\n"), std::string::npos);
    // A failed service restarts after 60000 ms, one minute, and systemd allows at most three
    // starts within 86400 seconds, one day.
    EXPECT_NE(actions.find("RestartSec=60000ms\n"), std::string::npos);
    EXPECT_NE(actions.find("StartLimitIntervalSec=86400\n"), std::string::npos);
    EXPECT_NE(actions.find("StartLimitBurst=3\n"), std::string::npos);
    // The whole record is compared, so an extra or reordered call fails too. The state file does
    // not exist yet, so is-active reports failure and the start follows.
    EXPECT_EQ(Calls(), "daemon-reload\nenable OvTeacher.service\ndaemon-reload\n"
                       "is-active --quiet OvTeacher.service\nstart OvTeacher.service\n");

    EXPECT_EQ(Group(), std::vector<std::string>{"OvTeacher"});
    EXPECT_EQ(Read(kService, "Description"),
              reg::Value::Sz("The service provides support for communication between Orvel Teacher components"));
    EXPECT_EQ(Read(kService, "WOW64"), reg::Value::Dword(0));
    EXPECT_EQ(Read(kParameters, "ServiceMain"), reg::Value::Sz("SvcMain"));
    EXPECT_EQ(Read(kParameters, "ServiceDll"), reg::Value::ExpandSz(m_library));
    std::vector<reg::NamedValue> values;
    ASSERT_EQ(reg::EnumValues(reg::Hive::Machine, kService, values), reg::Result::Ok);
    // Together with the two reads above, a count of two proves that no further value was written
    // under the key.
    EXPECT_EQ(values.size(), 2u);
    ASSERT_EQ(reg::EnumValues(reg::Hive::Machine, kParameters, values), reg::Result::Ok);
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(Installation, InstallingTwiceKeepsTheFirstRegistrationAndOneGroupEntry)
{
    ASSERT_EQ(Install().first, 1);
    const std::string unit = ReadAll(Units() / "OvTeacher.service");
    // The added line would be lost if the second installation rewrote the drop-in file.
    std::ofstream(Units() / "OvTeacher.service.d/failure-actions.conf", std::ios::app) << "# kept\n";

    const auto [result, output] = Install();
    EXPECT_EQ(result, 1);
    // The first start left the state file behind, so is-active now succeeds and the service counts
    // as running. Both findings are reported, yet the result is still success.
    EXPECT_EQ(output, "Service already exists\nService already running\n");
    EXPECT_EQ(ReadAll(Units() / "OvTeacher.service"), unit);
    EXPECT_NE(ReadAll(Units() / "OvTeacher.service.d/failure-actions.conf").find("# kept\n"), std::string::npos);
    EXPECT_EQ(Group(), std::vector<std::string>{"OvTeacher"});
}

TEST_F(Installation, TheNameJoinsOtherNamesOfTheGroupExactlyAsSpelt)
{
    SetGroup({"Other", "ovteacher"});
    // An entry that differs only in case is another name: OvTeacher is appended after it, and the
    // removal below takes out just the exact spelling.
    ASSERT_EQ(Install().first, 1);
    EXPECT_EQ(Group(), (std::vector<std::string>{"Other", "ovteacher", "OvTeacher"}));

    ASSERT_EQ(Uninstall().first, 1);
    EXPECT_EQ(Group(), (std::vector<std::string>{"Other", "ovteacher"}));
}

TEST_F(Installation, AGroupValueThatCannotBeReadIsReportedAndLeftAsItIs)
{
    ASSERT_EQ(Install().first, 1);
    // Over the size a key file may have: the group's key reads as a failure.
    const std::string unreadable(std::size_t(1) << 21, '#');
    // 1 << 21 is 2097152 characters.
    m_hives.WriteKeyFile(true, "SOFTWARE/Microsoft/Windows NT/CurrentVersion/SvcHost", unreadable);

    // Uninstall goes first, while the service is still installed, so the Install after it has to
    // register the service again. Neither treats the group value as fatal: both return 1 and only
    // report the problem.
    for (const bool install : {false, true}) {
        const auto [result, output] = install ? Install() : Uninstall();
        EXPECT_EQ(result, 1);
        EXPECT_NE(output.find("Error getting svchost Orvel group value: "), std::string::npos) << output;
        EXPECT_EQ(output.find("RegGetValue returned"), std::string::npos) << output;
        // Comparing the whole content shows that neither step replaced a list it could not read
        // with a new one, which would drop the names of other services.
        EXPECT_EQ(m_hives.ReadKeyFile(true, "SOFTWARE/Microsoft/Windows NT/CurrentVersion/SvcHost"), unreadable);
    }
}

TEST_F(Installation, AServiceThatCannotBeStartedFailsTheInstallation)
{
    FailSystemctl("start");
    const auto [result, output] = Install();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "StartService failed: " + std::to_string(platform::service::kErrorSystemctl + 3) + "\n");
}

TEST_F(Installation, AServiceThatCannotBeCreatedLeavesNothingBehind)
{
    // The daemon-reload before it still succeeds, so the failure comes in the middle of the
    // creation and the unit file has to be taken away again.
    FailSystemctl("enable");
    const auto [result, output] = Install();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "Error creating the service: " + std::to_string(platform::service::kErrorSystemctl + 3) + "\n");
    EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service"));
    EXPECT_EQ(Group(), std::vector<std::string>{"<missing>"});
}

TEST_F(Installation, UninstallingSendsTheRemovalControlAndRemovesEverything)
{
    ASSERT_EQ(Install().first, 1);
    // The running service's control socket answers like the service.
    const std::string path = platform::service::ControlSocketPath("OvTeacher");
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is never copied over, so the path stays
    // terminated. A longer path would be cut off.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread and before Uninstall, so a connection is queued even if
    // accept has not been reached yet.
    ASSERT_EQ(::listen(server, 1), 0);
    std::uint32_t control = 0;
    std::thread service([&] {
        const int fd = ::accept(server, nullptr, nullptr);
        // A stream may deliver the number in pieces; MSG_WAITALL waits for all four bytes. The
        // reply has the same size, and 0 means the control was accepted.
        if (::recv(fd, &control, sizeof control, MSG_WAITALL) == sizeof control) {
            const std::uint32_t ok = 0;
            ::send(fd, &ok, sizeof ok, 0);
        }
        ::close(fd);
    });

    const auto [result, output] = Uninstall();
    // The thread writes control, so it must have ended before the checks below read the value.
    service.join();
    ::close(server);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, "");
    EXPECT_EQ(control, 234u);
    EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service"));
    EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service.d"));
    EXPECT_NE(Calls().find("disable OvTeacher.service\n"), std::string::npos);
    EXPECT_EQ(Group(), std::vector<std::string>{"<missing>"}) << "the group held only this service";
    std::vector<reg::NamedValue> values;
    // Missing stands for the key itself being gone, not merely emptied of its values.
    EXPECT_EQ(reg::EnumValues(reg::Hive::Machine, kService, values), reg::Result::Missing);
}

TEST_F(Installation, UninstallingWhatIsNotInstalledSucceedsAndTouchesNothing)
{
    SetGroup({"Other"});
    const auto [result, output] = Uninstall();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, "");
    // With other names in the group the value stays, whereas the previous test saw it disappear
    // along with its last name.
    EXPECT_EQ(Group(), std::vector<std::string>{"Other"});

    // Installed but not running: the removal control finds nobody, quietly.
    ASSERT_EQ(Install().first, 1);
    EXPECT_EQ(Uninstall(), std::make_pair(1, std::string()));
}

TEST_F(Installation, EachSideReportsMissingRightsInItsOwnWords)
{
    // Only root may change to another user id, so elsewhere the test is skipped rather than
    // failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // The other user gets the execute bit alone on both folders: enough to pass through to a known
    // path, but not to create or remove files there.
    fs::permissions(Units(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto asNobody = [this](bool install) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 9 keeps a failed switch apart from the 0 that a refused Install returns.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(9);
        std::_Exit(install ? orvel::service::Install(platform::service::SystemServiceManager(), m_library)
                           : orvel::service::Uninstall(platform::service::SystemServiceManager()));
    };
    // EXPECT_EXIT runs the call in a child process, so the test itself keeps its rights. The
    // anchors demand that this message is the only output; the uninstall pattern below has none
    // and accepts other text around it.
    EXPECT_EXIT(asNobody(true), ::testing::ExitedWithCode(0),
                "^Administrator privileges are required to install the service\n$");
    EXPECT_EXIT(asNobody(false), ::testing::ExitedWithCode(0),
                "Administrator privileges are required to uninstall the service\n");
}

}  // namespace

namespace {

// The first argument must be the full path of the program, since posix_spawn does not search PATH.
// Returns -1 when the process cannot be started, which ExitCode passes on as -1.
pid_t Spawn(const std::vector<std::string>& arguments)
{
    // The argument array needs writable characters, so it points into this copy. The copy is
    // complete before the first pointer is taken and does not change afterwards, which keeps the
    // pointers valid.
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Waits for the process to end and reaps it, so a pid can be used only once. A death by signal
// gives 1000 plus its number, for example 1009 for SIGKILL, which cannot be mistaken for an exit
// code between 0 and 255.
int ExitCode(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

const std::string kHost = (fs::path(ORVEL_SERVICE_LIBRARY).parent_path() / "OrvelServiceHost").string();

TEST_F(Installation, TheHostProgramInstallsAndUninstallsTheLibraryBesideIt)
{
    // As a process the host follows the usual convention, so 0 is success here, although Install
    // itself returns 1.
    EXPECT_EQ(ExitCode(Spawn({kHost, "--install"})), 0);
    EXPECT_NE(ReadAll(Units() / "OvTeacher.service").find("ExecStart=\"" + kHost + "\" -k OrvelTeacher\n"),
              std::string::npos);
    // Without a path argument the host registers the library in its own folder, with symbolic
    // links resolved, hence the canonical form.
    EXPECT_EQ(Read(kParameters, "ServiceDll"), reg::Value::ExpandSz(fs::canonical(ORVEL_SERVICE_LIBRARY).string()));
    EXPECT_EQ(ExitCode(Spawn({kHost, "--uninstall"})), 0);
    EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service"));
    EXPECT_EQ(ExitCode(Spawn({kHost, "--bogus"})), 2);
}

// Runs the host program with `arguments`; its exit code and what it wrote to
// standard error.
std::pair<int, std::string> RunHost(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{kHost};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ::testing::internal::CaptureStderr();
    // The capture redirects the file descriptor itself, and the child inherits it, so its output
    // is caught as well. Waiting for the exit first makes the text complete.
    const int code = ExitCode(Spawn(all));
    return {code, ::testing::internal::GetCapturedStderr()};
}

TEST_F(Installation, TheHostProgramSaysWhyItRefusesALibraryAndHowToInstall)
{
    const fs::path copy = m_dir / "lib/libOvTeacher.so";
    fs::create_directories(copy.parent_path());
    fs::copy_file(ORVEL_SERVICE_LIBRARY, copy);

    // Group write permission alone is enough for the refusal, whoever owns the file.
    fs::permissions(copy, fs::perms::group_write, fs::perm_options::add);
    auto [code, output] = RunHost({"--install", copy.string()});
    EXPECT_EQ(code, 2);
    EXPECT_NE(output.find("other users may write it"), std::string::npos) << output;
    EXPECT_NE(output.find("cmake --install "), std::string::npos) << output;
    EXPECT_NE(output.find("/bin/OrvelServiceHost --install"), std::string::npos) << output;
    // The refusal comes before any unit file is written.
    EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service"));

    if (::geteuid() == 0) {
        // A build folder of another user, installed with sudo.
        fs::permissions(copy, fs::perms::group_write, fs::perm_options::remove);
        // Group write has just been taken away again, so the foreign owner is the only reason left
        // to refuse. Changing the owner needs root, hence the condition around this part.
        ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
        std::tie(code, output) = RunHost({"--install", copy.string()});
        EXPECT_EQ(code, 2);
        EXPECT_NE(output.find("it belongs to user 65534"), std::string::npos) << output;
        EXPECT_NE(output.find("owned by root"), std::string::npos) << output;
        EXPECT_NE(output.find("cmake --install "), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(Units() / "OvTeacher.service"));
    }
}

// The service as systemd runs it: the host program with the real library,
// status through a notification socket, controls through the control
// socket and SIGTERM.
class HostedService : public Installation {
protected:
    // Writes the group, the library path and the entry point straight into the registry instead of
    // calling Install, so these tests do not depend on the installation steps. The base
    // constructor has already created the unit folder.
    HostedService()
    {
        SetGroup({"OvTeacher"});
        reg::SetValue(reg::Hive::Machine, kParameters, "ServiceDll", reg::Value::ExpandSz(ORVEL_SERVICE_LIBRARY));
        reg::SetValue(reg::Hive::Machine, kParameters, "ServiceMain", reg::Value::Sz("SvcMain"));
        std::ofstream(Units() / "OvTeacher.service") << "[Service]\n";
        const std::string path = (m_dir / "notify").string();
        // A datagram socket keeps each notification in one piece, so one recv reads one message.
        // It is bound before a test starts the host, so early notices wait in the queue.
        m_notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~HostedService() override
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(m_notify);
        // Reached with a live pid only when a test stopped early; the test sets m_host to -1 once
        // the process is reaped, so a reused pid is never killed.
        if (m_host > 0 && ::kill(m_host, SIGKILL) == 0)
            ::waitpid(m_host, nullptr, 0);
    }

    // Notifications until one holds `wanted`.
    bool WaitForNotice(const std::string& wanted)
    {
        // Up to 50 waits of 200 ms, so about ten seconds of silence before giving up. Notices that
        // do not match are read and dropped, so a test must wait for them in the order they are
        // sent.
        for (int i = 0; i < 50; ++i) {
            pollfd p{m_notify, POLLIN, 0};
            if (::poll(&p, 1, 200) != 1)
                continue;
            char buffer[512];
            const ssize_t got = ::recv(m_notify, buffer, sizeof buffer, 0);
            if (got > 0 && std::string(buffer, static_cast<std::size_t>(got)).find(wanted) != std::string::npos)
                return true;
        }
        return false;
    }

    int m_notify = -1;
    pid_t m_host = -1;
};

TEST_F(HostedService, RemovalControlOrSigtermSetsTheStopEventAndEndsTheService)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "control 234");
        m_host = Spawn({kHost, "-k", "OrvelTeacher"});
        // The stop event is opened only after the service has reported that it is ready.
        ASSERT_TRUE(WaitForNotice("READY=1"));
        platform::ipc::NamedEvent stop;
        ASSERT_TRUE(stop.Open("Global\\A6B7F76D-A176-475F-AFD1-F633724046E7"));

        auto& manager = platform::service::SystemServiceManager();
        EXPECT_EQ(manager.ControlService("OvTeacher", platform::service::kControlStop),
                  static_cast<int>(platform::service::kErrorInvalidServiceControl))
            << "an ordinary stop is refused";
        // Checked in both rounds: the refused stop must not set the event, and in the second round
        // the event set by the first one must not linger.
        EXPECT_FALSE(stop.IsSet());
        if (bySignal)
            ASSERT_EQ(::kill(m_host, SIGTERM), 0);
        else
            EXPECT_EQ(manager.ControlService("OvTeacher", 234), 0);
        EXPECT_TRUE(WaitForNotice("STOPPING=1"));
        EXPECT_EQ(ExitCode(m_host), 0);
        // The process has been reaped, so the destructor must not signal this pid any more.
        m_host = -1;
        EXPECT_TRUE(stop.IsSet());
        // With the host gone, the same control that worked before reports an inactive service.
        EXPECT_EQ(manager.ControlService("OvTeacher", 234), platform::service::kErrorServiceNotActive);
    }
}

TEST(ServiceLibrary, LoadingItStartsNothing)
{
    auto threads = [] {
        // Linux lists one entry per thread in this folder, so its length is the number of threads
        // in this process.
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const auto before = threads();
    // Loading runs the library's static initialisers, which is where a stray thread would start.
    // RTLD_NOW resolves all functions at once, so an unresolved one fails here and not at a later
    // call.
    void* library = ::dlopen(ORVEL_SERVICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    EXPECT_EQ(threads(), before);
    // Found by their plain names, so these entry points have to be exported without C++ name
    // mangling.
    EXPECT_NE(::dlsym(library, "InstallService"), nullptr);
    EXPECT_NE(::dlsym(library, "SvcMain"), nullptr);
    EXPECT_NE(::dlsym(library, "UninstallService"), nullptr);
    ::dlclose(library);
}

}  // namespace
