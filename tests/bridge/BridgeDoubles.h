// Stand-ins around the classroom manager: a main window that records what
// is posted to it, a live-view display that records what it is asked to do,
// and a command library whose repository and feature manager are the real
// ones while its teacher manager only records the calls that would leave
// the machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/FeatureId.h"
#include "command/IBaseAnalytics.h"
#include "command/IOrvelDiscoveryManager.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherManager.h"
#include "command/features/OrvelFeatureManagerImpl.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "common/ThreadBase.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/ComputerInfo.h"
#include "teacher/bridge/ILiveViewDisplay.h"
#include "uikit/display/LiveViewImageInfo.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/ThumbnailInfo.h"

namespace orvel::test {

// The main window: takes posts (or refuses them), hands them to the test in
// order, and frees what was never handled when it goes, as the window
// layer does.
class RecordingWindow : public IMainWindowPoster {
public:
    struct Posted {
        UINT message = 0;
        WPARAM wParam = 0;
        std::unique_ptr<orvel::ui::IPayload> payload;
    };

    std::atomic<bool> m_bAccept{true};
    // Sees each message as it is posted, taken or not.
    std::function<void(UINT)> m_fnOnPost;

    bool Post(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload) override
    {
        if (m_fnOnPost)
            m_fnOnPost(message);
        if (!m_bAccept)
            return false;
        std::lock_guard lock(m_mutex);
        m_queue.push_back({message, wParam, std::move(payload)});
        return true;
    }

    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    // The message numbers waiting, oldest first.
    std::vector<UINT> Messages() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<UINT> messages;
        for (const Posted& posted : m_queue)
            messages.push_back(posted.message);
        return messages;
    }
    // The states of the classroom-state messages waiting, oldest first.
    std::vector<int> States() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> states;
        for (const Posted& posted : m_queue)
            if (posted.message == orvel::bridge::kMsgClassroomState)
                states.push_back(static_cast<int>(posted.wParam));
        return states;
    }
    // Takes the oldest waiting record of `message` out, as its handler does;
    // null when there is none. `withdrawn`: whether its producer withdrew it.
    template <class Record>
    std::unique_ptr<Record> Take(UINT message, bool* withdrawn = nullptr)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->message != message)
                continue;
            auto record = TakeRecord<Record>(it->payload, withdrawn);
            m_queue.erase(it);
            return record;
        }
        return nullptr;
    }
    // Handles every waiting message, freeing its record.
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<Posted> m_queue;
};

// The live-view display: a real worker thread that receives the frame
// records (and frees them), and a record of the window work asked of it.
class RecordingLiveViewDisplay : public CThreadBase, public ILiveViewDisplay {
public:
    ~RecordingLiveViewDisplay() override
    {
        Release();
        CThreadBase::End(kInfinite);
    }

    bool Begin() override { return CThreadBase::Begin(); }
    bool End(std::uint32_t milliseconds) override
    {
        Note("End");
        return CThreadBase::End(milliseconds);
    }
    bool IsEnding() const override { return CThreadBase::IsEnding(); }
    bool PostThreadMsg(UINT message, WPARAM wParam, LPARAM lParam, unsigned int tries) override
    {
        if (m_bRefuseFrames && message == orvel::bridge::kMsgLiveViewFrame)
            return false;  // the record is still the caller's
        return CThreadBase::PostThreadMsg(message, wParam, lParam, tries);
    }
    void StartDisplayFeature() override { Note("StartDisplayFeature"); }
    void StopDisplayFeature() override
    {
        Note("StopDisplayFeature");
        m_nState = eFeatureStopped;
    }
    int GetState() const override { return m_nState; }
    void SetState(int state) override
    {
        Note("SetState " + std::to_string(state));
        m_nState = state;
    }
    bool CreateFeatureWindow(const std::wstring& studentId, const std::wstring& title) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("CreateFeatureWindow");
        if (m_windows.count(studentId))
            return false;
        m_windows[studentId] = title;
        return true;
    }
    void RestoreAllFeatureWindows() override { Note("RestoreAllFeatureWindows"); }
    void CloseFeatureWindow(const std::wstring& studentId) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("CloseFeatureWindow");
        m_windows.erase(studentId);
    }

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::map<std::wstring, std::wstring> Windows() const
    {
        std::lock_guard lock(m_mutex);
        return m_windows;
    }
    // Frames received on the display's thread, in order.
    std::vector<LiveViewImageInfo> Frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

    // Holds the display's thread still: it takes no frame until released.
    void Hold()
    {
        std::lock_guard lock(m_gateMutex);
        m_bHeld = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_bHeld = false;
        }
        m_gate.notify_all();
    }

    std::atomic<int> m_nState{eFeatureStopped};
    // Refuses every frame, as a display whose thread is gone does.
    std::atomic<bool> m_bRefuseFrames{false};

