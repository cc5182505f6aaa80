// What the service runs against in tests: a control side the test drives,
// an event log it reads, scripted sessions and stand-in brokers.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/OrvelEventLog.h"
#include "platform/service/OrvelServiceControl.h"

namespace orvel::test {

// The service thread registers and sets statuses while the test thread sends controls and reads,
// so the handler, name and statuses are exchanged under one mutex.
class FakeServiceControl : public platform::service::IServiceControl {
public:
    bool RegisterHandler(const std::string& name, platform::service::HandlerEx handler, void* context,
                         int& error) override
    {
        std::lock_guard lock(m_mutex);
        if (m_bRefuse) {
            // An arbitrary code that the service is expected to repeat in its event log text:
            // "failed with code 13".
            error = 13;
            return false;
        }
        m_name = name;
        m_handler = handler;
        m_context = context;
        return true;
    }
    bool SetStatus(const platform::service::ServiceStatus& status) override
    {
        std::lock_guard lock(m_mutex);
        m_statuses.push_back(status);
        // Wakes WaitForState, which checks the newest status again.
        m_changed.notify_all();
        return true;
    }

    // What the service manager would deliver.
    std::uint32_t Control(std::uint32_t control, std::uint32_t eventType = 0, void* data = nullptr)
    {
        // The handler is copied under the lock but called after its release: a handler that
        // reports a status enters SetStatus, which takes the same non-recursive mutex and would
        // deadlock.
        platform::service::HandlerEx handler;
        void* context;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
            context = m_context;
        }
        // Returns 1 when no handler is registered, so a test expecting 0 also proves the
        // registration.
        return handler ? handler(control, eventType, data, context) : 1;
    }

    std::vector<platform::service::ServiceStatus> Statuses()
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    bool WaitForState(std::uint32_t state)
    {
        std::unique_lock lock(m_mutex);
        // Only the newest status counts, so a state already passed through is missed. Gives up
        // with false after 10 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return !m_statuses.empty() && m_statuses.back().currentState == state;
        });
    }
    // Has to be called before the service registers; a handler already accepted stays.
    void Refuse() { m_bRefuse = true; }
    std::string Name()
    {
        std::lock_guard lock(m_mutex);
        return m_name;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<platform::service::ServiceStatus> m_statuses;
    platform::service::HandlerEx m_handler = nullptr;
    void* m_context = nullptr;
    std::string m_name;
    bool m_bRefuse = false;
};

class RecordingEventLog : public platform::service::IEventLog {
public:
    void ReportError(const std::string& source, unsigned eventId, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        // Gives lines such as "OvTeacher/13: text", the form that Contains expects.
        m_reports.push_back(source + "/" + std::to_string(eventId) + ": " + text);
    }
    std::vector<std::string> Reports()
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    bool Contains(const std::string& text)
    {
        // Compares whole lines, not parts, and walks a copy so that the service can go on
        // reporting meanwhile.
        for (const auto& report : Reports())
            if (report == text)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

}  // namespace orvel::test
