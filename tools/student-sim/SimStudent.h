// One simulated student computer: a real TCP client of the teacher's
// connector port that plays the student side of the session exchange
// (domain connect, user id, joins, channel data, removal and disconnect) and
// records everything the teacher sends it. A reader thread collects the
// packets; the Wait operations block until one arrives or the time-out ends.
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
#include <vector>

#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

// Takes `lock`'s mutex if it comes free before `deadline`. Polled: the
// timed lock of this C++ library is not seen by the thread sanitizer, which
// then reports every unlock.
inline bool LockBefore(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline)
{
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class CSimStudent {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout kDefaultTimeout{1000};

    explicit CSimStudent(std::uint64_t nodeId, std::uint32_t domain = kGlobalDomain);
    ~CSimStudent();
    CSimStudent(const CSimStudent&) = delete;
    CSimStudent& operator=(const CSimStudent&) = delete;

    // The local IPv4 address the next Connect binds to, for a student on a
    // computer of its own (another loopback address); empty: any.
    void BindTo(const std::string& address) { m_strSource = address; }
    // The receive buffer the next Connect asks the system for (bytes).
    void SetReceiveBuffer(int bytes) { m_nReceiveBuffer = bytes; }
    // Reading waits after the packet under way until ResumeReading: a busy
    // computer that leaves the teacher's data in the network for a while.
    void PauseReading();
    void ResumeReading();
    // Connects to an IPv4 address in dotted form.
    bool Connect(const std::string& address, std::uint16_t port);
    bool SendBytes(const Bytes& bytes);
    // Ends the connection in order (FIN).
    void Close();
    // Drops the connection as a crashed computer's would end: reset (RST).
    void Reset();

    // Each sends its request and waits for the teacher's answer.
    std::optional<DomainParameters> DomainConnect(Timeout timeout = kDefaultTimeout);
    std::optional<std::uint16_t> RequestUserId(Timeout timeout = kDefaultTimeout);
    std::optional<JoinFields> JoinChannel(std::uint16_t channelId, std::uint16_t ownerId = 0,
                                          Timeout timeout = kDefaultTimeout);
    // Connect, domain connect, user id and the join of the own user channel;
    // each answer waited for up to `timeout`. A teacher on a loaded machine
    // answers late, never not at all: the default is a failure's bound.
    static constexpr Timeout kEnrollTimeout{60000};
    bool Enroll(const std::string& address, std::uint16_t port, Timeout timeout = kEnrollTimeout);

    // Channel data as this student (sender = its user id unless told).
    bool SendData(std::uint16_t channelId, const Bytes& data, std::optional<std::uint16_t> senderId = {});
    // The same, giving up at `deadline` instead of waiting longer for room
    // (false; the packet may then be cut, and the stream with it).
    bool SendDataBefore(std::uint16_t channelId, const Bytes& data, std::chrono::steady_clock::time_point deadline);
    bool SendDisconnect(std::uint64_t callingNode, std::int32_t reason = 0);
    bool SendLeave();

    // The first packet of that code, not taken before, that `match` accepts.
    std::optional<Packet> WaitFor(std::uint32_t code, const std::function<bool(const Packet&)>& match = {},
                                  Timeout timeout = kDefaultTimeout);
    // Whether a packet of that code arrives within the time-out, without taking it.
    bool Received(std::uint32_t code, Timeout timeout = Timeout{0});
    // The teacher closed the connection.
    bool WaitClosed(Timeout timeout = kDefaultTimeout);

    std::uint64_t NodeId() const { return m_nNodeId; }
    std::uint16_t UserId() const { return m_nUserId.load(); }
    std::uint32_t Domain() const { return m_nDomain; }

private:
    void ReadLoop();
    bool ReadExactly(std::uint8_t* data, std::size_t size);

    const std::uint64_t m_nNodeId;
    const std::uint32_t m_nDomain;
    std::atomic<std::uint16_t> m_nUserId{0};
    std::string m_strSource;
    int m_nReceiveBuffer = 0;
    int m_fd = -1;
    std::mutex m_sendMutex;
    std::thread m_reader;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Entry {
        Packet packet;
        bool taken = false;
    };
    std::vector<Entry> m_received;
    bool m_bClosed = false;
    bool m_bPaused = false;
    bool m_bClosing = false;
};

}  // namespace orvel::sim
