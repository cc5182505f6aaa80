// What the controller relays of the students' media: thumbnails and live-view
// frames under their student's id (the received object itself), and only from
// the student's own computer; demonstration events with the frame's image
// changing owner; file progress field by field; network errors logged; each
// message's class checked; and a sink that is gone.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/engines/ShowcaseFrameAssembler.h"
#include "common/image/OrvelImage.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/LineLimiterClock.h"

using namespace orvel::test;

namespace {

// An image that reports its own destruction, so a test can tell whether a frame was kept by its
// receiver or thrown away. The flag is held by reference and must outlive the image; it is atomic
// because the last owner may let go on the queue's thread.
class CWatchedImage : public OrvelImage {
public:
    explicit CWatchedImage(std::atomic<bool>& gone) : m_gone(gone) {}
    ~CWatchedImage() override { m_gone = true; }

private:
    std::atomic<bool>& m_gone;
};

// Builds a thumbnail as the session layer would hand it over: `sender` is the id the frame claims,
// `peer` the address its connection came from. The controller weighs one against the other. The
// buffer's content does not matter, but its identity is compared later.
std::shared_ptr<COrvelMessageFrameSend> Thumbnail(std::uint16_t sender, std::uint32_t peer)
{
    auto frame = MakeMessage<COrvelMessageFrameSend>(MessageType::COrvelMessageFrameSend);
    frame->m_nSenderMcsId = sender;
    frame->m_nPeerAddress = peer;
    frame->m_spImageData = std::make_shared<COrvelMemoryBuffer>(64);
    return frame;
}

// Carries no picture, as the live-view checks look at the message object and its routing alone.
std::shared_ptr<COrvelMessageLiveViewFrameSend> LiveView(std::uint16_t sender, std::uint32_t peer)
{
    auto frame = MakeMessage<COrvelMessageLiveViewFrameSend>(MessageType::COrvelMessageLiveViewFrameSend);
    frame->m_nSenderMcsId = sender;
    frame->m_nPeerAddress = peer;
    return frame;
}

std::shared_ptr<COrvelMessageDemoUpdateFrame> DemoFrame(std::atomic<bool>& gone)
{
    auto update = MakeMessage<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame);
    update->SetImage(std::make_unique<CWatchedImage>(gone));
    return update;
}

// A message of one class wearing another's type code.
std::shared_ptr<COrvelMessageBase> Disguised(MessageType as)
{
    // A plain base object whose type code is then overwritten. Dispatch goes by the code, so the
    // message reaches the handler of `as`, where the conversion to the expected class must fail
    // and be noticed.
    auto message = MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop);
    message->m_nMsgType = MessageTypeCode(as);
    return message;
}

class TeacherControllerMediaTest : public StartedControllerTest {
protected:
    std::size_t Occurrences(int level, const std::string& line) const
    {
        std::size_t n = 0;
        for (const auto& [l, text] : m_log.Lines())
            n += l == level && text == line;
        return n;
    }
};

TEST_F(TeacherControllerMediaTest, FramesGoOnAsTheReceivedObjectsUnderTheirStudentsId)
{
    const auto student = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    const auto thumbnail = Thumbnail(1002, Ip(127, 0, 0, 2));
    const auto picture = thumbnail->m_spImageData;
    const auto live = LiveView(1002, Ip(127, 0, 0, 2));
    Push(thumbnail);
    Push(live);
    // The live view was pushed last and the queue keeps the order, so its arrival means that the
    // thumbnail has been delivered too.
    ASSERT_TRUE(m_events->WaitFor("LiveView"));

    const auto gotThumbnail = m_events->Of("Thumbnail").at(0);
    // The message is converted to the interface before comparing, because an interface base may
    // lie at another address than the message object itself.
    EXPECT_EQ(gotThumbnail.thumbnail.get(), static_cast<IScreenThumbnailResponseData*>(thumbnail.get()));
    // The picture buffer is the same object as well: neither the message nor its pixels are copied
    // on the way.
    EXPECT_EQ(gotThumbnail.thumbnail->GetImageData(), picture);
    // The application is given the member's id from the classroom, not the session id 1002 that
    // the frame carried.
    EXPECT_EQ(gotThumbnail.userId, student->GetId());
    const auto gotLive = m_events->Of("LiveView").at(0);
    EXPECT_EQ(gotLive.liveView.get(), static_cast<IScreenLiveViewFrame*>(live.get()));
    EXPECT_EQ(gotLive.userId, student->GetId());
}

