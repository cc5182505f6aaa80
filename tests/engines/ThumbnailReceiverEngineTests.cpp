// The thumbnail port against simulated students over loopback: identification
// and frames in pieces, the one naming of a connection judged against the
// sessions, the request cycle and its stop, the frames and lengths a student
// must not get through, and one student's disconnection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FreePort.h"
#include "command/engines/OrvelThumbnailReceiverEngine.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::sim;
using namespace std::chrono_literals;

namespace {

std::uint16_t FreePort()
{
    return orvel::test::FreeTestPort();
}

// 127.0.0.`last` in network byte order.
std::uint32_t Loopback(std::uint8_t last)
{
    const std::uint8_t bytes[4] = {127, 0, 0, last};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// The class connector's place: records what the engine raises and on which thread.
class CRecordingListener : public IOrvelGlobalEvents {
public:
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        m_threads.push_back(std::this_thread::get_id());
        if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageGetFrame))
            return m_requests++ < m_nAcceptRequests;
        return true;
    }
    template <class T> std::vector<std::shared_ptr<T>> OfType(MessageType type)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<T>> out;
        for (const auto& message : m_messages)
            if (message->m_nMsgType == MessageTypeCode(type))
                out.push_back(std::static_pointer_cast<T>(message));
        return out;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    // Requests answered true before the first false.
    int m_nAcceptRequests = 1 << 30;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_messages;
    std::vector<std::thread::id> m_threads;
    int m_requests = 0;
};

class ThumbnailEngineTest : public orvel::test::LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_engine = std::make_shared<COrvelThumbnailReceiverEngine>(1001);
        // The session layer's place: the students' sessions come from this
        // computer unless a test moves them.
        SetSession(1005, Loopback(1));
        SetSession(1006, Loopback(1));
        m_engine->SetSessionAddressSource([this](std::uint16_t userId, std::uint32_t& address) {
            std::lock_guard lock(m_sessionsMutex);
            const auto found = m_sessions.find(userId);
            address = found == m_sessions.end() ? 0 : found->second;
            return address != 0;
        });
        m_listener = std::make_shared<CRecordingListener>();
        m_engine->AddGlobalEventsListener(m_listener);
        m_port = FreePort();
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->Stop();
    }
    // The session holding `userId` is at `address` from now on (0: none).
    void SetSession(std::uint16_t userId, std::uint32_t address)
    {
        std::lock_guard lock(m_sessionsMutex);
        m_sessions[userId] = address;
    }
    std::vector<std::shared_ptr<COrvelMessageFrameSend>> Thumbnails()
    {
        return m_listener->OfType<COrvelMessageFrameSend>(MessageType::COrvelMessageFrameSend);
    }
    std::vector<std::shared_ptr<COrvelMessageGetFrame>> Requests()
    {
        return m_listener->OfType<COrvelMessageGetFrame>(MessageType::COrvelMessageGetFrame);
    }
    std::unique_ptr<CSimThumbnailStudent> Student(std::uint16_t mcsId)
    {
        auto student = std::make_unique<CSimThumbnailStudent>();
        EXPECT_TRUE(student->Connect("127.0.0.1", m_port));
        EXPECT_TRUE(student->Identify(mcsId));
        return student;
    }

    std::vector<std::shared_ptr<COrvelMessageLiveViewFrameSend>> LiveViews()
    {
        return m_listener->OfType<COrvelMessageLiveViewFrameSend>(MessageType::COrvelMessageLiveViewFrameSend);
    }

    std::shared_ptr<COrvelThumbnailReceiverEngine> m_engine;
    std::shared_ptr<CRecordingListener> m_listener;
    std::uint16_t m_port = 0;
    std::mutex m_sessionsMutex;
    std::map<std::uint16_t, std::uint32_t> m_sessions;
};

const std::uint32_t kHeader[5] = {11, 22, 33, 44, 55};

