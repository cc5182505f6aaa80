/*
 * Accepts TLS connections on a loopback port, then reads, records and answers requests on each
 * until it closes. One io_context thread runs these handlers. The test's thread shares settings,
 * counts and recorded requests with it through a mutex, while work on sessions and the acceptor is
 * posted to the server's thread. The public class forwards to an implementation it starts when
 * constructed and stops when destroyed.
 */
#include "tests/support/TestHttpsServer.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace orvel::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

class TestHttpsServer::Impl : public std::enable_shared_from_this<TestHttpsServer::Impl> {
public:
    explicit Impl(const TestCertificates& certificates)
        : m_tls(asio::ssl::context::tls_server), m_acceptor(m_io)
    {
        m_tls.use_certificate_chain(asio::buffer(certificates.serverPem));
        m_tls.use_private_key(asio::buffer(certificates.serverKeyPem), asio::ssl::context::pem);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        // Binding to port 0 lets the system pick a free port, known only after the bind. It is not
        // written again, so Port needs no lock and still answers after Stop.
        m_port = m_acceptor.local_endpoint().port();
    }

    void Run()
    {
        // The first accept must be pending before the thread starts, because run returns once the
        // io_context has no work. The thread's copy of self keeps the Impl alive for the handlers
        // that refer to it.
        Accept();
        m_thread = std::thread([self = shared_from_this()] { self->m_io.run(); });
    }

    void Stop()
    {
        if (!m_thread.joinable())
            return;
        // Nothing stops the io_context directly: closing the sockets ends their pending operations
        // with an error, and run returns once no work is left, which lets the join finish.
        asio::post(m_io, [this] {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            for (const auto& session : m_sessions)
                session->Close();
            m_sessions.clear();
            m_held.clear();
        });
        m_thread.join();
    }

    std::uint16_t Port() const { return m_port; }

    // Takes effect when an answer is built, not when its request arrived: a request held under 200
    // is answered with 503 if SetReply(503, ...) comes before ReleaseStalled.
    void SetReply(int status, const std::string& reason)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reason = reason;
    }

    void SetStalled(bool stalled)
    {
        std::lock_guard lock(m_mutex);
        m_bStalled = stalled;
    }

    void ReleaseStalled()
    {
        // Runs after the handler in progress, so a request already seen through WaitForRequests is
        // in m_held by then. The stall flag is left alone: later requests are held too unless
        // SetStalled(false) came first.
        asio::post(m_io, [this] {
            auto held = std::move(m_held);
            m_held.clear();
            for (const auto& session : held)
                session->Reply();
        });
    }

    std::vector<ReceivedRequest> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Counts from construction, not from the call: after two requests, a wait for 2 returns true
    // at once and a wait for 3 needs one more. False when the timeout passes first.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
    }

    std::size_t FailedHandshakes() const
    {
        std::lock_guard lock(m_mutex);
        return m_nFailedHandshakes;
    }