protected:
    bool ProcessThreadMsg(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message != orvel::bridge::kMsgLiveViewFrame)
            return false;
        std::unique_ptr<LiveViewImageInfo> frame(reinterpret_cast<LiveViewImageInfo*>(lParam));
        {
            std::unique_lock gate(m_gateMutex);
            m_gate.wait(gate, [this] { return !m_bHeld; });
        }
        frame = TakeNewestFrame(std::move(frame));
        if (!frame)
            return true;
        std::lock_guard lock(m_mutex);
        m_frames.push_back(*frame);
        return true;
    }

private:
    void Note(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::wstring, std::wstring> m_windows;
    std::vector<LiveViewImageInfo> m_frames;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_bHeld = false;
};

class FakeDiscoveryManager : public IOrvelDiscoveryManager {
public:
    bool m_bResult = true;
    std::vector<int> m_started, m_stopped;
    std::weak_ptr<IOrvelDiscoveryEvents> m_wpEvents;

    // Runs first in StartService, on the caller's thread.
    std::function<void()> m_fnBeforeStart;

    bool StartService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events) override
    {
        if (m_fnBeforeStart)
            m_fnBeforeStart();
        m_started.push_back(type);
        m_wpEvents = events;
        return m_bResult;
    }
    bool StopService(int type) override
    {
        m_stopped.push_back(type);
        return m_bResult;
    }
};