TEST_F(ThumbnailEngineTest, RequestsCarryTheSizeAndEndWhenTheListenerRefusesOne)
{
    m_listener->m_nAcceptRequests = 2;
    m_engine->SetThumbnailSize(366, 219);
    ASSERT_TRUE(m_engine->Start(m_port, 0, 10));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Requests().size() == 3; }));
    const auto request = Requests().front();
    EXPECT_EQ(request->m_wCompression, 4);
    EXPECT_EQ(request->m_wSmooth, 3);
    EXPECT_EQ(request->m_dwCx, 366u);
    EXPECT_EQ(request->m_dwCy, 219u);
    EXPECT_EQ(request->m_wStripes, 8);
    EXPECT_EQ(request->m_wQuality, 70);
    EXPECT_EQ(request->m_wMinPostCaptureDelay, 1000);
    EXPECT_EQ(request->m_wRandomPreCaptureDelay, 100);
    // Raised on the engine's own thread, and none after the refused one.
    EXPECT_NE(m_listener->Threads().front(), std::this_thread::get_id());
    EXPECT_FALSE(orvel::test::WaitUntil([&] { return Requests().size() > 3; }, 200ms));

    // Frames still come in after the cycle ended.
    auto student = Student(1005);
    student->Send(ThumbnailFrame(kHeader, {1, 2, 3}));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
}

TEST_F(ThumbnailEngineTest, TheNextRequestWaitsForTheIntervalAndTheDefaultSizeIsUsed)
{
    ASSERT_TRUE(m_engine->Start(m_port, 1, 10));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Requests().size() == 1; }));
    EXPECT_EQ(Requests().front()->m_dwCx, 300u);
    EXPECT_EQ(Requests().front()->m_dwCy, 170u);
    EXPECT_FALSE(orvel::test::WaitUntil([&] { return Requests().size() > 1; }, 300ms));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return Requests().size() == 2; }, 3s));
}

TEST_F(ThumbnailEngineTest, StopEndsTheWaitAtOnce)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Requests().size() == 1; }));
    // The queue thread is in its wait: Stop must wake it, not wait 255 s.
    auto stopped = std::async(std::launch::async, [&] { return m_engine->Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(Requests().size(), 1u);
    // A stopped engine can start again.
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return Requests().size() == 2; }));
}

TEST_F(ThumbnailEngineTest, FramesInPiecesGoUpWholeStampedWithTheSender)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    // A connection names its student first: a frame before that is larger
    // than the port's first message, and the connection closes unheard.
    CSimThumbnailStudent unnamed;
    ASSERT_TRUE(unnamed.Connect("127.0.0.1", m_port));
    unnamed.Send(ThumbnailFrame(kHeader, {}));
    EXPECT_TRUE(unnamed.WaitClosed(10000));

    CSimThumbnailStudent student;
    ASSERT_TRUE(student.Connect("127.0.0.1", m_port));
    // Any 16-byte frame is the identification, whatever its kind byte.
    Bytes identification = ThumbnailIdentification(1005);
    identification[4] = 5;
    student.Send(identification);
    const Bytes picture{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    student.SendInPieces(ThumbnailFrame(kHeader, picture), {3, 5, 20});
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    EXPECT_EQ(Thumbnails().size(), 1u);
    const auto thumbnail = Thumbnails()[0];
    EXPECT_EQ(thumbnail->m_nSenderMcsId, 1005);
    EXPECT_EQ(thumbnail->m_nFrameLength, 28u + picture.size());
    EXPECT_EQ(thumbnail->m_nHeaderField1, 11u);
    EXPECT_EQ(thumbnail->m_nHeaderField6, 55u);
    ASSERT_TRUE(thumbnail->m_spImageData);
    EXPECT_EQ(Bytes(thumbnail->m_spImageData->GetData(), thumbnail->m_spImageData->GetData() + 6), picture);

    student.Send(LiveViewFrame(1, 2, 3, 4, {{10, 20, 64, 32, {7, 7, 7}}, {0, 0, 1, 1, {}}}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return !m_listener->OfType<COrvelMessageLiveViewFrameSend>(MessageType::COrvelMessageLiveViewFrameSend).empty();
    }));
    const auto live =
        m_listener->OfType<COrvelMessageLiveViewFrameSend>(MessageType::COrvelMessageLiveViewFrameSend).front();
    EXPECT_EQ(live->m_nSenderMcsId, 1005);
    EXPECT_EQ(live->GetChunkCount(), 2u);
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    const void* data = nullptr;
    int count = 0;
    ASSERT_TRUE(live->GetChunk(0, x, y, width, height, data, count));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(count, 3);
}

// What one connection from this computer sends, message after message, and
// what the teacher makes of it: the frames it takes (by the id they go up
// under, one per frame), whether it closes the connection, and the line it
// writes then. The sessions: 1005 and 1006 here, 1007 at another computer.
struct NamingRow {
    const char* name;
    std::vector<Bytes> messages;
    std::vector<std::uint16_t> thumbnails;
    std::vector<std::uint16_t> liveViews;
    const char* closedFor;  // the line's reason; null: the connection stays
};

