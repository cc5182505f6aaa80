// The file-transfer engine on loopback against simulated students, with real
// files in temporary folders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/OrvelMessageHandShake.h"

#include "tests/support/FreePort.h"
#include "command/engines/OrvelFileTransferEngine.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/network/IOrvelGlobalEvents.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimFileStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimFileStudent;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kTeacherId = 1001;
using AskedFile = COrvelFileTransferEngine::AskedFile;
using ReceiveStart = COrvelFileTransferEngine::ReceiveStart;

std::uint32_t Loopback()
{
    const std::uint8_t bytes[4] = {127, 0, 0, 1};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

std::uint16_t FreeTcpPort()
{
    return orvel::test::FreeTestPort();
}

orvel::sim::Bytes Pattern(std::size_t size, unsigned seed = 1)
{
    orvel::sim::Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void WriteFile(const fs::path& path, const orvel::sim::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

orvel::sim::Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return orvel::sim::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t OpenDescriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

struct Record {
    std::uint16_t peer;
    std::wstring name;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t flags;
    std::uint8_t direction;
    std::uint64_t fileId;
    std::uint32_t transferId;
    std::wstring path;
};

// The class connector's place: collects what the engine raises.
class Listener : public IOrvelGlobalEvents {
public:
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        std::lock_guard lock(m_mutex);
        if (auto p = std::dynamic_pointer_cast<COrvelEventFileTransferProgress>(message))
            m_records.push_back({p->m_nMcsId, p->m_strFileName, p->m_nOffset, p->m_nFileSize, p->m_nStatusFlags,
                                 p->m_nStatus, p->m_nFileId, p->m_nTransferId, p->m_strFilePath});
        else if (auto e = std::dynamic_pointer_cast<COrvelEventNetworkError>(message))
            m_errors.push_back(e);
        else if (std::dynamic_pointer_cast<COrvelMessageFileTransferReady>(message))
            m_notices.push_back(message);
        return true;
    }
    // The ready notices the engine raised again.
    std::vector<std::shared_ptr<COrvelMessageBase>> Notices()
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    std::vector<Record> Records(std::uint8_t direction = 0, std::uint16_t peer = 0xFFFF)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Record> out;
        for (const auto& r : m_records)
            if ((direction == 0 || r.direction == direction) && (peer == 0xFFFF || r.peer == peer))
                out.push_back(r);
        return out;
    }
    bool WaitFor(std::size_t count, std::uint8_t direction = 0, std::uint16_t peer = 0xFFFF)
    {
        return WaitUntil([&] { return Records(direction, peer).size() >= count; });
    }
    std::vector<std::shared_ptr<COrvelEventNetworkError>> Errors()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
    std::vector<std::shared_ptr<COrvelEventNetworkError>> m_errors;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_notices;
};

class FileTransferTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        engine->AddGlobalEventsListener(listener);
        // Every student's session comes from this computer.
        engine->SetStudentAddressSource([](std::uint16_t, std::uint32_t& address) {
            address = Loopback();
            return true;
        });
    }
    void TearDown() override
    {
        engine->StopSending();
        engine->StopReceiving();
    }

    void StartSending() { ASSERT_TRUE(engine->StartSending(port)); }
    // A student whose session confirmed the file, as the class connector
    // tells the engine, and which then connects and names itself.
    std::unique_ptr<CSimFileStudent> Claiming(std::uint16_t id, const std::wstring& path, std::uint32_t transferId)
    {
        EXPECT_TRUE(engine->ConfirmOutgoingFile(id, path, transferId));
        auto student = std::make_unique<CSimFileStudent>(id);
        EXPECT_TRUE(student->Request("127.0.0.1", port));
        return student;
    }
    // Accepted connections the engine holds on its port.
    std::size_t Accepted()
    {
        std::vector<std::shared_ptr<COrvelTransportObject>> accepted;
        engine->GetTransportObjects(TransportObjectType::eSendEngine, accepted);
        return accepted.size();
    }
    std::wstring Source(const std::string& name, const orvel::sim::Bytes& bytes)
    {
        WriteFile(sources / name, bytes);
        return (sources / name).wstring();
    }
    // A student that offers a file to the teacher, connected to by StartReceiving.
    // The collection asks it for `asked`.
    std::unique_ptr<CSimFileStudent> Sender(std::uint16_t id, const std::wstring& folder, const AskedFile& asked)
    {
        auto student = std::make_unique<CSimFileStudent>(id);
        EXPECT_TRUE(student->Listen());
        EXPECT_EQ(engine->StartReceiving(folder, Loopback(), student->ListenPort(), id, asked),
                  ReceiveStart::eConnecting);
        EXPECT_TRUE(student->Accept());
        EXPECT_EQ(student->WaitHandShake(), std::optional<std::uint32_t>(kTeacherId));
        return student;
    }

    // The back-off's clock, in milliseconds, held still until the test moves it.
    std::shared_ptr<std::atomic<std::int64_t>> FreezeBackOff()
    {
        auto clock = std::make_shared<std::atomic<std::int64_t>>(0);
        engine->SetReceiveBackOff(1s, 30s, [clock] {
            return COrvelFileTransferEngine::Clock::time_point(std::chrono::milliseconds(clock->load()));
        });
        return clock;
    }
    // A ready notice as the class connector hands it in.
    static std::shared_ptr<COrvelMessageBase> Notice(std::uint16_t id)
    {
        auto notice = std::make_shared<COrvelMessageFileTransferReady>();
        notice->m_nSenderMcsId = id;
        return notice;
    }

    std::shared_ptr<COrvelFileTransferEngine> engine = std::make_shared<COrvelFileTransferEngine>(kTeacherId);
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    const std::uint16_t port = FreeTcpPort();
    TempDir sources;
    TempDir received;
};

