// The TCP listener on every local IPv4 address: one accept pending at a time,
// so accepted connections reach the sink one at a time, in accept order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "command/network/OrvelBaseListener.h"
#include "platform/log/LineLimiter.h"

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}
class COrvelAsioTCPSocket;

class COrvelAsioTCPListener final : public COrvelBaseListener,
                                    public std::enable_shared_from_this<COrvelAsioTCPListener> {
public:
    // How long accepting rests after a failure that an immediate retry would
    // only repeat (no descriptors or memory left).
    static constexpr std::chrono::milliseconds kDefaultAcceptRetryPause{100};

    explicit COrvelAsioTCPListener(boost::asio::io_context& io);
    ~COrvelAsioTCPListener() override;

    // A refused port listens on nothing.
    bool Start(const std::shared_ptr<IOrvelAcceptorEvents>& events, std::uint16_t port,
               std::uint32_t socketTimeout) override;
    bool Stop() override;

    void SetAcceptRetryPause(std::chrono::milliseconds pause) { m_nRetryPauseMs.store(pause.count()); }
    std::size_t GetAcceptedSocketCount();

private:
    struct Impl;

    bool StartAccept();  // listener mutex held
    void OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket, std::uint32_t peer,
                  const boost::system::error_code& error);
    void RetryAccept(const boost::system::error_code& error);
    void ContinueAccepting();
    // Out of descriptors: takes one waiting connection off the backlog with
    // the door's reserve and closes it; true when one was taken.
    bool AcceptAndClose();
    // After an accept: the door's reserve is taken again if it was lost.
    // False when the accepted connection gave its descriptor up for it.
    bool KeepReserve(COrvelAsioTCPSocket& socket);

    std::mutex m_mutex;
    std::unique_ptr<Impl> m_pImpl;
    bool m_bRunning = false;
    // The door the accepted connections pass, with the port's rule; none
    // without a rule.
    std::shared_ptr<COrvelConnectionDoor> m_spDoor;
    std::atomic<std::int64_t> m_nRetryPauseMs{kDefaultAcceptRetryPause.count()};
    // Shared by the connections accepted here: a peer that opens and drops
    // them again and again has their failures written once a minute.
    const std::shared_ptr<orvel::log::LineLimiter> m_spPeerLines = std::make_shared<orvel::log::LineLimiter>();
};
