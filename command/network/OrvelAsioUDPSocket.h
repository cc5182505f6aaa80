// The datagram endpoint: discovery announces and requests, wake-on-LAN.
// Connect only opens the socket and fixes the destination port; Listen binds
// the port on every local IPv4 address and starts receiving. Send broadcasts
// to 255.255.255.255, SendTo reaches one address, both at that port. A
// periodic timer calls the sink's OnTimer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/network/OrvelBaseSocket.h"
#include "platform/log/LineLimiter.h"

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}

class COrvelAsioUDPSocket final : public COrvelBaseSocket, public std::enable_shared_from_this<COrvelAsioUDPSocket> {
public:
    // The longest datagram delivered; a longer one is dropped, never cut.
    static constexpr std::size_t kReceiveBufferSize = 1024;
    // Datagrams read at one wake-up of the socket, at most.
    static constexpr int kReceiveBatch = 64;
    // The receive buffer asked of the kernel.
    static constexpr int kKernelReceiveBytes = 2 * 1024 * 1024;

    explicit COrvelAsioUDPSocket(boost::asio::io_context& io);
    ~COrvelAsioUDPSocket() override;

    bool Connect(std::uint32_t address, std::uint16_t port) override;  // the address is not used
    bool Listen(std::uint16_t port) override;
    bool Close() override;
    bool IsConnected() override;
    bool Send(const std::shared_ptr<IOrvelStorage>& data) override;
    bool SendTo(const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address) override;
    // Seconds between ticks, the first one that long from now; 0 stops them.
    bool SetTimer(std::uint16_t seconds) override;
    // remote: the sender of the datagram being (or last) delivered, 0 before any.
    std::uint32_t GetIPAddress(bool remote) override;

private:
    struct Impl;

    // The socket mutex is held by the callers of these.
    bool Open();
    bool IsOpen() const;
    bool SendToEndpoint(const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address);
    void StartReceive();
    bool StopTimer();
    void closeSocket();
    std::string GetSocketDescription(bool hasRemote, std::uint32_t address, std::uint16_t port);
    // Reports from the caller's thread reach the sink on a network thread.
    void ReportLater(NetworkErrorCategory category, const boost::system::error_code& error);

    // Completions, on the socket's strand.
    void OnReceiveCompleted(const boost::system::error_code& error, std::size_t bytes);
    // One received datagram (or the error of its receive) to the sink.
    void Deliver(const boost::system::error_code& error, std::size_t bytes);
    void OnSendCompleted(const boost::system::error_code& error, std::size_t bytes,
                         const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address, std::uint16_t port);
    // The completions of datagrams written at once, delivered in one go.
    void DeliverSent();
    void OnTimer(const boost::system::error_code& error, std::uint64_t generation);
    void OnClose();
    void HandleSocketError(NetworkErrorCategory category, const boost::system::error_code& error, bool hasRemote,
                           std::uint32_t address, std::uint16_t port);

    // Held by every public operation for its whole run and by the completions
    // whenever they touch the socket or the timer, never while a sink is called.
    std::mutex m_mutex;
    std::unique_ptr<Impl> m_pImpl;
    std::shared_ptr<COrvelAsioReadBuffer> m_spReceiveBuffer;
    std::atomic<std::uint16_t> m_wPort{0};
    std::atomic<bool> m_bOpen{false};
    // A datagram is written at once when the socket takes it; its completion
    // is still reported on a network thread, but a burst of sends shares one
    // wake-up. While an asynchronous send is outstanding, later ones queue
    // behind it. Under m_mutex.
    struct SentDatagram {
        std::shared_ptr<IOrvelStorage> data;
        std::size_t bytes = 0;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
    };
    std::vector<SentDatagram> m_vecSent;
    bool m_bSentPosted = false;
    std::uint32_t m_nAsyncSends = 0;
    // Bumped by SetTimer: a tick of an earlier setting is not delivered.
    std::atomic<std::uint64_t> m_nTimerGeneration{0};
    // Failures of sends to (and receives from) an address: a computer's
    // announced address that cannot be reached fails at every tick.
    orvel::log::LineLimiter m_failureLines;  // per address and failure kind, once a minute

    mutable std::mutex m_senderMutex;
    std::uint32_t m_nSenderAddress = 0;
    // Once a minute whatever the sender, which anyone can forge: the line
    // names the sender of the datagram it is written for.
    orvel::log::LineLimiter m_oversizeLines;
};
