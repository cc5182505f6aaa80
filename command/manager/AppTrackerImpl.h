// The sender of usage hits: checks the configuration that the tracker wrote,
// keeps the parameters that begin every hit, owns the HTTP client and runs
// each hit as a chain of asynchronous tasks. Every task of a hit holds the
// sender, so it lives until the last hit has finished; its destruction wakes
// the tracker.
//
// Only the tracker's source and the tests include this header: it brings in
// the HTTP client library.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <cpprest/http_client.h>
#include <cpprest/json.h>

class CAppTrackerReleaseState;

class CAppTrackerImpl : public std::enable_shared_from_this<CAppTrackerImpl> {
public:
    // How the HTTP client is made, besides what the configuration says.
    struct ClientOptions {
        std::string extraTrustedCertificates;  // PEM file; empty for the system's authorities only
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    };

    // `config` is the JSON configuration text. A refused configuration leaves
    // the sender without an HTTP client; every hit is then refused.
    CAppTrackerImpl(const std::wstring& config, std::shared_ptr<CAppTrackerReleaseState> spReleased,
                    const ClientOptions& options);
    ~CAppTrackerImpl();

    CAppTrackerImpl(const CAppTrackerImpl&) = delete;
    CAppTrackerImpl& operator=(const CAppTrackerImpl&) = delete;

    // True when the service answered 200, false when the request failed
    // (logged); fails with a response_exception when the hit was refused
    // before it was sent.
    pplx::task<bool> RecordHitEvent(const std::wstring& category, const std::wstring& action,
                                    const std::wstring& label, int value);
    // POSTs `body` to the request path; never fails once the chain is set up.
    pplx::task<bool> SendHttpRequest(const std::wstring& body);

    bool LoadConfig(const std::wstring& config);
    bool ValidateParams_Config(const web::json::value& config);
    bool ValidateParams_Event(const std::wstring& category, const std::wstring& action, const std::wstring& label);
    // Length of the percent-encoded form plus one; 0 when the text cannot be
    // encoded.
    static std::size_t GetEncodedLength(const std::wstring& text);

    bool HasHttpClient() const { return m_httpClient != nullptr; }
    const std::wstring& GetCommonParams() const { return m_commonParams; }
    const web::web_proxy& GetProxy() const { return m_proxy; }

private:
    std::unique_ptr<web::http::client::http_client> m_httpClient;
    std::wstring m_serverUri;
    std::wstring m_requestUri;
    std::wstring m_commonParams;
    std::shared_ptr<CAppTrackerReleaseState> m_spReleased;
    web::web_proxy m_proxy;
};
