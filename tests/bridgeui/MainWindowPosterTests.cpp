// The bridge's records reach a real window of the layer as owned payloads.
// Each record is freed exactly once on every road: handled, refused, not
// handled, and still queued when the window is destroyed. The records'
// pictures count their release; the AddressSanitizer build
// (scripts/test --sanitize=address) also catches a second free or a leak.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/Window.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/CMainWindowPoster.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/ThumbnailInfo.h"

using namespace orvel::bridge;

namespace {

// A picture whose release is counted, as the bytes shared with the command library.
std::shared_ptr<COrvelMemoryBuffer> CountedPicture(std::atomic<int>& released)
{
    // The pointer is null, yet the shared_ptr still has a control block, so its deleter runs once
    // when the last copy goes. The counter is captured by reference and must outlive each record
    // that holds such a picture.
    return std::shared_ptr<COrvelMemoryBuffer>(static_cast<COrvelMemoryBuffer*>(nullptr),
                                               [&released](COrvelMemoryBuffer*) { ++released; });
}

// The returned record holds the only reference to its picture, so the counter rises exactly when
// the record is destroyed.
std::unique_ptr<ThumbnailInfo> Thumbnail(std::atomic<int>& released, const wchar_t* id)
{
    auto record = std::make_unique<ThumbnailInfo>();
    record->m_strStudentId = id;
    record->m_spImageBuffer = CountedPicture(released);
    return record;
}

// The main frame: takes thumbnails and joined students out of their
// payloads; every other message it leaves alone.
class MainFrame : public orvel::ui::Window {
public:
    // A taken record dies at the end of its if statement. One that is not taken stays with the
    // payload and goes when delivery is over.
    void OnPostedMessage(UINT message, WPARAM, std::unique_ptr<orvel::ui::IPayload> payload) override
    {
        if (message == kMsgThumbnail) {
            if (auto record = TakeRecord<ThumbnailInfo>(payload)) {
                thumbnails.push_back(record->m_strStudentId);
                const auto* picture = record->m_spImageBuffer.get();
                // The bytes are copied because the record does not outlive this branch. A picture
                // from CountedPicture is null and gives an empty string.
                pictures.emplace_back(picture && picture->GetData() ? reinterpret_cast<const char*>(picture->GetData())
                                                                    : "",
                                      picture && picture->GetData() ? picture->GetSize() : 0);
            }
        } else if (message == kMsgStudentJoined) {
            if (auto record = TakeRecord<StudentInfo>(payload))
                students.push_back(record->m_strNickname);
        } else if (message == kMsgClassroomState) {
            states.push_back(message);
        }
    }
    std::vector<std::wstring> thumbnails;
    std::vector<std::string> pictures;  // the thumbnails' bytes
    std::vector<std::wstring> students;
    std::vector<UINT> states;
};

// Must run on the window's own thread, since Qt dispatches only the calling thread's posted
// events. Deferred deletes are asked for by type because the general call does not deliver them
// without a running event loop.
void DrainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(MainWindowPoster, AHandledRecordIsFreedOnceByItsHandler)
{
    std::atomic<int> released{0};
    MainFrame frame;
    CMainWindowPoster poster(frame.GetWindowId());
    auto student = std::make_unique<StudentInfo>();
    student->m_strNickname = L"<b>Ann</b>";
    ASSERT_TRUE(PostRecord(&poster, kMsgThumbnail, Thumbnail(released, L"S-1")));
    ASSERT_TRUE(PostRecord(&poster, kMsgStudentJoined, std::move(student)));
    ASSERT_TRUE(poster.Post(kMsgClassroomState, 2, nullptr)) << "a message without a record";
    // Posting only queues, even from the window's own thread, so nothing can be freed before the
    // drain.
    EXPECT_EQ(released, 0) << "held by the queued message";
    DrainEvents();
    EXPECT_EQ(frame.thumbnails, std::vector<std::wstring>{L"S-1"});
    EXPECT_EQ(frame.students, std::vector<std::wstring>{L"<b>Ann</b>"});
    EXPECT_EQ(frame.states.size(), 1u);
    EXPECT_EQ(released, 1);
}

TEST(MainWindowPoster, ARecordTheWindowRefusesIsFreedOnceBeforeThePostReturns)
{
    std::atomic<int> released{0};
    auto* frame = new MainFrame;
    // The poster is built from the window's id, not its address, so it can still be asked to post
    // after the delete.
    CMainWindowPoster poster(frame->GetWindowId());
    delete frame;
    EXPECT_FALSE(PostRecord(&poster, kMsgThumbnail, Thumbnail(released, L"S-1")));
    EXPECT_EQ(released, 1);
    // A null poster counts as a refusal too: the result is false and the record is freed, taking
    // the count from 1 to 2.
    EXPECT_FALSE(PostRecord(static_cast<IMainWindowPoster*>(nullptr), kMsgThumbnail, Thumbnail(released, L"S-2")))
        << "no main window yet";
    EXPECT_EQ(released, 2);
    DrainEvents();
    EXPECT_EQ(released, 2);
}

TEST(MainWindowPoster, ARecordItsHandlerDoesNotTakeIsFreedOnceAfterDelivery)
{
    std::atomic<int> released{0};
    MainFrame frame;
    CMainWindowPoster poster(frame.GetWindowId());
    // This message matches no branch of MainFrame, so its payload is left untouched.
    ASSERT_TRUE(PostRecord(&poster, kMsgComputerFound, Thumbnail(released, L"S-1")));
    ASSERT_TRUE(PostRecord(&poster, kMsgStudentJoined, Thumbnail(released, L"S-2")))
        << "a record of another type than the handler expects";
    DrainEvents();
    EXPECT_TRUE(frame.thumbnails.empty());
    EXPECT_TRUE(frame.students.empty());
    EXPECT_EQ(released, 2);
}

TEST(MainWindowPoster, RecordsStillQueuedWhenTheWindowIsDestroyedAreFreedOnceAndNeverDelivered)
{
    std::atomic<int> released{0};
    // Created with new so that its end can be placed between the posts and the drain.
    auto* frame = new MainFrame;
    CMainWindowPoster poster(frame->GetWindowId());
    // Posted from a worker, as the library's events are.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(PostRecord(&poster, kMsgThumbnail, Thumbnail(released, L"S")));
    });
    // After the join all 20 posts are complete, so a count of 0 proves that none was freed early.
    worker.join();
    EXPECT_EQ(released, 0);
    delete frame;
    EXPECT_EQ(released, 20);
    DrainEvents();
    EXPECT_EQ(released, 20);
}

