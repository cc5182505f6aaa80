#include "command/manager/AppTrackerImpl.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <cpprest/uri.h>
#include <openssl/ssl.h>

#include "command/manager/AppTrackerReleaseState.h"
#include "command/manager/ResponseException.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"

namespace {

// Client id of every hit whose configuration names none.
const std::wstring kFallbackClientId = L"13131313-1313-1313-1313-131313131313";

// The service refuses texts longer than these, counted after encoding and
// plus one.
constexpr std::size_t kShortTextLimit = 20;   // language, screen resolution
constexpr std::size_t kNameLimit = 100;       // application name and version
constexpr std::size_t kFieldLimit = 150;      // operating system, device, event category
constexpr std::size_t kEventTextLimit = 500;  // event action and label

std::string ToUtf8(const std::wstring& wide)
{
    std::string utf8;
    if (!orvel::text::WideToUtf8(wide, utf8))
        throw std::range_error("text is not valid Unicode");
    return utf8;
}

std::wstring FromUtf8(const std::string& utf8)
{
    std::wstring wide;
    if (!orvel::text::Utf8ToWide(utf8, wide))
        throw std::range_error("text is not valid UTF-8");
    return wide;
}

// Percent-encoded UTF-8 of `text`: everything but letters, digits and "-._~"
// becomes "%" and two upper-case hexadecimal digits.
std::wstring Encode(const std::wstring& text)
{
    return FromUtf8(web::uri::encode_data_string(ToUtf8(text)));
}

std::wstring Encode(const std::string& utf8)
{
    return FromUtf8(web::uri::encode_data_string(utf8));
}

// The text of `key`, or nothing when the configuration has no such key.
// A value that is not a string throws.
bool FieldText(const web::json::value& config, const char* key, std::string& text)
{
    if (!config.is_object() || !config.has_field(key))
        return false;
    text = config.at(key).as_string();
    return true;
}

// The service's answer goes to standard output, not into the log. Narrow
// output, as the stream's orientation is fixed by its first user and the
// rest of the process writes narrow text to it.
void PrintStatus(web::http::status_code status)
{
    const std::string line = "Server returned status code " + std::to_string(status) + ".\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

CAppTrackerImpl::CAppTrackerImpl(const std::wstring& config, std::shared_ptr<CAppTrackerReleaseState> spReleased,
                                 const ClientOptions& options)
    : m_spReleased(std::move(spReleased)), m_proxy(web::web_proxy::disabled)
{
    try {
        // The task threads of the HTTP client library start with its first
        // task or client and are joined only by a static destructor at exit.
        // OpenSSL, set up before them, registers its own exit clean-up first
        // and so runs it after they are gone: no task thread frees a
        // connection into a cleaned-up OpenSSL, and each thread's OpenSSL
        // state is freed when the thread ends.
        if (OPENSSL_init_ssl(0, nullptr) != 1)
            throw std::runtime_error("OpenSSL could not be initialised");
        if (!LoadConfig(config))
            return;
        web::http::client::http_client_config clientConfig;
        clientConfig.set_proxy(m_proxy);
        clientConfig.set_timeout(options.requestTimeout);
        if (!options.extraTrustedCertificates.empty()) {
            // Added to the system's authorities; the peer is verified as ever.
            clientConfig.set_ssl_context_callback([file = options.extraTrustedCertificates](boost::asio::ssl::context& ctx) {
                boost::system::error_code ignored;
                ctx.load_verify_file(file, ignored);
            });
        }
        m_httpClient = std::make_unique<web::http::client::http_client>(ToUtf8(m_serverUri), clientConfig);
    } ORVEL_CATCH_ALL()
}

CAppTrackerImpl::~CAppTrackerImpl()
{
    m_httpClient.reset();
    if (m_spReleased)
        m_spReleased->SetReleased();
}

bool CAppTrackerImpl::LoadConfig(const std::wstring& config)
{
    try {
        const web::json::value json = web::json::value::parse(ToUtf8(config));
        if (!ValidateParams_Config(json))
            return false;

        std::string text;
        FieldText(json, "serverUri", text);
        m_serverUri = FromUtf8(text);
        FieldText(json, "requestUri", text);
        m_requestUri = FromUtf8(text);

        if (!FieldText(json, "protocolVersion", text))
            throw std::invalid_argument("no protocol version");
        std::wstring params = L"v=" + Encode(text);
        FieldText(json, "trackingId", text);
        params += L"&tid=" + Encode(text);
        params += L"&cid=" + (FieldText(json, "clientId", text) ? Encode(text) : kFallbackClientId);
        FieldText(json, "appName", text);
        params += L"&an=" + Encode(text);
        static const std::pair<const char*, const wchar_t*> kOptional[] = {
            {"appVer", L"&av="},   {"userLanguage", L"&ul="}, {"osName", L"&cd1="},
            {"osVersion", L"&cd2="}, {"deviceName", L"&cd3="}, {"screenResolution", L"&sr="},
        };
        for (const auto& [key, name] : kOptional) {
            if (FieldText(json, key, text))
                params += name + Encode(text);
        }
        m_commonParams = std::move(params);

        if (FieldText(json, "proxy", text)) {
            if (text == "auto")
                m_proxy = web::web_proxy(web::web_proxy::use_auto_discovery);
            else
                m_proxy = web::web_proxy(web::uri("http://" + text));
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CAppTrackerImpl::ValidateParams_Config(const web::json::value& config)
{
    try {
        struct Check {
            const char* key;
            bool required;
            bool notEmpty;
            std::size_t limit;  // of the encoded length plus one; 0 for none
        };
        static const Check kChecks[] = {
            {"serverUri", true, true, 0},          {"requestUri", true, true, 0},
            {"trackingId", true, true, 0},         {"appName", true, false, kNameLimit},
            {"appVer", false, false, kNameLimit},  {"userLanguage", false, false, kShortTextLimit},
            {"osName", false, false, kFieldLimit}, {"osVersion", false, false, kFieldLimit},
            {"deviceName", false, false, kFieldLimit}, {"screenResolution", false, false, kShortTextLimit},
        };
        bool bValid = true;
        for (const Check& check : kChecks) {
            std::string text;
            bool bFailed = false;
            if (!FieldText(config, check.key, text))
                bFailed = check.required;
            else if (check.notEmpty && text.empty())
                bFailed = true;
            else if (check.limit != 0 && GetEncodedLength(FromUtf8(text)) > check.limit)
                bFailed = true;
            // Hits travel over TLS only: a base address that is not an
            // HTTPS address is refused like a missing one.
            if (!bFailed && check.key == std::string("serverUri"))
                bFailed = !web::uri::validate(text) || web::uri(text).scheme() != "https";
            if (bFailed) {
                orvel::log::Write(orvel::log::Error,
                                  std::string("AppTrackerImpl::ValidateParams_Config failed for field ") + check.key);
                bValid = false;
            }
        }
        return bValid;
    } ORVEL_CATCH_ALL(false)
}

bool CAppTrackerImpl::ValidateParams_Event(const std::wstring& category, const std::wstring& action,
                                           const std::wstring& label)
{
    try {
        return GetEncodedLength(category) <= kFieldLimit && GetEncodedLength(action) <= kEventTextLimit &&
               GetEncodedLength(label) <= kEventTextLimit;
    } ORVEL_CATCH_ALL(false)
}

std::size_t CAppTrackerImpl::GetEncodedLength(const std::wstring& text)
{
    try {
        return web::uri::encode_data_string(ToUtf8(text)).size() + 1;
    } ORVEL_CATCH_ALL(0)
}

pplx::task<bool> CAppTrackerImpl::RecordHitEvent(const std::wstring& category, const std::wstring& action,
                                                 const std::wstring& label, int value)
{
    try {
        if (!m_httpClient)
            return pplx::task_from_exception<bool>(
                response_exception("AppTrackerImpl::RecordHitEvent invalid http client"));
        if (!ValidateParams_Event(category, action, label))
            return pplx::task_from_exception<bool>(response_exception("AppTrackerImpl::RecordHitEvent invalid params"));

        std::wstring body = m_commonParams;
        body += L"&t=event";
        body += L"&ec=" + Encode(category);
        body += L"&ea=" + Encode(action);
        if (!label.empty())
            body += L"&el=" + Encode(label);
        if (value != 0)
            body += L"&ev=" + std::to_wstring(static_cast<std::uint32_t>(value));
        return SendHttpRequest(body);
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        return pplx::task_from_exception<bool>(response_exception("AppTrackerImpl::RecordHitEvent exception thrown"));
    }
}

pplx::task<bool> CAppTrackerImpl::SendHttpRequest(const std::wstring& body)
{
    try {
        auto self = shared_from_this();
        // Request: built and handed to the client on a task thread, so the
        // caller only starts the chain.
        auto request = pplx::create_task([self, body] {
            web::http::http_request message(web::http::methods::POST);
            message.set_request_uri(ToUtf8(self->m_requestUri));
            // The text travels as UTF-8 and says so. Handed over as bytes:
            // the library's text overloads read their string through a
            // stream buffer of another character type.
            const std::string utf8 = ToUtf8(body);
            message.set_body(std::vector<unsigned char>(utf8.begin(), utf8.end()));
            message.headers().set_content_type("text/plain; charset=utf-8");
            return self->m_httpClient->request(message);
        });
        // Response: only 200 counts. A transport failure passes through.
        // Taking the task, this step runs also when the request failed: the
        // library never skips it, and its hold of the sender (perhaps the
        // last one) is let go once it has run, on a task thread, not by the
        // library cancelling it in its own frames.
        auto response = request.then([self](pplx::task<web::http::http_response> pending) {
            const auto reply = pending.get();
            PrintStatus(reply.status_code());
            // The reason phrase is the server's text and ends in the log.
            if (reply.status_code() != web::http::status_codes::OK)
                throw response_exception(orvel::log::Escaped(reply.reason_phrase()));
            return true;
        });
        // Final: every failure is logged here and the result is false, so
        // nothing behind this step fails.
        return response.then([self](pplx::task<bool> outcome) {
            try {
                return outcome.get();
            } catch (const web::http::http_exception& e) {
                orvel::log::Write(orvel::log::Error,
                                  std::string("AppTrackerImpl::SendHttpRequest failed with HTTP exception ") + e.what());
            } catch (const std::exception& e) {
                orvel::log::Write(orvel::log::Error,
                                  std::string("AppTrackerImpl::SendHttpRequest failed with exception ") + e.what());
            } catch (...) {
                orvel::log::LogExceptionCaught(__FILE__, __LINE__);
            }
            return false;
        });
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        return pplx::task_from_exception<bool>(response_exception("AppTrackerImpl::SendHttpRequest exception thrown"));
    }
}
