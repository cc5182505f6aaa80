// The demo port against simulated students over loopback: viewers rebuild the
// scripted screen from the stream, join late, see the geometry change, lose
// the pointer and fall away; the framing a peer must not get through; a
// presenting student whose screen and pointer reach the listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FreePort.h"
#include "command/engines/OrvelDemoEngine.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "common/image/OrvelTile.h"
#include "platform/display/OrvelPointerVisibility.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimShowcasePresenter.h"
#include "tools/student-sim/SimSocket.h"

using namespace orvel::sim;
using namespace std::chrono_literals;
using orvel::test::ScreenPixel;
using orvel::test::WaitUntil;

namespace {

constexpr std::uint16_t kTeacherId = 1001;
// The engine's own demo id: what it says to a presenter.
constexpr std::uint32_t kDemoId = 77;
// The demo id each student was told: one of its own, none the engine's.
constexpr std::uint32_t DemoIdOf(std::uint32_t userId) { return 0x4000u + 37u * userId; }
// Not a multiple of the tile side: the edge tiles are cut. 11 x 6 tiles.
constexpr std::uint32_t kWidth = 650;
constexpr std::uint32_t kHeight = 360;
constexpr int kTiles = 66;

std::uint16_t FreePort()
{
    return orvel::test::FreeTestPort();
}

double ScreenPsnr(const std::vector<std::uint32_t>& screen, std::uint32_t width, std::uint32_t height,
                  const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& expected)
{
    OrvelImage image;
    image.SetWidth(static_cast<std::uint16_t>(width));
    image.SetHeight(static_cast<std::uint16_t>(height));
    image.SetBitsPerPixel(32);
    image.SetData(screen.data(), static_cast<std::uint32_t>(screen.size() * 4));
    return orvel::test::Psnr(image, expected);
}

std::vector<DemoPacketKind> Kinds(const std::vector<DemoPacket>& packets)
{
    std::vector<DemoPacketKind> kinds;
    for (const auto& packet : packets)
        kinds.push_back(packet.kind);
    return kinds;
}

// The class connector's place. Events come without the engine's lock held:
// the listener proves it by having another thread call into the engine and
// waiting for that call.
class CRecordingListener : public IOrvelGlobalEvents {
public:
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        if (auto engine = m_wpEngine.lock()) {
            auto probe = std::async(std::launch::async, [engine] { return engine->ShowLocalCursor(true); });
            if (probe.wait_for(2s) != std::future_status::ready)
                m_bBlocked = true;
        }
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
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

    std::weak_ptr<COrvelDemoEngine> m_wpEngine;
    std::atomic<bool> m_bBlocked{false};

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_messages;
};

// The session layer's place: where each student's session connection is.
class CSessions {
public:
    void Set(std::uint16_t userId, const std::string& address)
    {
        in_addr parsed{};
        ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1);
        std::lock_guard lock(m_mutex);
        m_addresses[userId] = parsed.s_addr;
    }
    COrvelDemoEngine::SessionAddressSource Source()
    {
        return [this](std::uint16_t userId, std::uint32_t& address) {
            std::lock_guard lock(m_mutex);
            const auto it = m_addresses.find(userId);
            address = it == m_addresses.end() ? 0 : it->second;
            return it != m_addresses.end();
        };
    }

private:
    std::mutex m_mutex;
    std::map<std::uint16_t, std::uint32_t> m_addresses;
};

constexpr std::uint16_t kViewerId = 5;
// Another student the demonstration names, in session on the same computer.
constexpr std::uint16_t kNeighbourId = 4;

class DemoEngineTest : public orvel::test::LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_display = m_source->AddDisplay(kWidth, kHeight);
        m_source->Fill(m_display, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); });
        m_source->SetCursor(50, 40, true);
        m_engine = std::make_shared<COrvelDemoEngine>(kTeacherId, kDemoId);
        m_engine->SetFrameInterval(20ms);
        // The students the demonstration names, on this computer.
        m_sessions.Set(kViewerId, "127.0.0.1");
        m_sessions.Set(kNeighbourId, "127.0.0.1");
        m_engine->SetSessionAddressSource(m_sessions.Source());
        Name({kViewerId, kNeighbourId});
        m_listener = std::make_shared<CRecordingListener>();
        m_engine->AddGlobalEventsListener(m_listener);
        m_port = FreePort();
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->StopDemo();
    }
    // The demonstration names these students, each told its own demo id.
    void Name(std::initializer_list<std::uint16_t> users)
    {
        COrvelDemoEngine::Viewers viewers;
        for (const auto user : users)
            viewers[user] = DemoIdOf(user);
        m_engine->SetViewers(std::move(viewers));
    }
    std::unique_ptr<CSimDemoViewer> Viewer(std::uint32_t kind = 1, std::uint32_t demoId = DemoIdOf(kViewerId))
    {
        return ViewerAs(kViewerId, "127.0.0.1", demoId, kind);
    }
    // The other student's viewer: one viewer per session.
    std::unique_ptr<CSimDemoViewer> NeighboursViewer(std::uint32_t kind = 1)
    {
        return ViewerAs(kNeighbourId, "127.0.0.1", DemoIdOf(kNeighbourId), kind);
    }
    std::size_t Connections()
    {
        std::vector<std::shared_ptr<COrvelTransportObject>> connections;
        m_engine->GetTransportObjects(TransportObjectType::eSendEngine, connections);
        return connections.size();
    }
    // With the demo id that user was told, unless `demoId` names another.
    std::unique_ptr<CSimDemoViewer> ViewerAs(std::uint32_t userId, const std::string& from,
                                             std::optional<std::uint32_t> demoId = std::nullopt,
                                             std::uint32_t kind = 1)
    {
        auto viewer = std::make_unique<CSimDemoViewer>();
        EXPECT_TRUE(viewer->Connect("127.0.0.1", m_port, from));
        EXPECT_TRUE(viewer->SendHello(kind, userId, demoId.value_or(DemoIdOf(userId))));
        return viewer;
    }
    std::vector<std::string> Warnings(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 2 && text.rfind(prefix, 0) == 0)
                found.push_back(text);
        return found;
    }

    CSessions m_sessions;
    orvel::test::InstalledDisplaySource m_source;
    std::uint8_t m_display = 0;
    std::shared_ptr<COrvelDemoEngine> m_engine;
    std::shared_ptr<CRecordingListener> m_listener;
    std::uint16_t m_port = 0;
};