Bytes Thumb() { return ThumbnailFrame(kHeader, {0xFF, 0xD8, 0xFF, 0xD9}); }
Bytes Live() { return LiveViewFrame(1, 2, 3, 4, {{0, 0, 8, 8, {7, 7}}}); }
Bytes Name(std::uint16_t id) { return ThumbnailIdentification(id); }

TEST_F(ThumbnailEngineTest, AConnectionNamesOnceWithItsFirstMessageAStudentWhoseSessionIsAtItsAddress)
{
    // A frame short enough to come first: the door lets it through, the engine does not.
    Bytes shortThumbnail(12, 0);
    shortThumbnail[0] = 12;
    shortThumbnail[4] = 5;
    const std::vector<NamingRow> rows = {
        {"its own session", {Name(1005), Thumb(), Live(), Thumb()}, {1005, 1005}, {1005}, nullptr},
        {"a frame first", {shortThumbnail, Name(1005), Thumb()}, {}, {},
         "sent a frame of 12 bytes before naming a student"},
        {"an id no session holds", {Name(1010), Thumb(), Live()}, {}, {}, "names user 1010, who has no session"},
        {"no id", {Name(0), Thumb()}, {}, {}, "names user 0, who has no session"},
        {"an id whose session is elsewhere", {Name(1007), Thumb(), Live()}, {}, {},
         "names user 1007, whose session is at 127.0.0.9"},
        {"its own student again", {Name(1005), Thumb(), Name(1005), Thumb()}, {1005}, {},
         "named user 1005 and names a student again"},
        {"another student of its address", {Name(1005), Live(), Name(1006), Live(), Thumb()}, {}, {1005},
         "named user 1005 and names a student again"},
        // What a neighbour behind the student's address sweeps on one connection.
        {"a sweep", {Name(1002), Thumb(), Name(1003), Thumb(), Name(1005), Thumb(), Name(1006), Live()}, {}, {},
         "names user 1002, who has no session"},
    };
    SetSession(1007, Loopback(9));
    orvel::test::LineLimiterClock clock;
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clock.NextMinute();  // each refusal has its line
        const std::size_t thumbnailsBefore = Thumbnails().size(), liveViewsBefore = LiveViews().size();
        CSimThumbnailStudent student;
        ASSERT_TRUE(student.Connect("127.0.0.1", m_port));
        for (const auto& message : row.messages)
            if (!student.Send(message))
                break;  // closed under it
        if (row.closedFor) {
            // Whatever it sent before the refusal went up before the close.
            EXPECT_TRUE(student.WaitClosed(10000));
            EXPECT_LOGGED(2, std::string("COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection from "
                                         "127.0.0.1 ") +
                                 row.closedFor + "; connection closed.");
        } else {
            ASSERT_TRUE(orvel::test::WaitUntil([&] {
                return Thumbnails().size() == thumbnailsBefore + row.thumbnails.size() &&
                       LiveViews().size() == liveViewsBefore + row.liveViews.size();
            }));
            EXPECT_FALSE(student.WaitClosed(50));
        }
        std::vector<std::uint16_t> thumbnails, liveViews;
        for (const auto& frame : Thumbnails())
            thumbnails.push_back(frame->m_nSenderMcsId);
        for (const auto& frame : LiveViews())
            liveViews.push_back(frame->m_nSenderMcsId);
        EXPECT_EQ(std::vector<std::uint16_t>(thumbnails.begin() + static_cast<std::ptrdiff_t>(thumbnailsBefore),
                                             thumbnails.end()),
                  row.thumbnails);
        EXPECT_EQ(std::vector<std::uint16_t>(liveViews.begin() + static_cast<std::ptrdiff_t>(liveViewsBefore),
                                             liveViews.end()),
                  row.liveViews);
    }
    // A refused connection names nobody: its end loses no student.
    for (const auto& error : m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError))
        EXPECT_TRUE(error->m_nGeneratorUserId == 0 || error->m_nGeneratorUserId == 1005)
            << error->m_nGeneratorUserId;
}

