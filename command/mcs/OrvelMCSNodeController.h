// The session layer as the class connector owns it: the provider with a node
// identity (process id in the high half, a random value in the low half),
// which answers each student's domain-connect request by binding its
// connection and dismisses students with a domain disconnect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "command/mcs/OrvelMCSProvider.h"
#include "platform/log/LineLimiter.h"

class COrvelMCSNodeController : public COrvelMCSProvider {
public:
    COrvelMCSNodeController(const std::shared_ptr<IOrvelMCSIndicationEvents>& listener, bool listen);

    void OnConnected(const std::shared_ptr<COrvelMCSConnection>& connection) override;
    void OnDataReceived(const std::shared_ptr<COrvelMCSConnection>& connection,
                        const std::shared_ptr<COrvelMessageBase>& message) override;
    void OnDataSent(const std::shared_ptr<COrvelMCSConnection>& connection, int messageType) override;

    bool Initialize(std::uint16_t port, int socketTimeoutSeconds);
    bool Uninitialize();
    bool DisconnectUser(std::uint32_t domainId, std::uint16_t userId, int reason);

    std::uint64_t GetNodeId() const { return m_nNodeId.load(); }
    int GetProcessId() const { return m_nProcessId.load(); }
    // The node id made of a process id and one random value.
    static std::uint64_t MakeNodeId(int processId, int random);

private:
    bool OnDomainConnectRequest(const std::shared_ptr<COrvelMCSConnection>& connection,
                                const std::shared_ptr<COrvelMessageBase>& message);
    bool DoDomainConnectResponse(const std::shared_ptr<COrvelMCSConnection>& connection,
                                 const std::shared_ptr<COrvelMessageBase>& message);
    bool DoDomainConnectRequest(const std::shared_ptr<COrvelMCSConnection>& connection);
    bool OnDomainConnectResponse(const std::shared_ptr<COrvelMCSConnection>& connection,
                                 const std::shared_ptr<COrvelMessageBase>& message);
    bool DoCloseConnection(const std::shared_ptr<COrvelMCSConnection>& connection);

    std::atomic<int> m_nProcessId{0};
    std::atomic<std::uint64_t> m_nNodeId{0};
    orvel::log::LineLimiter m_unsolicitedLines;  // per computer, once a minute
};