TEST_F(FileTransferTest, SendsAFileToThreeStudentsInChunksWithTheirRecordsInOrder)
{
    StartSending();
    const auto content = Pattern(100000);
    const std::wstring path = Source("lesson.pdf", content);
    ASSERT_TRUE(engine->AddOutgoingFile(path, {5, 9, 3}, 77));
    std::vector<std::unique_ptr<CSimFileStudent>> students;
    for (std::uint16_t id : {9, 3, 5})
        students.push_back(Claiming(id, path, 77));
    for (auto& student : students) {
        ASSERT_TRUE(student->WaitClosed());
        const auto chunks = student->Chunks();
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].offset, 0u);
        EXPECT_EQ(chunks[0].data.size(), 65536u);
        EXPECT_EQ(chunks[1].offset, 65536u);
        EXPECT_EQ(chunks[1].data.size(), 34464u);
        for (const auto& chunk : chunks) {
            EXPECT_EQ(chunk.fileSize, 100000u);
            EXPECT_EQ(chunk.fileName, u"lesson.pdf");
            EXPECT_EQ(chunk.transferId, 77);
            EXPECT_EQ(chunk.fileId, chunks[0].fileId);
        }
        EXPECT_EQ(student->FileBytes(), content);
    }

    ASSERT_TRUE(listener->WaitFor(9, 1));
    const auto records = listener->Records(1);
    ASSERT_EQ(records.size(), 9u);
    const std::uint64_t fileId = records[0].fileId;
    // Queued records in the order given, as the file is added; then each
    // student's chunk and its completion. (The students come one after the
    // other, each once its session confirmed: how their chunks interleave
    // depends on when each came.)
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].peer, (std::vector<std::uint16_t>{5, 9, 3})[i]) << i;
        EXPECT_EQ(records[i].flags, 1u) << i;
    }
    for (const std::uint16_t id : {3, 5, 9}) {
        const auto own = listener->Records(1, id);
        ASSERT_EQ(own.size(), 3u) << id;
        EXPECT_EQ(own[1].flags, 2u) << id;
        EXPECT_EQ(own[2].flags, 4u) << id;
    }
    for (const auto& r : records) {
        EXPECT_EQ(r.offset, r.flags == 1 ? 0u : r.flags == 2 ? 65536u : 100000u);
        EXPECT_EQ(r.size, 100000u);
        EXPECT_EQ(r.name, L"lesson.pdf");
        EXPECT_EQ(r.path, path);
        EXPECT_EQ(r.fileId, fileId);
        EXPECT_EQ(r.transferId, 0u);
    }
}

TEST_F(FileTransferTest, StudentsConnectingAfterTheTaskGetTheirFilesOnePerConnection)
{
    StartSending();
    const auto first = Pattern(3000, 1), second = Pattern(70000, 2);
    const std::wstring one = Source("one.txt", first), two = Source("two.txt", second);
    ASSERT_TRUE(engine->AddOutgoingFile(one, {4}, 1));
    ASSERT_TRUE(engine->AddOutgoingFile(two, {4}, 2));
    // The second file is confirmed first: a connection takes the file its
    // student's session confirmed.
    auto b = Claiming(4, two, 2);
    ASSERT_TRUE(b->WaitClosed());
    auto a = Claiming(4, one, 1);
    ASSERT_TRUE(a->WaitClosed());
    EXPECT_EQ(a->FileBytes(), first);
    EXPECT_EQ(b->FileBytes(), second);
    EXPECT_EQ(b->Chunks().at(0).fileName, u"two.txt");
}

TEST_F(FileTransferTest, EmptyFilesAndUnopenablePaths)
{
    StartSending();
    ASSERT_TRUE(engine->AddOutgoingFile(Source("empty.txt", {}), {2}, 5));
    ASSERT_TRUE(engine->AddOutgoingFile((sources / "missing.txt").wstring(), {3, 6}, 6));
    ASSERT_EQ(listener->Records(1).size(), 3u);  // the queued records go out all the same
    ASSERT_TRUE(engine->ConfirmOutgoingFile(2, (sources / "empty.txt").wstring(), 5));
    ASSERT_TRUE(engine->ConfirmOutgoingFile(3, (sources / "missing.txt").wstring(), 6));

    CSimFileStudent empty(2), missing(3);
    ASSERT_TRUE(empty.Request("127.0.0.1", port));
    ASSERT_TRUE(empty.WaitClosed());
    const auto chunks = empty.Chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].data.empty());
    EXPECT_EQ(chunks[0].fileSize, 0u);

    // The task fails at its first chunk and the student is told by the close.
    ASSERT_TRUE(missing.Request("127.0.0.1", port));
    EXPECT_TRUE(missing.WaitClosed());
    EXPECT_EQ(missing.ChunkCount(), 0u);
    ASSERT_TRUE(listener->WaitFor(2, 1, 3));
    ASSERT_TRUE(listener->WaitFor(2, 1, 2));
    EXPECT_EQ(listener->Records(1, 3).back().flags, 8u);
    EXPECT_EQ(listener->Records(1, 2).back().flags, 4u);
    EXPECT_EQ(listener->Records(1, 2).back().offset, 0u);
}

TEST_F(FileTransferTest, AFileThatEndsBeforeItsSizeFailsTheTask)
{
    StartSending();
    const std::wstring path = Source("shrinks.bin", Pattern(200000));
    ASSERT_TRUE(engine->AddOutgoingFile(path, {2}, 1));
    fs::resize_file(sources / "shrinks.bin", 100000);
    auto student = Claiming(2, path, 1);
    ASSERT_TRUE(student->WaitClosed());
    ASSERT_TRUE(listener->WaitFor(3, 1));
    const auto records = listener->Records(1);
    EXPECT_EQ(records[1].flags, 2u);
    EXPECT_EQ(records[2].flags, 8u);
    EXPECT_EQ(student->ChunkCount(), 1u);
}

TEST_F(FileTransferTest, StoppingOneStudentLeavesTheOthersRunning)
{
    StartSending();
    const auto content = Pattern(6 * 65536 + 11);
    const std::wstring path = Source("big.bin", content);
    ASSERT_TRUE(engine->AddOutgoingFile(path, {1, 2}, 3));
    auto kept = Claiming(1, path, 3);
    auto stopped = Claiming(2, path, 3);
    ASSERT_TRUE(stopped->WaitChunks(1));
    ASSERT_TRUE(engine->StopSendingToStudent(2));
    EXPECT_TRUE(stopped->WaitClosed());
    ASSERT_TRUE(kept->WaitClosed());
    EXPECT_EQ(kept->FileBytes(), content);
    // Nothing after the stop is reported for the stopped student, not even a failure.
    for (const auto& r : listener->Records(1, 2))
        EXPECT_EQ(r.flags & 8u, 0u);
    EXPECT_TRUE(engine->IsSending());
}