// A student that connects again is taken again: on a new connection after
// its old one ended, and on one that comes before the teacher saw the old
// one end.
TEST_F(ThumbnailEngineTest, AStudentThatReconnectsIsTakenAgain)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto first = Student(1005);
    ASSERT_TRUE(first->Send(Thumb()));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    first->Close();
    auto second = Student(1005);
    auto third = Student(1005);
    ASSERT_TRUE(second->Send(Thumb()));
    ASSERT_TRUE(third->Send(Live()));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 2 && LiveViews().size() == 1; }));
    EXPECT_EQ(Thumbnails()[1]->m_nSenderMcsId, 1005);
    EXPECT_EQ(LiveViews()[0]->m_nSenderMcsId, 1005);
    EXPECT_FALSE(second->WaitClosed(20));
    EXPECT_FALSE(third->WaitClosed(20));
}

TEST_F(ThumbnailEngineTest, AFrameOfTheWholeReceiveBufferIsTaken)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto student = Student(1005);
    constexpr std::size_t kLargest = 2097152;
    Bytes picture(kLargest - 28);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_TRUE(student->Send(ThumbnailFrame(kHeader, picture)));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }, 5s));
    EXPECT_EQ(Thumbnails()[0]->m_nFrameLength, kLargest);
    ASSERT_TRUE(Thumbnails()[0]->m_spImageData);
    EXPECT_EQ(Bytes(Thumbnails()[0]->m_spImageData->GetData(),
                    Thumbnails()[0]->m_spImageData->GetData() + picture.size()),
              picture);
    EXPECT_FALSE(student->WaitClosed(50));
}

TEST_F(ThumbnailEngineTest, OnlyASixteenByteFrameNamesTheSender)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto student = Student(1005);
    // A frame that leaves another id at offsets 12 and 13 of the read buffer.
    Bytes stale = ThumbnailFrame(kHeader, {});
    stale[12] = 0xEF;
    stale[13] = 0xBE;
    ASSERT_TRUE(student->Send(stale));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    std::size_t expected = 1;
    for (std::uint32_t length = 8; length < 16; ++length) {
        SCOPED_TRACE(length);
        Bytes shortFrame(length, 0);
        shortFrame[0] = static_cast<std::uint8_t>(length);
        shortFrame[4] = 9;  // no kind: dropped
        if (length > 12)
            shortFrame[12] = 0x77;
        ASSERT_TRUE(student->Send(shortFrame));
        ASSERT_TRUE(student->Send(ThumbnailFrame(kHeader, {})));
        ++expected;
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == expected; }));
        EXPECT_EQ(Thumbnails().back()->m_nSenderMcsId, 1005);
    }
}

TEST_F(ThumbnailEngineTest, UnknownAndUnloadableFramesAreDroppedAndTheStreamGoesOn)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto student = Student(1005);
    Bytes unknown = ThumbnailFrame(kHeader, {});
    unknown[4] = 7;
    student->Send(unknown);
    // A thumbnail too short for its own header: its message refuses it.
    Bytes shortThumbnail(20, 0);
    shortThumbnail[0] = 20;
    shortThumbnail[4] = 5;
    student->Send(shortThumbnail);
    student->Send(ThumbnailFrame(kHeader, {9}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    EXPECT_EQ(Thumbnails()[0]->m_nFrameLength, 29u);
    EXPECT_LOGGED(3, "COrvelThumbnailReceiverEngine::OnReceivedEvent - invalid message type.");
    EXPECT_LOGGED(3, "COrvelThumbnailReceiverEngine::OnReceivedEvent - failed to load COrvelMessageFrameSend from user "
                     "1005; frame dropped.");
    EXPECT_FALSE(student->WaitClosed(50));
}

TEST_F(ThumbnailEngineTest, LengthsThatCannotFrameTheStreamCloseThatConnectionOnly)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto bystander = Student(1006);
    orvel::test::LineLimiterClock clock;
    for (const std::uint32_t length : {7u, 2097153u}) {
        SCOPED_TRACE(length);
        clock.NextMinute();  // each refusal has its line
        auto student = Student(1005);
        Bytes frame(8, 0);
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
        frame[4] = 5;
        student->Send(frame);
        EXPECT_TRUE(student->WaitClosed(2000));
        EXPECT_LOGGED(3, "COrvelThumbnailReceiverEngine::OnReceiveCompletionEvent - invalid frame length " +
                             std::to_string(length) + ".");
    }
    const auto errors = m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front()->m_eErrorSource, NetworkErrorSource::eThumbnailsEngine);
    EXPECT_EQ(errors.front()->m_nGeneratorUserId, 1005);
    bystander->Send(ThumbnailFrame(kHeader, {}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    EXPECT_EQ(Thumbnails()[0]->m_nSenderMcsId, 1006);
}

TEST_F(ThumbnailEngineTest, DisconnectStudentClosesThatStudentsConnectionOnly)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto first = Student(1005);
    auto second = Student(1006);
    // Both identified before the disconnection.
    first->Send(ThumbnailFrame(kHeader, {}));
    second->Send(ThumbnailFrame(kHeader, {}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 2; }));
    EXPECT_TRUE(m_engine->DisconnectStudent(999));
    EXPECT_TRUE(m_engine->DisconnectStudent(1005));
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_FALSE(second->WaitClosed(50));
    second->Send(ThumbnailFrame(kHeader, {}));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 3; }));

    // A student that goes away is reported with its id and the engine's source.
    second->Close();
    ASSERT_TRUE(orvel::test::WaitUntil(
        [&] { return !m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError).empty(); }));
    const auto error = m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError).front();
    EXPECT_EQ(error->m_eErrorSource, NetworkErrorSource::eThumbnailsEngine);
    EXPECT_EQ(error->m_nGeneratorUserId, 1006);
    // Nothing of either connection is kept.
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return !m_engine->IsSendEngineConnected(); }));
}