TEST_F(DemoEngineTest, ViewerRebuildsTheScreenFromStartTilesCursorAndFrameEnd)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(1));

    // Hello answered with the geometry known then (none yet), then the first
    // frame: the new geometry, every tile of the 4 x 3 grid, the pointer.
    const auto packets = viewer->Packets();
    ASSERT_GE(packets.size(), kTiles + 4u);
    std::vector<DemoPacketKind> expected = {DemoPacketKind::Start, DemoPacketKind::Start};
    expected.insert(expected.end(), kTiles, DemoPacketKind::Tile);
    expected.push_back(DemoPacketKind::Cursor);
    expected.push_back(DemoPacketKind::FrameEnd);
    EXPECT_EQ(Kinds(std::vector<DemoPacket>(packets.begin(), packets.begin() + kTiles + 4)), expected);
    EXPECT_EQ(packets[0].bytes, DemoStartPacket(0, 0, 0, 0));
    EXPECT_EQ(packets[1].bytes, DemoStartPacket(kWidth, kHeight, 0, 0, 32, 0, 0, kWidth, kHeight));
    EXPECT_EQ(packets[kTiles + 3].size, kDemoFrameEndSize);

    std::uint16_t width = 0, height = 0;
    const auto screen = viewer->Screen(width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    EXPECT_EQ(viewer->TileFailures(), 0u);
    EXPECT_GE(ScreenPsnr(screen, width, height, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); }),
              30.0);
    std::uint16_t x = 0, y = 0;
    ASSERT_TRUE(viewer->LastCursor(x, y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 40);
}

// The scripted screen, noting when each frame grabs it: a frame's capture
// follows its start at once.
class CGrabTimes : public platform::display::IDisplaySource {
public:
    explicit CGrabTimes(platform::display::IDisplaySource& source) : m_source(source) {}
    std::uint8_t GetDisplayCount() const override { return m_source.GetDisplayCount(); }
    int GetMode(std::uint8_t display, platform::display::DisplayMode& mode) override
    {
        return m_source.GetMode(display, mode);
    }
    int Prepare(std::uint8_t display, const platform::display::DisplayMode& mode) override
    {
        return m_source.Prepare(display, mode);
    }
    int Grab(std::uint8_t display, platform::display::Surface& surface) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_times.push_back(std::chrono::steady_clock::now());
        }
        return m_source.Grab(display, surface);
    }
    int GetCursor(platform::display::CursorState& cursor) override { return m_source.GetCursor(cursor); }
    std::vector<std::chrono::steady_clock::time_point> Times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

private:
    platform::display::IDisplaySource& m_source;
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

TEST_F(DemoEngineTest, FramesStartNoCloserThanTheIntervalAndCarryOnlyChangedTiles)
{
    auto grabs = std::make_shared<CGrabTimes>(*m_source);
    auto installed = platform::display::InstallDisplaySource(grabs);
    m_engine->SetFrameInterval(60ms);
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    platform::display::InstallDisplaySource(installed);
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(2));
    m_source->SetPixel(m_display, 130, 70, 0xFF00FF00u);  // inside tile row 1, column 2
    // Frames captured before the change may still be on their way to a slow
    // viewer: wait for the changed tile, then for two frames more.
    const auto tilesAfterFirstFrame = [&] {
        int tiles = 0;
        bool ended = false;
        for (const auto& packet : viewer->Packets()) {
            if (packet.kind == DemoPacketKind::FrameEnd)
                ended = true;
            else if (ended && packet.kind == DemoPacketKind::Tile)
                ++tiles;
        }
        return tiles;
    };
    ASSERT_TRUE(WaitUntil([&] { return tilesAfterFirstFrame() > 0; }, 10s));
    ASSERT_TRUE(viewer->WaitFrames(viewer->Frames() + 6));

    // The grab comes some way into its frame, later when the machine is
    // busy (the first capture also prepares the display), so two grabs may
    // be closer than the frames' starts: from the second grab on, the frames
    // seen take at least the interval each but one, which a grab late by
    // less than an interval cannot undo and an engine that waits less than
    // the interval cannot reach.
    const auto starts = grabs->Times();
    ASSERT_GE(starts.size(), 8u);
    EXPECT_GE(starts.back() - starts[1], static_cast<int>(starts.size() - 3) * 60ms)
        << starts.size() << " grabs";
    // After the first frame a still screen gives frames without tiles, and
    // the changed pixel one tile.
    EXPECT_EQ(tilesAfterFirstFrame(), 1);
}

TEST_F(DemoEngineTest, HelloWithAnotherDemoIdClosesThatConnectionOnly)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto stranger = Viewer(1, DemoIdOf(kViewerId) + 1);
    EXPECT_TRUE(stranger->WaitClosed());
    EXPECT_TRUE(stranger->Packets().empty());

    auto viewer = Viewer();
    EXPECT_TRUE(viewer->WaitFrames(1));
}

// The demo id reaches every student the demonstration names and can be
// guessed: it is taken only with the id of a student the demonstration names,
// from that student's own session address, and anything else gets nothing.
TEST_F(DemoEngineTest, AHelloIsTakenOnlyFromANamedStudentOnItsSessionsAddress)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    m_sessions.Set(6, "127.0.0.11");
    Name({kViewerId, 7});  // 7 has no session
    struct Case {
        const char* what;
        std::uint32_t userId;
        const char* from;
        std::string why;
    };
    const Case cases[] = {
        {"a student in session whom the demonstration does not name", 6, "127.0.0.11",
         "names user 6, whom the demonstration does not name"},
        {"a named student's id from another computer", kViewerId, "127.0.0.12",
         "names user 5, whose session is at 127.0.0.1"},
        {"a named id that no session holds", 7, "127.0.0.13", "names user 7, who has no session"},
        {"a named id in the low bits of a larger number", 0x10000 + kViewerId, "127.0.0.1",
         "names user 65541, whom the demonstration does not name"},
    };
    for (const auto& c : cases) {
        auto stranger = ViewerAs(c.userId, c.from);
        EXPECT_TRUE(stranger->WaitClosed()) << c.what;
        EXPECT_TRUE(stranger->Packets().empty()) << c.what;
        EXPECT_LOGGED(2, "COrvelDemoEngine::OnHello - hello from " + std::string(c.from) + " " + c.why +
                             "; connection closed.");
    }
    auto viewer = Viewer();
    EXPECT_TRUE(viewer->WaitFrames(2));
}

TEST_F(DemoEngineTest, AStudentTakenOutOfTheViewersIsClosedAtOnceAndTheOthersWatchOn)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    m_sessions.Set(8, "127.0.0.2");
    Name({kViewerId, 8});
    auto leaving = Viewer();
    auto staying = ViewerAs(8, "127.0.0.2");
    ASSERT_TRUE(leaving->WaitFrames(1));
    ASSERT_TRUE(staying->WaitFrames(1));

    Name({8});
    EXPECT_TRUE(leaving->WaitClosed());
    EXPECT_TRUE(staying->WaitFrames(staying->Frames() + 2));
    auto again = Viewer();
    EXPECT_TRUE(again->WaitClosed());
    EXPECT_TRUE(again->Packets().empty());
}