TEST_F(FileTransferTest, ASecondConnectionNamingTheStudentCannotTakeOverARunningTransfer)
{
    StartSending();
    // More than the socket buffers on both ends hold.
    const std::size_t size = 256 * 65536 + 5;
    const std::wstring path = Source("exam.bin", Pattern(size));
    ASSERT_TRUE(engine->AddOutgoingFile(path, {6}, 1));
    ASSERT_TRUE(engine->ConfirmOutgoingFile(6, path, 1));
    // The owner names itself and then reads nothing for a while: its
    // transfer is held up in the middle, its sends waiting for room.
    const int owner = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(owner, 0);
    const int small = 4096;
    ::setsockopt(owner, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval patience{5, 0};  // a transfer taken elsewhere ends the reading here
    ::setsockopt(owner, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in teacher{};
    teacher.sin_family = AF_INET;
    teacher.sin_port = htons(port);
    teacher.sin_addr.s_addr = Loopback();
    ASSERT_EQ(::connect(owner, reinterpret_cast<const sockaddr*>(&teacher), sizeof teacher), 0);
    const auto handshake = orvel::sim::HandShake(6);
    ASSERT_EQ(::send(owner, handshake.data(), handshake.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(handshake.size()));
    ASSERT_TRUE(WaitUntil([&] { return listener->Records(1, 6).size() >= 2; }));  // a chunk went out

    CSimFileStudent second(6);
    ASSERT_TRUE(second.Request("127.0.0.1", port));

    // The owner reads again and gets the whole file on its own connection.
    std::size_t received = 0;
    std::vector<std::uint8_t> sink(65536);
    for (;;) {
        const auto n = ::recv(owner, sink.data(), sink.size(), 0);
        if (n <= 0)
            break;
        received += static_cast<std::size_t>(n);
    }
    ::close(owner);
    EXPECT_GT(received, size);
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_EQ(second.ChunkCount(), 0u);
    // The last chunk's record follows its send, and the connection may close
    // before it is raised: wait for the transfer's end, then look at it.
    ASSERT_TRUE(WaitUntil([&] {
        const auto records = listener->Records(1, 6);
        return !records.empty() && (records.back().flags & (4u | 8u)) != 0;
    }));
    EXPECT_EQ(listener->Records(1, 6).back().flags, 4u);
}

TEST_F(FileTransferTest, AHandshakeIsTakenOnlyFromTheSessionAddressOfTheStudentItNames)
{
    const auto address = [](std::uint8_t last) {
        const std::uint8_t bytes[4] = {127, 0, 0, last};
        std::uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return value;
    };
    // Students 2 and 3 have their sessions on 127.0.0.2 and 127.0.0.3; 7 has none.
    engine->SetStudentAddressSource([&](std::uint16_t peer, std::uint32_t& found) {
        found = peer == 2 || peer == 3 ? address(static_cast<std::uint8_t>(peer)) : 0;
        return found != 0;
    });
    StartSending();
    const auto forTwo = Pattern(70000, 2), forThree = Pattern(3000, 3);
    ASSERT_TRUE(engine->AddOutgoingFile(Source("two.bin", forTwo), {2}, 1));
    ASSERT_TRUE(engine->AddOutgoingFile(Source("three.bin", forThree), {3, 7}, 2));
    ASSERT_TRUE(engine->ConfirmOutgoingFile(2, (sources / "two.bin").wstring(), 1));
    for (const std::uint16_t id : {3, 7})
        ASSERT_TRUE(engine->ConfirmOutgoingFile(id, (sources / "three.bin").wstring(), 2));

    struct Case {
        const char* from;
        std::uint16_t names;
        std::string line;
    };
    const Case refused[] = {
        {"127.0.0.3", 2,
         "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.3 names user 2, whose session "
         "connection is at 127.0.0.2; connection closed."},
        {"127.0.0.2", 3,
         "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.2 names user 3, whose session "
         "connection is at 127.0.0.3; connection closed."},
        {"127.0.0.7", 7,
         "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.7 names user 7, whose session "
         "connection is unknown; connection closed."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.from);
        CSimFileStudent impostor(c.names);
        impostor.BindTo(c.from);
        ASSERT_TRUE(impostor.Request("127.0.0.1", port));
        EXPECT_TRUE(impostor.WaitClosed());
        EXPECT_EQ(impostor.ChunkCount(), 0u);
        EXPECT_LOGGED(3, c.line);
    }

    // Each student from its own computer still gets its own file, whole.
    CSimFileStudent two(2), three(3);
    two.BindTo("127.0.0.2");
    three.BindTo("127.0.0.3");
    ASSERT_TRUE(two.Request("127.0.0.1", port));
    ASSERT_TRUE(three.Request("127.0.0.1", port));
    ASSERT_TRUE(two.WaitClosed());
    ASSERT_TRUE(three.WaitClosed());
    EXPECT_EQ(two.FileBytes(), forTwo);
    EXPECT_EQ(three.FileBytes(), forThree);

    // Without a source nobody is known: every handshake is refused.
    engine->SetStudentAddressSource(nullptr);
    ASSERT_TRUE(engine->AddOutgoingFile(Source("again.bin", forThree), {3}, 3));
    ASSERT_TRUE(engine->ConfirmOutgoingFile(3, (sources / "again.bin").wstring(), 3));
    CSimFileStudent unknown(3);
    unknown.BindTo("127.0.0.3");
    ASSERT_TRUE(unknown.Request("127.0.0.1", port));
    EXPECT_TRUE(unknown.WaitClosed());
    EXPECT_EQ(unknown.ChunkCount(), 0u);
}

// Behind one address (a NAT, the seats of one host) every computer's
// handshake naming a student is the student's own: only the student's
// session tells them apart. A connection takes a file only once that session
// confirmed it, one connection per file; one that names the student before
// is closed at once, however many come (the student is sent the start only
// after its confirmation, so its own never does), and a second claim is
// refused with a line that names both connections.
TEST_F(FileTransferTest, AFileIsTakenOnlyOnceItsStudentsSessionConfirmedItAndByOneConnection)
{
    StartSending();
    const auto content = Pattern(70000, 4);
    const std::wstring path = Source("lesson.bin", content);
    // Sent twice: two tasks, each confirmed on its own.
    ASSERT_TRUE(engine->AddOutgoingFile(path, {4}, 3));
    ASSERT_TRUE(engine->AddOutgoingFile(path, {4}, 3));

    // Before the student's session confirmed it, every connection that names
    // the student is closed at once and gets nothing; none is kept for the
    // confirmation to bind.
    std::vector<std::unique_ptr<CSimFileStudent>> early;
    for (int i = 0; i < 3; ++i) {
        early.push_back(std::make_unique<CSimFileStudent>(4));
        ASSERT_TRUE(early.back()->Request("127.0.0.1", port));
    }
    for (const auto& attempt : early) {
        EXPECT_TRUE(attempt->WaitClosed());
        EXPECT_EQ(attempt->ChunkCount(), 0u);
    }
    EXPECT_LOGGED(2, "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.1 names user 4, whose "
                     "session has confirmed no file; connection closed.");

    // Only the file and transfer of one of the student's tasks confirm it.
    EXPECT_FALSE(engine->ConfirmOutgoingFile(4, Source("other.bin", content), 3));
    EXPECT_FALSE(engine->ConfirmOutgoingFile(4, path, 4));
    EXPECT_FALSE(engine->ConfirmOutgoingFile(5, path, 3));

    // Confirmed: the student's own connection, which comes after, takes it
    // whole.
    auto first = Claiming(4, path, 3);
    const std::uint16_t firstPort = first->LocalPort();
    ASSERT_TRUE(first->WaitClosed());
    EXPECT_EQ(first->FileBytes(), content);

    // The next one, with no confirmation of its own, is refused, naming both.
    CSimFileStudent second(4);
    ASSERT_TRUE(second.Request("127.0.0.1", port));
    const std::uint16_t secondPort = second.LocalPort();
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_EQ(second.ChunkCount(), 0u);
    EXPECT_LOGGED(2, "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.1:" +
                         std::to_string(secondPort) + " names user 4, whose file lesson.bin the connection from "
                         "127.0.0.1:" + std::to_string(firstPort) + " claimed; connection closed.");
    // The second confirmation is the second task's.
    auto third = Claiming(4, path, 3);
    ASSERT_TRUE(third->WaitClosed());
    EXPECT_EQ(third->FileBytes(), content);
    EXPECT_FALSE(engine->ConfirmOutgoingFile(4, path, 3)) << "a claimed file waits for no connection";

    // A student whose session ends is forgotten with its claims: the next
    // session of its id claims its own file.
    ASSERT_TRUE(engine->ForgetStudent(4));
    ASSERT_TRUE(engine->AddOutgoingFile(path, {4}, 3));
    auto next = Claiming(4, path, 3);
    ASSERT_TRUE(next->WaitClosed());
    EXPECT_EQ(next->FileBytes(), content);
}

// Another student's confirmation confirms nobody else's file: a connection
// that names student 4 while only student 5 confirmed is closed with nothing,
// and student 4's own connection after its confirmation gets its file.
TEST_F(FileTransferTest, AConfirmationOpensOnlyItsOwnStudentsFile)
{
    StartSending();
    const auto forFour = Pattern(70000, 4), forFive = Pattern(3000, 5);
    const std::wstring four = Source("four.bin", forFour), five = Source("five.bin", forFive);
    ASSERT_TRUE(engine->AddOutgoingFile(four, {4}, 3));
    ASSERT_TRUE(engine->AddOutgoingFile(five, {5}, 3));
    auto fifth = Claiming(5, five, 3);
    ASSERT_TRUE(fifth->WaitClosed());
    EXPECT_EQ(fifth->FileBytes(), forFive);

    CSimFileStudent early(4);
    ASSERT_TRUE(early.Request("127.0.0.1", port));
    ASSERT_TRUE(early.WaitClosed());
    EXPECT_TRUE(early.FileBytes().empty()) << "student 5's confirmation opened student 4's file";

    auto own = Claiming(4, four, 3);
    ASSERT_TRUE(own->WaitClosed());
    EXPECT_EQ(own->FileBytes(), forFour);
}

TEST_F(FileTransferTest, UnclaimedConnectionsAreDroppedAfterTheirTime)
{
    engine->SetUnclaimedConnectionTimeout(200ms);
    StartSending();
    CSimFileStudent silent(1);
    ASSERT_TRUE(silent.Connect("127.0.0.1", port));
    EXPECT_TRUE(silent.WaitClosed(3s));
    EXPECT_LOGGED(2, "COrvelFileTransferEngine::DropUnclaimedConnections - connection not claimed in time, closed.");

    // A claimed connection stays as long as its transfer needs.
    const std::wstring path = Source("ok.txt", Pattern(10));
    ASSERT_TRUE(engine->AddOutgoingFile(path, {3}, 1));
    auto claimed = Claiming(3, path, 1);
    ASSERT_TRUE(claimed->WaitClosed());
    EXPECT_EQ(claimed->ChunkCount(), 1u);
}

TEST_F(FileTransferTest, StoppingSendingReportsUnfinishedTasksAndLeavesReceptionAlone)
{
    StartSending();
    auto offering = Sender(8, received.Path().wstring(), {L"inbound.bin", 4});
    const auto part = Pattern(65536, 3);
    orvel::sim::ChunkFields chunk{131072, 0, 99, u"inbound.bin", 4, part, {}};
    ASSERT_TRUE(offering->SendChunk(chunk));
    ASSERT_TRUE(listener->WaitFor(1, 3));

    CSimFileStudent accepted(4);  // connected, not yet named
    ASSERT_TRUE(accepted.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitUntil([&] { return Accepted() == 1; }));
    ASSERT_TRUE(engine->AddOutgoingFile(Source("a.bin", Pattern(10)), {7}, 1));  // 7 never comes
    ASSERT_TRUE(engine->StopSending());
    EXPECT_FALSE(engine->IsSending());
    const auto records = listener->Records(1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].peer, 0xFFFF);
    EXPECT_EQ(records[1].flags, 8u);
    EXPECT_TRUE(accepted.WaitClosed());  // accepted connections are closed

    // The reception goes on and completes.
    chunk.offset = 65536;
    chunk.data = Pattern(65536, 4);
    ASSERT_TRUE(offering->SendChunk(chunk));
    ASSERT_TRUE(offering->WaitClosed());
    auto whole = part;
    whole.insert(whole.end(), chunk.data.begin(), chunk.data.end());
    EXPECT_EQ(ReadFile(received / "inbound.bin"), whole);
    EXPECT_TRUE(engine->IsReceiving());
}

TEST_F(FileTransferTest, StoppingReceivingDeletesUnfinishedFilesAndLeavesSendingAlone)
{
    StartSending();
    const auto content = Pattern(8 * 65536);
    auto a = Sender(11, received.Path().wstring(), {L"a.txt", 1});
    auto b = Sender(12, received.Path().wstring(), {L"b.txt", 1});
    ASSERT_TRUE(b->SendChunk({100, 0, 0x300, u"b.txt", 1, Pattern(10), {}}));
    ASSERT_TRUE(a->SendChunk({100, 0, 0x200, u"a.txt", 1, Pattern(10), {}}));
    ASSERT_TRUE(listener->WaitFor(2, 3));
    ASSERT_TRUE(fs::exists(received / "a.txt"));

    const std::wstring path = Source("out.bin", content);
    ASSERT_TRUE(engine->AddOutgoingFile(path, {1}, 1));
    auto student = Claiming(1, path, 1);
    ASSERT_TRUE(student->WaitChunks(1));
    ASSERT_TRUE(engine->StopReceiving());
    EXPECT_FALSE(engine->IsReceiving());
    EXPECT_TRUE(a->WaitClosed());
    EXPECT_TRUE(b->WaitClosed());
    const auto records = listener->Records(3);
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(records[i].peer, 0);
        EXPECT_EQ(records[i].flags, 8u);
        EXPECT_EQ(records[i].name, L"");
        EXPECT_EQ(records[i].size, 0u);
    }
    EXPECT_EQ(records[2].fileId, 0x200u);
    EXPECT_EQ(records[3].fileId, 0x300u);
    EXPECT_FALSE(fs::exists(received / "a.txt"));
    EXPECT_FALSE(fs::exists(received / "b.txt"));

    // The send keeps its queue thread and its file.
    ASSERT_TRUE(student->WaitClosed());
    EXPECT_EQ(student->FileBytes(), content);
}

TEST_F(FileTransferTest, ReceivesAFileByteExactAndClosesAfterTheLastChunk)
{
    WriteFile(received / "report.docx", {1, 2, 3});
    auto student = Sender(21, received.Path().wstring(), {L"report.docx", 0xFFFFFFFB});
    const auto content = Pattern(100000, 9);
    ASSERT_TRUE(student->SendFile(content, u"report.docx", 0xABCDEF, -5));
    ASSERT_TRUE(student->WaitClosed());
    EXPECT_EQ(ReadFile(received / "report1.docx"), content);

    ASSERT_TRUE(listener->WaitFor(2, 3));
    const auto records = listener->Records(3);
    ASSERT_EQ(records.size(), 2u);
    const std::pair<std::uint32_t, std::uint64_t> expected[] = {{3, 0}, {4, 65536}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].flags, expected[i].first);
        EXPECT_EQ(records[i].offset, expected[i].second);
        EXPECT_EQ(records[i].peer, 21);
        EXPECT_EQ(records[i].size, 100000u);
        EXPECT_EQ(records[i].fileId, 0xABCDEFu);
        EXPECT_EQ(records[i].transferId, 0xFFFFFFFBu);
        EXPECT_EQ(records[i].name, L"report1.docx");
        EXPECT_EQ(records[i].path, (received / "report1.docx").wstring());
    }
}

