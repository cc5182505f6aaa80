// OrvelSystemBrokerTeacher: started by the service in a user session, as
// that session's user, without arguments. --help and --version answer a
// person who runs it by hand; any other argument is refused.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/session/OrvelSession.h"
#include "system/broker/BrokerMain.h"

namespace {

constexpr const char* kUsage = "usage: OrvelSystemBrokerTeacher [--help | --version]\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("OrvelSystemBrokerTeacher is started by the Orvel Teacher service in every user session, as\n"
                   "that session's user. It starts the teacher application OrvelTeacher (every 3 s until it\n"
                   "runs) and asks it to close when the service stops. Its log is in\n"
                   "$XDG_STATE_HOME/orvel/OrvelSystemBrokerTeacher/Log/ (~/.local/state/...).\n\n",
                   stdout);
        std::fputs(kUsage, stdout);
        std::fputs("\n"
                   "  (no option)  run as the broker of the current session\n"
                   "  --help       show this help\n"
                   "  --version    show the product version\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("OrvelSystemBrokerTeacher %s\n", ORVEL_PRODUCT_VERSION);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "OrvelSystemBrokerTeacher: unknown option: %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The application is started and never waited for.
    std::signal(SIGCHLD, SIG_IGN);
    orvel::broker::BrokerEnvironment environment{platform::session::LogindSessions(), std::chrono::seconds(3),
                                                 std::chrono::seconds(5), std::wstring(), true};
    return orvel::broker::RunBroker(environment);
}
