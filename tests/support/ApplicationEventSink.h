// The application's event sink as a test sees it: every callback is recorded
// with the thread it came on, and a test may add a reaction to run inside a
// callback (calling back into the teacher manager, for example). Uses only
// the library's public interfaces.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/ITeacherClassroomEvents.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "tests/support/Wait.h"

namespace orvel::test {

class CApplicationEventSink : public ITeacherClassroomEvents {
public:
    enum Kind {
        eState,
        eJoin,
        eLeave,
        eDataContainer,
        eDemoStart,
        eDemoStop,
        eDemoChanged,
        eDemoFrame,
        eDemoCursor,
        eGeneral,
        eFileProgress,
        eThumbnail,
        eLiveView,
    };
    struct Call {
        Kind kind = eState;
        std::thread::id thread;
        int state = -1;                               // eState
        std::shared_ptr<IOrvelEntityUser> user;       // eJoin, eLeave
        std::shared_ptr<IDataContainer> container;    // eDataContainer
        std::shared_ptr<IScreenThumbnailResponseData> thumbnail;  // eThumbnail
    };

    // Runs inside every callback, after it was recorded, without the sink's lock.
    void SetReaction(std::function<void(const Call&)> reaction)
    {
        std::lock_guard lock(m_mutex);
        m_reaction = std::move(reaction);
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Call> Calls(Kind kind) const
    {
        std::vector<Call> found;
        for (auto& call : Calls())
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (const auto& call : Calls(eState))
            states.push_back(call.state);
        return states;
    }
    bool WaitFor(Kind kind, std::size_t count = 1, std::chrono::milliseconds timeout = kWaitCeiling) const
    {
        return WaitUntil([&] { return Calls(kind).size() >= count; }, timeout);
    }
    bool WaitForState(ClassroomState state, std::chrono::milliseconds timeout = kWaitCeiling) const
    {
        return WaitUntil(
            [&] {
                const auto states = States();
                return !states.empty() && states.back() == static_cast<int>(state);
            },
            timeout);
    }

    void OnClassroomStateChanged(int state) override
    {
        Call call = Of(eState);
        call.state = state;
        Record(std::move(call));
    }
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Call call = Of(eJoin);
        call.user = std::move(user);
        Record(std::move(call));
    }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Call call = Of(eLeave);
        call.user = std::move(user);
        Record(std::move(call));
    }
    void OnDataContainer(std::shared_ptr<IDataContainer> container) override
    {
        Call call = Of(eDataContainer);
        call.container = std::move(container);
        Record(std::move(call));
    }
    void OnDemoStart(std::shared_ptr<IDemoData>) override { Record(Of(eDemoStart)); }
    void OnDemoStop() override { Record(Of(eDemoStop)); }
    void OnDemoChanged(std::shared_ptr<IDemoData>) override { Record(Of(eDemoChanged)); }
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage>) override { Record(Of(eDemoFrame)); }
    void OnDemoMoveCursor(std::uint16_t, std::uint16_t) override { Record(Of(eDemoCursor)); }
    void OnGeneralEvent() override { Record(Of(eGeneral)); }
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData>) override { Record(Of(eFileProgress)); }
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail) override
    {
        Call call = Of(eThumbnail);
        call.thumbnail = std::move(thumbnail);
        Record(std::move(call));
    }
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame>) override { Record(Of(eLiveView)); }

private:
    static Call Of(Kind kind)
    {
        Call call;
        call.kind = kind;
        return call;
    }
    void Record(Call call)
    {
        call.thread = std::this_thread::get_id();
        std::function<void(const Call&)> reaction;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            reaction = m_reaction;
        }
        if (reaction)
            reaction(call);
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::function<void(const Call&)> m_reaction;
};

}  // namespace orvel::test