// A student that said it was ready and then sends nothing holds the
// teacher's connection no longer than the time-out; while it is open the
// engine knows it receives from that student.
TEST_F(FileTransferTest, AReceivingConnectionThatBringsNothingIsClosedAfterTheTimeOut)
{
    auto student = std::make_unique<CSimFileStudent>(22);
    ASSERT_TRUE(student->Listen());
    EXPECT_FALSE(engine->IsReceivingFrom(22));
    ASSERT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), student->ListenPort(), 22, {L"a", 1}, 1),
              ReceiveStart::eConnecting);
    EXPECT_TRUE(engine->IsReceivingFrom(22)) << "connecting";
    ASSERT_TRUE(student->Accept());
    EXPECT_EQ(student->WaitHandShake(), std::optional<std::uint32_t>(kTeacherId));
    EXPECT_TRUE(engine->IsReceivingFrom(22));
    EXPECT_FALSE(engine->IsReceivingFrom(23));
    ASSERT_TRUE(student->WaitClosed(std::chrono::seconds(10)));
    EXPECT_TRUE(WaitUntil([&] { return !engine->IsReceivingFrom(22); }));
}

TEST_F(FileTransferTest, RefusedChunksFailTheFileAndCloseTheConnection)
{
    struct Case {
        const char* what;
        orvel::sim::Bytes frame;
        std::uint32_t flags;
        bool written;  // a file exists until the stop
    };
    const auto chunk = [](std::uint64_t size, std::uint64_t offset, orvel::sim::Bytes data) {
        return orvel::sim::Chunk({size, offset, 1, u"x.bin", 1, std::move(data), {}});
    };
    const Case cases[] = {
        {"past the size", chunk(10, 0, Pattern(11)), 8, false},
        {"no data in a non-empty file", chunk(10, 0, {}), 8, false},
        {"offset past the size", chunk(10, 20, Pattern(1)), 8, false},
        {"empty file", chunk(0, 0, {}), 5, true},
    };
    std::uint16_t id = 30;
    for (const auto& c : cases) {
        auto student = Sender(++id, received.Path().wstring(), {L"x.bin", 1});
        ASSERT_TRUE(student->SendBytes(c.frame));
        EXPECT_TRUE(student->WaitClosed()) << c.what;
        ASSERT_TRUE(listener->WaitFor(1, 3, id)) << c.what;
        EXPECT_EQ(listener->Records(3, id)[0].flags, c.flags) << c.what;
    }
    EXPECT_TRUE(fs::exists(received / "x.bin"));  // the empty one
    EXPECT_EQ(fs::file_size(received / "x.bin"), 0u);
    EXPECT_LOGGED(3, "COrvelFileTransferEngine::OnFileTransferChunk - chunk does not fit the announced file size, "
                     "refused.");

    // A chunk that overruns a file already begun fails it: it is never
    // complete, and the stop deletes it.
    auto student = Sender(40, received.Path().wstring(), {L"x.bin", 1});
    ASSERT_TRUE(student->SendBytes(chunk(20, 0, Pattern(10))));
    ASSERT_TRUE(student->SendBytes(chunk(20, 10, Pattern(11))));
    EXPECT_TRUE(student->WaitClosed());
    ASSERT_TRUE(listener->WaitFor(2, 3, 40));
    EXPECT_EQ(listener->Records(3, 40)[1].flags, 8u);
    EXPECT_EQ(listener->Records(3, 40)[1].name, L"x1.bin");
    ASSERT_TRUE(engine->StopReceiving());
    EXPECT_FALSE(fs::exists(received / "x1.bin"));

    // A chunk frame that does not load is never written.
    auto broken = Sender(41, received.Path().wstring(), {L"x.bin", 1});
    auto frame = chunk(10, 0, Pattern(10));
    frame.resize(frame.size() - 3);
    frame[2] = static_cast<std::uint8_t>(frame.size());
    ASSERT_TRUE(broken->SendBytes(frame));
    EXPECT_TRUE(broken->WaitClosed());
}

