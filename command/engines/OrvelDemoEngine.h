// The demo port: streams the teacher's screen to the students of a
// demonstration, and receives one student's screen during a showcase.
//
// Sending: the engine listens; every student connects and says hello (kind,
// its user id, the demo id it was told). A hello is taken only from a student
// the demonstration names (SetViewers), with the demo id that student was
// told, on the address of that student's own session connection, while no
// other viewer of that session is connected; any other closes its
// connection. Every hello is judged, however many wrong ones came from its
// address: computers behind one address send the same hello, and a refusal
// keyed on the address would keep the students there out with a neighbour.
// What keeps a neighbour off is what it cannot know: the session ids of the
// seats beside it, drawn at random by the session layer, and the demo id
// each of them was told, drawn at random for each student, so that a
// classmate's own demo id says nothing of a seat's. A student taken gets the
// screen geometry at once and, from then on, every frame: the tiles that
// changed, the pointer and a frame end, at most one frame per frame
// interval. The frames are built and sent on the engine's queue thread, and
// only while a viewer watches: once none is left the frame loop ends,
// capturing nothing, and the next viewer's hello starts it again. One loop
// runs at a time, however many viewers say hello.
//
// Each frame is saved once into one buffer, and every viewer gets that same
// buffer with one write. A viewer that falls behind (more unsent bytes than
// the backlog limit) skips frames until it has drained, then gets every tile
// at once; one that stays behind longer than the stall limit is closed.
//
// Receiving: the engine connects to the presenting student, says hello with
// the engine's own demo id (the showcase's) and rebuilds the student's screen
// from its packets, raising one frame image per frame end and one pointer
// move per cursor packet.
//
// Both directions speak the same packets: u32 total length (its own bytes
// included), u8 flags, and for typed packets (flags bit 1) the type at offset
// 11 and, for type 6, a subtype at 12. A hello is told apart by its first
// word being 1 or 2, which no packet length can be.
//
// Locks: the engine mutex (recursive) serialises the public operations and
// the receive path; events are raised after it is released. A viewer's hello
// asks the session address with no lock of the engine held, then admits it
// under the engine mutex and, inside it, the viewer lock, which SetViewers
// takes alone. The frame cycle takes no engine lock: it runs alone on the
// queue thread, which StopDemo joins before the tiles provider goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command/engines/ShowcaseFrameAssembler.h"
#include "command/engines/TilesProvider.h"
#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelTransportEngine.h"
#include "platform/log/LineLimiter.h"

class COrvelMemStorage;

class COrvelDemoEngine : public COrvelTransportEngine, public std::enable_shared_from_this<COrvelDemoEngine> {
public:
    static constexpr std::uint32_t kHelloSize = 12;
    static constexpr std::uint32_t kHelloKindTeacher = 1;
    static constexpr std::uint32_t kHelloKindOther = 2;
    // The shortest packets: the flags byte, a typed packet's type byte, a
    // subtype byte.
    static constexpr std::uint32_t kMinPacketSize = 5;
    static constexpr std::uint32_t kMinTypedPacketSize = 12;
    static constexpr std::uint32_t kMinSubtypedPacketSize = 13;
    static constexpr std::uint16_t kDefaultFrameIntervalMs = 100;
    static constexpr std::uint16_t kTileSide = 64;
    static constexpr std::uint8_t kJpegQuality = 75;
    // Unsent bytes above which a viewer is fed no more frames.
    static constexpr std::size_t kDefaultViewerBacklogLimit = 4 * 1024 * 1024;
    // How long a viewer may stay above that before it is closed.
    static constexpr std::chrono::milliseconds kDefaultViewerStallLimit{10000};
    // The bound of a viewer's socket: the backlog limit and a whole frame of
    // a large screen on top.
    static constexpr std::size_t kViewerSendLimit = 64 * 1024 * 1024;
    // The address (network byte order) of a student's session connection
    // now; false when the student has none. Asked on a network thread, with
    // no lock of the engine held.
    using SessionAddressSource = std::function<bool(std::uint16_t userId, std::uint32_t& address)>;

    // What one frame carries, in this order on the wire.
    struct DemoFrame {
        std::optional<GridInfo> geometry;  // the grid changed: the start packet first
        std::vector<std::shared_ptr<IOrvelTile>> tiles;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor;  // none when unreadable
    };

    // `demoId`: what the engine says in its hello to a presenter, and judges
    // the presenter's by; a viewer's hello is judged by its student's own.
    COrvelDemoEngine(std::uint16_t ownMcsId, std::uint32_t demoId);
    ~COrvelDemoEngine() override;

