// Replacing the global allocation functions below is what this file is for.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include <gtest/gtest.h>

#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/ComputerInfo.h"
#include "uikit/display/LiveViewImageInfo.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/ThumbnailInfo.h"
#include "tests/support/Wait.h"

// Counts how often each watched allocation is freed. Watched memory is not
// given back until the watch ends, so no later allocation can take its
// address and a second free is counted rather than corrupting the heap.
namespace {
std::recursive_mutex g_watchMutex;
std::unordered_map<void*, int>* g_pWatched = nullptr;

bool CountFree(void* p)
{
    std::lock_guard lock(g_watchMutex);
    if (!g_pWatched)
        return false;
    auto it = g_pWatched->find(p);
    if (it == g_pWatched->end())
        return false;
    ++it->second;
    return true;
}
}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (!CountFree(p))
        std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    if (!CountFree(p))
        std::free(p);
}

namespace {

using namespace orvel::bridge;

class FreeWatch {
public:
    FreeWatch()
    {
        m_watched.reserve(1024);  // never rehashed while watched
        std::lock_guard lock(g_watchMutex);
        g_pWatched = &m_watched;
    }
    ~FreeWatch()
    {
        std::unordered_map<void*, int> watched;
        {
            std::lock_guard lock(g_watchMutex);
            g_pWatched = nullptr;
            watched.swap(m_watched);
        }
        for (const auto& [p, frees] : watched)
            if (frees > 0)
                std::free(p);
    }
    template <class Record>
    std::unique_ptr<Record> Make()
    {
        auto record = std::make_unique<Record>();
        std::lock_guard lock(g_watchMutex);
        m_watched[record.get()] = 0;
        return record;
    }
    // Every watched record was freed exactly once.
    ::testing::AssertionResult AllFreedOnce()
    {
        std::lock_guard lock(g_watchMutex);
        for (const auto& [p, frees] : m_watched)
            if (frees != 1)
                return ::testing::AssertionFailure() << "a record freed " << frees << " times";
        return ::testing::AssertionSuccess();
    }

private:
    std::unordered_map<void*, int> m_watched;
};

// A main window that takes or refuses posts. What it took waits until the
// test handles it (the handler takes the record out) or destroys the window
// (the payloads still queued go with it).
class FakeWindow : public IMainWindowPoster {
public:
    struct Posted {
        UINT message;
        std::unique_ptr<orvel::ui::IPayload> payload;
    };
    bool m_bAccept = true;
    std::deque<Posted> m_queue;