TEST_F(TeacherControllerMediaTest, AFrameFromAnyOtherComputerThanItsStudentsIsDropped)
{
    AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    AddMember({"M2", L"PC2", 0, 0, false});  // absent: no session, id and address 0
    AddMember({"M3", L"PC3", 1003, 0, true});  // joined, but its session's address was not known
    // `foreign` selects which of two log lines a case must produce: the id led to a member on
    // another computer, or to no member at all.
    struct Case {
        std::uint16_t sender;
        std::uint32_t peer;
        const char* peerText;
        bool foreign;  // a student found, but not on that computer
    } cases[] = {
        {1002, Ip(127, 0, 0, 9), "127.0.0.9", true},  // another computer names a connected student
        {1002, 0, "0.0.0.0", true},                   // an address that could not be read
        {1003, 0, "0.0.0.0", true},                   // two unknown addresses are not one computer
        {0, 0, "", false},                            // never identified: id 0 is nobody's
        {1009, Ip(127, 0, 0, 2), "", false},          // an id nobody holds
    };
    for (const auto& c : cases) {
        Push(Thumbnail(c.sender, c.peer));
        Push(LiveView(c.sender, c.peer));
    }
    // Dropped frames raise no event to wait for. Draining makes sure that all ten messages have
    // been handled before the recorder is found empty.
    DrainClassroomQueue();
    EXPECT_TRUE(m_events->Names().empty());
    for (const auto& c : cases) {
        if (!c.foreign)
            continue;
        const std::string tail = " - frames named user " + std::to_string(c.sender) + " came from " +
                                 c.peerText +
                                 ", not from the student's computer; their connection is closed.";
        EXPECT_LOGGED(3, "CTeacherController::OnMsgScreenFrameReceived" + tail);
        EXPECT_LOGGED(3, "CTeacherController::OnMsgLiveViewFrameReceived" + tail);
    }
    // Covers ids 0 and 1009. M2 is in the class with session id 0, yet a frame from sender 0 must
    // not be given to it.
    EXPECT_LOGGED(3, "CTeacherController::OnMsgScreenFrameReceived cannot get the users in class");
    EXPECT_LOGGED(3, "CTeacherController::OnMsgLiveViewFrameReceived cannot get the users in class");
}

TEST_F(TeacherControllerMediaTest, DemonstrationEventsReachTheApplicationWithTheFrameChangingOwner)
{
    auto start = MakeMessage<COrvelMessageDemoStart>(MessageType::COrvelMessageDemoStart);
    // The options alternate 1, 0, 1 over the two starts and the change, so an event carrying
    // another message's data would show.
    start->m_eDisplayOption = 1;
    auto legacy = std::make_shared<COrvelMessageDemoStartLegacy>();  // the legacy class is a demo start too
    legacy->m_eDisplayOption = 0;
    auto change = MakeMessage<COrvelMessageDemoSetPreferences>(MessageType::COrvelMessageDemoSetPreferences);
    change->m_eDisplayOption = 1;
    std::atomic<bool> gone{false};
    auto frame = DemoFrame(gone);
    // Remembered before the push, as the message gives its image away when it is handled and can
    // no longer be asked for it.
    const IOrvelImage* image = frame->GetImage();
    auto cursor = MakeMessage<COrvelMessageDemoMoveCursor>(MessageType::COrvelMessageDemoMoveCursor);
    cursor->m_nXPosition = 1919;
    cursor->m_nYPosition = 7;
    // The stop is last in the list, so waiting for its event covers the five messages before it.
    for (const auto& message : std::vector<std::shared_ptr<COrvelMessageBase>>{
             start, legacy, change, frame, cursor, MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop)})
        Push(message);
    ASSERT_TRUE(m_events->WaitFor("DemoStop"));

    // Both start classes arrive as the same event, and the events keep the order of the pushes.
    EXPECT_EQ(m_events->Names(), (std::vector<std::string>{"DemoStart", "DemoStart", "DemoChanged", "DemoFrame",
                                                           "DemoCursor", "DemoStop"}));
    EXPECT_EQ(m_events->Of("DemoStart")[0].demo->GetDisplayOption(), 1);
    EXPECT_EQ(m_events->Of("DemoStart")[1].demo->GetDisplayOption(), 0);
    EXPECT_EQ(m_events->Of("DemoChanged")[0].demo->GetDisplayOption(), 1);
    // The application holds the very image that was sent, the message is left empty, and the image
    // has not been destroyed. Together these show a move of ownership and no copy.
    EXPECT_EQ(m_events->Of("DemoFrame")[0].image.get(), image);
    EXPECT_EQ(frame->GetImage(), nullptr);
    EXPECT_FALSE(gone);
    EXPECT_EQ(m_events->Of("DemoCursor")[0].x, 1919);
    EXPECT_EQ(m_events->Of("DemoCursor")[0].y, 7);
}