// A student told a new demo id (back on another session under the same user
// id) watches only with that one: its viewer of the old id is closed at once,
// a hello with the old id is refused, and its classmate watches on.
TEST_F(DemoEngineTest, AStudentToldANewDemoIdWatchesOnlyWithTheNewOne)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto before = Viewer();
    auto staying = NeighboursViewer();
    ASSERT_TRUE(before->WaitFrames(1));
    ASSERT_TRUE(staying->WaitFrames(1));

    const std::uint32_t told = DemoIdOf(kViewerId) + 1;
    m_engine->SetViewers({{kViewerId, told}, {kNeighbourId, DemoIdOf(kNeighbourId)}});
    EXPECT_TRUE(before->WaitClosed());
    EXPECT_TRUE(staying->WaitFrames(staying->Frames() + 2));
    auto stale = Viewer();
    EXPECT_TRUE(stale->WaitClosed());
    EXPECT_TRUE(stale->Packets().empty());
    EXPECT_TRUE(Viewer(1, told)->WaitFrames(1));
}

// Behind one address a neighbour's wrong hellos come from where the students'
// own come: however many it sends, and however fast, each hello is judged,
// and the right one of a student there that does not watch yet is taken.
// The wrong ones are closed, with a line once a minute per computer.
TEST_F(DemoEngineTest, WrongHellosFromAnAddressNeverKeepOutTheRightHelloOfAStudentThere)
{
    orvel::test::LineLimiterClock lines;
    // Two students behind one address: 10 watches, 9 has not said hello yet.
    m_sessions.Set(9, "127.0.0.9");
    m_sessions.Set(10, "127.0.0.9");
    Name({kViewerId, 9, 10});
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto watching = ViewerAs(10, "127.0.0.9");
    ASSERT_TRUE(watching->WaitFrames(1));

    struct Wrong {
        const char* what;
        std::uint32_t userId;
        std::uint32_t demoId;
    };
    const Wrong wrongs[] = {
        {"another demonstration", 9, DemoIdOf(9) + 1},
        {"the engine's own demo id, told to no student", 9, kDemoId},
        // The watching classmate knows its own demo id: it says nothing of 9's.
        {"a user with the demo id its classmate was told", 9, DemoIdOf(10)},
        {"a user the demonstration does not name", 11, DemoIdOf(11)},
        {"a user whose session is elsewhere", kViewerId, DemoIdOf(kViewerId)},
        {"a user whose session watches", 10, DemoIdOf(10)},
    };
    // Each round the computer sends every kind of wrong hello, all before
    // the right one, which is taken; it then leaves, and the next round
    // starts from a student that does not watch.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<CSimDemoViewer>> guesses;
        for (const Wrong& wrong : wrongs)
            guesses.push_back(ViewerAs(wrong.userId, "127.0.0.9", wrong.demoId));
        for (std::size_t i = 0; i < guesses.size(); ++i) {
            EXPECT_TRUE(guesses[i]->WaitClosed()) << round << ": " << wrongs[i].what;
            EXPECT_TRUE(guesses[i]->Packets().empty()) << round << ": " << wrongs[i].what;
        }
        auto right = ViewerAs(9, "127.0.0.9");
        ASSERT_TRUE(right->WaitFrames(1)) << round << ": the student's own hello was not taken";
        right->Close();
        ASSERT_TRUE(WaitUntil([&] { return Connections() == 1; })) << round;
    }
    EXPECT_TRUE(watching->WaitFrames(watching->Frames() + 2));
    std::vector<std::string> of9;
    for (const auto& line : Warnings("COrvelDemoEngine::"))
        if (line.find("127.0.0.9") != std::string::npos)
            of9.push_back(line);
    // One line a minute for the address, of whichever wrong hello was judged first.
    ASSERT_EQ(of9.size(), 1u);
    EXPECT_EQ(of9[0].rfind("COrvelDemoEngine::OnHello - hello from 127.0.0.9 ", 0), 0u) << of9[0];
    EXPECT_NE(of9[0].find("; connection closed."), std::string::npos) << of9[0];
}

// One viewer per session: a second hello naming a session that watches is
// refused (a neighbour behind its address who has the demo id would take its
// place), and the first watches on. Once the first's connection has ended,
// as after the student's drop, the session's next hello is taken.
TEST_F(DemoEngineTest, ASessionThatWatchesTakesNoSecondViewerUntilItsConnectionEnds)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto first = Viewer();
    ASSERT_TRUE(first->WaitFrames(1));
    auto second = Viewer();
    EXPECT_TRUE(second->WaitClosed());
    EXPECT_TRUE(second->Packets().empty());
    EXPECT_LOGGED(2, "COrvelDemoEngine::OnHello - hello from 127.0.0.1 names user 5, whose session has a viewer "
                     "already; connection closed.");
    EXPECT_TRUE(first->WaitFrames(first->Frames() + 2));
    // The other student of the computer watches all the same.
    auto neighbour = NeighboursViewer();
    EXPECT_TRUE(neighbour->WaitFrames(1));

    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return Connections() == 1; }));
    EXPECT_TRUE(Viewer()->WaitFrames(1));
}

TEST_F(DemoEngineTest, AConnectionThatNeverSaysHelloReceivesNothing)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    CSimDemoViewer silent;
    ASSERT_TRUE(silent.Connect("127.0.0.1", m_port));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(3));
    EXPECT_TRUE(silent.Packets().empty());
    EXPECT_EQ(silent.Frames(), 0);
    EXPECT_FALSE(silent.WaitClosed(20ms));
}

TEST_F(DemoEngineTest, LateViewerGetsTheGeometryAtOnceAndEveryoneAFullFrame)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto first = Viewer();
    ASSERT_TRUE(first->WaitFrames(3));
    const std::size_t before = first->Packets().size();

    auto second = NeighboursViewer(2);  // kind 2 is accepted like kind 1
    // A frame already under way when the hello came may end on the newcomer
    // with only its changed tiles; the one after it carries every tile.
    ASSERT_TRUE(second->WaitFrames(2));
    const auto packets = second->Packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].bytes, DemoStartPacket(kWidth, kHeight, 0, 0, 32, 0, 0, kWidth, kHeight));
    std::uint16_t width = 0, height = 0;
    const auto screen = second->Screen(width, height);
    EXPECT_GE(ScreenPsnr(screen, width, height, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y); }),
              30.0);

    ASSERT_TRUE(first->WaitFrames(first->Frames() + 1));
    const auto later = first->Packets();
    int tiles = 0;
    for (std::size_t i = before; i < later.size(); ++i)
        tiles += later[i].kind == DemoPacketKind::Tile;
    EXPECT_GE(tiles, kTiles);
}

