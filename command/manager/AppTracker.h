// The usage-analytics tracker: sends one hit to a web-analytics collection
// service for each user action the application reports. The caller never
// waits for the network; a failed hit is only logged. Its destruction waits
// until every hit in flight has finished.
//
// This header keeps the HTTP client library out of its includers: the sender
// that owns the client is only declared here.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "command/manager/AppTrackerSettings.h"

class IBaseDataRequest;
class CAppTrackerImpl;
class CAppTrackerReleaseState;

class CAppTracker {
public:
    // Reads the identity and analytics settings from `spDataRequest` and makes
    // the sender when analytics are enabled.
    explicit CAppTracker(std::shared_ptr<IBaseDataRequest> spDataRequest, AppTrackerSettings settings = {});
    virtual ~CAppTracker();

    CAppTracker(const CAppTracker&) = delete;
    CAppTracker& operator=(const CAppTracker&) = delete;

    // True when analytics are disabled or have no collection address (nothing
    // is sent) or the hit was handed to the sender; false when there is no
    // sender or it cannot send.
    bool RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value);
    bool AreAnalyticsEnabled();

private:
    struct Hit {
        std::wstring category, action, label;
        int value = 0;
        bool logRefusal = false;
    };

    void InitAnalytics(const AppTrackerSettings& settings);
    // Hands each recorded hit to the HTTP client, on a thread of its own:
    // starting a request takes locks the client's own threads contend for,
    // which the application's thread never waits on.
    void SendLoop(std::shared_ptr<CAppTrackerImpl> spImpl);
    void StopSending();

    std::shared_ptr<CAppTrackerImpl> m_spImpl;
    std::shared_ptr<CAppTrackerReleaseState> m_spImplReleased;
    std::weak_ptr<IBaseDataRequest> m_wpDataRequest;
    std::mutex m_hitMutex;
    std::condition_variable m_hitAdded;
    std::deque<Hit> m_hits;
    bool m_bStopSending = false;
    // No collection address was set when the tracker started: analytics are off.
    bool m_bNoServer = false;
    std::thread m_sender;
};