TEST_F(TeacherControllerMediaTest, AProgressReportIsCopiedFieldByField)
{
    auto progress = MakeMessage<COrvelEventFileTransferProgress>(MessageType::COrvelEventFileTransferProgress);
    progress->m_nMcsId = 1004;
    progress->m_strFileName = L"lesson \u00e9.pdf";
    // Both sizes need more than 32 bits. Cut to 32, the offset 0x100000000 would become 0 and the
    // size 0x200000001 would become 1, so a narrow field on the way would be noticed.
    progress->m_nOffset = 0x100000000ull;
    progress->m_nFileSize = 0x200000001ull;
    progress->m_nStatusFlags = 0x8;
    progress->m_nStatus = 3;
    // This value and the next come out under other names: the message's m_nFileId is what
    // GetTransferId() returns, and its m_nTransferId is what GetResultCode() returns. Distinct
    // values keep a swap from going unseen.
    progress->m_nFileId = 0x1122334455667788ull;
    progress->m_nTransferId = 0xFEDCBA98u;
    progress->m_strFilePath = L"/srv/in/lesson \u00e9.pdf";
    Push(progress);
    ASSERT_TRUE(m_events->WaitFor("FileProgress"));
    const auto data = m_events->Of("FileProgress")[0].progress;
    progress->m_strFileName = L"changed";  // a copy, not a view of the message
    EXPECT_EQ(data->GetMcsId(), 1004);
    EXPECT_EQ(data->GetFileName(), L"lesson \u00e9.pdf");
    EXPECT_EQ(data->GetOffset(), 0x100000000ull);
    EXPECT_EQ(data->GetFileSize(), 0x200000001ull);
    EXPECT_EQ(data->GetStatus(), 3u);
    EXPECT_EQ(data->GetTransferId(), 0x1122334455667788ull);
    EXPECT_EQ(data->GetResultCode(), 0xFEDCBA98u);
    EXPECT_EQ(data->GetFilePath(), L"/srv/in/lesson \u00e9.pdf");
    EXPECT_FALSE(data->IsFlag0Set());
    EXPECT_FALSE(data->IsFlag1Set());
    EXPECT_FALSE(data->IsFlag2Set());
    // The status flags 0x8 have bit 3 alone set, so flags 0 to 2 read false and flag 3 reads true.
    EXPECT_TRUE(data->IsFlag3Set());
}

TEST_F(TeacherControllerMediaTest, ANetworkErrorIsLoggedInAnyStateAndChangesNothing)
{
    AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    m_controller->StopClassroom();  // its dismissals fail without features; the state is what counts
    // The stop finishes on another thread, so the state is polled. The error is pushed after that,
    // to show that it is handled without a running class.
    ASSERT_TRUE(WaitUntil([&] { return m_controller->GetClassroomState() == ClassroomState::Stopped; }));
    auto error = MakeMessage<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
    error->m_eErrorSource = NetworkErrorSource::eMCSConnection;
    error->m_eErrorCategory = NetworkErrorCategory::eSendTimedOut;
    error->m_strErrorDescription = "Connection timed out";
    error->m_nGeneratorUserId = 1002;
    Push(error);
    // An error raises no application event; its log line is the sign that it was handled. The text
    // names source and category by their enumerators, not by number.
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.Contains(1, "CTeacherController::OnMsgNetworkError - unhandled error [Connection timed out] from "
                                 "source NetworkErrorSource::eMCSConnection and category "
                                 "NetworkErrorCategory::eSendTimedOut.");
    }));
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopped);
    EXPECT_TRUE(m_events->Names().empty());
}

