// An HTTPS server on 127.0.0.1 for tests of HTTP clients: records every
// request, answers with a chosen status, or holds requests unanswered. It
// runs one thread of its own; the Boost and OpenSSL types stay in its source.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace orvel::test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string contentType;
    std::string body;
};

class TestHttpsServer {
public:
    // Listens on an unused port of 127.0.0.1 with `certificates`' server
    // certificate. Throws when it cannot.
    explicit TestHttpsServer(const TestCertificates& certificates);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    std::uint16_t Port() const;
    // "https://127.0.0.1:<port>"
    std::string BaseUri() const;

    // The answer to later requests; 200 "OK" at first.
    void SetReply(int status, const std::string& reason);
    // While stalled, requests are recorded and left unanswered.
    void SetStalled(bool stalled);
    // Answers the requests held so far.
    void ReleaseStalled();

    std::vector<ReceivedRequest> Requests() const;
    // True once at least `count` requests arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // TLS handshakes that failed (an untrusting client).
    std::size_t FailedHandshakes() const;

    // Closes every connection and ends the thread; the port then refuses.
    void Stop();

private:
    class Impl;
    std::shared_ptr<Impl> m_spImpl;
};

}  // namespace orvel::test
