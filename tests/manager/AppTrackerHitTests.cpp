// Hits against a real HTTPS server on loopback: the request's exact bytes,
// which answers count, failures that are only logged, hits that stall, the
// proxy tunnel, and the destruction that waits for hits in flight.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "command/manager/AppTracker.h"
#include "command/manager/AppTrackerImpl.h"
#include "command/manager/AppTrackerReleaseState.h"
#include "tests/manager/FakeDataRequest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConnectProxy.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/Wait.h"

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// The parameters every hit of the default identity begins with.
const std::string kCommonParams =
    "v=1&tid=UA-12345-6&cid=c0ffee00-1111-2222-3333-444455556666&an=Orvel%20Teacher&av=10.0.1234&ul=fr-FR"
    "&cd1=Syst%C3%A8me%2012&cd2=6.1.0-18&cd3=B%C3%BCro-PC&sr=1920x1080";

class AppTrackerHits : public LoggedTest {
protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates(TestCertificates::Make()); }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
    }

    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_authorityFile = (m_dir / "authority.pem").string();
        ASSERT_TRUE(s_certificates->WriteAuthority(m_authorityFile));
        m_spServer = std::make_unique<TestHttpsServer>(*s_certificates);
    }

    AppTrackerSettings Settings() const
    {
        AppTrackerSettings settings;
        settings.serverUri = m_spServer->BaseUri();
        settings.extraTrustedCertificates = m_authorityFile;
        // Long enough for a slow handshake on a loaded machine, short enough
        // that a failed test still ends its hits well within its time limit.
        settings.requestTimeout = 40s;
        return settings;
    }

    // The application keeps its data request while the tracker lives.
    std::shared_ptr<FakeDataRequest> DataRequest(AnalyticsIdentity identity = {})
    {
        return m_dataRequests.emplace_back(std::make_shared<FakeDataRequest>(std::move(identity)));
    }

    std::unique_ptr<CAppTracker> MakeTracker(AnalyticsIdentity identity = {})
    {
        return std::make_unique<CAppTracker>(DataRequest(std::move(identity)), Settings());
    }

    // Sends one hit and waits until its chain has finished.
    void SendOne(const std::wstring& category, const std::wstring& action, const std::wstring& label, int value,
                 AnalyticsIdentity identity = {})
    {
        auto tracker = MakeTracker(std::move(identity));
        EXPECT_TRUE(tracker->RecordHitEvent(category, action, label, value));
    }

    std::string LastBody() const
    {
        const auto requests = m_spServer->Requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    static TestCertificates* s_certificates;
    TempDir m_dir;
    std::string m_authorityFile;
    std::unique_ptr<TestHttpsServer> m_spServer;
    std::vector<std::shared_ptr<FakeDataRequest>> m_dataRequests;
};

TestCertificates* AppTrackerHits::s_certificates = nullptr;

