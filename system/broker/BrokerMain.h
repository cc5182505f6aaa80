// The broker's program: its logger, its watcher, and the wait for the
// service's stop event, after which it relays the close request to the
// teacher application of its session.
#pragma once

#include <chrono>
#include <string>

namespace platform::session {
class ISessionSource;
}

namespace orvel::broker {

inline constexpr const char* kStopEventName = "Global\\A6B7F76D-A176-475F-AFD1-F633724046E7";
inline constexpr const char* kCloseMessageName = "E8BA5909-7521-41F8-9865-FFC45D347DBE";

struct BrokerEnvironment {
    platform::session::ISessionSource& sessions;
    // Between two tries to start the application.
    std::chrono::milliseconds launchPeriod = std::chrono::seconds(3);
    // The longest wait for each receiver of the close request.
    std::chrono::milliseconds closeTimeout = std::chrono::seconds(5);
    // Where the application is; empty: beside the broker's program.
    std::wstring applicationFolder;
    // Stops the broker as the end of its session does (from a signal handler).
    bool quitOnSignals = false;
};

// Runs the broker until the stop event, the end of its session or a quit.
// Returns 0 in every case.
int RunBroker(const BrokerEnvironment& environment);

}  // namespace orvel::broker
