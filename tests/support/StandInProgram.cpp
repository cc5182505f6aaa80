// A small program that takes the place of the broker or the teacher
// application in tests. It reads its orders from its environment:
//   ORVEL_TEST_REPORT_DIR     writes <dir>/<pid>.report: its program, user,
//                             group, groups and whole environment
//   ORVEL_TEST_CLOSE_MESSAGE  listens for that close request; on it writes
//                             <dir>/<pid>.closed and exits 0
//   ORVEL_TEST_LIFETIME_MS    exits 0 after that many milliseconds
// and otherwise waits until it is killed. It links no library of the
// project, so any user can run a copy of it.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/OrvelBroadcastMessage.h"

extern char** environ;

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void WriteFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main()
{
    // Holds no pipe of the test run open, whatever it outlives.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd)
        ::dup2(null, fd);
    const std::string reports = Variable("ORVEL_TEST_REPORT_DIR");
    const std::string own = reports + "/" + std::to_string(::getpid());
    if (!reports.empty()) {
        char program[PATH_MAX] = {};
        if (::readlink("/proc/self/exe", program, sizeof program - 1) < 0)
            program[0] = '\0';
        std::string text = "program=" + std::string(program) + "\n";
        text += "uid=" + std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + "\n";
        text += "gid=" + std::to_string(::getgid()) + " " + std::to_string(::getegid()) + "\n";
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
        text += "groups=";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + std::to_string(groups[static_cast<std::size_t>(i)]);
        text += "\n";
        for (char** entry = environ; *entry; ++entry)
            text += std::string("env:") + *entry + "\n";
        WriteFile(own + ".report", text);
    }

    std::atomic<bool> closed{false};
    platform::ipc::MessageReceiver receiver;
    const std::string message = Variable("ORVEL_TEST_CLOSE_MESSAGE");
    if (!message.empty())
        receiver.Start(message, [&] { closed = true; });

    const std::string lifetime = Variable("ORVEL_TEST_LIFETIME_MS");
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(lifetime.empty() ? 1000L * 3600 : std::atol(lifetime.c_str()));
    struct stat folder {};
    while (std::chrono::steady_clock::now() < end) {
        // The test that started it is over.
        if (!reports.empty() && ::stat(reports.c_str(), &folder) != 0)
            return 0;
        if (closed) {
            receiver.Stop();
            if (!reports.empty())
                WriteFile(own + ".closed", "closed\n");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