TEST_F(TeacherControllerMediaTest, AFrameRequestGoesOutOnlyWithConnectedStudents)
{
    // Two message types ask for frames. With an empty class neither may send a request or write a
    // line.
    Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageGetFrame));
    Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelEventRequestFrame));
    DrainClassroomQueue();
    EXPECT_EQ(m_log.Lines().size(), 1u);  // the drain's own line: nobody asked, nothing logged

    // Members the session layer does not know (their sessions ended as the
    // round went out): the request is tried and fails, which their leaves
    // tell the teacher; the round's own line is below Info, however often.
    AddMember({"M1", L"PC1", 1777, Ip(127, 0, 0, 2), true});
    for (int i = 0; i < 100; ++i) {
        // One drained round at a time, so that the hundred requests are handled separately and
        // each has its chance to log.
        Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelEventRequestFrame));
        DrainClassroomQueue();
    }
    // Level 0 lies below Info: the failure can still be traced, but a class with ended sessions
    // does not fill the ordinary log round after round.
    EXPECT_LOGGED(0, "CTeacherController::OnMsgRequestFrame - ClassConnector SendDataRequest failed.");
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_FALSE(level >= orvel::log::Info && text.find("OnMsgRequestFrame") != std::string::npos) << text;
}

TEST_F(TeacherControllerMediaTest, EveryHandlerChecksTheClassOfItsMessage)
{
    // Pairs each type code with the line its handler must write when the object behind the code
    // has the wrong class. All are errors, level 3, and none may reach the application.
    const std::pair<MessageType, const char*> cases[] = {
        {MessageType::COrvelMessageFrameSend, "CTeacherController::OnMsgScreenFrameReceived - null thumbnail object."},
        {MessageType::COrvelMessageLiveViewFrameSend,
         "CTeacherController::OnMsgLiveViewFrameReceived - null live view object."},
        {MessageType::COrvelMessageDemoStart, "CTeacherController::OnMsgDemoStart - null demo start object."},
        {MessageType::COrvelMessageDemoSetPreferences,
         "CTeacherController::OnMsgDemoChanged - null demo preferences object."},
        {MessageType::COrvelMessageDemoUpdateFrame, "CTeacherController::OnMsgDemoUpdateFrame - null demo frame object."},
        {MessageType::COrvelMessageDemoMoveCursor, "CTeacherController::OnMsgDemoMoveCursor - null demo cursor object."},
        {MessageType::COrvelEventFileTransferProgress,
         "CTeacherController::OnMsgFileTransferProgress - null file transfer progress object."},
        {MessageType::COrvelEventNetworkError, "CTeacherController::OnMsgNetworkError - null network error message."},
        {MessageType::COrvelEventStudentLeave, "CTeacherController::OnMsgStudentLeave - null spEventStudentLeave."},
        {MessageType::COrvelEventGeneral, "CTeacherController::OnEventGeneral - null event general object."},
        {MessageType::COrvelMessageDataContainer, "CTeacherController::OnMsgDataContainer - not a DataContainer object."},
    };
    for (const auto& [type, line] : cases)
        Push(Disguised(type));
    // These two types come in by way of discovery and not through the session messages' path, so
    // they are handed in separately.
    Discover(Disguised(MessageType::COrvelMessageStudentAnnounce));
    Discover(Disguised(MessageType::COrvelMessageStudentConnectRequest));
    DrainClassroomQueue();
    // The connection request's line is polled for after the drain, not taken to be there already.
    // The table's lines are compared once it has appeared.
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.Contains(3, "CTeacherController::OnMsgStudentRequestConnection - invalid input parameter.");
    }));
    for (const auto& [type, line] : cases)
        EXPECT_LOGGED(3, line);
    EXPECT_LOGGED(3, "CTeacherController::OnMsgStudentAnnounce - invalid input parameter.");
    EXPECT_TRUE(m_events->Names().empty());
}