TEST(MainWindowPoster, PostsRacingTheWindowsDestructionFreeEachRecordOnce)
{
    // The rounds repeat the race because each may interleave the posts and the delete differently.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> released{0};
        std::atomic<int> posted{0};
        auto* frame = new MainFrame;
        CMainWindowPoster poster(frame->GetWindowId());
        std::thread worker([&] {
            // A refusal is a normal result once the window is gone, so it is counted and not
            // reported as a failure.
            for (int i = 0; i < 200; ++i)
                if (PostRecord(&poster, kMsgThumbnail, Thumbnail(released, L"S")))
                    ++posted;
        });
        DrainEvents();
        // Read before the delete, as the list goes with the window.
        const auto handled = frame->thumbnails.size();
        delete frame;
        // The worker may still be posting here. It must end before the total is checked and before
        // the poster and counters leave scope.
        worker.join();
        DrainEvents();
        // Handled, queued and refused records add up to 200 whatever the timing. With 30 handled,
        // 50 still queued and 120 refused, posted is 80 and released is 200.
        EXPECT_EQ(released, 200) << "handled " << handled << ", posted " << posted;
    }
}

// Thumbnails through newest-wins slots, the window's thread held still
// while a worker posts: of a thousand from one student the window gets the
// last, the other student's next; the ones replaced are freed at once, and
// those still waiting when the window goes are freed with it, each once.
TEST(MainWindowPoster, ThroughSlotsTheWindowGetsEachStudentsNewestThumbnailOnceAndNothingElseWaits)
{
    std::atomic<int> released{0};
    auto thumbnailSlots = orvel::CNewestWinsSlots<ThumbnailInfo>::Create({});
    auto* frame = new MainFrame;
    CMainWindowPoster poster(frame->GetWindowId());
    // Each picture holds its index as text, so the newest can be recognised: a count of 1000 ends
    // with "999".
    const auto flood = [&](const wchar_t* id, int count) {
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<ThumbnailInfo>();
            record->m_strStudentId = id;
            // This buffer is real, unlike CountedPicture's, so the deleter has to free it as well
            // as count.
            record->m_spImageBuffer = std::shared_ptr<COrvelMemoryBuffer>(new COrvelMemoryBuffer,
                                                                          [&released](COrvelMemoryBuffer* buffer) {
                                                                              ++released;
                                                                              delete buffer;
                                                                          });
            const std::string bytes = std::to_string(i);
            record->m_spImageBuffer->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // True is expected even when the record only replaces a waiting one, so success does
            // not mean that another message was queued.
            EXPECT_TRUE(PostNewestRecord(&poster, kMsgThumbnail, *thumbnailSlots, id, std::move(record)));
        }
    };
    std::thread worker([&] {
        flood(L"FLOOD", 1000);
        flood(L"QUIET", 1);
    });
    worker.join();
    // Of FLOOD's 1000 records, each after the first frees the one before it. QUIET's single record
    // replaces nothing.
    EXPECT_EQ(released, 999) << "each replaced thumbnail is freed as it is replaced";
    EXPECT_EQ(thumbnailSlots->Waiting(), 2u);
    DrainEvents();
    EXPECT_EQ(frame->thumbnails, (std::vector<std::wstring>{L"FLOOD", L"QUIET"}));
    EXPECT_EQ(frame->pictures, (std::vector<std::string>{"999", "0"}));
    // The 999 replaced records plus the two delivered ones.
    EXPECT_EQ(released, 1001);

    // Nine of these ten are replaced, giving 1010, and the last waits until the window is deleted,
    // giving 1011.
    std::thread again([&] { flood(L"FLOOD", 10); });
    again.join();
    delete frame;
    EXPECT_EQ(released, 1011) << "the thumbnail waiting when the window went is freed with its message";
    EXPECT_EQ(thumbnailSlots->Waiting(), 0u);
    // With no window the offered record must be freed at once, not left in its slot.
    std::thread late([&] {
        EXPECT_FALSE(
            PostNewestRecord(&poster, kMsgThumbnail, *thumbnailSlots, L"FLOOD", Thumbnail(released, L"FLOOD")));
    });
    late.join();
    EXPECT_EQ(released, 1012);
    DrainEvents();
    EXPECT_EQ(released, 1012);
}

}  // namespace
