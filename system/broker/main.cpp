// OrvelSystemBrokerTeacher: started by the service in a user session, as
// that session's user, without arguments.
#include <csignal>

#include "platform/session/OrvelSession.h"
#include "system/broker/BrokerMain.h"

int main()
{
    // The application is started and never waited for.
    std::signal(SIGCHLD, SIG_IGN);
    orvel::broker::BrokerEnvironment environment{platform::session::LogindSessions(), std::chrono::seconds(3),
                                                 std::chrono::seconds(5), std::wstring(), true};
    return orvel::broker::RunBroker(environment);
}
