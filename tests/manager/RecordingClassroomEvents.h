// The application's event sink as the controller tests see it: records each
// callback with the thread it came on, and lets a test run code inside the
// state callback.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/ITeacherClassroomEvents.h"
#include "common/image/IOrvelImage.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"

namespace orvel::test {

class CRecordingClassroomEvents : public ITeacherClassroomEvents {
public:
    struct Call {
        std::string name;
        int value = 0;  // the state of a state call
        std::thread::id thread;
    };

    // Runs inside OnClassroomStateChanged, on the calling thread.
    std::function<void(int)> onState;

    void OnClassroomStateChanged(int state) override
    {
        Record("State", state);
        if (onState)
            onState(state);
    }
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser>) override { Record("Join"); }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser>) override { Record("Leave"); }
    void OnDataContainer(std::shared_ptr<IDataContainer>) override { Record("DataContainer"); }
    void OnDemoStart(std::shared_ptr<IDemoData>) override { Record("DemoStart"); }
    void OnDemoStop() override { Record("DemoStop"); }
    void OnDemoChanged(std::shared_ptr<IDemoData>) override { Record("DemoChanged"); }
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage>) override { Record("DemoFrame"); }
    void OnDemoMoveCursor(std::uint16_t, std::uint16_t) override { Record("DemoCursor"); }
    void OnGeneralEvent() override { Record("General"); }
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData>) override { Record("FileProgress"); }
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData>) override { Record("Thumbnail"); }
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame>) override { Record("LiveView"); }

    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The states reported so far, in order.
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (const auto& call : Calls())
            if (call.name == "State")
                states.push_back(call.value);
        return states;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    void Record(const char* name, int value = 0)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({name, value, std::this_thread::get_id()});
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

}  // namespace orvel::test
