// One simulated student computer on the discovery port. It binds its own
// loopback address (127.0.0.2 by default) for datagrams sent to it, and the
// broadcast address for the teacher's broadcasts, both on the discovery
// port, so a teacher on 127.0.0.1 and students on other loopback addresses
// share one port number as they do on a network. A reader thread records
// every datagram; WaitFor blocks until one arrives or the time-out ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/student-sim/DiscoveryWire.h"

namespace orvel::sim {

class CSimDiscoveryStudent {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout kDefaultTimeout{3000};

    struct Datagram {
        Bytes bytes;
        std::string from;      // dotted sender address
        bool toBroadcast = false;  // arrived on the broadcast socket
    };

    explicit CSimDiscoveryStudent(StudentIdentity identity, std::string address = "127.0.0.2");
    ~CSimDiscoveryStudent();
    CSimDiscoveryStudent(const CSimDiscoveryStudent&) = delete;
    CSimDiscoveryStudent& operator=(const CSimDiscoveryStudent&) = delete;

    bool Open(std::uint16_t port);
    void Close();
    // A student that answers at once: `react` runs on the reader thread with
    // each datagram as it arrives, before WaitFor can see it. Set it before Open.
    void OnArrival(std::function<void(const Datagram&)> react) { m_react = std::move(react); }

    // The student's own datagrams; `to` is a dotted address, broadcast by default.
    bool Announce(const std::string& to = "255.255.255.255");
    bool RequestConnection(const std::string& classCode, const std::string& to);
    bool Leave(const std::string& to = "255.255.255.255");
    bool SendRaw(const Bytes& datagram, const std::string& to);

    // The first datagram of that type, not taken before, that `match` accepts.
    std::optional<Datagram> WaitFor(std::uint8_t type, const std::function<bool(const Datagram&)>& match = {},
                                    Timeout timeout = kDefaultTimeout);
    // Datagrams of that type received so far (taken or not).
    std::size_t Count(std::uint8_t type) const;
    void Clear();

    const std::string& Address() const { return m_address; }
    const StudentIdentity& Identity() const { return m_identity; }

private:
    void ReadLoop();

    const StudentIdentity m_identity;
    const std::string m_address;
    std::uint16_t m_port = 0;
    int m_unicastFd = -1;
    int m_broadcastFd = -1;
    std::atomic<bool> m_bStop{false};
    std::function<void(const Datagram&)> m_react;
    std::thread m_reader;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Entry {
        Datagram datagram;
        bool taken = false;
    };
    std::vector<Entry> m_received;
};

}  // namespace orvel::sim