TEST_F(DemoEngineTest, GridChangeSendsTheNewGeometryBeforeThatFramesTiles)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(1));
    const std::size_t before = viewer->Packets().size();

    m_source->Resize(m_display, 720, kHeight);
    m_source->Fill(m_display, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y, 1); });
    ASSERT_TRUE(WaitUntil([&] {
        std::uint16_t w = 0, h = 0;
        viewer->Screen(w, h);
        return w == 720;
    }));
    // A frame may have caught the resized screen before it was filled: the
    // second frame from now started after the fill.
    ASSERT_TRUE(viewer->WaitFrames(viewer->Frames() + 2));

    const auto packets = viewer->Packets();
    std::size_t start = before;
    while (start < packets.size() && packets[start].kind != DemoPacketKind::Start)
        ++start;
    ASSERT_LT(start, packets.size());
    EXPECT_EQ(packets[start].bytes, DemoStartPacket(720, kHeight, 0, 0, 32, 0, 0, 720, kHeight));
    EXPECT_EQ(packets[start - 1].kind, DemoPacketKind::FrameEnd) << "the geometry opens its frame";
    std::uint16_t width = 0, height = 0;
    const auto screen = viewer->Screen(width, height);
    EXPECT_GE(ScreenPsnr(screen, width, height, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y, 1); }),
              30.0);
}

TEST_F(DemoEngineTest, UnreadablePointerSkipsTheCursorPacketAndFramesGoOn)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(1));
    m_source->SetCursorFailure(EIO);
    // Frames captured before the failure may still be on their way to a slow
    // viewer and carry the pointer. From the first frame without it, no frame
    // has it, and frames go on.
    const auto framesWithCursor = [&] {
        std::vector<bool> withCursor;  // one entry per complete frame
        bool cursor = false;
        for (const auto& packet : viewer->Packets()) {
            if (packet.kind == DemoPacketKind::FrameEnd) {
                withCursor.push_back(cursor);
                cursor = false;
            } else if (packet.kind == DemoPacketKind::Cursor) {
                cursor = true;
            }
        }
        return withCursor;
    };
    const auto framesFromFirstWithout = [&](const std::vector<bool>& withCursor) {
        const auto first = std::find(withCursor.begin(), withCursor.end(), false);
        return static_cast<std::size_t>(withCursor.end() - first);
    };
    ASSERT_TRUE(WaitUntil([&] { return framesFromFirstWithout(framesWithCursor()) >= 3; }, 10s));
    const auto withCursor = framesWithCursor();
    const auto first = std::find(withCursor.begin(), withCursor.end(), false);
    EXPECT_EQ(std::find(first, withCursor.end(), true), withCursor.end()) << "a frame after the failure had the pointer";
    EXPECT_LOGGED(3, "COrvelDemoEngine::SendDemoUpdate - failed to send cursor position.");
    int logged = 0;
    for (const auto& line : m_log.Lines())
        logged += line.second == "COrvelDemoEngine::SendDemoUpdate - failed to send cursor position.";
    EXPECT_EQ(logged, 1) << "one line for a run of failures";
}

TEST_F(DemoEngineTest, ViewerThatGoesAwayIsDroppedAloneAndTheOthersKeepTheirFrames)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto leaving = Viewer();
    auto staying = NeighboursViewer();
    ASSERT_TRUE(leaving->WaitFrames(1));
    ASSERT_TRUE(staying->WaitFrames(1));
    leaving->Close();
    ASSERT_TRUE(WaitUntil([&] { return Connections() == 1; }));
    EXPECT_TRUE(staying->WaitFrames(staying->Frames() + 5));
    EXPECT_NOT_LOGGED("COrvelDemoEngine::SendDemoUpdate - failed to send demo tiles.");
    EXPECT_NOT_LOGGED("COrvelDemoEngine::SendDemoUpdate - failed to send demo frame end.");
}

// A demonstration runs until the teacher stops it, also after its students
// all left: with nobody watching nothing is captured, and the next viewer's
// hello starts the frames again, the first of them with every tile. A
// connection that says no hello, or a wrong one, starts nothing.
TEST_F(DemoEngineTest, FramesAreCapturedOnlyWhileAViewerWatchesAndTheNextHelloStartsThemAgain)
{
    auto grabs = std::make_shared<CGrabTimes>(*m_source);
    auto installed = platform::display::InstallDisplaySource(grabs);
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    platform::display::InstallDisplaySource(installed);
    const auto connections = [&] {
        std::vector<std::shared_ptr<COrvelTransportObject>> found;
        m_engine->GetTransportObjects(TransportObjectType::eSendEngine, found);
        return found.size();
    };
    const auto tilesOfTheFirstFrame = [](const CSimDemoViewer& viewer) {
        int tiles = 0;
        for (const auto& packet : viewer.Packets()) {
            if (packet.kind == DemoPacketKind::FrameEnd)
                break;
            tiles += packet.kind == DemoPacketKind::Tile;
        }
        return tiles;
    };
    // Nobody watches: neither refuses the one nor the other, and nothing is captured.
    const auto startsNothing = [&](std::size_t grabsBefore) {
        CSimDemoViewer silent;
        ASSERT_TRUE(silent.Connect("127.0.0.1", m_port));
        auto wrong = ViewerAs(kViewerId, "127.0.0.3", DemoIdOf(kViewerId) + 1);
        ASSERT_TRUE(wrong->WaitClosed());
        ASSERT_TRUE(WaitUntil([&] { return connections() == 1; }));  // the silent one
        EXPECT_TRUE(m_engine->IsIdle());
        EXPECT_EQ(grabs->Times().size(), grabsBefore);
    };

    startsNothing(0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t grabsBefore = grabs->Times().size();
        auto viewer = Viewer();
        ASSERT_TRUE(viewer->WaitFrames(2));
        EXPECT_EQ(tilesOfTheFirstFrame(*viewer), kTiles);
        EXPECT_GE(grabs->Times().size(), grabsBefore + 2);

        viewer->Close();
        // Once the engine saw it go, the loop ends without another capture.
        ASSERT_TRUE(WaitUntil([&] { return connections() == 0 && m_engine->IsIdle(); }, 10s))
            << grabs->Times().size() - grabsBefore << " captures";
        startsNothing(grabs->Times().size());
    }
}

