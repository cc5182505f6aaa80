// A forwarding proxy on 127.0.0.1 that serves HTTP CONNECT tunnels, for
// tests of clients set to use a proxy. It tunnels only to 127.0.0.1 and
// records each CONNECT target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test {

class TestConnectProxy {
public:
    TestConnectProxy();
    ~TestConnectProxy();
    TestConnectProxy(const TestConnectProxy&) = delete;
    TestConnectProxy& operator=(const TestConnectProxy&) = delete;

    std::uint16_t Port() const;
    // "host:port" of every CONNECT request, in order.
    std::vector<std::string> Targets() const;

private:
    class Impl;
    std::shared_ptr<Impl> m_spImpl;
};

}  // namespace orvel::test