TEST_F(TeacherControllerMediaTest, WithoutASinkEveryHandlerLogsItsLineAndTheQueueGoesOn)
{
    AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    std::atomic<bool> gone{false};
    const auto frame = DemoFrame(gone);
    auto general = MakeMessage<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
    general->nType = eGeneralShowcaseReceiving;
    auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    // Names a member that exists, so the container cannot be turned away for an unknown sender
    // before the missing sink is noticed.
    container->SetSenderMcsId(1002);
    // Several entries are plain base objects under a demonstration, progress or cursor code and
    // would fail the class check too. The expected lines name the missing events handler instead,
    // which fixes the order in those handlers: sink first, then class.
    const std::pair<std::shared_ptr<COrvelMessageBase>, const char*> cases[] = {
        {Thumbnail(1002, Ip(127, 0, 0, 2)),
         "CTeacherController::OnMsgScreenFrameReceived - null classroom events handler."},
        {LiveView(1002, Ip(127, 0, 0, 2)),
         "CTeacherController::OnMsgLiveViewFrameReceived - null classroom events handler."},
        {MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStart),
         "CTeacherController::OnMsgDemoStart - null classroom events handler."},
        {MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop),
         "CTeacherController::OnMsgDemoStop - null classroom events handler."},
        {MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoSetPreferences),
         "CTeacherController::OnMsgDemoChanged - null classroom events handler."},
        {frame, "CTeacherController::OnMsgDemoUpdateFrame - null classroom events handler."},
        {MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoMoveCursor),
         "CTeacherController::OnMsgDemoMoveCursor - null classroom events handler."},
        {MakeMessage<COrvelMessageBase>(MessageType::COrvelEventFileTransferProgress),
         "CTeacherController::OnMsgFileTransferProgress - null classroom events handler."},
        {general, "CTeacherController::OnEventGeneral - null classroom events handler."},
        {container, "CTeacherController::OnMsgDataContainer - null classroom events handler."},
    };
    // The controller does not keep the application's sink alive, so giving up this reference is
    // enough for the handlers to find none. It happens after the messages are built and before the
    // first is pushed.
    m_events.reset();
    for (const auto& [message, line] : cases)
        Push(message);
    // The queue must get past every one of these failures; the last message's line is the proof
    // that none of them stopped the worker.
    DrainClassroomQueue();
    for (const auto& [message, line] : cases)
        EXPECT_LOGGED(3, line);
    // The test still holds the message, yet its image is destroyed: the handler takes the image
    // out and releases it even when there is nobody to give it to.
    EXPECT_TRUE(gone);
    EXPECT_EQ(frame->GetImage(), nullptr);
}

// The application's sink, holding the classroom queue's worker in the first
// frame end it is handed until let go, so that the frame ends after it wait.
class CHoldingFrameEvents : public CKeepingClassroomEvents {
public:
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame) override
    {
        // Recorded before the worker is held, so the first frame counts among the delivered ones
        // while it still blocks the queue.
        CKeepingClassroomEvents::OnDemoUpdateFrame(std::move(frame));
        std::unique_lock lock(m_mutex);
        // Just the first frame holds the worker. Frames that follow it pass straight through, so
        // one LetGo() releases the whole queue.
        if (m_bHeldOnce)
            return;
        m_bHeldOnce = true;
        m_changed.notify_all();
        // The wait gives the mutex up, so LetGo() can take it from the test's thread. If LetGo()
        // came first, the predicate is already true and the worker is not held at all.
        m_changed.wait(lock, [this] { return m_bLetGo; });
    }
    bool WaitHeld()
    {
        // False after ten seconds without a frame, so a message that never reached the sink fails
        // the test instead of hanging it.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bHeldOnce; });
    }
    void LetGo()
    {
        std::lock_guard lock(m_mutex);
        m_bLetGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeldOnce = false;
    bool m_bLetGo = false;
};

