// The tracker's decisions before anything is sent: analytics switched off,
// a data request that is gone, the configuration it writes and the sender
// refuses, the limits of event texts and the proxy modes.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/manager/AppTracker.h"
#include "command/manager/AppTrackerImpl.h"
#include "command/manager/AppTrackerReleaseState.h"
#include "command/manager/ResponseException.h"
#include "tests/manager/FakeDataRequest.h"
#include "tests/support/LogCapture.h"

namespace orvel::test {
namespace {

// Loopback port 1: nothing listens there, so a hit that gets through fails
// at once without leaving the machine.
const char* const kUnusedEndpoint = "https://127.0.0.1:1";

class AppTrackerConfig : public LoggedTest {
protected:
    static AppTrackerSettings Endpoint(const std::string& uri)
    {
        AppTrackerSettings settings;
        settings.serverUri = uri;
        return settings;
    }

    // The application keeps its data request while the tracker lives.
    std::shared_ptr<FakeDataRequest> DataRequest(AnalyticsIdentity identity = {})
    {
        // emplace_back returns the stored element, so the caller gets a second reference while the
        // fixture's vector keeps the first.
        return m_dataRequests.emplace_back(std::make_shared<FakeDataRequest>(std::move(identity)));
    }

    std::size_t CountLines(const std::string& text) const
    {
        std::size_t count = 0;
        for (const auto& line : m_log.Lines())
            count += line.second == text;
        return count;
    }

    // Holds the requests for the whole test. Without it, one passed to a tracker inline would be
    // gone after the constructor, and the tracker would take analytics as switched off and report
    // success for its hits.
    std::vector<std::shared_ptr<FakeDataRequest>> m_dataRequests;
};

TEST_F(AppTrackerConfig, AnalyticsSwitchedOffAtConstructionNeverGetASender)
{
    auto spRequest = std::make_shared<FakeDataRequest>();
    spRequest->m_bAnalyticsEnabled = false;
    // Whether there is a sender is decided in the constructor, from the flag's value at that
    // moment, so turning analytics on afterwards does not supply one.
    CAppTracker tracker(spRequest, Endpoint(kUnusedEndpoint));

    EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    EXPECT_TRUE(m_log.Lines().empty());

    // Switched on later: there is still no sender, and that is a failure.
    spRequest->m_bAnalyticsEnabled = true;
    EXPECT_FALSE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    EXPECT_LOGGED(3, "CAppTracker::RecordHitEvent - null tracker impl");
}

TEST_F(AppTrackerConfig, GoneDataRequestCountsAsAnalyticsSwitchedOff)
{
    auto spRequest = std::make_shared<FakeDataRequest>();
    CAppTracker tracker(spRequest, Endpoint(kUnusedEndpoint));
    // Drops the only owner: the request was made directly rather than through DataRequest(), which
    // would have kept it alive.
    spRequest.reset();

    EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    EXPECT_LOGGED(3, "CAppTracker::AreAnalyticsEnabled - invalid data request");
}

// An address that is not HTTPS is refused: the refused configuration is
// logged once, and every hit reports failure without repeating it. Each
// refused hit's result is read; an unread one would end the process here.
TEST_F(AppTrackerConfig, ARefusedAddressSendsNothingAndLogsTheRefusalOnce)
{
    for (const std::string uri : {"http://127.0.0.1:1", "not an address"}) {
        SCOPED_TRACE(uri);
        m_log.Clear();
        {
            // The inner scope destroys the tracker before the log is read, so lines logged during
            // its teardown are counted as well.
            CAppTracker tracker(DataRequest(), Endpoint(uri));
            for (int i = 0; i < 3; ++i)
                EXPECT_FALSE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
        }
        EXPECT_EQ(CountLines("AppTrackerImpl::ValidateParams_Config failed for field serverUri"), 1u);
        EXPECT_EQ(m_log.Lines().size(), 1u);
    }
}

// Without a collection address, the default, analytics are off: nothing is
// sent, no error is logged and every hit succeeds as when switched off.
TEST_F(AppTrackerConfig, WithoutAnAddressAnalyticsAreOff)
{
    {
        CAppTracker tracker(DataRequest());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0));
    }
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_LT(level, 2) << text;
}