// The scripted screen, its left half repainted with a busy pattern at every
// grab while it changes: a teacher scrolling through pictures, every frame
// heavy with tiles.
class CChangingScreen : public platform::display::IDisplaySource {
public:
    CChangingScreen(platform::display::ScriptedDisplaySource& source, std::uint8_t display)
        : m_source(source), m_display(display)
    {
    }
    static std::uint32_t Pixel(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
    {
        if (x >= kWidth / 2)
            return ScreenPixel(x, y);
        std::uint32_t h = (x / 4) * 0x9E3779B1u ^ (y / 4) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
        h ^= h >> 15;
        return 0xFF000000u | (h & 0xFFFFFF);
    }
    std::uint8_t GetDisplayCount() const override { return m_source.GetDisplayCount(); }
    int GetMode(std::uint8_t display, platform::display::DisplayMode& mode) override
    {
        return m_source.GetMode(display, mode);
    }
    int Prepare(std::uint8_t display, const platform::display::DisplayMode& mode) override
    {
        return m_source.Prepare(display, mode);
    }
    int Grab(std::uint8_t display, platform::display::Surface& surface) override
    {
        if (m_bChanging) {
            const std::uint32_t seed = ++m_nSeed;
            m_source.Fill(m_display, [seed](std::uint32_t x, std::uint32_t y) { return Pixel(x, y, seed); });
        }
        ++m_nGrabs;
        return m_source.Grab(display, surface);
    }
    int GetCursor(platform::display::CursorState& cursor) override { return m_source.GetCursor(cursor); }

    // Stops changing; the picture stays that of the last seed.
    void Freeze() { m_bChanging = false; }
    std::uint32_t Seed() const { return m_nSeed; }
    int Grabs() const { return m_nGrabs; }

private:
    platform::display::ScriptedDisplaySource& m_source;
    const std::uint8_t m_display;
    std::atomic<bool> m_bChanging{true};
    std::atomic<std::uint32_t> m_nSeed{0};
    std::atomic<int> m_nGrabs{0};
};

class LaggingViewerTest : public DemoEngineTest {
protected:
    static constexpr std::size_t kBacklogLimit = 128 * 1024;
    // Every frame grabs and encodes half a screen that changes: on a busy
    // machine, under a sanitizer, the system's buffers behind a viewer that
    // does not read take many seconds to fill before its backlog grows. A
    // failure bound only, that no working run reaches.
    static constexpr std::chrono::seconds kSlowRunBound{60};

    void SetUp() override
    {
        DemoEngineTest::SetUp();
        m_changing = std::make_shared<CChangingScreen>(*m_source, m_display);
        m_previous = platform::display::InstallDisplaySource(m_changing);
        m_engine->SetViewerBacklogLimit(kBacklogLimit);
        // A viewer behind is closed only where a test asks for it: on a busy
        // machine, falling behind and catching up again may take longer than
        // the engine's own limit.
        m_engine->SetViewerStallLimit(std::chrono::minutes(10));
    }
    void TearDown() override
    {
        DemoEngineTest::TearDown();
        platform::display::InstallDisplaySource(m_previous);
    }
    std::vector<std::shared_ptr<COrvelTransportObject>> Viewers()
    {
        std::vector<std::shared_ptr<COrvelTransportObject>> viewers;
        m_engine->GetTransportObjects(TransportObjectType::eSendEngine, viewers);
        return viewers;
    }
    std::size_t MostUnsent()
    {
        std::size_t most = 0;
        for (const auto& viewer : Viewers())
            most = std::max(most, viewer->GetUnsentBytes());
        return most;
    }
    bool WaitGrabs(int more)
    {
        const int target = m_changing->Grabs() + more;
        return WaitUntil([&] { return m_changing->Grabs() >= target; }, kSlowRunBound);
    }