// Runs the started controller with a sink that can block the classroom queue's worker, which makes
// messages pile up in a controlled way.
class TeacherControllerFrameEndTest : public StartedControllerTest {
protected:
    // Done in the constructor, ahead of the base fixture's SetUp, so that the holding sink is in
    // place before the controller is set up.
    TeacherControllerFrameEndTest() { m_events = m_spHolding; }
    void TearDown() override
    {
        // Comes first because a test that ended early may have left the worker waiting inside the
        // sink, and the teardown must not meet it still blocked there.
        m_spHolding->LetGo();
        StartedControllerTest::TearDown();
    }

    // Keeps the derived type at hand: WaitHeld() and LetGo() are reached through it, while the
    // fixture's m_events refers to the same object as an ordinary sink.
    const std::shared_ptr<CHoldingFrameEvents> m_spHolding = std::make_shared<CHoldingFrameEvents>();
};

// A presenter's frame ends come from the demo engine's thread, which holds
// the class connector's lock, into the classroom queue, under the queue's:
// weighing one there must not copy its picture, which nobody may read. They
// wait without a byte of pixels copied, and only the application's own
// reading of one makes its picture.
TEST_F(TeacherControllerFrameEndTest, FrameEndsWaitWithoutTheirPicturesBeingMadeUntilTheApplicationReadsOne)
{
    // Four bytes for each pixel: 1366 * 768 * 4 = 4,196,352 bytes for one full picture.
    constexpr std::uint64_t kFrameBytes = 1366ull * 768 * 4;
    CShowcaseFrameAssembler assembler("presenter");
    ASSERT_TRUE(assembler.SetGeometry(1366, 768, 0, 0, 32, 0, 0));
    // As the demo engine ends a frame.
    const auto frameEnd = [&assembler] {
        auto frame = MakeMessage<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame);
        // The image comes from the assembler and stands for its current picture; the copy counters
        // read below tell when pixels are really duplicated.
        frame->SetImage(assembler.GetRegionImage());
        return frame;
    };
    ASSERT_TRUE(Push(frameEnd()));
    // Once the worker is held, the first frame has left the queue and nothing more is taken out.
    // Every later push is then certain to wait.
    ASSERT_TRUE(m_spHolding->WaitHeld());
    // The showcase lane holds 256 messages: these all wait.
    int refused = 0;
    // Frames 2 to 100 are 99 waiting messages, well within the 256 the lane holds, so a refusal
    // would come from something other than the count, such as the weight given to a picture.
    for (int i = 2; i <= 100; ++i)
        refused += !Push(frameEnd());
    EXPECT_EQ(refused, 0) << "frame ends refused while the showcase lane had room";
    // Checked while the messages are still queued: weighing them must not have touched the pixels.
    EXPECT_EQ(assembler.GetCopiedBytes(), 0u);

    m_spHolding->LetGo();
    // Refused frames are subtracted, so an earlier failure is reported once and does not also make
    // this wait run out.
    ASSERT_TRUE(m_events->WaitFor("DemoFrame", 100 - refused));
    // Still nothing after delivery: handing an image to the application does not copy it either.
    EXPECT_EQ(assembler.GetCopiedBytes(), 0u);
    // A hundred frame ends together held no more than one picture, 4,196,352 bytes, where separate
    // copies would have needed a hundred times that.
    EXPECT_EQ(assembler.GetPeakHeldBytes(), kFrameBytes);
    // Warnings and errors, level 2 and up, are failures here; lower lines, such as ordinary
    // progress, are allowed.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_LT(level, 2) << "the frame ends wrote: " << text;

    // The most recent frame is taken, and no other is read, so the count below belongs to this one
    // image.
    const auto picture = m_events->Of("DemoFrame").back().image;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), 1366);
    EXPECT_EQ(picture->GetHeight(), 768);
    // Compared after the image has been read: exactly one frame's worth has been copied, so the
    // other 99 were passed on without their pixels.
    EXPECT_EQ(assembler.GetCopiedBytes(), kFrameBytes);
}

}  // namespace