// Limits count the percent-encoded text: " " is written as "%20".
TEST_F(AppTrackerConfig, ConfigurationLimitsRefuseEveryFieldThatFails)
{
    // change edits a default identity; failingFields lists the names as they appear in the log,
    // which can differ from the member: appVersion fails as appVer.
    struct Case {
        const char* name;
        void (*change)(AnalyticsIdentity&);
        std::vector<std::string> failingFields;
    };
    // Several rows sit right at a limit. A space or a slash takes three characters: 33 spaces make
    // 99 and pass, one letter more makes 100 and fails; 49 spaces and "ab" make 149 and pass, 50
    // spaces or slashes make 150 and fail.
    const Case cases[] = {
        {"defaults", [](AnalyticsIdentity&) {}, {}},
        {"name of 99", [](AnalyticsIdentity& id) { id.appName = std::string(33, ' '); }, {}},
        {"name of 100", [](AnalyticsIdentity& id) { id.appName = std::string(33, ' ') + "a"; }, {"appName"}},
        {"empty name", [](AnalyticsIdentity& id) { id.appName.clear(); }, {}},
        {"version of 100", [](AnalyticsIdentity& id) { id.appVersion = std::string(100, '1'); }, {"appVer"}},
        {"language of 19", [](AnalyticsIdentity& id) { id.userLanguage = std::string(19, 'a'); }, {}},
        {"language of 20", [](AnalyticsIdentity& id) { id.userLanguage = std::string(20, 'a'); }, {"userLanguage"}},
        {"system of 149", [](AnalyticsIdentity& id) { id.osName = std::wstring(49, L' ') + L"ab"; }, {}},
        {"system of 150", [](AnalyticsIdentity& id) { id.osName = std::wstring(50, L' '); }, {"osName"}},
        {"system version of 150", [](AnalyticsIdentity& id) { id.osVersion = std::string(150, 'a'); }, {"osVersion"}},
        {"device of 150", [](AnalyticsIdentity& id) { id.deviceName = std::string(50, '/'); }, {"deviceName"}},
        // Cut to its first 19 characters before it is checked.
        {"resolution of 25", [](AnalyticsIdentity& id) { id.screenResolution = std::string(25, 'x'); }, {}},
        {"no tracking id and a long name",
         [](AnalyticsIdentity& id) {
             // Two bad fields in one identity show that checking goes on after the first failure
             // and logs both.
             id.trackingId.clear();
             id.appName = std::string(100, 'a');
         },
         {"trackingId", "appName"}},
    };
    const std::vector<std::string> allFields = {"serverUri", "requestUri", "trackingId", "appName", "appVer",
                                                "userLanguage", "osName", "osVersion", "deviceName",
                                                "screenResolution"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        AnalyticsIdentity identity;
        c.change(identity);
        bool bSent = false;
        {
            CAppTracker tracker(DataRequest(identity), Endpoint(kUnusedEndpoint));
            bSent = tracker.RecordHitEvent(L"Ribbon", L"Demo", L"", 0);
        }
        // Nothing listens at the endpoint, yet accepted configurations expect true: the result
        // says the hit was taken, not that it arrived.
        EXPECT_EQ(bSent, c.failingFields.empty());
        for (const std::string& field : allFields) {
            const bool bFails = std::find(c.failingFields.begin(), c.failingFields.end(), field) != c.failingFields.end();
            EXPECT_EQ(CountLines("AppTrackerImpl::ValidateParams_Config failed for field " + field), bFails ? 1u : 0u)
                << field;
        }
    }
}