TEST_F(ThumbnailEngineTest, AConnectionThatFailsIsClosedAloneBesideItsStudentsOtherConnection)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    auto first = Student(1005);
    first->Send(ThumbnailFrame(kHeader, {}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    std::size_t seen = 1;
    // Failures that leave the socket itself open: the engine still closes
    // that connection, and only that one.
    for (const auto category : {NetworkErrorCategory::eReceiveTimedOut, NetworkErrorCategory::eSendTimedOut,
                                NetworkErrorCategory::eSend}) {
        SCOPED_TRACE(static_cast<int>(category));
        auto second = Student(1005);
        second->Send(ThumbnailFrame(kHeader, {}));
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == seen + 1; }));
        std::vector<std::shared_ptr<COrvelTransportObject>> objects;
        ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects));
        ASSERT_EQ(objects.size(), 2u);
        // The socket's report of the second, accepted last.
        m_engine->OnTransportObjectFailed(objects.back(), category);
        EXPECT_TRUE(second->WaitClosed());
        EXPECT_FALSE(first->WaitClosed(20));
        first->Send(ThumbnailFrame(kHeader, {}));
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == seen + 2; }));
        seen += 2;
    }
}

TEST_F(ThumbnailEngineTest, FramesCarryTheirConnectionsAddressWhichClosesThatConnectionAlone)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 10));
    const std::uint32_t ownAddress = Loopback(2), otherAddress = Loopback(3);
    CSimThumbnailStudent own, other;
    own.BindTo("127.0.0.2");
    other.BindTo("127.0.0.3");
    // Both name the same student, each while its session is at that
    // computer: the id was handed on between the two namings.
    for (auto* student : {&own, &other}) {
        SetSession(1005, student == &own ? ownAddress : otherAddress);
        ASSERT_TRUE(student->Connect("127.0.0.1", m_port));
        ASSERT_TRUE(student->Identify(1005));
        ASSERT_TRUE(student->Send(ThumbnailFrame(kHeader, {})));
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == (student == &own ? 1u : 2u); }));
    }
    SetSession(1006, otherAddress);
    EXPECT_EQ(Thumbnails()[0]->m_nPeerAddress, ownAddress);
    EXPECT_EQ(Thumbnails()[1]->m_nPeerAddress, otherAddress);

    // The other computer also shows its own student's screen.
    CSimThumbnailStudent otherOwn;
    otherOwn.BindTo("127.0.0.3");
    ASSERT_TRUE(otherOwn.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(otherOwn.Identify(1006));
    ASSERT_TRUE(otherOwn.Send(ThumbnailFrame(kHeader, {})));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 3; }));

    EXPECT_TRUE(m_engine->DisconnectStudentAt(1005, otherAddress));
    EXPECT_TRUE(other.WaitClosed());
    EXPECT_FALSE(own.WaitClosed(50));
    EXPECT_FALSE(otherOwn.WaitClosed(50));
    ASSERT_TRUE(own.Send(ThumbnailFrame(kHeader, {})));
    ASSERT_TRUE(otherOwn.Send(ThumbnailFrame(kHeader, {})));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 5; }));
}