TEST_F(FileTransferTest, AWriteThatFailsIsReportedAtOnceAndNeverCompletes)
{
    auto student = Sender(50, (received.Path() / "gone").wstring(), {L"a.txt", 1});
    ASSERT_TRUE(student->SendFile(Pattern(100), u"a.txt", 1, 1, 60));
    EXPECT_TRUE(student->WaitClosed());
    ASSERT_TRUE(listener->WaitFor(1, 3));
    EXPECT_EQ(listener->Records(3)[0].flags, 9u);
    EXPECT_LOGGED(3, "COrvelFileTransferEngine::OnFileTransferChunk - write chunk failed.");
    for (const auto& r : listener->Records(3))
        EXPECT_EQ(r.flags & 4u, 0u);
}

TEST_F(FileTransferTest, TwoStudentsSendingTheSameIdNeverShareAFile)
{
    auto a = Sender(61, received.Path().wstring(), {L"same.bin", 1});
    auto b = Sender(62, received.Path().wstring(), {L"same.bin", 1});
    const auto fromA = Pattern(70000, 1), fromB = Pattern(70000, 2);
    orvel::sim::ChunkFields first{70000, 0, 5, u"same.bin", 1, {}, {}};
    first.data.assign(fromA.begin(), fromA.begin() + 65536);
    ASSERT_TRUE(a->SendChunk(first));
    first.data.assign(fromB.begin(), fromB.begin() + 65536);
    ASSERT_TRUE(b->SendChunk(first));
    ASSERT_TRUE(listener->WaitFor(2, 3));
    orvel::sim::ChunkFields last{70000, 65536, 5, u"same.bin", 1, {}, {}};
    last.data.assign(fromA.begin() + 65536, fromA.end());
    ASSERT_TRUE(a->SendChunk(last));
    last.data.assign(fromB.begin() + 65536, fromB.end());
    ASSERT_TRUE(b->SendChunk(last));
    ASSERT_TRUE(a->WaitClosed());
    ASSERT_TRUE(b->WaitClosed());
    const auto one = ReadFile(received / "same.bin"), two = ReadFile(received / "same1.bin");
    EXPECT_TRUE((one == fromA && two == fromB) || (one == fromB && two == fromA));
}