    std::shared_ptr<CChangingScreen> m_changing;
    std::shared_ptr<platform::display::IDisplaySource> m_previous;
};

TEST_F(LaggingViewerTest, AStalledViewerIsHeldToTheBoundThenClosedWhileTheOtherGetsEveryFrame)
{
    m_engine->SetViewerStallLimit(1500ms);
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto stalled = Viewer();
    stalled->StopReading();  // its program froze with the connection open
    auto reading = NeighboursViewer();
    ASSERT_TRUE(reading->WaitFrames(1, kSlowRunBound));

    // What waits for the stalled viewer stays below the bound plus the one
    // frame that may pass it, however long the demo runs.
    std::size_t frameBytes = 0;
    std::size_t mostUnsent = 0;
    const int framesBefore = reading->Frames();
    const bool closed = WaitUntil(
        [&] {
            for (const auto& packet : reading->Packets())
                frameBytes = std::max<std::size_t>(frameBytes, packet.size);
            mostUnsent = std::max(mostUnsent, MostUnsent());
            return Viewers().size() == 1;
        },
        kSlowRunBound);
    ASSERT_TRUE(closed) << "the stalled viewer was never closed";
    EXPECT_LE(mostUnsent, kBacklogLimit + 66 * 65536);
    EXPECT_GT(reading->Frames(), framesBefore + 3) << "the reading viewer was held up";
    EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelDemoEngine::SendDemoUpdate - viewer 127.0.0.1 has not read "));
    ASSERT_TRUE(reading->WaitFrames(reading->Frames() + 3, kSlowRunBound));
    EXPECT_EQ(reading->TileFailures(), 0u);
}

TEST_F(LaggingViewerTest, AViewerThatFellBehindSkipsFramesAndGetsAWholePictureOnceItReadsAgain)
{
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto lagging = Viewer();
    ASSERT_TRUE(lagging->WaitFrames(2, kSlowRunBound));
    lagging->PauseReading();
    ASSERT_TRUE(WaitUntil([&] { return MostUnsent() > kBacklogLimit; }, kSlowRunBound));
    // Frames go by that it does not get; then the picture stands still, so
    // no later frame brings the tiles it missed.
    ASSERT_TRUE(WaitGrabs(3));
    m_changing->Freeze();
    ASSERT_TRUE(WaitGrabs(3));
    const std::uint32_t seed = m_changing->Seed();
    lagging->ResumeReading();

    std::uint16_t width = 0, height = 0;
    double psnr = 0;
    const bool whole = WaitUntil(
        [&] {
            const auto screen = lagging->Screen(width, height);
            psnr = width == kWidth && height == kHeight
                       ? ScreenPsnr(screen, width, height,
                                    [seed](std::uint32_t x, std::uint32_t y) { return CChangingScreen::Pixel(x, y, seed); })
                       : 0;
            return psnr > 25;
        },
        kSlowRunBound);
    EXPECT_TRUE(whole) << "PSNR " << psnr << " dB: the picture kept tiles it missed";
    EXPECT_EQ(Viewers().size(), 1u);
    EXPECT_EQ(lagging->TileFailures(), 0u);
}

// The screen's size changes while a viewer is behind: the frame that carried
// the new geometry is among those it skips, and no later frame carries it
// again (the screen stands still afterwards). Once it reads again it gets
// that geometry before its tiles and rebuilds the whole new picture.
TEST_F(LaggingViewerTest, AViewerBehindWhileTheGridChangesGetsTheNewGeometryBeforeItsNextTiles)
{
    constexpr std::uint32_t kNewWidth = 720, kNewHeight = 400;  // 12 x 7 tiles
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    auto lagging = Viewer();
    ASSERT_TRUE(lagging->WaitFrames(2, kSlowRunBound));
    lagging->PauseReading();
    ASSERT_TRUE(WaitUntil([&] { return MostUnsent() > kBacklogLimit; }, kSlowRunBound));
    ASSERT_TRUE(WaitGrabs(3));
    m_source->Resize(m_display, kNewWidth, kNewHeight);
    ASSERT_TRUE(WaitGrabs(3));
    m_changing->Freeze();
    ASSERT_TRUE(WaitGrabs(3));
    const std::uint32_t seed = m_changing->Seed();
    lagging->ResumeReading();

    std::uint16_t width = 0, height = 0;
    double psnr = 0;
    const bool whole = WaitUntil(
        [&] {
            const auto screen = lagging->Screen(width, height);
            psnr = width == kNewWidth && height == kNewHeight
                       ? ScreenPsnr(screen, width, height,
                                    [seed](std::uint32_t x, std::uint32_t y) { return CChangingScreen::Pixel(x, y, seed); })
                       : 0;
            return psnr > 25;
        },
        kSlowRunBound);
    EXPECT_TRUE(whole) << "screen " << width << " x " << height << ", PSNR " << psnr << " dB";
    const auto packets = lagging->Packets();
    const auto start = std::find_if(packets.begin(), packets.end(), [&](const DemoPacket& packet) {
        return packet.kind == DemoPacketKind::Start &&
               packet.bytes == DemoStartPacket(kNewWidth, kNewHeight, 0, 0, 32, 0, 0, kNewWidth, kNewHeight);
    });
    ASSERT_NE(start, packets.end()) << "the new geometry never came";
    ASSERT_NE(start + 1, packets.end());
    EXPECT_EQ((start + 1)->kind, DemoPacketKind::Tile) << "the geometry opens the tiles that follow it";
    EXPECT_EQ(lagging->TileFailures(), 0u);
    EXPECT_EQ(Viewers().size(), 1u);
}

// Frames queue up behind a viewer that does not read: each keeps its own
// bytes while the engine builds the next ones (its frame buffers are reused
// only once no connection holds them). The engine's own frames of the screen
// may come between them, whenever its interval elapses on a slow run: they
// are told apart by the pointer every one of them carries (the test's frames
// carry none) and left out of the comparison.
TEST_F(DemoEngineTest, FramesQueuedForASlowViewerKeepTheirBytes)
{
    m_engine->SetFrameInterval(std::chrono::milliseconds(0xFFFF));  // few frames of the engine's own
    m_engine->SetViewerBacklogLimit(256 * 1024 * 1024);
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::uint32_t hello[3] = {1, kViewerId, DemoIdOf(kViewerId)};
    ASSERT_EQ(send(fd, hello, sizeof hello, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof hello));

    // One whole frame at a time, its packets' bytes in order; whether it
    // carried the pointer or a geometry (the engine's frames do).
    struct ReadFrame {
        std::string bytes;
        bool engines = false;
    };
    const auto readFrame = [fd](ReadFrame& frame) {
        constexpr std::uint8_t kTyped = 0x02, kFrameEndBits = 0x65, kStartType = 6, kCursorType = 13;
        frame = {};
        for (;;) {
            std::uint8_t head[4];
            // A minute of silence is a failure bound only.
            if (!ReadExactly(fd, head, sizeof head, 60000))
                return false;
            const std::uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24;
            if (length < 5 || length > 4 * 1024 * 1024)
                return false;
            std::vector<std::uint8_t> packet(head, head + sizeof head);
            packet.resize(length);
            if (!ReadExactly(fd, packet.data() + sizeof head, length - sizeof head, 60000))
                return false;
            frame.bytes.append(packet.begin(), packet.end());
            const bool typed = (packet[4] & kTyped) != 0;
            if (typed && length >= 12 && (packet[11] == kCursorType || packet[11] == kStartType))
                frame.engines = true;
            if (!typed && (packet[4] & kFrameEndBits) != 0)
                return true;  // frame end
        }
    };
    // The engine's first frame shows that the hello was taken: from here on
    // every frame the engine sends reaches this connection.
    ReadFrame read;
    ASSERT_TRUE(readFrame(read));
    ASSERT_TRUE(read.engines);

    // Twelve frames of 1 MB, each tile's data a byte of its frame: far more
    // than the system buffers hold, so most wait in the engine's queue.
    std::string expected;
    for (int f = 0; f < 12; ++f) {
        COrvelDemoEngine::DemoFrame frame;
        for (std::uint8_t t = 0; t < 20; ++t) {
            auto tile = std::make_shared<OrvelTile>(kImageFormatJpeg);
            tile->SetWidth(64);
            tile->SetHeight(64);
            tile->SetBitsPerPixel(32);
            tile->SetRow(t / 5);
            tile->SetColumn(t % 5);
            const std::string data(50000, static_cast<char>('a' + f));
            ASSERT_TRUE(tile->SetData(data.data(), static_cast<std::uint32_t>(data.size())));
            frame.tiles.push_back(tile);
        }
        COrvelMemStorage bytes;
        for (const auto& tile : frame.tiles) {
            COrvelMessageDemoTile message;
            message.m_spTile = tile;
            ASSERT_TRUE(message.Save(bytes));
        }
        COrvelMemStorage endBytes;
        COrvelMessageDemoFrameEnd end;
        ASSERT_TRUE(end.Save(endBytes));
        for (auto* storage : {&bytes, &endBytes}) {
            std::uint32_t size = 0;
            storage->GetSize(size);
            expected.append(reinterpret_cast<const char*>(storage->GetAsMemoryBuffer()), size);
        }
        ASSERT_TRUE(m_engine->SendDemoFrame(frame, GridInfo{}));
    }

    std::string received;
    while (received.size() < expected.size() && readFrame(read)) {
        if (!read.engines)
            received += read.bytes;
    }
    close(fd);
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "a queued frame's bytes changed before they were written";
}

TEST_F(DemoEngineTest, LengthsThatCannotBeAPacketCloseTheConnection)
{
    orvel::test::LineLimiterClock clock;  // a minute between the cases: each writes its line
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line;
    };
    auto packet = [](std::uint32_t length, std::uint8_t flags, std::uint8_t type) {
        Bytes bytes(std::max<std::uint32_t>(length, 12), 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
        bytes[4] = flags;
        bytes[11] = type;
        return bytes;
    };
    const std::string prefix = "COrvelDemoEngine::OnReceiveCompletionEvent - invalid packet length ";
    const Case cases[] = {
        {"below the flags", packet(4, 0, 0), prefix + "4."},
        {"zero", packet(0, 0, 0), prefix + "0."},
        {"typed without its type", packet(11, 0x02, 0), prefix + "11."},
        {"type 6 without its subtype", packet(12, 0x02, 6), prefix + "12."},
        {"above what a socket reads", packet(2 * 1024 * 1024 + 1, 0, 0), prefix + "2097153."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        clock.NextMinute();
        CSimDemoViewer peer;
        ASSERT_TRUE(peer.Connect("127.0.0.1", m_port));
        peer.Send(Bytes(c.bytes.begin(), c.bytes.begin() + std::min<std::size_t>(c.bytes.size(), 64)));
        EXPECT_TRUE(peer.WaitClosed());
        EXPECT_LOGGED(3, c.line);
    }
    // The shortest packets of each kind pass.
    CSimDemoViewer peer;
    ASSERT_TRUE(peer.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(peer.Send(packet(12, 0x02, 13)));
    ASSERT_TRUE(peer.Send(packet(13, 0x02, 6)));
    ASSERT_TRUE(peer.Send(Bytes{5, 0, 0, 0, 0x10}));
    EXPECT_FALSE(peer.WaitClosed(300ms));
}

// A computer connecting again and again with a length no packet has gets the
// line once a minute, with how often it came since.
TEST_F(DemoEngineTest, ConnectionAfterConnectionOfABrokenLengthWritesItsLineOnceAMinute)
{
    orvel::test::LineLimiterClock clock;
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    const std::string line = "COrvelDemoEngine::OnReceiveCompletionEvent - invalid packet length 4.";
    const auto sendBroken = [&] {
        CSimDemoViewer peer;
        return peer.Connect("127.0.0.1", m_port) && peer.Send(Bytes{4, 0, 0, 0, 0, 0, 0, 0}) && peer.WaitClosed();
    };
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 3 && text.rfind(line, 0) == 0)
                found.push_back(text);
        return found;
    };
    constexpr int kFlood = 30;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(sendBroken()) << i;
    EXPECT_EQ(written(), std::vector<std::string>{line});
    clock.NextMinute();
    ASSERT_TRUE(sendBroken());
    EXPECT_EQ(written(), (std::vector<std::string>{line, line + " (" + std::to_string(kFlood) +
                                                             " times since the last line)"}));
}

TEST_F(DemoEngineTest, SetDisplaysNeedsADemoAndStopEndsTheStream)
{
    EXPECT_FALSE(m_engine->SetDisplays({0}));
    ASSERT_TRUE(m_engine->StartDemo(m_port, 10));
    EXPECT_TRUE(m_engine->SetDisplays({0}));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->WaitFrames(1));
    EXPECT_TRUE(m_engine->StopDemo());
    EXPECT_TRUE(viewer->WaitClosed());
    const int frames = viewer->Frames();
    EXPECT_FALSE(m_engine->SetDisplays({0}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(viewer->Frames(), frames);
}

// ---------------------------------------------------------------- showcase

class ShowcaseTest : public DemoEngineTest {
protected:
    // Connects the engine to a presenter on 127.0.0.2, the address passed as
    // a student's entity holds it: the bytes in address order.
    void Connect(CSimShowcasePresenter& presenter)
    {
        ASSERT_TRUE(presenter.Listen("127.0.0.2"));
        in_addr address{};
        ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.2", &address), 1);
        ASSERT_TRUE(m_engine->StartReceivingShowcase(address.s_addr, presenter.Port(), 10));
        ASSERT_TRUE(presenter.Accept());
        std::uint32_t kind = 0, mcsId = 0, demoId = 0;
        ASSERT_TRUE(presenter.ReadHello(kind, mcsId, demoId));
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(mcsId, kTeacherId);
        EXPECT_EQ(demoId, kDemoId);
    }
    std::vector<std::shared_ptr<COrvelMessageDemoUpdateFrame>> Frames()
    {
        return m_listener->OfType<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame);
    }
    std::vector<std::shared_ptr<COrvelMessageDemoMoveCursor>> Cursors()
    {
        return m_listener->OfType<COrvelMessageDemoMoveCursor>(MessageType::COrvelMessageDemoMoveCursor);
    }
};

TEST_F(ShowcaseTest, PresentersScreenAndPointerReachTheListenerWithTheOriginApplied)
{
    m_listener->m_wpEngine = m_engine;
    CSimShowcasePresenter presenter;
    Connect(presenter);
    std::vector<std::uint32_t> picture(kWidth * kHeight);
    for (std::uint32_t i = 0; i < picture.size(); ++i)
        picture[i] = ScreenPixel(i % kWidth, i / kWidth, 2);
    ASSERT_TRUE(presenter.SendScreen(picture, kWidth, kHeight, -1920, 0));
    ASSERT_TRUE(presenter.Send(DemoCursorPacket(500, 300)));

    ASSERT_TRUE(WaitUntil([&] { return Frames().size() == 1 && Cursors().size() == 1; }));
    const IOrvelImage* image = Frames()[0]->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), kWidth);
    EXPECT_EQ(image->GetHeight(), kHeight);
    EXPECT_GE(orvel::test::Psnr(*image, [](std::uint32_t x, std::uint32_t y) { return ScreenPixel(x, y, 2); }), 30.0);
    EXPECT_EQ(Cursors()[0]->m_nXPosition, 2420);
    EXPECT_EQ(Cursors()[0]->m_nYPosition, 300);
    EXPECT_FALSE(m_listener->m_bBlocked) << "an event was raised with the engine's lock held";
}