// A teacher manager without a network: classes start and stop at once and
// report their states through the events face; what would go to the
// students is recorded.
class FakeTeacherManager : public ITeacherManager, public IBaseAnalytics,
                           public std::enable_shared_from_this<FakeTeacherManager> {
public:
    struct Hit {
        std::wstring category, action, label;
        int value;
    };
    struct Container {
        std::vector<std::uint16_t> userIds;
        std::uint16_t kind;
        std::string bytes;
    };
    struct Dismissal {
        std::string classroomId, userId;
        int reason;
    };

    std::weak_ptr<ITeacherClassroomEvents> m_wpEvents;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassrooms;
    std::weak_ptr<IOrvelFeatureManager> m_wpFeatures;
    bool m_bControllerStarted = false;
    bool m_bStartResult = true;
    bool m_bDismissResult = true;
    std::string m_strStartedId;
    std::vector<Hit> m_hits;
    std::vector<Container> m_containers;
    std::vector<Dismissal> m_dismissals;
    int m_nDismissCalls = 0;  // calls that dismiss students at once
    std::vector<std::pair<int, int>> m_thumbnailSizes;
    std::vector<int> m_commands;  // feature ids whose command went out
    std::vector<int> m_stopCommands;

    bool Start() override
    {
        m_bControllerStarted = m_bStartResult;
        return m_bStartResult;
    }
    bool Stop(bool) override
    {
        m_bControllerStarted = false;
        m_strStartedId.clear();
        return true;
    }
    bool IsClassroomStarted() override { return m_bControllerStarted && !m_strStartedId.empty(); }
    bool IsClassroomStopped() override { return m_strStartedId.empty(); }
    bool StartClassroom(std::string classroomId) override
    {
        auto classrooms = m_wpClassrooms.lock();
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!m_bControllerStarted || !m_strStartedId.empty() || !classrooms ||
            !classrooms->GetClassroom(classroomId, classroom))
            return false;
        Report(ClassroomState::Starting);
        m_strStartedId = classroomId;
        classroom->SetClassroomCode("4242");
        if (auto features = m_wpFeatures.lock())
            features->SetContext(classroom, shared_from_this());
        Report(ClassroomState::Started);
        return true;
    }
    bool StopClassroom() override
    {
        if (m_strStartedId.empty())
            return false;
        Report(ClassroomState::Stopping);
        m_strStartedId.clear();
        Report(ClassroomState::Stopped);
        return true;
    }
    bool GetStartedClassroomId(std::string& id) override
    {
        id = m_strStartedId;
        return m_bControllerStarted && !id.empty();
    }
    bool Dismiss(std::string classroomId, std::string userId, int reason) override
    {
        m_dismissals.push_back({classroomId, userId, reason});
        return m_bDismissResult;
    }
    bool DismissStudents(std::string classroomId, std::vector<std::pair<std::string, int>> students) override
    {
        ++m_nDismissCalls;
        return ITeacherManager::DismissStudents(std::move(classroomId), std::move(students));
    }
    bool SendDataContainer(std::vector<std::uint16_t> userIds, std::uint16_t kind, const void* data,
                           std::uint32_t size) override
    {
        m_containers.push_back({std::move(userIds), kind, std::string(static_cast<const char*>(data), size)});
        return true;
    }
    bool StartFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int) override { return false; }
    bool RequestFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int) override { return false; }
    bool StopFileTransferSend(const std::vector<std::uint16_t>&) override { return false; }
    bool StopFileTransferRequest(const std::vector<std::uint16_t>&) override { return false; }
    bool StartCommand(std::shared_ptr<IOrvelFeature> feature, std::list<std::shared_ptr<IOrvelEntityUser>>) override
    {
        m_commands.push_back(feature ? feature->GetFeatureId() : -1);
        return true;
    }
    bool StopCommand(std::shared_ptr<IOrvelFeature> feature) override
    {
        m_stopCommands.push_back(feature ? feature->GetFeatureId() : -1);
        return true;
    }
    void SetThumbnailSize(int width, int height) override { m_thumbnailSizes.emplace_back(width, height); }
    bool RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value) override
    {
        m_hits.push_back({category, action, label, value});
        return true;
    }

private:
    void Report(ClassroomState state)
    {
        if (auto events = m_wpEvents.lock())
            events->OnClassroomStateChanged(static_cast<int>(state));
    }
};

// The command library as the stand-in makes it. The flags break one piece
// of it for the failure paths.
struct FakeLibrary {
    std::shared_ptr<FakeTeacherManager> teacher;
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<COrvelFeatureManagerImpl> features;
    std::shared_ptr<FakeDiscoveryManager> discovery;
    int repositoryKind = -1;
    bool noTeacherManager = false;
    bool noClassroomManager = false;

    TeacherManagerFactory Factory()
    {
        return [this](std::shared_ptr<ITeacherDataRequest>, std::shared_ptr<ITeacherClassroomEvents> events, int kind,
                      std::shared_ptr<IOrvelClassroomManager>& classroomManager,
                      std::shared_ptr<IOrvelFeatureManager>& featureManager,
                      std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager) -> std::shared_ptr<ITeacherManager> {
            repositoryKind = kind;
            if (noTeacherManager)
                return nullptr;
            teacher = std::make_shared<FakeTeacherManager>();
            classrooms = noClassroomManager ? nullptr : CreateClassroomManager(kind);
            features = std::make_shared<COrvelFeatureManagerImpl>();
            discovery = std::make_shared<FakeDiscoveryManager>();
            teacher->m_wpEvents = events;
            teacher->m_wpClassrooms = classrooms;
            teacher->m_wpFeatures = features;
            classroomManager = classrooms;
            featureManager = features;
            discoveryManager = discovery;
            // The library keeps the three alive; the bridge holds them weakly.
            return std::static_pointer_cast<ITeacherManager>(teacher);
        };
    }
};

}  // namespace orvel::test