TEST_F(FileTransferTest, ChunksReachTheDiskOnlyFromConnectionsOpenedToReceive)
{
    StartSending();
    auto pusher = std::make_unique<CSimFileStudent>(70);
    ASSERT_TRUE(pusher->Connect("127.0.0.1", port));
    ASSERT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), 71, {L"pushed.txt", 1}),
              ReceiveStart::eConnecting);
    // A chunk is no first message of the file port: the door closes its connection unheard.
    ASSERT_TRUE(pusher->SendChunk({3, 0, 1, u"pushed.txt", 1, Pattern(3), {}}));
    EXPECT_TRUE(pusher->WaitClosed());
    EXPECT_TRUE(fs::is_empty(received.Path()));

    // A receiving connection cannot rename itself by a handshake.
    auto student = Sender(72, received.Path().wstring(), {L"named.txt", 1});
    ASSERT_TRUE(student->SendHandShake(99));
    ASSERT_TRUE(student->SendFile(Pattern(5), u"named.txt", 1, 1));
    ASSERT_TRUE(student->WaitClosed());
    EXPECT_TRUE(listener->WaitFor(1, 3, 72));
}

TEST_F(FileTransferTest, ConnectFailureReachesTheListenersAsATransferError)
{
    ASSERT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), 80, {L"a", 1}),
              ReceiveStart::eConnecting);
    EXPECT_TRUE(engine->IsReceiving());
    ASSERT_TRUE(WaitUntil([&] { return !listener->Errors().empty(); }));
    EXPECT_EQ(listener->Errors()[0]->m_eErrorSource, NetworkErrorSource::eTransferFile);
    EXPECT_TRUE(listener->Records().empty());
    EXPECT_TRUE(engine->IsReceiving());
}

// However a receiving connection ends without the file it was asked for,
// nothing of what it brought stays on disk, a file it offered is reported
// failed, and the student's next connection waits its back-off.
TEST_F(FileTransferTest, AConnectionThatEndsWithoutTheAskedFileLeavesNothingAndMakesTheStudentWait)
{
    const auto clock = FreezeBackOff();
    const AskedFile asked{L"essay.txt", 3};
    const orvel::sim::ChunkFields begun{100, 0, 7, u"essay.txt", 3, Pattern(10), {}};
    const auto changed = [&](auto change) {
        orvel::sim::ChunkFields chunk = begun;
        chunk.offset = 10;
        change(chunk);
        return orvel::sim::Chunk(chunk);
    };
    const auto first = [&](auto change) {
        orvel::sim::ChunkFields chunk = begun;
        change(chunk);
        return orvel::sim::Chunk(chunk);
    };
    auto broken = changed([](auto&) {});
    broken.resize(broken.size() - 3);
    broken[2] = static_cast<std::uint8_t>(broken.size());
    struct Way {
        const char* what;
        std::vector<orvel::sim::Bytes> frames;
        bool studentCloses;  // after its frames; otherwise the teacher does
        bool reported;       // a failure record follows
    };
    const Way ways[] = {
        {"closes at once", {}, true, false},
        {"closes in the middle of its file", {orvel::sim::Chunk(begun)}, true, true},
        {"a file not asked for", {first([](auto& c) { c.fileName = u"other.txt"; })}, false, true},
        {"a file of another transfer", {first([](auto& c) { c.transferId = 4; })}, false, true},
        {"a second file", {orvel::sim::Chunk(begun), changed([](auto& c) { c.fileId = 8; })}, false, true},
        {"a second file under the same id",
         {orvel::sim::Chunk(begun), changed([](auto& c) { c.fileName = u"essay2.txt"; })}, false, true},
        {"a chunk past its file's size", {orvel::sim::Chunk(begun), changed([](auto& c) { c.offset = 95; })}, false,
         true},
        {"a frame that loads as no chunk", {orvel::sim::Chunk(begun), broken}, false, true},
    };
    std::uint16_t id = 100;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        ++id;
        auto student = Sender(id, received.Path().wstring(), asked);
        const auto records = listener->Records(3, id).size();
        for (const auto& frame : way.frames)
            ASSERT_TRUE(student->SendBytes(frame));
        if (way.studentCloses) {
            if (!way.frames.empty()) {
                ASSERT_TRUE(listener->WaitFor(records + 1, 3, id));
            }
            student->Close();
        } else {
            ASSERT_TRUE(student->WaitClosed());
        }
        ASSERT_TRUE(WaitUntil([&] { return !engine->IsReceivingFrom(id); }));
        if (way.reported) {
            ASSERT_TRUE(WaitUntil([&] {
                const auto r = listener->Records(3, id);
                return !r.empty() && (r.back().flags & 8u) != 0;
            }));
        }
        EXPECT_TRUE(fs::is_empty(received.Path()));
        *clock += 999;
        EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), id, asked),
                  ReceiveStart::eWaiting);
    }
}