TEST_F(AppTrackerHits, HitIsOnePostOfTheEncodedParameterList)
{
    testing::internal::CaptureStdout();
    SendOne(L"Ribbon", L"Start class", L"Vue d'ensemble \U0001F600", 7);
    const std::string output = testing::internal::GetCapturedStdout();

    const auto requests = m_spServer->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/collect");
    EXPECT_EQ(requests[0].contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(requests[0].body, kCommonParams + "&t=event&ec=Ribbon&ea=Start%20class"
                                                "&el=Vue%20d%27ensemble%20%F0%9F%98%80&ev=7");
    EXPECT_NE(output.find("Server returned status code 200.\n"), std::string::npos);
    EXPECT_TRUE(m_log.Lines().empty());
}

// The collection address is the application's setting, read when the
// tracker starts (the teacher's "AnalyticsServerUri").
TEST_F(AppTrackerHits, TheAddressComesFromTheApplicationsSetting)
{
    AnalyticsIdentity identity;
    identity.serverUri = m_spServer->BaseUri();
    AppTrackerSettings settings = Settings();
    settings.serverUri.clear();
    {
        CAppTracker tracker(DataRequest(identity), settings);
        EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    }
    ASSERT_EQ(m_spServer->Requests().size(), 1u);
    EXPECT_EQ(LastBody(), kCommonParams + "&t=event&ec=Ribbon&ea=Demo");
}

TEST_F(AppTrackerHits, OptionalParametersFollowTheApplicationsTexts)
{
    struct Case {
        const char* name;
        void (*change)(AnalyticsIdentity&);
        std::wstring category, label;
        int value;
        std::string body;
    };
    const Case cases[] = {
        {"no label, value 0", [](AnalyticsIdentity&) {}, L"Ribbon", L"", 0,
         kCommonParams + "&t=event&ec=Ribbon&ea=Demo"},
        {"value -1 as unsigned", [](AnalyticsIdentity&) {}, L"Ribbon", L"", -1,
         kCommonParams + "&t=event&ec=Ribbon&ea=Demo&ev=4294967295"},
        {"empty category", [](AnalyticsIdentity&) {}, L"", L"x", 0, kCommonParams + "&t=event&ec=&ea=Demo&el=x"},
        {"no client id", [](AnalyticsIdentity& id) { id.clientId.clear(); }, L"Ribbon", L"", 0,
         "v=1&tid=UA-12345-6&cid=13131313-1313-1313-1313-131313131313&an=Orvel%20Teacher&av=10.0.1234&ul=fr-FR"
         "&cd1=Syst%C3%A8me%2012&cd2=6.1.0-18&cd3=B%C3%BCro-PC&sr=1920x1080&t=event&ec=Ribbon&ea=Demo"},
        {"resolution of 25 cut to 19",
         [](AnalyticsIdentity& id) { id.screenResolution = "1234567890123456789012345"; }, L"Ribbon", L"", 0,
         "v=1&tid=UA-12345-6&cid=c0ffee00-1111-2222-3333-444455556666&an=Orvel%20Teacher&av=10.0.1234&ul=fr-FR"
         "&cd1=Syst%C3%A8me%2012&cd2=6.1.0-18&cd3=B%C3%BCro-PC&sr=1234567890123456789&t=event&ec=Ribbon&ea=Demo"},
        {"empty application texts",
         [](AnalyticsIdentity& id) {
             id = AnalyticsIdentity{L"", "", "", "", "", "", "", "", "UA-1", L"", ""};
         },
         L"Ribbon", L"", 0,
         "v=1&tid=UA-1&cid=13131313-1313-1313-1313-131313131313&an=&av=&ul=&cd1=&cd2=&cd3=&sr="
         "&t=event&ec=Ribbon&ea=Demo"},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsIdentity identity;
        c.change(identity);
        SendOne(c.category, L"Demo", c.label, c.value, identity);
        ASSERT_TRUE(m_spServer->WaitForRequests(++sent));
        EXPECT_EQ(LastBody(), c.body);
    }
}

TEST_F(AppTrackerHits, OnlyStatus200Counts)
{
    struct Case {
        int status;
        const char* reason;
    };
    for (const Case c : {Case{204, "No Content"}, Case{400, "Bad Request"}, Case{500, "Server Fault \xC3\xA9"}}) {
        SCOPED_TRACE(c.status);
        m_log.Clear();
        m_spServer->SetReply(c.status, c.reason);
        SendOne(L"Ribbon", L"Demo", L"", 0);
        EXPECT_LOGGED(3, std::string("AppTrackerImpl::SendHttpRequest failed with exception ") + c.reason);
    }
}

TEST_F(AppTrackerHits, AReasonPhraseWithControlBytesIsLoggedEscapedOnOneLine)
{
    struct Case {
        std::string reason;
        std::string logged;
    };
    const Case cases[] = {
        {"Bad\rForged line", "Bad\\rForged line"},
        {"Bell\x07 and \x1B[31mred\x7F", "Bell\\x07 and \\x1b[31mred\\x7f"},
        {"Tab\there \\ there", "Tab\\there \\\\ there"},
        // The client ends the status line at a line feed; the rest is a header line.
        {"Line\nX-Forged: line", "Line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        m_log.Clear();
        m_spServer->SetReply(503, c.reason);
        SendOne(L"Ribbon", L"Demo", L"", 0);
        EXPECT_LOGGED(3, "AppTrackerImpl::SendHttpRequest failed with exception " + c.logged);
        for (const auto& line : m_log.Lines())
            EXPECT_EQ(line.second.find_first_of("\r\n\x07\x1B\x7F\t"), std::string::npos) << line.second;
    }
}

TEST_F(AppTrackerHits, UnreachableOrUntrustedServersAreLoggedFailures)
{
    // A tracker made before the server went away.
    auto tracker = MakeTracker();
    m_spServer->Stop();
    EXPECT_TRUE(tracker->RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    tracker.reset();
    EXPECT_TRUE(m_log.ContainsPrefix(3, "AppTrackerImpl::SendHttpRequest failed with HTTP exception "));

    // Certificates are checked: without the test authority the server is not trusted.
    m_log.Clear();
    TestHttpsServer other(*s_certificates);
    AppTrackerSettings settings = Settings();
    settings.serverUri = other.BaseUri();
    settings.extraTrustedCertificates.clear();
    {
        CAppTracker untrusting(DataRequest(), settings);
        EXPECT_TRUE(untrusting.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    }
    EXPECT_TRUE(m_log.ContainsPrefix(3, "AppTrackerImpl::SendHttpRequest failed with HTTP exception "));
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_TRUE(WaitUntil([&] { return other.FailedHandshakes() >= 1; }, 30s));
}

// A request that fails before any answer comes (no server, a server that is
// not trusted) still ends the chain: its last step logs the failure, and the
// sender, held by nothing but the chain, is let go after that step.
TEST_F(AppTrackerHits, AFailedRequestLogsItsFailureAndLetsGoOfTheSender)
{
    const struct {
        const char* what;
        bool serverGone;
        bool trusted;
    } cases[] = {{"no server", true, true}, {"an untrusted server", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        TestHttpsServer server(*s_certificates);
        const std::string uri = server.BaseUri();
        if (c.serverGone)
            server.Stop();
        const std::wstring config = L"{\"serverUri\":\"" + std::wstring(uri.begin(), uri.end()) +
                                    L"\",\"requestUri\":\"/collect\",\"protocolVersion\":\"1\","
                                    L"\"trackingId\":\"UA-1\",\"appName\":\"Orvel\"}";
        CAppTrackerImpl::ClientOptions options;
        options.extraTrustedCertificates = c.trusted ? m_authorityFile : std::string();
        options.requestTimeout = Settings().requestTimeout;
        auto released = std::make_shared<CAppTrackerReleaseState>();
        auto sender = std::make_shared<CAppTrackerImpl>(config, released, options);
        ASSERT_TRUE(sender->HasHttpClient());
        pplx::task<bool> hit = sender->SendHttpRequest(L"v=1");
        sender.reset();
        EXPECT_FALSE(hit.get());
        // A failure bound only: the request ends well within its time-out.
        ASSERT_TRUE(released->WaitReleased(60s)) << "the sender was never let go";
        EXPECT_TRUE(m_log.ContainsPrefix(3, "AppTrackerImpl::SendHttpRequest failed with HTTP exception "));
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(AppTrackerHits, OverLongCategoryIsRefusedAndLogged)
{
    auto tracker = MakeTracker();
    EXPECT_TRUE(tracker->RecordHitEvent(std::wstring(50, L' '), L"Demo", L"", 0));
    EXPECT_TRUE(WaitUntil([&] { return m_log.Contains(3, "AppTrackerImpl::RecordHitEvent invalid params"); }));
    // Text that is not Unicode (a lone surrogate) cannot be encoded.
    EXPECT_TRUE(tracker->RecordHitEvent(L"Ribbon", std::wstring(1, static_cast<wchar_t>(0xD800)), L"", 0));
    EXPECT_TRUE(WaitUntil([&] { return m_log.Contains(3, "AppTrackerImpl::RecordHitEvent exception thrown"); }));
    EXPECT_CAUGHT_IN("AppTrackerImpl.cpp");

    EXPECT_TRUE(tracker->RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    tracker.reset();
    ASSERT_EQ(m_spServer->Requests().size(), 1u);
    EXPECT_EQ(LastBody(), kCommonParams + "&t=event&ec=Ribbon&ea=Demo");
}

TEST_F(AppTrackerHits, AnalyticsSwitchedOffLaterSendNothingUntilSwitchedOn)
{
    auto spRequest = std::make_shared<FakeDataRequest>();
    CAppTracker tracker(spRequest, Settings());
    spRequest->m_bAnalyticsEnabled = false;
    EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Off", L"", 0));
    spRequest->m_bAnalyticsEnabled = true;
    EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"On", L"", 0));
    ASSERT_TRUE(m_spServer->WaitForRequests(1));
    EXPECT_EQ(LastBody(), kCommonParams + "&t=event&ec=Ribbon&ea=On");
    EXPECT_EQ(m_spServer->Requests().size(), 1u);
}

// The caller never waits for the network; the tracker's destruction waits
// for the hit that is still in flight, up to its end.
TEST_F(AppTrackerHits, DestructionWaitsForAStalledHit)
{
    m_spServer->SetStalled(true);
    m_spServer->SetReply(400, "Held");
    auto tracker = MakeTracker();
    EXPECT_TRUE(tracker->RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    ASSERT_TRUE(m_spServer->WaitForRequests(1));

    auto destroyed = std::async(std::launch::async, [&] { tracker.reset(); });
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout);
    m_spServer->ReleaseStalled();
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
    // The hit's last step ran before the destruction returned.
    EXPECT_LOGGED(3, "AppTrackerImpl::SendHttpRequest failed with exception Held");
}

TEST_F(AppTrackerHits, RequestTimeOutBoundsTheWaitForAServerThatNeverAnswers)
{
    m_spServer->SetStalled(true);
    AppTrackerSettings settings = Settings();
    settings.requestTimeout = 300ms;
    {
        CAppTracker tracker(DataRequest(), settings);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", i));
    }
    std::size_t failures = 0;
    for (const auto& line : m_log.Lines())
        failures += line.second.rfind("AppTrackerImpl::SendHttpRequest failed with HTTP exception ", 0) == 0;
    EXPECT_EQ(failures, 3u);
}

TEST_F(AppTrackerHits, ProxyTextSendsThroughAConnectTunnel)
{
    TestConnectProxy proxy;
    AnalyticsIdentity identity;
    identity.proxy = L"127.0.0.1:" + std::to_wstring(proxy.Port());
    SendOne(L"Ribbon", L"Demo", L"", 0, identity);

    ASSERT_EQ(proxy.Targets().size(), 1u);
    EXPECT_EQ(proxy.Targets()[0], "127.0.0.1:" + std::to_string(m_spServer->Port()));
    ASSERT_EQ(m_spServer->Requests().size(), 1u);
    EXPECT_EQ(LastBody(), kCommonParams + "&t=event&ec=Ribbon&ea=Demo");
}

// Trackers go away while their hits end on task threads; the wake-up state
// they share with their senders outlives both. Each round destroys a tracker
// with its hits in flight, the moment that matters; a few rounds are enough,
// as each hit is an HTTPS request that a sanitizer's build makes slowly.
TEST_F(AppTrackerHits, TrackersDestroyedWhileHitsEnd)
{
    constexpr int kRounds = 5;
    constexpr int kHits = 3;
    for (int round = 0; round < kRounds; ++round) {
        auto tracker = MakeTracker();
        for (int i = 0; i < kHits; ++i)
            EXPECT_TRUE(tracker->RecordHitEvent(L"Ribbon", L"Demo", L"", i));
    }
    EXPECT_EQ(m_spServer->Requests().size(), static_cast<std::size_t>(kRounds * kHits));
    EXPECT_TRUE(m_log.Lines().empty());
}

}  // namespace
}  // namespace orvel::test