TEST_F(ShowcaseTest, PacketsShorterThanTheirFieldsAreDroppedAndTheStreamReadsOn)
{
    CSimShowcasePresenter presenter;
    Connect(presenter);
    // Before any geometry the pointer is raised as it came.
    ASSERT_TRUE(presenter.Send(DemoCursorPacket(500, 300)));

    auto cut = [](Bytes packet, std::uint32_t length) {
        packet.resize(length);
        for (int i = 0; i < 4; ++i)
            packet[i] = static_cast<std::uint8_t>(length >> (8 * i));
        return packet;
    };
    Bytes tile = DemoTilePacket(0, 0, 64, 64, Bytes(100, 0xAB));
    ASSERT_TRUE(presenter.Send(cut(DemoStartPacket(100, 100, -1920, 0), 400)));
    ASSERT_TRUE(presenter.Send(cut(DemoCursorPacket(1, 1), 16)));
    ASSERT_TRUE(presenter.Send(cut(tile, 90)));
    // No effect: start subtype 5, type 12, flags 0x10; a frame end by flags 0x01.
    Bytes started = cut(DemoStartPacket(1, 1, 0, 0), 13);
    started[12] = 5;
    Bytes twelve = cut(DemoCursorPacket(1, 1), 12);
    twelve[11] = 12;
    ASSERT_TRUE(presenter.Send(started));
    ASSERT_TRUE(presenter.Send(twelve));
    ASSERT_TRUE(presenter.Send(Bytes{5, 0, 0, 0, 0x10}));
    ASSERT_TRUE(presenter.Send(Bytes{5, 0, 0, 0, 0x01}));
    ASSERT_TRUE(presenter.Send(DemoCursorPacket(7, 8)));

    ASSERT_TRUE(WaitUntil([&] { return Cursors().size() == 2; }));
    EXPECT_EQ(Cursors()[0]->m_nXPosition, 500);
    EXPECT_EQ(Cursors()[0]->m_nYPosition, 300);
    EXPECT_EQ(Cursors()[1]->m_nXPosition, 7) << "the cut start packet set no origin";
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0]->GetImage(), nullptr) << "no geometry, no picture";
    EXPECT_LOGGED(3, "COrvelDemoEngine::OnShowcaseStart - start packet of 400 bytes is shorter than 719; packet dropped.");
    EXPECT_LOGGED(3, "COrvelDemoEngine::OnShowcaseCursor - cursor packet of 16 bytes is shorter than 18; packet dropped.");
    EXPECT_LOGGED(3, "COrvelDemoEngine::OnShowcaseTile - tile packet of 90 bytes is shorter than its header and data; "
                     "packet dropped.");
}