// A student sends only when asked: a silent connection is failed for a
// request that went out a whole socket timeout ago with nothing since, never
// for the teacher's own lateness. Only the identification is due unasked.
TEST_F(ThumbnailEngineTest, SilenceIsJudgedByTheRequestsThatWentOutNotByTheTeachersLateness)
{
    ASSERT_TRUE(m_engine->Start(m_port, 255, 1));  // a one-second socket timeout
    auto student = Student(1005);
    student->Send(ThumbnailFrame(kHeader, {}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    CSimThumbnailStudent anonymous;
    ASSERT_TRUE(anonymous.Connect("127.0.0.1", m_port));

    // No round of requests went out: the timeout passes and the connection stays.
    const std::string kept = "COrvelThumbnailReceiverEngine::ExcuseSilence - thumbnail connection of user 1005 "
                             "silent while no request went out to it; kept.";
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return m_log.Contains(1, kept); }, 20s));
    EXPECT_TRUE(anonymous.WaitClosed(20000));  // it never named itself
    EXPECT_FALSE(student->WaitClosed(20));
    for (const auto& error : m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError))
        EXPECT_NE(error->m_nGeneratorUserId, 1005);  // the anonymous one's is reported

    // A round reaches it; once a whole timeout has passed without a frame, a
    // later round closes the connection.
    m_engine->OnFrameRequestRound();
    ASSERT_TRUE(orvel::test::WaitUntil(
        [&] {
            m_engine->OnFrameRequestRound();
            return student->WaitClosed(20);
        },
        20s));
    EXPECT_TRUE(m_log.Contains(2, "COrvelThumbnailReceiverEngine::OnFrameRequestRound - no frame from user 1005 "
                                  "within 1 s of the request; its connection is closed."));

    // A frame answers the round: the next rounds find nothing to judge. The
    // round goes out once the engine holds the named connection, so that it
    // really asks it; the clock stands still from here, so that a busy
    // machine's delay before the frame is never taken for silence.
    m_engine->SetClockForTests([] { return std::int64_t{5000}; });
    auto answering = Student(1006);
    std::shared_ptr<COrvelTransportObject> connection;
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        std::vector<std::shared_ptr<COrvelTransportObject>> objects;
        m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects);
        for (const auto& object : objects)
            if (object && object->m_wPeerMcsId == 1006)
                connection = object;
        return connection != nullptr;
    }));
    m_engine->OnFrameRequestRound();
    ASSERT_NE(connection->m_nAskedSinceMs.load(), 0);
    ASSERT_TRUE(answering->Send(ThumbnailFrame(kHeader, {})));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 2; }));
    EXPECT_EQ(connection->m_nAskedSinceMs.load(), 0);
    std::vector<std::shared_ptr<COrvelTransportObject>> objects;
    ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects));
    EXPECT_EQ(objects, std::vector<std::shared_ptr<COrvelTransportObject>>{connection});
}

// The silence of a connection asked is excused, and the connection kept by
// the rounds, until exactly one whole timeout after the round that asked it.
TEST_F(ThumbnailEngineTest, AnAskedConnectionsSilenceIsExcusedUntilAWholeTimeoutHasPassed)
{
    std::atomic<std::int64_t> now{1000000};
    m_engine->SetClockForTests([&] { return now.load(); });
    ASSERT_TRUE(m_engine->Start(m_port, 255, 60));  // no socket timeout comes within the test
    auto student = Student(1005);
    student->Send(ThumbnailFrame(kHeader, {}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return Thumbnails().size() == 1; }));
    std::vector<std::shared_ptr<COrvelTransportObject>> objects;
    ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects));
    ASSERT_EQ(objects.size(), 1u);
    const auto connection = objects[0];

    m_engine->OnFrameRequestRound();
    ASSERT_EQ(connection->m_nAskedSinceMs.load(), now.load());
    now += 60000 - 1;
    EXPECT_TRUE(m_engine->ExcuseSilence(connection));
    m_engine->OnFrameRequestRound();
    objects.clear();
    ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects));
    EXPECT_EQ(objects.size(), 1u) << "a millisecond short of the timeout";

    now += 1;
    EXPECT_FALSE(m_engine->ExcuseSilence(connection));
    m_engine->OnFrameRequestRound();
    objects.clear();
    ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eSendEngine, objects));
    EXPECT_TRUE(objects.empty()) << "a whole timeout after the request";
    EXPECT_TRUE(student->WaitClosed(20000));
}

}  // namespace
