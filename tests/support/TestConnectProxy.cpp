/*
 * Runs an HTTP CONNECT proxy on a loopback port chosen by the system, with one background thread
 * handling all its network events. An accepted client gets a Tunnel, which reads the request head,
 * records the target, connects to it and then copies bytes both ways until either side ends. The
 * test's thread shares only the target list with it, under a mutex; the tunnel set is left to the
 * proxy's thread, so Stop posts its cleanup there and then joins.
 */
#include "tests/support/TestConnectProxy.h"

#include <array>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace orvel::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class TestConnectProxy::Impl : public std::enable_shared_from_this<TestConnectProxy::Impl> {
public:
    // Port 0 lets the system pick a free one. The acceptor already listens here, so a client that
    // connects before Run waits in the backlog.
    Impl() : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
    {
        m_port = m_acceptor.local_endpoint().port();
    }

    void Run()
    {
        Accept();
        // The first accept must be pending before this, since run() returns at once when it has no
        // work. The captured pointer keeps the object alive as long as the thread's function.
        m_thread = std::thread([self = shared_from_this()] { self->m_io.run(); });
    }

    void Stop()
    {
        // A second call finds the thread joined and does nothing.
        if (!m_thread.joinable())
            return;
        // Closing the sockets cancels their pending operations, whose handlers then end with an
        // error instead of starting new ones; run() returns once no work is left.
        asio::post(m_io, [this] {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            for (const auto& tunnel : m_tunnels)
                tunnel->Close();
            m_tunnels.clear();
        });
        m_thread.join();
    }

    // Needs no lock: the port is set in the constructor, before the thread exists, and does not
    // change.
    std::uint16_t Port() const { return m_port; }

    std::vector<std::string> Targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    // One client's connection and its way to the server. Each pending handler holds a shared
    // pointer to the tunnel, so its sockets and buffers outlive the operations that use them, even
    // after Stop has emptied the set.
    class Tunnel : public std::enable_shared_from_this<Tunnel> {
    public:
        Tunnel(Impl& proxy, tcp::socket client) : m_proxy(proxy), m_client(std::move(client)), m_server(proxy.m_io) {}

        void Start()
        {
            asio::async_read_until(m_client, m_head, "\r\n\r\n", [self = shared_from_this()](auto error,
                                                                                               std::size_t size) {
                if (!error)
                    self->Connect(size);
            });
        }

        void Close()
        {
            boost::system::error_code ignored;
            m_client.close(ignored);
            m_server.close(ignored);
        }

    private:
        // "CONNECT host:port HTTP/1.1"; only loopback targets are served.
        void Connect(std::size_t headSize)
        {
            // The read may have gone past the blank line; headSize covers only the head, and what
            // follows stays in m_head for the server.
            const std::string text(asio::buffers_begin(m_head.data()), asio::buffers_begin(m_head.data()) + headSize);
            m_head.consume(headSize);
            std::istringstream head(text);
            std::string method, target;
            head >> method >> target;
            // Recorded before the checks, so Targets also lists requests that are refused.
            m_proxy.Record(target);
            const auto colon = target.rfind(':');
            boost::system::error_code error;
            const auto address = asio::ip::make_address_v4(target.substr(0, colon == std::string::npos ? 0 : colon), error);
            if (method != "CONNECT" || error || !address.is_loopback()) {
                Refuse();
                return;
            }
            const auto port = static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1)));
            m_server.async_connect(tcp::endpoint(address, port), [self = shared_from_this()](auto failed) {
                if (failed) {
                    // A failed connect gets the same 403 as a target that is not allowed.
                    self->Refuse();
                    return;
                }
                asio::async_write(self->m_client, asio::buffer(kEstablished),
                                  [self](auto writeError, std::size_t) {
                                      if (writeError)
                                          return self->Close();
                                      // Bytes the client sent after its request head.
                                      if (self->m_head.size() > 0)
                                          asio::write(self->m_server, self->m_head);
                                      // Started after the leftover bytes are written, so those
                                      // reach the server ahead of anything read later. Each
                                      // direction has its own buffer and loop, but the end of one
                                      // closes both sockets.
                                      self->Pump(self->m_client, self->m_server, self->m_up);
                                      self->Pump(self->m_server, self->m_client, self->m_down);
                                  });
            });
        }

        void Refuse()
        {
            asio::async_write(m_client, asio::buffer(kRefused), [self = shared_from_this()](auto, std::size_t) {
                self->Close();
            });
        }

        void Pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buffer)
        {
            from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer](
                                                           auto error, std::size_t size) {
                if (error)
                    return self->Close();
                asio::async_write(to, asio::buffer(buffer.data(), size), [self, &from, &to, &buffer](auto writeError,
                                                                                                   std::size_t) {
                    if (writeError)
                        return self->Close();
                    // The next read waits for the write to finish: the buffer is free again, and a
                    // slow receiver slows the sender down.
                    self->Pump(from, to, buffer);
                });
            });
        }

        static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        static constexpr char kRefused[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

        Impl& m_proxy;
        tcp::socket m_client;
        tcp::socket m_server;
        asio::streambuf m_head;
        std::array<char, 16384> m_up{};
        std::array<char, 16384> m_down{};
    };

    void Accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            // Closing the acceptor in Stop ends the chain of accepts here.
            if (error)
                return;
            auto tunnel = std::make_shared<Tunnel>(*this, std::move(socket));
            // Kept so that Stop can close it; a tunnel that ended by itself stays in the set until
            // then.
            m_tunnels.insert(tunnel);
            tunnel->Start();
            Accept();
        });
    }

    void Record(const std::string& target)
    {
        std::lock_guard lock(m_mutex);
        m_targets.push_back(target);
    }

    // Declared first, so destroyed last: the acceptor and the tunnels' sockets are built on it.
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::set<std::shared_ptr<Tunnel>> m_tunnels;  // the proxy's thread only

    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
};

// Run is called here and not in Impl's constructor, because shared_from_this needs the shared
// pointer to exist already.
TestConnectProxy::TestConnectProxy() : m_spImpl(std::make_shared<Impl>()) { m_spImpl->Run(); }

TestConnectProxy::~TestConnectProxy() { m_spImpl->Stop(); }

std::uint16_t TestConnectProxy::Port() const { return m_spImpl->Port(); }

std::vector<std::string> TestConnectProxy::Targets() const { return m_spImpl->Targets(); }

}  // namespace orvel::test