// After each connection that ends without its file, the student's next one
// waits twice as long, from a second up to thirty; the last notice that
// came meanwhile is raised again, once, when the wait ends.
TEST_F(FileTransferTest, TheBackOffDoublesUpToItsLongestAndRaisesTheKeptNoticeWhenItEnds)
{
    const auto clock = FreezeBackOff();
    const AskedFile asked{L"essay.txt", 3};
    std::size_t raised = 0;
    for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
        SCOPED_TRACE(wait.count());
        CSimFileStudent student(5);
        ASSERT_TRUE(student.Listen());
        ASSERT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), student.ListenPort(), 5, asked, 0,
                                         Notice(5)),
                  ReceiveStart::eConnecting);
        ASSERT_TRUE(student.Accept());
        ASSERT_TRUE(student.WaitHandShake());
        student.Close();
        ASSERT_TRUE(WaitUntil([&] { return !engine->IsReceivingFrom(5); }));
        *clock += std::chrono::milliseconds(wait).count() - 1;
        const auto kept = Notice(5);
        for (const auto& notice : {Notice(5), kept})
            EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), student.ListenPort(), 5, asked, 0,
                                             notice),
                      ReceiveStart::eWaiting);
        EXPECT_EQ(listener->Notices().size(), raised);
        *clock += 1;
        ASSERT_TRUE(WaitUntil([&] { return listener->Notices().size() > raised; }));
        EXPECT_EQ(listener->Notices().back(), kept);
        ++raised;
    }
    EXPECT_EQ(listener->Notices().size(), raised);
}

// A notice that comes while its student's connection is still open (its end
// may be on the way) is kept: acted on after the back-off if the connection
// ends without the file, dropped if the file comes.
TEST_F(FileTransferTest, ANoticeWhileTheConnectionIsOpenWaitsForItsEndAndGoesWithAFileThatComes)
{
    const auto clock = FreezeBackOff();
    const AskedFile asked{L"essay.txt", 3};
    auto failing = Sender(5, received.Path().wstring(), asked);
    auto sending = Sender(6, received.Path().wstring(), asked);
    const auto kept = Notice(5);
    EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), 5, asked, 0, kept),
              ReceiveStart::eOpen);
    EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), 6, asked, 0, Notice(6)),
              ReceiveStart::eOpen);
    ASSERT_TRUE(sending->SendFile(Pattern(10), u"essay.txt", 1, 3));
    ASSERT_TRUE(sending->WaitClosed());
    failing->Close();
    ASSERT_TRUE(WaitUntil([&] { return !engine->IsReceivingFrom(5) && !engine->IsReceivingFrom(6); }));
    EXPECT_TRUE(listener->Notices().empty());
    *clock += 1000;
    ASSERT_TRUE(WaitUntil([&] { return !listener->Notices().empty(); }));
    EXPECT_EQ(listener->Notices(), std::vector<std::shared_ptr<COrvelMessageBase>>{kept});
}

// A collection takes the asked file once from each student (its name by
// its last element, letter case aside): the student is not connected to
// again, the others are, and a collection that asks for another file asks
// it afresh.
TEST_F(FileTransferTest, ACollectionTakesOneCompletedFileFromEachStudent)
{
    const AskedFile asked{L"essay.txt", 3};
    auto student = Sender(5, received.Path().wstring(), asked);
    ASSERT_TRUE(student->SendFile(Pattern(10), u"C:\\work\\Essay.TXT", 1, 3));
    ASSERT_TRUE(student->WaitClosed());
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = listener->Records(3, 5);
        return !r.empty() && r.back().flags == 5u;
    }));
    EXPECT_EQ(ReadFile(received / "Essay.TXT"), Pattern(10));

    CSimFileStudent again(5);
    ASSERT_TRUE(again.Listen());
    EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), again.ListenPort(), 5, asked, 0, Notice(5)),
              ReceiveStart::eFileCame);
    EXPECT_FALSE(engine->IsReceivingFrom(5));
    auto other = Sender(6, received.Path().wstring(), asked);
    ASSERT_TRUE(other->SendFile(Pattern(20), u"essay.txt", 1, 3));
    ASSERT_TRUE(other->WaitClosed());
    EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), again.ListenPort(), 5, {L"essay.txt", 4}),
              ReceiveStart::eConnecting);
    EXPECT_TRUE(again.Accept());
}

// One student sending the first chunks of many files holds no more than its
// one connection and one file: with the process short of descriptors,
// another student's file still comes whole.
TEST_F(FileTransferTest, OneStudentsManyFilesNeverTakeTheDescriptorsAnotherStudentsFileNeeds)
{
    const AskedFile asked{L"essay.txt", 3};
    auto flooder = Sender(5, received.Path().wstring(), asked);
    auto honest = Sender(6, received.Path().wstring(), asked);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for what the process opens meanwhile, not for a file per chunk.
    rlimit tight = saved;
    tight.rlim_cur = OpenDescriptors() + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (std::uint64_t fileId = 1; fileId <= 100; ++fileId)
        if (!flooder->SendChunk({100, 0, fileId, u"essay.txt", 3, Pattern(10), {}}))
            break;  // the teacher closed the connection
    const bool flooderClosed = flooder->WaitClosed();
    const auto content = Pattern(70000, 6);
    const bool sent = honest->SendFile(content, u"essay.txt", 1, 3) && honest->WaitClosed();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(flooderClosed);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(listener->WaitFor(2, 3, 6));
    EXPECT_EQ(listener->Records(3, 6).back().flags, 4u);
    EXPECT_EQ(ReadFile(received / "essay.txt"), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(received.Path()), fs::directory_iterator()), 1);
}