private:
    // One connection. The handler of a pending operation owns a reference to it; a held session
    // has no operation pending and lives by its entries in m_sessions and m_held.
    class Session : public std::enable_shared_from_this<Session> {
    public:
        Session(Impl& server, tcp::socket socket) : m_server(server), m_stream(std::move(socket), server.m_tls) {}

        void Start()
        {
            m_stream.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](auto error) {
                if (error) {
                    // Any handshake error counts, including a client that hangs up midway.
                    self->m_server.HandshakeFailed();
                    self->m_server.m_sessions.erase(self);
                    return;
                }
                self->Read();
            });
        }

        void Read()
        {
            // Drops the previous request's fields and body. m_buffer is kept, as it may already
            // hold the start of the next request.
            m_request = {};
            http::async_read(m_stream, m_buffer, m_request, [self = shared_from_this()](auto error, std::size_t) {
                if (error) {
                    self->m_server.m_sessions.erase(self);
                    return;
                }
                if (self->m_server.Record(self->m_request))
                    self->m_server.m_held.push_back(self);
                else
                    self->Reply();
            });
        }

        void Reply()
        {
            const auto [status, reason] = m_server.CurrentReply();
            m_response = {};
            m_response.result(static_cast<unsigned>(status));
            m_response.reason(reason);
            m_response.version(11);
            m_response.set(http::field::content_type, "text/plain");
            m_response.body() = "";
            m_response.keep_alive(m_request.keep_alive());
            // With the empty body this sets Content-Length: 0, which tells the client where the
            // response ends on a connection left open.
            m_response.prepare_payload();
            http::async_write(m_stream, m_response, [self = shared_from_this()](auto error, std::size_t) {
                if (error || !self->m_response.keep_alive()) {
                    self->Close();
                    self->m_server.m_sessions.erase(self);
                    return;
                }
                self->Read();
            });
        }

        void Close()
        {
            // Errors are ignored because the peer may be gone already.
            boost::system::error_code ignored;
            m_stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
            m_stream.lowest_layer().close(ignored);
        }

    private:
        Impl& m_server;
        asio::ssl::stream<tcp::socket> m_stream;
        boost::beast::flat_buffer m_buffer;
        http::request<http::string_body> m_request;
        http::response<http::string_body> m_response;
    };

    void Accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error)
                return;  // closed by Stop
            auto session = std::make_shared<Session>(*this, std::move(socket));
            m_sessions.insert(session);
            session->Start();
            Accept();
        });
    }

    // True when the request is to be held.
    bool Record(const http::request<http::string_body>& request)
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({std::string(request.method_string()), std::string(request.target()),
                              std::string(request[http::field::content_type]), request.body()});
        m_arrived.notify_all();
        // Read under the same lock that stored the request, so a SetStalled made after the test
        // saw this request cannot change its fate.
        return m_bStalled;
    }

    std::pair<int, std::string> CurrentReply()
    {
        std::lock_guard lock(m_mutex);
        // Copied together under one lock, so an answer never pairs one SetReply's status with
        // another's reason.
        return {m_status, m_reason};
    }

    void HandshakeFailed()
    {
        std::lock_guard lock(m_mutex);
        ++m_nFailedHandshakes;
    }

    // Declared first so that it is destroyed last, after the acceptor and the sessions that use
    // it.
    asio::io_context m_io;
    asio::ssl::context m_tls;
    tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    // Only the server's thread touches these two.
    std::set<std::shared_ptr<Session>> m_sessions;
    std::vector<std::shared_ptr<Session>> m_held;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<ReceivedRequest> m_requests;
    int m_status = 200;
    std::string m_reason = "OK";
    bool m_bStalled = false;
    std::size_t m_nFailedHandshakes = 0;
};

TestHttpsServer::TestHttpsServer(const TestCertificates& certificates)
    : m_spImpl(std::make_shared<Impl>(certificates))
{
    // Not part of the Impl's constructor, because shared_from_this works only once a shared_ptr
    // owns the object.
    m_spImpl->Run();
}

// After an explicit Stop this does nothing, as the thread is no longer joinable.
TestHttpsServer::~TestHttpsServer() { Stop(); }

std::uint16_t TestHttpsServer::Port() const { return m_spImpl->Port(); }

std::string TestHttpsServer::BaseUri() const { return "https://127.0.0.1:" + std::to_string(Port()); }

void TestHttpsServer::SetReply(int status, const std::string& reason) { m_spImpl->SetReply(status, reason); }

void TestHttpsServer::SetStalled(bool stalled) { m_spImpl->SetStalled(stalled); }

void TestHttpsServer::ReleaseStalled() { m_spImpl->ReleaseStalled(); }

std::vector<ReceivedRequest> TestHttpsServer::Requests() const { return m_spImpl->Requests(); }

bool TestHttpsServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return m_spImpl->WaitForRequests(count, timeout);
}

std::size_t TestHttpsServer::FailedHandshakes() const { return m_spImpl->FailedHandshakes(); }

void TestHttpsServer::Stop() { m_spImpl->Stop(); }

}  // namespace orvel::test