    bool Post(UINT message, WPARAM, std::unique_ptr<orvel::ui::IPayload> payload) override
    {
        if (!m_bAccept)
            return false;
        m_queue.push_back({message, std::move(payload)});
        return true;
    }
    // The main frame's handlers: each takes the record of its message out and frees it.
    void HandleOne()
    {
        Posted posted = std::move(m_queue.front());
        m_queue.pop_front();
        switch (posted.message) {
        case kMsgStudentJoined:
        case kMsgStudentLeft:
        case kMsgNicknameUpdated: EXPECT_TRUE(TakeRecord<StudentInfo>(posted.payload)); break;
        case kMsgThumbnail: EXPECT_TRUE(TakeRecord<ThumbnailInfo>(posted.payload)); break;
        case kMsgComputerFound: EXPECT_TRUE(TakeRecord<CComputerInfo>(posted.payload)); break;
        default: FAIL() << "unexpected message " << posted.message;
        }
        EXPECT_FALSE(posted.payload) << "the payload is spent once its record is taken";
    }
    void Destroy() { m_queue.clear(); }
};

// A buffer whose release is counted, as the image bytes shared with the command library.
std::shared_ptr<COrvelMemoryBuffer> CountedBuffer(std::atomic<int>& released)
{
    return std::shared_ptr<COrvelMemoryBuffer>(static_cast<COrvelMemoryBuffer*>(nullptr),
                                               [&released](COrvelMemoryBuffer*) { ++released; });
}

void PostEveryKind(FreeWatch& watch, IMainWindowPoster* window, std::atomic<int>& buffersReleased, bool expectPosted)
{
    auto thumbnail = watch.Make<ThumbnailInfo>();
    thumbnail->m_spImageBuffer = CountedBuffer(buffersReleased);
    auto empty = watch.Make<ThumbnailInfo>();  // no image bytes: still a record
    EXPECT_EQ(PostRecord(window, kMsgStudentJoined, watch.Make<StudentInfo>()), expectPosted);
    EXPECT_EQ(PostRecord(window, kMsgStudentLeft, watch.Make<StudentInfo>()), expectPosted);
    EXPECT_EQ(PostRecord(window, kMsgNicknameUpdated, watch.Make<StudentInfo>()), expectPosted);
    EXPECT_EQ(PostRecord(window, kMsgThumbnail, std::move(thumbnail)), expectPosted);
    EXPECT_EQ(PostRecord(window, kMsgThumbnail, std::move(empty)), expectPosted);
    EXPECT_EQ(PostRecord(window, kMsgComputerFound, watch.Make<CComputerInfo>()), expectPosted);
}

TEST(RecordPosting, RefusedPostsAreFreedByTheSenderOnce)
{
    FreeWatch watch;
    FakeWindow window;
    window.m_bAccept = false;
    std::atomic<int> buffers{0};
    PostEveryKind(watch, &window, buffers, false);
    PostEveryKind(watch, nullptr, buffers, false);  // no main window yet
    EXPECT_TRUE(watch.AllFreedOnce());
    EXPECT_EQ(buffers, 2);
}

TEST(RecordPosting, TakenRecordsAreFreedOnceByTheReceiverOrWithTheWindow)
{
    FreeWatch watch;
    FakeWindow window;
    std::atomic<int> buffers{0};
    PostEveryKind(watch, &window, buffers, true);
    window.m_bAccept = false;
    PostEveryKind(watch, &window, buffers, false);  // the window refuses from now on
    EXPECT_EQ(buffers, 1) << "the refused thumbnail's buffer is released, the posted one is held";
    ASSERT_EQ(window.m_queue.size(), 6u);
    auto& joined = window.m_queue.front().payload;
    EXPECT_FALSE(TakeRecord<ThumbnailInfo>(joined)) << "a handler asking for another record gets none";
    EXPECT_TRUE(joined) << "and the payload stays whole";
    for (int i = 0; i < 4; ++i)
        window.HandleOne();
    window.Destroy();  // the last two are never delivered
    EXPECT_TRUE(watch.AllFreedOnce());
    EXPECT_EQ(buffers, 2);
}

// The live-view thread: frees every frame record it receives.
class FrameThread : public CThreadBase {
public:
    ~FrameThread() override { End(kInfinite); }
    std::atomic<int> m_nFrames{0};

protected:
    bool ProcessThreadMsg(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message != kMsgLiveViewFrame)
            return false;
        delete reinterpret_cast<LiveViewImageInfo*>(lParam);
        ++m_nFrames;
        return true;
    }
};

TEST(RecordPosting, FrameRecordsToAThreadAreFreedOnceWhetherOrNotItRuns)
{
    FreeWatch watch;
    std::atomic<int> buffers{0};
    FrameThread thread;
    auto frame = [&] {
        auto record = watch.Make<LiveViewImageInfo>();
        record->m_spImageBuffer = CountedBuffer(buffers);
        return record;
    };
    EXPECT_FALSE(PostRecordToThread(thread, kMsgLiveViewFrame, frame())) << "not started";
    ASSERT_TRUE(thread.Begin());
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(PostRecordToThread(thread, kMsgLiveViewFrame, frame()));
    EXPECT_FALSE(PostRecordToThread(thread, kMsgLiveViewFrame, frame(), 0)) << "no tries";
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return thread.m_nFrames == 20; }));
    ASSERT_TRUE(thread.End(5000));
    EXPECT_FALSE(PostRecordToThread(thread, kMsgLiveViewFrame, frame())) << "ended";
    EXPECT_TRUE(watch.AllFreedOnce());
    EXPECT_EQ(buffers, 23);
}

}  // namespace
