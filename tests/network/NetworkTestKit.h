// What the network tests share: a sink that records every callback with the
// thread it came on, frames with a 4-byte length prefix, and plain blocking
// loopback sockets to stand for the peer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/messages/OrvelMemStorage.h"
#include "command/network/IOrvelAcceptorEvents.h"
#include "command/network/IOrvelSocketEvents.h"
#include "command/network/OrvelBaseSocket.h"
#include "tests/support/Wait.h"

namespace orvel::test {

using namespace std::chrono_literals;

// a.b.c.d as the socket layer holds it: the bytes in the order of the dotted form.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// A port the system gave out just now (bound to 0, then released).
std::uint16_t FreeTcpPort();
std::uint16_t FreeUdpPort();

std::shared_ptr<COrvelMemStorage> Bytes(const std::string& bytes);
// The payload behind its u32 little-endian length.
std::string FrameBytes(const std::string& payload);
std::shared_ptr<COrvelMemStorage> Frame(const std::string& payload);
std::string StorageText(const std::shared_ptr<IOrvelStorage>& storage);

struct SinkError {
    NetworkErrorCategory category;
    ErrorCode code;
    std::string text;
};

// Records what a socket tells its owner. Frames are cut by the length prefix
// unless `framing` says otherwise.
class RecordingSink : public IOrvelSocketEvents {
public:
    RecordingSink();

    void OnConnected(bool& startReceiving) override;
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                        const std::shared_ptr<COrvelBaseSocket>& socket) override;
    bool OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent) override;
    void OnTimer() override;
    bool OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text) override;

    // Knobs, set before the socket runs.
    bool startReceiving = true;
    bool handled = true;
    std::function<std::uint32_t(std::uint32_t, const COrvelAsioReadBuffer&)> framing;
    std::function<void(const std::string&, const std::shared_ptr<COrvelBaseSocket>&)> onData;
    std::function<void()> onTimer;

    int Connected() const;
    int Timers() const;
    int ConditionCalls() const;
    std::vector<std::string> Frames() const;
    // What OnDataSent was given, in order; storages over 64 bytes as "<size bytes>".
    std::vector<std::string> Sent() const;
    std::vector<SinkError> Errors() const;
    int ErrorCount(NetworkErrorCategory category) const;
    // True when some callback ran on the thread that made the sink.
    bool CalledOnCallerThread() const;

    template <class Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 5s) const
    {
        return WaitUntil(condition, timeout);
    }

private:
    void Note();

    const std::thread::id m_caller;
    mutable std::mutex m_mutex;
    bool m_bOnCaller = false;
    int m_nConnected = 0;
    int m_nTimers = 0;
    int m_nConditions = 0;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_sent;
    std::vector<SinkError> m_errors;
};

// Takes every accepted socket over with a recording sink of its own.
class RecordingAcceptor : public IOrvelAcceptorEvents {
public:
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;

    std::function<void(const std::shared_ptr<COrvelBaseSocket>&)> onAccept;

    struct Accepted {
        std::shared_ptr<COrvelBaseSocket> socket;
        std::shared_ptr<RecordingSink> sink;
        int conditionCallsAtAccept;
    };
    std::vector<Accepted> All() const;
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Accepted> m_accepted;
};

// A blocking loopback socket standing for the peer.
class RawSocket {
public:
    explicit RawSocket(int fd = -1) : m_fd(fd) {}
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    static RawSocket ConnectTcp(std::uint16_t port);
    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    std::uint16_t LocalPort() const;
    bool SendAll(const std::string& bytes);
    // Up to `count` bytes; fewer when the peer closes or time runs out.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = 5s);
    // True when the peer closed (end of stream or reset) within the time.
    bool WaitClosed(std::chrono::milliseconds timeout = 5s);
    // Closes so that the peer sees a reset, not an orderly end.
    void Reset();

private:
    int m_fd;
};

// A blocking TCP listener on 127.0.0.1 and a port of the system's choice.
class RawListener {
public:
    RawListener();
    std::uint16_t Port() const { return m_port; }
    RawSocket Accept(std::chrono::milliseconds timeout = 5s);

private:
    RawSocket m_socket;
    std::uint16_t m_port = 0;
};

}  // namespace orvel::test