// The presenter's broken packets are its computer's lines: the first is
// written, the ones after it once a minute with how many came since.
TEST_F(ShowcaseTest, AStartPacketCutInItsRegionIsDropped)
{
    orvel::test::LineLimiterClock clock;
    CSimShowcasePresenter presenter;
    Connect(presenter);
    const auto cutStart = [](std::uint32_t length) {
        Bytes start = DemoStartPacket(100, 100, -1920, 0);
        start.resize(length);
        for (int i = 0; i < 4; ++i)
            start[i] = static_cast<std::uint8_t>(length >> (8 * i));
        return start;
    };
    const auto line = [](std::uint32_t length) {
        return "COrvelDemoEngine::OnShowcaseStart - start packet of " + std::to_string(length) +
               " bytes is shorter than 719; packet dropped.";
    };
    // Each cut start packet ends inside the region's bottom-right corner.
    for (std::uint32_t length = 715; length < 719; ++length)
        ASSERT_TRUE(presenter.Send(cutStart(length)));
    ASSERT_TRUE(presenter.Send(DemoCursorPacket(7, 8)));
    ASSERT_TRUE(WaitUntil([&] { return Cursors().size() == 1; }));
    EXPECT_EQ(Cursors()[0]->m_nXPosition, 7) << "no cut start packet set an origin";
    EXPECT_LOGGED(3, line(715));
    for (std::uint32_t length = 716; length < 719; ++length)
        EXPECT_NOT_LOGGED(line(length));

    clock.NextMinute();
    ASSERT_TRUE(presenter.Send(cutStart(716)));
    EXPECT_TRUE(WaitUntil([&] { return Logged(3, line(716) + " (4 times since the last line)"); }));
}

TEST_F(ShowcaseTest, APresenterHelloForAnotherDemoClosesTheConnectionAndLeavesTheReceiveList)
{
    CSimShowcasePresenter presenter;
    Connect(presenter);
    std::vector<std::shared_ptr<COrvelTransportObject>> receiving;
    ASSERT_TRUE(m_engine->GetTransportObjects(TransportObjectType::eReceiveEngine, receiving));
    ASSERT_EQ(receiving.size(), 1u);
    ASSERT_TRUE(presenter.Send(DemoHello(2, 9, kDemoId + 1)));
    EXPECT_TRUE(WaitUntil([&] {
        receiving.clear();
        m_engine->GetTransportObjects(TransportObjectType::eReceiveEngine, receiving);
        return receiving.empty();
    }));
}

TEST_F(ShowcaseTest, RefusedConnectionIsRaisedAsADemoEngineNetworkError)
{
    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.2", &address), 1);
    EXPECT_TRUE(m_engine->StartReceivingShowcase(address.s_addr, FreePort(), 10));
    ASSERT_TRUE(WaitUntil([&] {
        return !m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError).empty();
    }));
    const auto error = m_listener->OfType<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError)[0];
    EXPECT_EQ(error->m_eErrorSource, NetworkErrorSource::eDemoEngine);
    EXPECT_EQ(error->m_eErrorCategory, NetworkErrorCategory::eConnect);
}

TEST(DemoEngineCursor, ShowLocalCursorCallsTheSystemOnlyOnAChangeAndReportsItsCount)
{
    int calls = 0;
    int count = 0;
    auto previous = platform::display::InstallShowPointer([&](bool show) {
        ++calls;
        return show ? ++count : --count;
    });
    auto engine = std::make_shared<COrvelDemoEngine>(kTeacherId, kDemoId);
    EXPECT_TRUE(engine->ShowLocalCursor(true));  // shown from the start: nothing to do
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(engine->ShowLocalCursor(false));
    EXPECT_TRUE(engine->ShowLocalCursor(false));
    EXPECT_EQ(calls, 1);

    // A count that stays below 0 after a show leaves the pointer hidden.
    count = -3;
    EXPECT_FALSE(engine->ShowLocalCursor(true));
    EXPECT_EQ(calls, 2);
    count = -1;
    EXPECT_TRUE(engine->ShowLocalCursor(true));
    EXPECT_TRUE(engine->ShowLocalCursor(true));
    EXPECT_EQ(calls, 3);
    platform::display::InstallShowPointer(previous);
}

}  // namespace
