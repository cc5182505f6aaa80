// The application's event sink that keeps what each callback handed over:
// the objects themselves, the thread the call came on, and what the
// application reads during the call (a frame's user id). Tests wait for a
// callback by name and then look at its arguments.
#pragma once

#include <chrono>
#include <cstdint>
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
#include "tests/support/Wait.h"

namespace orvel::test {

// Each callback builds a Call with Named, fills in the fields it has values for and hands it to
// Keep, which notes the thread and appends it under the mutex. Calls copies the list under the
// same mutex, and Of, Names and WaitFor work on such copies, so a test can look at the records
// while callbacks still arrive on other threads. Records stay in the order Keep stored them, until
// Clear.
class CKeepingClassroomEvents : public ITeacherClassroomEvents {
public:
    // One record type serves every callback: the fields a callback does not set stay null, zero or
    // empty, so look at name first. Objects are held by shared_ptr, which makes a Call copyable; a
    // copy points to the same objects as the kept record and keeps them alive even after Clear.
    struct Call {
        std::string name;
        std::thread::id thread;
        int state = 0;
        std::shared_ptr<IOrvelEntityUser> user;
        std::shared_ptr<IDataContainer> container;
        std::shared_ptr<IDemoData> demo;
        std::shared_ptr<IOrvelImage> image;
        std::uint16_t x = 0, y = 0;
        std::shared_ptr<IFileTransferProgressData> progress;
        std::shared_ptr<IScreenThumbnailResponseData> thumbnail;
        std::shared_ptr<IScreenLiveViewFrame> liveView;
        std::string userId;  // of a frame or container, read during the call
    };

    void OnClassroomStateChanged(int state) override
    {
        Call call = Named("State");
        call.state = state;
        Keep(std::move(call));
    }
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Call call = Named("Join");
        call.user = std::move(user);
        Keep(std::move(call));
    }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Call call = Named("Leave");
        call.user = std::move(user);
        Keep(std::move(call));
    }
    void OnDataContainer(std::shared_ptr<IDataContainer> container) override
    {
        Call call = Named("DataContainer");
        // Must come before the move below, which leaves container null. A null container is still
        // recorded, with an empty userId, so a test can see that the callback came.
        call.userId = container ? container->GetUserId() : std::string();
        call.container = std::move(container);
        Keep(std::move(call));
    }
    void OnDemoStart(std::shared_ptr<IDemoData> data) override
    {
        Call call = Named("DemoStart");
        call.demo = std::move(data);
        Keep(std::move(call));
    }
    void OnDemoStop() override { Keep(Named("DemoStop")); }
    void OnDemoChanged(std::shared_ptr<IDemoData> data) override
    {
        Call call = Named("DemoChanged");
        call.demo = std::move(data);
        Keep(std::move(call));
    }
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame) override
    {
        Call call = Named("DemoFrame");
        // The unique_ptr becomes a shared_ptr here: the frame passes to the record, and the copies
        // that Calls returns can share it.
        call.image = std::move(frame);
        Keep(std::move(call));
    }
    void OnDemoMoveCursor(std::uint16_t x, std::uint16_t y) override
    {
        Call call = Named("DemoCursor");
        call.x = x;
        call.y = y;
        Keep(std::move(call));
    }
    void OnGeneralEvent() override { Keep(Named("General")); }
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData> progress) override
    {
        Call call = Named("FileProgress");
        call.progress = std::move(progress);
        Keep(std::move(call));
    }
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail) override
    {
        Call call = Named("Thumbnail");
        call.userId = thumbnail ? thumbnail->GetUserId() : std::string();
        call.thumbnail = std::move(thumbnail);
        Keep(std::move(call));
    }
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame) override
    {
        Call call = Named("LiveView");
        // Read while the callback runs and before frame is moved from; a null frame gives an empty
        // id.
        call.userId = frame ? frame->GetUserId() : std::string();
        call.liveView = std::move(frame);
        Keep(std::move(call));
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<Call> Of(const std::string& name) const
    {
        std::vector<Call> found;
        // Runs over a copy, so the mutex is not held while names are compared and records are
        // copied again.
        for (auto& call : Calls())
            if (call.name == name)
                found.push_back(call);
        return found;
    }
    // The names of the calls other than state reports, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& call : Calls())
            if (call.name != "State")
                names.push_back(call.name);
        return names;
    }
    // Counts what is kept since the last Clear, including calls that came before the wait began:
    // with count 2 and one "Join" already kept, one more is enough. Call Clear first to wait for
    // new ones only.
    bool WaitFor(const std::string& name, std::size_t count = 1, std::chrono::milliseconds timeout = kWaitCeiling) const
    {
        return WaitUntil([&] { return Of(name).size() >= count; }, timeout);
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    static Call Named(const char* name)
    {
        Call call;
        call.name = name;
        return call;
    }
    void Keep(Call call)
    {
        // Keep runs inside the callback, on the thread that made it, so this is the thread the
        // application was called on.
        call.thread = std::this_thread::get_id();
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

}  // namespace orvel::test