    // Sending side. StartDemo listens on the port and makes a new tiles
    // provider (also when the listen was refused); true when both worked.
    bool StartDemo(std::uint16_t port, std::uint32_t socketTimeoutSeconds);
    // Finishes a frame under way, stops the queue, stops listening, closes
    // every student's connection and deletes the tiles provider.
    bool StopDemo();
    // The displays to capture from the next frame on; false without a demo.
    bool SetDisplays(const std::vector<int>& displays);
    // One frame; the queue thread's work for each frame event.
    bool SendDemoUpdate();
    // Saves the frame once and queues that buffer on every viewer that said
    // hello and keeps up; `grid` is the screen's current geometry, for a
    // viewer that catches up. False when the frame cannot be saved.
    bool SendDemoFrame(const DemoFrame& frame, const GridInfo& grid);
    // The shortest time from the start of one frame to the next. Meant for
    // set-up; tests shorten it.
    void SetFrameInterval(std::chrono::milliseconds interval);
    void SetViewerBacklogLimit(std::size_t bytes);
    void SetViewerStallLimit(std::chrono::milliseconds limit);
    // Without a source every hello is refused.
    void SetSessionAddressSource(SessionAddressSource source);
    // The students the demonstration names, each with the demo id it was
    // told: only they are taken as viewers, one connection each, and only
    // with that id. A viewer whose student is no longer named, or was told
    // another id since, is closed at once. Cheap, and safe under the
    // caller's own locks: it takes only the engine's viewer lock and closes
    // the dropped connections.
    using Viewers = std::map<std::uint16_t, std::uint32_t>;  // user id, its demo id
    void SetViewers(Viewers viewers);

    // Receiving side. `address` as a student's entity holds it (network byte
    // order). True when the frame assembler exists; a connection that fails
    // later shows only as a network error event.
    bool StartReceivingShowcase(std::uint32_t address, std::uint16_t port, std::uint32_t socketTimeoutSeconds);
    // Shows or hides the teacher's own pointer; true when its state now
    // matches. The state is process-wide.
    bool ShowLocalCursor(bool show);

    // IOrvelTransportEvents
    // Says hello on the connection the engine made.
    void OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool& startReceiving) override;
    // A hello is 12 bytes; a packet as long as its length word. A length that
    // cannot be a packet (below the flags, below a typed packet's type or a
    // subtype, above what a socket reads whole) ends the connection.
    std::uint32_t OnReceiveCompletionEvent(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                         const std::shared_ptr<COrvelTransportObject>& object) override;
    void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) override;
    // A student's connection that failed leaves the send list at once, so
    // that the others go on receiving the demo.
    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override;
    void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message) override;
    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override;
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override;
    // Gives a viewer's socket the engine's own bound.
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;

