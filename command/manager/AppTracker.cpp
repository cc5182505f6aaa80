#include "command/manager/AppTracker.h"

#include <chrono>
#include <exception>
#include <utility>

#include "command/IBaseDataRequest.h"
#include "command/manager/AppTrackerImpl.h"
#include "command/manager/AppTrackerReleaseState.h"
#include "command/messages/OrvelJsonStorage.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

namespace {

// The destructor tests the sender's flag at least this often.
constexpr std::chrono::milliseconds kReleaseWaitStep{30000};
// Longest screen resolution text the service takes.
constexpr std::size_t kMaxScreenResolution = 19;

// The first `count` characters of UTF-8 `text`; a character is never split.
std::string CutUtf8(const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

// Reads the outcome of a hit that nobody waits for, so that a refused hit is
// never left as an unread failure (which would end the process), and logs
// the refusal. A sender without an HTTP client said why once, when it was
// made; its refusals are read without repeating that. The reading holds the
// sender, so the tracker's destruction also waits for it: none runs on a
// task thread once the tracker is gone.
void ObserveHit(const pplx::task<bool>& hit, std::shared_ptr<CAppTrackerImpl> spSender, bool bLogRefusal)
{
    hit.then([spSender = std::move(spSender), bLogRefusal](pplx::task<bool> outcome) {
        try {
            outcome.get();
        } catch (const std::exception& e) {
            if (bLogRefusal)
                orvel::log::Write(orvel::log::Error, e.what());
        } catch (...) {
            if (bLogRefusal)
                orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        }
    });
}

}  // namespace

CAppTracker::CAppTracker(std::shared_ptr<IBaseDataRequest> spDataRequest, AppTrackerSettings settings)
    : m_spImplReleased(std::make_shared<CAppTrackerReleaseState>()), m_wpDataRequest(spDataRequest)
{
    InitAnalytics(settings);
}

CAppTracker::~CAppTracker()
{
    // Hits still waiting for the sender thread are handed to the client first.
    StopSending();
    if (!m_spImpl)
        return;
    // Hits in flight hold the sender; it wakes us when the last one ends,
    // which the HTTP client's request time-out bounds.
    m_spImpl.reset();
    while (!m_spImplReleased->WaitReleased(kReleaseWaitStep)) {
    }
}

void CAppTracker::InitAnalytics(const AppTrackerSettings& settings)
{
    try {
        if (!AreAnalyticsEnabled())
            return;
        auto spDataRequest = m_wpDataRequest.lock();
        if (!spDataRequest) {
            orvel::log::Write(orvel::log::Error, "AppTracker::InitAnalytics - invalid data request");
            return;
        }

        // The address is read once, at start; without one nothing is ever sent.
        const std::string serverUri =
            settings.serverUri.empty() ? spDataRequest->GetAnalyticsServerUri() : settings.serverUri;
        if (serverUri.empty()) {
            m_bNoServer = true;
            orvel::log::Write(orvel::log::Info, "AppTracker::InitAnalytics - no collection address is set; "
                                                "usage analytics are off.");
            return;
        }

        std::string osName;
        const bool bOsName = orvel::text::WideToUtf8(spDataRequest->GetOSName(), osName);
        const std::string clientId = spDataRequest->GetAnalyticsClientId();
        const std::wstring proxy = spDataRequest->GetProxy();

        COrvelJsonStorage storage;
        bool bWritten = bOsName;
        bWritten = storage.PutString("serverUri", serverUri) && bWritten;
        bWritten = storage.PutString("requestUri", "/collect") && bWritten;
        bWritten = storage.PutString("protocolVersion", "1") && bWritten;
        bWritten = storage.PutString("trackingId", spDataRequest->GetAnalyticsTrackingId()) && bWritten;
        if (!clientId.empty())
            bWritten = storage.PutString("clientId", clientId) && bWritten;
        bWritten = storage.PutString("appName", spDataRequest->GetAppName()) && bWritten;
        bWritten = storage.PutString("appVer", spDataRequest->GetAppVersion()) && bWritten;
        bWritten = storage.PutString("userLanguage", spDataRequest->GetUserLanguage()) && bWritten;
        bWritten = storage.PutString("osName", osName) && bWritten;
        bWritten = storage.PutString("osVersion", spDataRequest->GetOSVersion()) && bWritten;
        bWritten = storage.PutString("deviceName", spDataRequest->GetDeviceName()) && bWritten;
        bWritten = storage.PutString("screenResolution",
                                     CutUtf8(spDataRequest->GetScreenResolution(), kMaxScreenResolution)) && bWritten;
        if (!proxy.empty())
            bWritten = storage.PutWString("proxy", proxy) && bWritten;

        std::string text;
        std::wstring config;
        if (!bWritten || !storage.SaveToString(text) || !orvel::text::Utf8ToWide(text, config)) {
            orvel::log::Write(orvel::log::Error, "AppTracker::InitAnalytics - could not build the configuration.");
            return;
        }
        CAppTrackerImpl::ClientOptions options;
        options.extraTrustedCertificates = settings.extraTrustedCertificates;
        options.requestTimeout = settings.requestTimeout;
        m_spImpl = std::make_shared<CAppTrackerImpl>(config, m_spImplReleased, options);
    } ORVEL_CATCH_ALL()
}

bool CAppTracker::AreAnalyticsEnabled()
{
    try {
        auto spDataRequest = m_wpDataRequest.lock();
        if (!spDataRequest) {
            orvel::log::Write(orvel::log::Error, "CAppTracker::AreAnalyticsEnabled - invalid data request");
            return false;
        }
        return spDataRequest->AreAnalyticsEnabled();
    } ORVEL_CATCH_ALL(false)
}

bool CAppTracker::RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                                 int value)
{
    try {
        if (!AreAnalyticsEnabled() || m_bNoServer)
            return true;
        if (!m_spImpl) {
            orvel::log::Write(orvel::log::Error, "CAppTracker::RecordHitEvent - null tracker impl");
            return false;
        }
        const bool bCanSend = m_spImpl->HasHttpClient();
        {
            std::lock_guard lock(m_hitMutex);
            if (!m_sender.joinable())
                m_sender = std::thread(&CAppTracker::SendLoop, this, m_spImpl);
            m_hits.push_back({category, action, label, value, bCanSend});
        }
        m_hitAdded.notify_one();
        return bCanSend;
    } ORVEL_CATCH_ALL(false)
}

void CAppTracker::SendLoop(std::shared_ptr<CAppTrackerImpl> spImpl)
{
    try {
        std::unique_lock lock(m_hitMutex);
        for (;;) {
            m_hitAdded.wait(lock, [this] { return m_bStopSending || !m_hits.empty(); });
            if (m_hits.empty())
                return;  // stopping, and nothing left
            std::deque<Hit> hits;
            hits.swap(m_hits);
            lock.unlock();
            for (const auto& hit : hits)
                ObserveHit(spImpl->RecordHitEvent(hit.category, hit.action, hit.label, hit.value), spImpl,
                           hit.logRefusal);
            lock.lock();
        }
    } ORVEL_CATCH_ALL()
}

void CAppTracker::StopSending()
{
    try {
        {
            std::lock_guard lock(m_hitMutex);
            m_bStopSending = true;
        }
        m_hitAdded.notify_all();
        if (m_sender.joinable())
            m_sender.join();
    } ORVEL_CATCH_ALL()
}