TEST_F(AppTrackerConfig, EventLimitsCountEncodedCharacters)
{
    // An empty JSON object and no release state are enough here, since the event check is called
    // directly and nothing is sent.
    CAppTrackerImpl sender(L"{}", nullptr, {});
    struct Case {
        std::wstring category, action, label;
        bool accepted;
    };
    const std::wstring spaces49 = std::wstring(49, L' ');
    const std::wstring spaces166 = std::wstring(166, L' ');
    // The limits differ: a category may take up to 149 encoded characters, an action or a label up
    // to 499. 49 spaces and "ab" are 147 + 2 = 149; 166 spaces are 498, so "a" still fits and "ab"
    // reaches 500. Fifty é are 300. Empty texts pass.
    const Case cases[] = {
        {L"", L"", L"", true},
        {spaces49 + L"ab", L"a", L"", true},           // 149
        {std::wstring(50, L' '), L"a", L"", false},    // 150
        {std::wstring(50, L'\u00e9'), L"a", L"", false},  // two bytes, six characters each
        {L"c", spaces166 + L"a", L"", true},           // 499
        {L"c", spaces166 + L"ab", L"", false},         // 500
        {L"c", L"a", spaces166 + L"a", true},
        {L"c", L"a", spaces166 + L"ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.category.size() << "/" << c.action.size() << "/" << c.label.size());
        EXPECT_EQ(sender.ValidateParams_Event(c.category, c.action, c.label), c.accepted);
    }
    // 1 for a, 3 for the space, 1 for b, 6 for é and 1 for ~, which stays unencoded, make 12; the
    // result is one higher.
    EXPECT_EQ(CAppTrackerImpl::GetEncodedLength(L"a b\u00e9~"), 13u);  // "a%20b%C3%A9~" and one
}

// The proxy key is left out for an empty text. The text goes into the JSON unescaped, so a quote
// or backslash in it would spoil the configuration.
std::wstring ConfigWithProxy(const std::wstring& proxy)
{
    std::wstring config = L"{\"serverUri\":\"https://127.0.0.1:1\",\"requestUri\":\"/collect\",\"protocolVersion\":\"1\","
                          L"\"trackingId\":\"UA-1\",\"appName\":\"Orvel\"";
    if (!proxy.empty())
        config += L",\"proxy\":\"" + proxy + L"\"";
    return config + L"}";
}

TEST_F(AppTrackerConfig, ProxyTextPicksTheProxyMode)
{
    {
        CAppTrackerImpl sender(ConfigWithProxy(L""), nullptr, {});
        ASSERT_TRUE(sender.HasHttpClient());
        EXPECT_TRUE(sender.GetProxy().is_disabled());
    }
    {
        CAppTrackerImpl sender(ConfigWithProxy(L"auto"), nullptr, {});
        EXPECT_TRUE(sender.GetProxy().is_auto_discovery());
    }
    {
        // Only the exact text "auto" means discovery.
        CAppTrackerImpl sender(ConfigWithProxy(L"Auto"), nullptr, {});
        ASSERT_TRUE(sender.GetProxy().is_specified());
        // The text is taken as a host here, with http as the scheme since it names none.
        EXPECT_EQ(sender.GetProxy().address().scheme(), "http");
        EXPECT_EQ(sender.GetProxy().address().host(), "auto");  // host names ignore case
    }
    {
        CAppTrackerImpl sender(ConfigWithProxy(L"127.0.0.1:3128"), nullptr, {});
        ASSERT_TRUE(sender.GetProxy().is_specified());
        EXPECT_EQ(sender.GetProxy().address().port(), 3128);
    }
    // protocolVersion, trackingId and appName become v, tid and an. The addresses are not among
    // the parameters, fields absent from the text leave none, and cid appears although this text
    // has no entry for it.
    EXPECT_EQ(CAppTrackerImpl(ConfigWithProxy(L""), nullptr, {}).GetCommonParams(),
              L"v=1&tid=UA-1&cid=13131313-1313-1313-1313-131313131313&an=Orvel");
}

TEST_F(AppTrackerConfig, TextThatIsNotAConfigurationLeavesNoClientAndRefusesHits)
{
    auto spState = std::make_shared<CAppTrackerReleaseState>();
    {
        auto spSender = std::make_shared<CAppTrackerImpl>(L"not json", spState, CAppTrackerImpl::ClientOptions{});
        EXPECT_FALSE(spSender->HasHttpClient());
        EXPECT_CAUGHT_IN("AppTrackerImpl.cpp");
        // The call stays outside the try because the refusal must come through the task, not be
        // thrown by the call itself. get() rethrows it; getting past get() means the hit was not
        // refused.
        pplx::task<bool> hit = spSender->RecordHitEvent(L"Ribbon", L"Demo", L"", 0);
        try {
            hit.get();
            ADD_FAILURE() << "a hit without a client was not refused";
        } catch (const response_exception& e) {
            EXPECT_STREQ(e.what(), "AppTrackerImpl::RecordHitEvent invalid http client");
        }
        // The state is shared with the sender, which marks it released when it is destroyed at the
        // closing brace below, even though it never had a client.
        EXPECT_FALSE(spState->IsReleased());
    }
    EXPECT_TRUE(spState->IsReleased());
}

}  // namespace
}  // namespace orvel::test