// When a student's session ends, the engine keeps nothing of its user id:
// the file on its way out, the connection and unfinished file on their way
// in, its back-off and kept notice, and the record of its file. The next
// student with the id starts afresh.
TEST_F(FileTransferTest, ForgettingAStudentDropsEverythingKeptForItsUserId)
{
    const auto clock = FreezeBackOff();
    const AskedFile asked{L"essay.txt", 3};
    engine->SetUnclaimedConnectionTimeout(100ms);
    StartSending();
    ASSERT_TRUE(engine->AddOutgoingFile(Source("lesson.pdf", Pattern(10)), {5}, 1));
    ASSERT_TRUE(engine->ConfirmOutgoingFile(5, (sources / "lesson.pdf").wstring(), 1));
    auto sending = Sender(5, received.Path().wstring(), asked);
    ASSERT_TRUE(sending->SendChunk({100, 0, 7, u"essay.txt", 3, Pattern(10), {}}));
    ASSERT_TRUE(listener->WaitFor(1, 3, 5));
    // 6 and 7 wait their back-offs with a notice each; 8 has sent its file.
    for (std::uint16_t id : {6, 7}) {
        auto closing = Sender(id, received.Path().wstring(), asked);
        closing->Close();
        ASSERT_TRUE(WaitUntil([&] { return !engine->IsReceivingFrom(id); }));
        ASSERT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), FreeTcpPort(), id, asked, 0,
                                         Notice(id)),
                  ReceiveStart::eWaiting);
    }
    auto done = Sender(8, received.Path().wstring(), asked);
    ASSERT_TRUE(done->SendFile(Pattern(5), u"essay.txt", 1, 3));
    ASSERT_TRUE(done->WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(received / "essay1.txt"); }));

    for (std::uint16_t id : {5, 6, 8})
        EXPECT_TRUE(engine->ForgetStudent(id));
    EXPECT_TRUE(sending->WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return listener->Records(3, 5).back().flags == 8u; }));
    EXPECT_FALSE(fs::exists(received / "essay.txt"));
    // The file for the old 5 is not sent to the new one: its connection is
    // claimed by nothing.
    CSimFileStudent newcomer(5);
    ASSERT_TRUE(newcomer.Request("127.0.0.1", port));
    EXPECT_TRUE(newcomer.WaitClosed());
    EXPECT_EQ(newcomer.ChunkCount(), 0u);
    // 7's back-off ends, and 6's would have with it: only 7's notice comes.
    *clock += 1000;
    ASSERT_TRUE(WaitUntil([&] { return !listener->Notices().empty(); }));
    const auto notices = listener->Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<COrvelMessageFileTransferReady>(notices[0])->m_nSenderMcsId, 7);
    *clock -= 1000;
    for (std::uint16_t id : {6, 8}) {
        CSimFileStudent next(id);
        ASSERT_TRUE(next.Listen());
        EXPECT_EQ(engine->StartReceiving(received.Path().wstring(), Loopback(), next.ListenPort(), id, asked),
                  ReceiveStart::eConnecting)
            << id;
        EXPECT_TRUE(next.Accept()) << id;
    }
}

// A computer that makes the engine refuse the same thing again and again,
// on one connection or on one after the other, has the line written once,
// and once more a minute later with how often it came since.
enum class FileWay {
    UnloadableFrames,      // frames on the file port that load as no message
    UnclaimedConnections,  // connections to the file port that never name themselves
    UnwritableFiles,       // files offered on connection after connection that cannot be written
};

using FileCase = LineFloodCase<FileWay>;

class FileTransferPeerLineTest : public FileTransferTest, public ::testing::WithParamInterface<FileCase> {
protected:
    void Prepare(FileWay way)
    {
        switch (way) {
        case FileWay::UnloadableFrames:
            // Its connection, unnamed, stays for as long as the flood lasts.
            engine->SetUnclaimedConnectionTimeout(std::chrono::minutes(10));
            StartSending();
            m_pusher = std::make_unique<CSimFileStudent>(90);
            ASSERT_TRUE(m_pusher->Connect("127.0.0.1", port));
            break;
        case FileWay::UnclaimedConnections:
            engine->SetUnclaimedConnectionTimeout(1ms);
            StartSending();
            break;
        case FileWay::UnwritableFiles: break;
        }
    }

    bool SendOne(FileWay way)
    {
        switch (way) {
        case FileWay::UnloadableFrames: {
            // A chunk cut short behind a header that says so: framed, but no
            // message; as short as a handshake, so that the door lets it by.
            auto frame = orvel::sim::Chunk({10, 0, 1, u"x.bin", 1, Pattern(10), {}});
            frame.resize(COrvelMessageHandShake::kSize);
            frame[2] = static_cast<std::uint8_t>(frame.size());
            return m_pusher->SendBytes(frame);
        }
        case FileWay::UnclaimedConnections: {
            CSimFileStudent silent(91);
            return silent.Connect("127.0.0.1", port) && silent.WaitClosed(3s);
        }
        case FileWay::UnwritableFiles: {
            // A student of its own each time: a failed one waits its back-off.
            auto student = Sender(m_nextId++, (received.Path() / "gone").wstring(), {L"a.txt", 1});
            return student->SendFile(Pattern(10), u"a.txt", 1, 1) && student->WaitClosed();
        }
        }
        return false;
    }

    std::unique_ptr<CSimFileStudent> m_pusher;
    std::uint16_t m_nextId = 92;
};

TEST_P(FileTransferPeerLineTest, AFloodWritesItsLineOnceAMinuteWithTheCount)
{
    const FileCase& c = GetParam();
    LineLimiterClock clock;
    Prepare(c.way);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < c.count; ++i)
        ASSERT_TRUE(SendOne(c.way)) << i;
    ExpectTheLineOnceAMinuteUntilOneCounts(
        clock, [&] { return LinesStartingWith(m_log, c.level, c.line); }, [&] { return SendOne(c.way); });
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FileTransferPeerLineTest,
    ::testing::Values(
        FileCase{"UnloadableFrames", FileWay::UnloadableFrames, 1000, 3,
                 "COrvelFileTransferEngine::OnReceivedEvent - could not create transport base message."},
        FileCase{"UnclaimedConnections", FileWay::UnclaimedConnections, 40, 2,
                 "COrvelFileTransferEngine::DropUnclaimedConnections - connection not claimed in time, closed."},
        FileCase{"UnwritableFiles", FileWay::UnwritableFiles, 30, 3,
                 "COrvelFileTransferEngine::OnFileTransferChunk - write chunk failed."},
        FileCase{"UnwritableFilesOfTheFileManager", FileWay::UnwritableFiles, 30, 3,
                 "COrvelFileManager::AddIncomingFile failed to open file"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(FileTransferTest, WithoutAFolderFilesGoToThePerUserReceivedFilesFolder)
{
    TempDir data;
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", data.Str().c_str(), 1);
    EXPECT_EQ(COrvelFileTransferEngine::GetDefaultReceiveFolder(), (data.Path() / "orvel/received files").wstring());
    auto student = Sender(90, L"", {L"homework.txt", 1});
    ASSERT_TRUE(student->SendFile(Pattern(10), u"homework.txt", 1, 1));
    ASSERT_TRUE(student->WaitClosed());
    EXPECT_EQ(ReadFile(data.Path() / "orvel/received files/homework.txt"), Pattern(10));
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