private:
    struct ViewerState {
        std::weak_ptr<COrvelTransportObject> viewer;
        bool behind = false;          // frames skipped since behindSince
        bool missedGeometry = false;  // a geometry was among them
        std::chrono::steady_clock::time_point behindSince;
    };

    using Events = std::vector<std::shared_ptr<COrvelMessageBase>>;

    // A hello on a connection the engine made: the presenter's, judged by
    // its demo id alone.
    void OnPresenterHello(std::uint32_t demoId, const std::shared_ptr<COrvelTransportObject>& object);
    // A hello on an accepted connection. Takes the engine mutex itself: the
    // session address is asked before, without it.
    void OnViewerHello(std::uint32_t userId, std::uint32_t demoId,
                       const std::shared_ptr<COrvelTransportObject>& object);
    // Empty when the hello may be taken, else why not.
    std::string WhyNotViewer(std::uint32_t userId, std::uint32_t demoId, std::uint32_t address);
    // Whether a connection other than `object` is the viewer of the
    // student now. Under m_viewersMutex, with admission.
    bool HasViewer(std::uint16_t userId, const std::shared_ptr<COrvelTransportObject>& object);
    // Closes the connection of a wrong hello from `address`; the line, once a
    // minute per computer, tells `why`.
    void RefuseHello(const std::shared_ptr<COrvelTransportObject>& object, std::uint32_t address,
                     const std::string& why);
    bool IsOwnConnection(const std::shared_ptr<COrvelTransportObject>& object);
    bool SendDemoHello(const std::shared_ptr<COrvelTransportObject>& object);
    // One whole packet of `bytes` bytes; what it raises is added to `events`.
    void ReceivedMessage(std::uint32_t bytes, const std::uint8_t* data, Events& events);
    void OnShowcaseStart(std::uint32_t bytes, const std::uint8_t* data);
    void OnShowcaseTile(std::uint32_t bytes, const std::uint8_t* data);
    void OnShowcaseCursor(std::uint32_t bytes, const std::uint8_t* data, Events& events);
    void OnShowcaseFrameEnd(Events& events);
    void Dispatch(const Events& events);

    std::shared_ptr<CTilesProvider> GetTilesProvider();
    bool PostFrameEvent();
    // The frame loop: a viewer's hello starts it unless it runs; each turn
    // goes on only while a viewer watches and the demo is not stopping,
    // else it ends (no capture) until the next hello.
    void StartFrameLoop();
    bool KeepFrameLoop();
    void EndFrameLoop();
    // A connection that said hello was taken; `connections` is filled with
    // the send list.
    bool HasViewer(std::vector<std::shared_ptr<COrvelTransportObject>>& connections);
    // The geometry message of `grid`, added to `bytes`.
    bool SaveDemoActivate(const GridInfo& grid, COrvelMemStorage& bytes);
    bool SaveDemoFrame(const DemoFrame& frame, COrvelMemStorage& bytes);
    void KeepLatestTiles(const DemoFrame& frame);
    // An empty storage for a frame's bytes: one that the last write holding
    // it gave back (its buffer is written again, without a new allocation
    // and its fresh pages), or a new one.
    std::shared_ptr<COrvelMemStorage> TakeFrameStorage();
    // A connection that refuses the bytes is closed and dropped alone.
    // `here`: written on this thread as far as the system takes it at once.
    bool SendToViewer(const std::shared_ptr<COrvelTransportObject>& viewer,
                      const std::shared_ptr<COrvelMemStorage>& bytes, bool here);
    void ForgetGoneViewers(const std::vector<std::shared_ptr<COrvelTransportObject>>& viewers);
    // Sleeps the rest of the interval; StopDemo cuts it short.
    void WaitForNextFrame(std::chrono::steady_clock::time_point start);

    std::recursive_mutex m_engineMutex;
    const std::uint32_t m_nDemoId;
    std::atomic<std::uint16_t> m_nFrameInterval{kDefaultFrameIntervalMs};
    // Replaced and read on different threads; the frame cycle keeps its own
    // reference for the frame it builds.
    std::mutex m_providerMutex;
    std::shared_ptr<CTilesProvider> m_spTilesProvider;
    std::unique_ptr<CShowcaseFrameAssembler> m_pFrameAssembler;

    std::atomic<std::size_t> m_nViewerBacklogLimit{kDefaultViewerBacklogLimit};
    std::atomic<std::int64_t> m_nViewerStallLimitMs{kDefaultViewerStallLimit.count()};
    // The frame being sent and what it leaves behind for the next one.
    std::mutex m_frameMutex;
    std::unordered_map<const COrvelTransportObject*, ViewerState> m_mapViewers;
    // A computer can connect as a viewer again and again and fail or stall
    // each time: its lines once a minute, with the count since the last.
    enum ViewerLine : std::uint32_t { eLineViewerFailed, eLineViewerStalled };
    std::optional<std::string> AdmitViewerLine(ViewerLine line, const COrvelTransportObject& viewer);
    orvel::log::LineLimiter m_viewerLines;

    // Who may watch; what admits a viewer (its user id and state) is set
    // under this lock, so that SetViewers never misses one being admitted.
    std::mutex m_viewersMutex;
    Viewers m_mapNamedViewers;  // under m_viewersMutex
    std::mutex m_sourceMutex;
    SessionAddressSource m_fnSessionAddress;  // under m_sourceMutex

    // Wrong hellos: one line a minute per computer, with the count.
    static constexpr std::uint32_t kLineWrongHello = 0;
    orvel::log::LineLimiter m_helloLines;
    // The last tile sent at each place (row, column), in row order: a
    // viewer that caught up gets all of them.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<IOrvelTile>> m_mapLatestTiles;
    // Frame buffers kept for reuse: a few, as frames still being written to
    // slow viewers hold theirs.
    static constexpr std::size_t kKeptFrameStorages = 4;
    // Frame storages given back when their last holder (the engine or a
    // connection's finished write) lets go; the hand-over under its mutex
    // orders the writes' last reads before the next frame's writes. Shared
    // with the storages' deleters, which may run after the engine is gone.
    class CFrameStoragePool;
    std::shared_ptr<CFrameStoragePool> m_spFrameStoragePool;
    // One viewer in this many is written by the frame's own thread: the
    // network layer's threads share the rest.
    static constexpr std::size_t kViewersPerOwnWrite = COrvelAsioLayer::kWorkerThreads + 1;

    std::mutex m_waitMutex;
    std::condition_variable m_cvWait;
    bool m_bStopping = false;  // under m_waitMutex
    // A frame event is queued or being handled. Under m_waitMutex, which a
    // hello takes only after its viewer was made active: a loop that ends
    // for want of viewers has either seen that viewer or is restarted by it.
    bool m_bFrameLoop = false;
    // Pointer reads fail for as long as the pointer is hidden; only the first
    // failure of a run is logged.
    bool m_bCursorFailing = false;  // queue thread only
};
