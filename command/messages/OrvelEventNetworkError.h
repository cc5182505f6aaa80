// Network-error event, type 21, version 0: how sockets,
// transport objects and session connections report a failed network
// operation. Internal only: Load and Save fail, so it has no serialized size.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// Which operation failed.
enum class NetworkErrorCategory : std::uint8_t {
    eSend = 1,
    eReceive = 2,
    eReceiveCompletion = 3,
    eConnect = 4,
    eOpen = 5,
    eClose = 6,
    eBind = 7,
    eReceiveTimedOut = 8,
    eSendTimedOut = 9,
};

// Which component saw it.
enum class NetworkErrorSource : std::uint8_t {
    eClassConnectorEngine = 1,
    eDiscoveryEngine = 2,
    eDemoEngine = 3,
    eRemoteControlEngine = 4,
    eThumbnailsEngine = 5,
    eMCSConnection = 6,
    eTransferFile = 7,
};

// "NetworkErrorCategory::<name>", or "NetworkErrorCategory::Unknown".
std::string NetworkErrorCategoryToString(NetworkErrorCategory category);
// "NetworkErrorSource::<name>", or "NetworkErrorSource::Unknown".
std::string NetworkErrorSourceToString(NetworkErrorSource source);

class COrvelEventNetworkError : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventNetworkError();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventNetworkError"; }

    std::string GetErrorSourceText() const { return NetworkErrorSourceToString(m_eErrorSource); }
    std::string GetErrorCategoryText() const { return NetworkErrorCategoryToString(m_eErrorCategory); }
    std::string GetErrorDescription() const { return m_strErrorDescription; }

    NetworkErrorSource m_eErrorSource{};       // set by the engines before they dispatch
    NetworkErrorCategory m_eErrorCategory{};
    std::int32_t m_nErrorCode = 0;              // the socket ErrorCode
    std::string m_strErrorDescription;          // the socket's error text
    std::uint16_t m_nGeneratorUserId = 0;       // user id of the connection that failed
    std::uint32_t m_nPeerAddress = 0;           // its peer's IPv4 address, network byte order; 0 unknown
    std::uint64_t m_nGeneratorNodeId = 0;       // node of the session connection that failed; 0 unknown
};
