/*
 * Runs a screen demonstration from both ends over one transport engine. On the presenting side a
 * viewer's hello is checked, the viewer is marked active and a frame loop starts: an event on the
 * engine's own queue captures, saves and sends one frame, then posts the next event while somebody
 * watches. On the receiving side packets are cut out of the stream by length, and their tiles,
 * geometry and cursor become events for the listener. The engine mutex guards setup and receiving,
 * while the frame cycle uses smaller mutexes of its own, so StopDemo can join the queue thread.
 */
#include "command/engines/OrvelDemoEngine.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/image/OrvelTile.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageDemoActivate.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/network/OrvelBaseSocket.h"
#include "platform/display/OrvelPointerVisibility.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
namespace legacy = orvel::legacy;

namespace {

// Follows the four-byte length that opens a packet.
constexpr std::uint32_t kFlagsOffset = 4;
constexpr std::uint8_t kFlagTyped = 0x02;
// Tested as a mask, so one matching bit is enough. It does not contain kFlagTyped, and
// ReceivedMessage looks at it after the typed bit has been found clear.
constexpr std::uint8_t kFlagsFrameEnd = 0x65;
constexpr std::uint32_t kSubtypeOffset = 12;
constexpr std::uint8_t kStartedSubtype = 5;
constexpr std::uint8_t kPacketTypeNoEffect = 12;

// Where the receiver reads the fields of the start packet.
constexpr std::uint32_t kStartBitsPerPixel = 311;
// Offsets count from the first byte of the packet, its length field included. The last field, four
// bytes at 715, ends at 719; OnShowcaseStart compares the packet with kActivatePacketSize before
// it reads them.
constexpr std::uint32_t kStartWidth = 319;
constexpr std::uint32_t kStartHeight = 321;
constexpr std::uint32_t kStartOriginX = 331;
constexpr std::uint32_t kStartOriginY = 335;
constexpr std::uint32_t kStartRegionTopLeft = 711;
constexpr std::uint32_t kStartRegionBottomRight = 715;
// ... of the tile packet.
constexpr std::uint32_t kTileRow = 12;
// The fields lie four bytes apart but are read narrower: row, column and bits per pixel as one
// byte, width, height and data length as two. A row or column read here is therefore at most 255,
// and the data at most 65535 bytes.
constexpr std::uint32_t kTileColumn = 16;
constexpr std::uint32_t kTileBitsPerPixel = 20;
constexpr std::uint32_t kTileWidth = 24;
constexpr std::uint32_t kTileHeight = 28;
constexpr std::uint32_t kTileDataLength = 32;
// ... of the cursor packet.
constexpr std::uint32_t kCursorX = 14;
constexpr std::uint32_t kCursorY = 16;

// The pointer is shown while nothing in this process has hidden it.
bool g_bCursorVisible = true;

// a.b.c.d of an address held in network byte order.
std::string DescribeAddress(std::uint32_t address)
{
    // The first part is the lowest byte, as a little-endian machine sees network order: 0x04030201
    // gives the parts 1, 2, 3 and 4 in that order.
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// A line about a packet a student sent, which it can repeat at will: written
// through the peer line scope of the connection that reads it.
void LogPacketError(std::string_view head, const std::string& rest)
{
    COrvelPacketLineScope::Write(orvel::log::Error, head, rest);
}

// Null when the factory gives nothing or an object of another class than T, so callers test the
// result before they use it.
template <class T> std::shared_ptr<T> Create(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

}  // namespace

// Lends out storages for frames and takes them back through the deleter of the shared_ptr it hands
// out. The pool itself has to be held by a shared_ptr, because Take needs weak_from_this.
class COrvelDemoEngine::CFrameStoragePool : public std::enable_shared_from_this<CFrameStoragePool> {
public:
    std::shared_ptr<COrvelMemStorage> Take()
    {
        std::unique_ptr<COrvelMemStorage> storage;
        {
            std::lock_guard lock(m_mutex);
            if (!m_vecFree.empty()) {
                storage = std::move(m_vecFree.back());
                m_vecFree.pop_back();
            }
        }
        if (storage) {
            // A used storage still has the last frame's size and position. Both go back to zero
            // because SaveDemoFrame appends and counts its free room from the current size.
            storage->SetSize(0);
            storage->SetPosition(0);
        } else {
            storage = std::make_unique<COrvelMemStorage>();
        }
        std::weak_ptr<CFrameStoragePool> pool = weak_from_this();
        // The deleter runs on whichever thread lets go last, which may be a network thread that
        // has finished sending. It holds the pool weakly, so a storage that outlives the engine
        // does not keep the pool alive.
        return std::shared_ptr<COrvelMemStorage>(storage.release(), [pool](COrvelMemStorage* given) {
            // Owned again before the pool is looked up: if the pool is gone, the storage is freed
            // here instead of leaking.
            std::unique_ptr<COrvelMemStorage> owned(given);
            if (auto keeper = pool.lock())
                keeper->GiveBack(std::move(owned));
        });
    }

    // The kept storages are freed (a stopped demo keeps no frame memory).
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_vecFree.clear();
    }

private:
    void GiveBack(std::unique_ptr<COrvelMemStorage> storage)
    {
        // A storage beyond the kept number is freed with the parameter, after this lock has been
        // let go.
        std::lock_guard lock(m_mutex);
        if (m_vecFree.size() < kKeptFrameStorages)
            m_vecFree.push_back(std::move(storage));
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<COrvelMemStorage>> m_vecFree;
};

COrvelDemoEngine::COrvelDemoEngine(std::uint16_t ownMcsId, std::uint32_t demoId)
    : COrvelTransportEngine(ownMcsId), m_nDemoId(demoId), m_spFrameStoragePool(std::make_shared<CFrameStoragePool>())
{
    SetDoorRule({"demo", kHelloSize});
}

// The queue has to stop while the members still exist, since its thread uses the provider, the
// viewer map and the storage pool.
COrvelDemoEngine::~COrvelDemoEngine()
{
    // The queue thread may be building a frame with the provider.
    COrvelBaseQueue<COrvelMessageBase>::Stop();
}

std::shared_ptr<IOrvelTransportEvents> COrvelDemoEngine::GetInterfaceTransportEvents()
{
    // shared_from_this throws when no shared_ptr owns the engine, and the handler below then
    // answers with null.
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<IOrvelAcceptorEvents> COrvelDemoEngine::GetInterfaceAcceptorEvents()
{
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

void COrvelDemoEngine::SetFrameInterval(std::chrono::milliseconds interval)
{
    // Capped to what sixteen bits hold: 70000 ms becomes 65535, where the cast alone would leave
    // 4464.
    m_nFrameInterval = static_cast<std::uint16_t>(std::min<std::int64_t>(interval.count(), 0xFFFF));
}

// ---------------------------------------------------------------- sending

bool COrvelDemoEngine::StartDemo(std::uint16_t port, std::uint32_t socketTimeoutSeconds)
{
    try {
        // Held until the provider is in place. A hello that arrives as soon as the port listens
        // waits for this mutex in OnViewerHello and then finds the provider.
        std::lock_guard lock(m_engineMutex);
        {
            // Cleared before listening starts, because StartFrameLoop refuses to start a loop
            // while the stop flag is set.
            std::lock_guard wait(m_waitMutex);
            m_bStopping = false;
        }
        const bool listening = StartSendDataEngine(port, socketTimeoutSeconds);
        auto provider = std::make_shared<CTilesProvider>(kTileSide, kTileSide, kJpegQuality);
        {
            std::lock_guard providerLock(m_providerMutex);
            m_spTilesProvider = provider;
        }
        return listening && provider;
    }
    ORVEL_CATCH_ALL(false)
}

// The order matters: raise the flag and wake the waiting frame, join the queue thread, and only
// then drop the provider, the viewer states and the tiles that a frame would have used.
bool COrvelDemoEngine::StopDemo()
{
    try {
        {
            // Set under the mutex of the wait, so that a frame between testing the flag and
            // falling asleep cannot miss the wake-up that follows.
            std::lock_guard wait(m_waitMutex);
            m_bStopping = true;
        }
        m_cvWait.notify_all();
        // Joins the queue thread (outside the engine mutex, which the frame
        // cycle never takes), so no frame is under way below.
        const bool stopped = StopSendDataEngine();
        EndFrameLoop();  // its queued event, if any, went with the queue
        std::lock_guard lock(m_engineMutex);
        std::shared_ptr<CTilesProvider> provider;
        {
            std::lock_guard providerLock(m_providerMutex);
            // Moved into a local so that the provider is let go after m_providerMutex is released,
            // not under it.
            provider = std::move(m_spTilesProvider);
            m_spTilesProvider.reset();
        }
        // Guards the two maps, which SendDemoFrame uses under the same mutex.
        std::lock_guard frameLock(m_frameMutex);
        m_mapViewers.clear();
        m_mapLatestTiles.clear();
        m_spFrameStoragePool->Clear();
        return stopped;
    }
    ORVEL_CATCH_ALL(false)
}

// False when there is no provider, which is the case before StartDemo and after StopDemo.
bool COrvelDemoEngine::SetDisplays(const std::vector<int>& displays)
{
    try {
        std::lock_guard lock(m_engineMutex);
        auto provider = GetTilesProvider();
        if (!provider)
            return false;
        provider->SetDisplays(displays);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Has a mutex of its own so that the frame cycle can ask without the engine mutex. The returned
// hold keeps the provider alive for the caller even if the member is replaced meanwhile.
std::shared_ptr<CTilesProvider> COrvelDemoEngine::GetTilesProvider()
{
    std::lock_guard lock(m_providerMutex);
    return m_spTilesProvider;
}

void COrvelDemoEngine::OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            LogError("COrvelDemoEngine::OnProcessMessage - message is invalid.");
            return;
        }
        // Other message types pass silently. Only a message that carries the general code but is
        // not a COrvelEventGeneral is logged.
        if (message->m_nMsgType != MessageTypeCode(MessageType::COrvelEventGeneral))
            return;
        auto general = std::dynamic_pointer_cast<COrvelEventGeneral>(message);
        if (!general) {
            LogError("COrvelDemoEngine::OnProcessMessage - message is invalid.");
            return;
        }
        if (general->nType == eGeneralProcessTasks)
            SendDemoUpdate();
    }
    ORVEL_CATCH_ALL()
}

// One turn of the frame loop: capture, send, wait out the interval, post the next turn. False
// means the loop has ended, and the next accepted hello starts it again. A turn that finds nobody
// watching also ends it but returns true.
bool COrvelDemoEngine::SendDemoUpdate()
{
    try {
        // Nobody watches: nothing is captured, and the loop ends until the
        // next viewer's hello.
        if (!KeepFrameLoop())
            return true;
        // A turn that posts no next frame, however it ends, ends the loop.
        struct CTurn {
            // Covers the early returns as well as exceptions. If m_bFrameLoop stayed set without a
            // queued event, StartFrameLoop would return at once for later viewers and they would
            // get no frames.
            COrvelDemoEngine& engine;
            bool posted = false;
            ~CTurn()
            {
                if (!posted)
                    engine.EndFrameLoop();
            }
        } turn{*this};
        auto provider = GetTilesProvider();
        if (!provider)
            return false;
        // Taken before the capture, so the time spent capturing and sending counts towards the
        // interval.
        const auto start = std::chrono::steady_clock::now();
        DemoFrame frame;
        frame.tiles = provider->GetChangedTiles();
        // Before the tiles, so that every viewer knows the new size first.
        if (provider->IsGridChanged())
            frame.geometry = provider->GetGridInfo();
        // A pointer that cannot be read (hidden, or on no captured display)
        // costs this frame its cursor packet, not the demo its frames.
        std::uint16_t x = 0, y = 0;
        if (provider->GetCursorPosition(x, y)) {
            m_bCursorFailing = false;
            frame.cursor = std::make_pair(x, y);
        } else {
            // Logged for the first failure of a run only; a successful read clears the flag, and
            // the next failure is logged again.
            if (!m_bCursorFailing)
                LogError("COrvelDemoEngine::SendDemoUpdate - failed to send cursor position.");
            m_bCursorFailing = true;
        }
        // The grid goes along even when it has not changed: a viewer that skipped the frame with
        // the change is sent it later from here.
        if (!SendDemoFrame(frame, provider->GetGridInfo()))
            return false;
        // Let go before the wait, so that a sleeping turn does not keep the provider alive.
        provider.reset();
        WaitForNextFrame(start);
        turn.posted = PostFrameEvent();
        return turn.posted;
    }
    ORVEL_CATCH_ALL(false)
}

// Starts the loop unless one runs or the demo is stopping. The flag is tested and set under one
// lock, so two hellos at the same time post one event, not two parallel loops.
void COrvelDemoEngine::StartFrameLoop()
{
    {
        std::lock_guard wait(m_waitMutex);
        if (m_bFrameLoop || m_bStopping)
            return;
        m_bFrameLoop = true;
    }
    // Posted without the lock. When it fails the flag is taken back, and the next hello can try
    // again.
    if (!PostFrameEvent())
        EndFrameLoop();
}

// Looks for viewers and clears the flag under one lock. OnViewerHello marks its connection active
// before it calls StartFrameLoop, so either this turn sees the new viewer or StartFrameLoop finds
// the flag down and posts an event. With two separate locks the newcomer could fall between them
// and get no loop.
bool COrvelDemoEngine::KeepFrameLoop()
{
    // Let go after the lock: the last hold of a connection that left ends it.
    std::vector<std::shared_ptr<COrvelTransportObject>> connections;
    std::lock_guard wait(m_waitMutex);
    if (!m_bStopping && HasViewer(connections))
        return true;
    m_bFrameLoop = false;
    return false;
}

void COrvelDemoEngine::EndFrameLoop()
{
    std::lock_guard wait(m_waitMutex);
    m_bFrameLoop = false;
}

// Fills the caller's vector instead of a local one, so the caller decides when the holds on the
// connections end. A connection that has not been admitted is not active and does not count.
bool COrvelDemoEngine::HasViewer(std::vector<std::shared_ptr<COrvelTransportObject>>& connections)
{
    GetTransportObjects(TransportObjectType::eSendEngine, connections);
    return std::any_of(connections.begin(), connections.end(), [](const auto& connection) {
        return connection && connection->m_eState == TransportObjectState::eActive;
    });
}

// Appends a frame to the storage in the order geometry, tiles, cursor, frame end. A tile or an end
// that cannot be saved fails the frame; a cursor message that cannot be created is left out.
bool COrvelDemoEngine::SaveDemoFrame(const DemoFrame& frame, COrvelMemStorage& bytes)
{
    // One allocation for the whole frame: the tiles' data and their heads.
    std::uint64_t estimate = legacy::kActivatePacketSize + legacy::kCursorPacketSize + 64;
    for (const auto& tile : frame.tiles)
        if (const auto buffer = tile ? tile->GetBuffer() : nullptr)
            estimate += buffer->GetSize() + legacy::kTileHeadSize;
    std::uint32_t used = 0;
    bytes.GetSize(used);
    // With a capacity of 1000, nothing used and an estimate of 1500, Grow is passed 500. The sum
    // is kept in 64 bits, and a shortfall that would not fit the 32-bit argument is not requested
    // up front.
    const std::uint64_t room = bytes.GetCapacity() - used;
    if (estimate > room && estimate - room < 0xFFFFFFFFull)
        bytes.Grow(static_cast<std::uint32_t>(estimate - room));

    if (frame.geometry)
        SaveDemoActivate(*frame.geometry, bytes);
    // One message object serves the whole frame; only the image it points to changes between
    // saves.
    auto tile = Create<COrvelMessageDemoTile>(MessageType::COrvelMessageDemoTile);
    if (!tile)
        return false;
    for (const auto& image : frame.tiles) {
        tile->m_spTile = image;
        if (!tile->Save(bytes)) {
            LogError("COrvelDemoEngine::SendDemoUpdate - failed to send demo tiles.");
            return false;
        }
    }
    if (frame.cursor) {
        auto cursor = Create<COrvelMessageDemoMoveCursor>(MessageType::COrvelMessageDemoMoveCursor);
        if (cursor) {
            // The cast keeps the sixteen bits as they are: 40000 is stored as -25536, and the
            // receiving side reads the same bits back as unsigned.
            cursor->m_nXPosition = static_cast<std::int16_t>(frame.cursor->first);
            cursor->m_nYPosition = static_cast<std::int16_t>(frame.cursor->second);
            cursor->Save(bytes);
        }
    }
    // The frame end's own save answers for a storage that holds it alone:
    // behind the frame it is judged by what it added.
    auto end = Create<COrvelMessageDemoFrameEnd>(MessageType::COrvelMessageDemoFrameEnd);
    std::uint32_t before = 0, after = 0;
    // The size before the save is the reference. With 5000 bytes in front, the storage has to end
    // at exactly 5000 plus kFrameEndPacketSize, or the frame is refused.
    const bool measured = bytes.GetSize(before);
    if (end)
        end->Save(bytes);
    if (!end || !measured || !bytes.GetSize(after) || after != before + legacy::kFrameEndPacketSize) {
        LogError("COrvelDemoEngine::SendDemoUpdate - failed to send demo frame end.");
        return false;
    }
    return true;
}

// Remembers the newest tile at each row and column, from which a viewer that skipped frames is
// given a whole picture. The caller holds m_frameMutex.
void COrvelDemoEngine::KeepLatestTiles(const DemoFrame& frame)
{
    // Tiles of the old grid may lie at positions the new one lacks, so a new geometry empties the
    // map before this frame's tiles go in.
    if (frame.geometry)
        m_mapLatestTiles.clear();
    for (const auto& tile : frame.tiles)
        if (tile)
            m_mapLatestTiles[{tile->GetRow(), tile->GetColumn()}] = tile;
}

std::shared_ptr<COrvelMemStorage> COrvelDemoEngine::TakeFrameStorage()
{
    return m_spFrameStoragePool->Take();
}

// Saves the frame once and shares the same bytes among the viewers that keep up. One whose unsent
// bytes exceed the backlog limit skips frames; once drained it gets a full picture, and if it
// stays behind past the stall limit it is closed. True means the frame was handled, even if single
// viewers were dropped on the way.
bool COrvelDemoEngine::SendDemoFrame(const DemoFrame& frame, const GridInfo& grid)
{
    try {
        std::lock_guard lock(m_frameMutex);
        // Shared with the sends, so the contents must not change once a viewer has been given
        // them. The storage returns to the pool when the last hold is gone.
        auto bytes = TakeFrameStorage();
        if (!SaveDemoFrame(frame, *bytes))
            return false;
        // Before the viewers are served, so that a full picture made below already contains this
        // frame's tiles.
        KeepLatestTiles(frame);

        std::vector<std::shared_ptr<COrvelTransportObject>> viewers;
        GetTransportObjects(TransportObjectType::eSendEngine, viewers);
        ForgetGoneViewers(viewers);
        const auto now = std::chrono::steady_clock::now();
        // Both limits are read once, so a change made meanwhile applies from the next frame and
        // not to half of the viewers.
        const std::size_t backlogLimit = m_nViewerBacklogLimit.load();
        const std::chrono::milliseconds stallLimit(m_nViewerStallLimitMs.load());
        std::shared_ptr<COrvelMemStorage> whole;  // made for the first viewer that caught up
        // This thread writes to every few viewers itself, after handing the
        // others to the network threads, which write to them meanwhile: a
        // single viewer waits for no thread to wake, and many are not written
        // one after the other.
        std::size_t sent = 0;
        std::vector<std::pair<std::shared_ptr<COrvelTransportObject>, std::shared_ptr<COrvelMemStorage>>> own;
        for (const auto& viewer : viewers) {
            if (!viewer || viewer->m_eState != TransportObjectState::eActive)
                continue;
            // Creates a fresh state for a new viewer. The key is a bare pointer, which a later
            // connection may reuse; ForgetGoneViewers has already removed states whose own
            // connection is gone.
            ViewerState& state = m_mapViewers[viewer.get()];
            state.viewer = viewer;
            const std::size_t unsent = viewer->GetUnsentBytes();
            if (unsent > backlogLimit) {
                // Behind: no more frames pile up on it until it has drained.
                if (!state.behind) {
                    state.behind = true;
                    // Set at the first skipped frame and left alone while the viewer stays over
                    // the backlog limit, so the stall time runs from there.
                    state.behindSince = now;
                    state.missedGeometry = false;
                }
                // Sticky: one skipped frame with a new geometry is enough, however many without
                // one follow.
                state.missedGeometry = state.missedGeometry || frame.geometry.has_value();
                // With a limit of 5000 ms, a viewer behind since second 1 is closed by the first
                // frame later than second 6. The log line may be held back, the closing is not.
                if (now - state.behindSince > stallLimit) {
                    if (const auto count = AdmitViewerLine(eLineViewerStalled, *viewer))
                        orvel::log::Write(orvel::log::Warning,
                                          "COrvelDemoEngine::SendDemoUpdate - viewer " +
                                              DescribeAddress(viewer->GetPeerAddress()) + " has not read " +
                                              std::to_string(unsent) + " bytes for " +
                                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 now - state.behindSince)
                                                                 .count()) +
                                              " ms; viewer closed." + *count);
                    // The reference named state points into this map and is invalid after the
                    // erase, so the log line above has to come first and the loop moves on
                    // directly afterwards.
                    m_mapViewers.erase(viewer.get());
                    RemoveTransportObject(TransportObjectType::eSendEngine, viewer);
                }
                continue;
            }
            auto toSend = bytes;
            if (state.behind) {
                // Drained after skipping frames: every tile, so that its picture is whole again.
                if (!whole) {
                    // Carries no geometry, because only some of the viewers may need it. That way
                    // one storage serves every viewer that catches up in this frame.
                    DemoFrame full;
                    full.tiles.reserve(m_mapLatestTiles.size());
                    for (const auto& entry : m_mapLatestTiles)
                        full.tiles.push_back(entry.second);
                    full.cursor = frame.cursor;
                    whole = std::make_shared<COrvelMemStorage>();
                    if (!SaveDemoFrame(full, *whole))
                        whole.reset();
                }
                std::shared_ptr<COrvelMemStorage> geometry;
                // The geometry of the current frame counts too: this viewer gets the full picture
                // in place of the shared bytes that contain it.
                if (state.missedGeometry || frame.geometry) {
                    // The size it missed goes before the tiles, as in any frame.
                    geometry = std::make_shared<COrvelMemStorage>();
                    if (!SaveDemoActivate(grid, *geometry))
                        geometry.reset();
                }
                if (!whole || ((state.missedGeometry || frame.geometry) && !geometry))
                    continue;  // tried again next frame
                // A failed send has already erased the viewer's state, so nothing may touch the
                // reference after it.
                if (geometry && !SendToViewer(viewer, geometry, false))
                    continue;
                toSend = whole;
                // missedGeometry needs no reset here; it is cleared when the viewer next falls
                // behind.
                state.behind = false;
            }
            // Were kViewersPerOwnWrite 4, viewers 0, 4, 8 and so on would be kept for this thread
            // and the others handed over at once. The first viewer counts as 0, so a single one is
            // written by this thread.
            if (sent++ % kViewersPerOwnWrite == 0)
                own.emplace_back(viewer, toSend);
            else
                SendToViewer(viewer, toSend, false);
        }
        // Only after the loop, when the network threads already have their share to work on.
        for (const auto& [viewer, toSend] : own)
            SendToViewer(viewer, toSend, true);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Limits log lines by kind and peer address. An empty result means the line is not written;
// otherwise the text is appended to it.
std::optional<std::string> COrvelDemoEngine::AdmitViewerLine(ViewerLine line, const COrvelTransportObject& viewer)
{
    return m_viewerLines.Admit(orvel::log::LineKey(line, viewer.GetPeerAddress()));
}

// Sends from this thread when `here` is set, else through the connection's ordinary send. On
// failure the viewer is forgotten and its connection removed, so the caller must hold m_frameMutex
// and must not use that viewer's state any more.
bool COrvelDemoEngine::SendToViewer(const std::shared_ptr<COrvelTransportObject>& viewer,
                                    const std::shared_ptr<COrvelMemStorage>& bytes, bool here)
{
    const auto data = std::static_pointer_cast<IOrvelStorage>(bytes);
    if (here ? viewer->SendDataHere(data) : viewer->SendData(data))
        return true;
    if (const auto count = AdmitViewerLine(eLineViewerFailed, *viewer))
        orvel::log::Write(orvel::log::Warning,
                          "COrvelDemoEngine::SendToViewer - a viewer's connection failed; viewer dropped." + *count);
    m_mapViewers.erase(viewer.get());
    RemoveTransportObject(TransportObjectType::eSendEngine, viewer);
    return false;
}

// Drops the states of connections that have ended or left the send list. The weak pointer tells a
// dead connection from a new one that got the same memory address.
void COrvelDemoEngine::ForgetGoneViewers(const std::vector<std::shared_ptr<COrvelTransportObject>>& viewers)
{
    for (auto it = m_mapViewers.begin(); it != m_mapViewers.end();) {
        auto viewer = it->second.viewer.lock();
        if (!viewer || std::find(viewers.begin(), viewers.end(), viewer) == viewers.end())
            it = m_mapViewers.erase(it);
        else
            ++it;
    }
}

void COrvelDemoEngine::SetViewerBacklogLimit(std::size_t bytes)
{
    // Takes effect with the next frame, since SendDemoFrame reads the limit once at its start.
    m_nViewerBacklogLimit = bytes;
}

void COrvelDemoEngine::SetViewerStallLimit(std::chrono::milliseconds limit)
{
    m_nViewerStallLimitMs = limit.count();
}

void COrvelDemoEngine::SetSessionAddressSource(SessionAddressSource source)
{
    // WhyNotViewer copies the function under this mutex and calls the copy without it, so a slow
    // lookup does not hold up this call.
    std::lock_guard lock(m_sourceMutex);
    m_fnSessionAddress = std::move(source);
}

// Replaces the list of students who may watch, each with the demo id it was told, and closes the
// viewers to whom the new list no longer applies.
void COrvelDemoEngine::SetViewers(Viewers viewers)
{
    try {
        std::vector<std::shared_ptr<COrvelTransportObject>> dropped;
        {
            // OnViewerHello admits under the same mutex. A viewer is thus either active already
            // and examined here, or checked against the new list.
            std::lock_guard lock(m_viewersMutex);
            // A viewer was taken with its student's id as named until now.
            const Viewers before = std::exchange(m_mapNamedViewers, std::move(viewers));
            const auto stillNamed = [&](std::uint16_t userId) {
                // The id has to be the same as before, not just present: user 7, named with id 100
                // until now and with 200 from here on, is dropped and has to send a new hello.
                const auto now = m_mapNamedViewers.find(userId);
                const auto then = before.find(userId);
                return now != m_mapNamedViewers.end() && then != before.end() && now->second == then->second;
            };
            std::vector<std::shared_ptr<COrvelTransportObject>> connections;
            GetTransportObjects(TransportObjectType::eSendEngine, connections);
            for (const auto& connection : connections)
                if (connection && connection->m_eState == TransportObjectState::eActive &&
                    !stillNamed(connection->m_wPeerMcsId))
                    dropped.push_back(connection);
        }
        // Removed after the lock is released, so that closing a connection does not run under
        // m_viewersMutex.
        for (const auto& connection : dropped)
            RemoveTransportObject(TransportObjectType::eSendEngine, connection);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelDemoEngine::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    if (socket) {
        // A viewer's backlog is held to the engine's own bound by skipping
        // frames; the socket's bound only has to leave room for one whole
        // frame on top of it.
        socket->SetSendLimit(kViewerSendLimit);
    }
    // The base gets the socket only after its bound is set, and a null socket is passed on for the
    // base to judge.
    return COrvelTransportEngine::OnAccept(socket);
}

// Sleeps for what is left of the interval: of 100 ms with 30 used, 70 remain; with 130 used it
// returns at once.
void COrvelDemoEngine::WaitForNextFrame(std::chrono::steady_clock::time_point start)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t interval = m_nFrameInterval.load();
    if (elapsed >= interval)
        return;
    std::unique_lock wait(m_waitMutex);
    // The predicate makes StopDemo end the sleep early and keeps a stray wake-up from shortening
    // it. It also returns at once if the flag was raised before the wait began.
    m_cvWait.wait_for(wait, std::chrono::milliseconds(interval - elapsed), [this] { return m_bStopping; });
}

// Queues the next turn for the engine's own thread, where OnProcessMessage recognises it by its
// type. False tells the caller that no turn will follow, so the loop flag has to be cleared.
bool COrvelDemoEngine::PostFrameEvent()
{
    try {
        auto event = Create<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
        if (!event) {
            LogError("COrvelDemoEngine::PostFrameEvent - cannot create frame event.");
            return false;
        }
        event->nType = eGeneralProcessTasks;
        return Push(event);
    }
    ORVEL_CATCH_ALL(false)
}

// Appends the picture's size and desktop origin to the storage. It is used inside a frame, ahead
// of a full picture and for a newly admitted viewer, so that the size arrives before the tiles
// that depend on it.
bool COrvelDemoEngine::SaveDemoActivate(const GridInfo& grid, COrvelMemStorage& bytes)
{
    auto activate = Create<COrvelMessageDemoActivate>(MessageType::COrvelMessageDemoActivate);
    if (!activate) {
        LogError("COrvelDemoEngine::SendDemoActivate - cannot create demo activate message.");
        return false;
    }
    activate->m_nSourceDesktopWidth = static_cast<std::int32_t>(grid.frameWidth);
    activate->m_nSourceDesktopHeight = static_cast<std::int32_t>(grid.frameHeight);
    activate->m_nDesktopOriginX = grid.originX;
    activate->m_nDesktopOriginY = grid.originY;
    activate->m_nPreferredBitsPerPixel = 32;
    // The clipped region is the whole captured frame, from its top left corner to its full width
    // and height.
    activate->m_rcSourceClippedRect.left = 0;
    activate->m_rcSourceClippedRect.top = 0;
    activate->m_rcSourceClippedRect.right = static_cast<std::int16_t>(grid.frameWidth);
    activate->m_rcSourceClippedRect.bottom = static_cast<std::int16_t>(grid.frameHeight);
    activate->m_bLegacyPacket = true;
    if (!activate->Save(bytes)) {
        LogError("COrvelDemoEngine::SendDemoActivate - failed to save demo activate message.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- receiving

bool COrvelDemoEngine::StartReceivingShowcase(std::uint32_t address, std::uint16_t port,
                                              std::uint32_t socketTimeoutSeconds)
{
    try {
        // Held across the connect and the creation of the assembler: OnConnectedEvent and
        // OnReceivedEvent need this mutex, so the first packet finds the assembler in place.
        std::lock_guard lock(m_engineMutex);
        // The entity's order is the sockets' order (network byte order): the
        // address goes to the connect unchanged.
        StartReceiveDataEngine(address, port, 0, socketTimeoutSeconds);
        m_pFrameAssembler = std::make_unique<CShowcaseFrameAssembler>(DescribeAddress(address));
        // Speaks for the assembler only; an established connection reports itself through
        // OnConnectedEvent.
        return static_cast<bool>(m_pFrameAssembler);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelDemoEngine::ShowLocalCursor(bool show)
{
    try {
        std::lock_guard lock(m_engineMutex);
        // ShowPointer works on a counter, so a repeated request must not reach it: two hides would
        // need two shows to undo.
        if (g_bCursorVisible == show)
            return true;
        const int count = platform::display::ShowPointer(show);
        // The pointer is visible from a count of zero upwards. A show that gets -1 back has not
        // brought it up, so the call fails and the remembered state stays as it was.
        if ((count >= 0) != show)
            return false;
        g_bCursorVisible = show;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelDemoEngine::OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool&)
{
    try {
        std::lock_guard lock(m_engineMutex);
        SendDemoHello(object);
    }
    ORVEL_CATCH_ALL()
}

// Introduces this side to the presenter with three 32-bit values: kind, own id and demo id.
// OnReceivedEvent reads them back at offsets 0, 4 and 8.
bool COrvelDemoEngine::SendDemoHello(const std::shared_ptr<COrvelTransportObject>& object)
{
    if (!object)
        return false;
    auto hello = std::make_shared<COrvelMemStorage>();
    if (!hello->WriteUInt32(kHelloKindTeacher) || !hello->WriteUInt32(m_wOwnMcsId) || !hello->WriteUInt32(m_nDemoId)) {
        LogError("COrvelDemoEngine::SendDemoHello - failed to write demo hello.");
        return false;
    }
    object->m_eState = TransportObjectState::eActive;
    return object->SendData(std::static_pointer_cast<IOrvelStorage>(hello));
}

// Tells the reader how many more bytes the current packet needs, zero when it is complete. With 4
// bytes read and a length of 100 it answers 96. A stream that cannot be followed gets
// kRefuseFrame.
std::uint32_t COrvelDemoEngine::OnReceiveCompletionEvent(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer)
{
    try {
        std::lock_guard lock(m_engineMutex);
        if (bytesSoFar < 4)
            return 4 - bytesSoFar;
        if (buffer.size() < bytesSoFar) {
            LogError("COrvelDemoEngine::OnReceiveCompletionEvent - read buffer is shorter than the data.");
            return kRefuseFrame;
        }
        const std::uint32_t length = LoadLe<std::uint32_t>(buffer.data());
        // A hello has no length field; its first word is the kind. It has to be recognised before
        // that word is judged as a length.
        if (length == kHelloKindTeacher || length == kHelloKindOther)
            return bytesSoFar <= kHelloSize ? kHelloSize - bytesSoFar : kRefuseFrame;
        // The length comes from the peer: it has to hold the fields that the
        // bytes read so far say the packet has, cover what was read and fit
        // the socket's buffer, or the stream cannot be cut into packets.
        std::uint32_t minimum = kMinPacketSize;
        // The flags and the type are looked at only once they have been read, so the minimum can
        // rise from one call to the next as the packet comes in.
        if (bytesSoFar > kFlagsOffset && (buffer[kFlagsOffset] & kFlagTyped) != 0) {
            minimum = kMinTypedPacketSize;
            if (bytesSoFar > legacy::kPacketTypeOffset && buffer[legacy::kPacketTypeOffset] == legacy::kPacketTypeActivate)
                minimum = kMinSubtypedPacketSize;
        }
        // A length below the bytes already read would wrap the subtraction further down: 20 minus
        // 24 becomes a huge unsigned number.
        if (length < minimum || length < bytesSoFar || length > kMaxFrameSize) {
            LogPacketError("COrvelDemoEngine::OnReceiveCompletionEvent - invalid packet length ",
                           std::to_string(length) + ".");
            return kRefuseFrame;
        }
        return length - bytesSoFar;
    }
    ORVEL_CATCH_ALL(kRefuseFrame)
}

// Separates hellos from showcase packets. A hello on a connection this engine opened comes from
// the presenter, on another connection from a would-be viewer.
void COrvelDemoEngine::OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                       const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        Events events;
        {
            // A unique_lock rather than a guard, because the viewer's path gives it up before the
            // block ends.
            std::unique_lock lock(m_engineMutex);
            if (buffer.size() < bytes) {
                LogError("COrvelDemoEngine::OnReceivedEvent - read buffer is shorter than the data.");
                return;
            }
            const std::uint8_t* data = buffer.data();
            // Zero for fewer than four bytes; such a piece then goes to ReceivedMessage, which
            // drops it as too short.
            const std::uint32_t first = bytes >= 4 ? LoadLe<std::uint32_t>(data) : 0;
            if (bytes == kHelloSize && (first == kHelloKindTeacher || first == kHelloKindOther)) {
                const std::uint32_t userId = LoadLe<std::uint32_t>(data + 4);
                const std::uint32_t demoId = LoadLe<std::uint32_t>(data + 8);
                if (!object)
                    return;
                if (IsOwnConnection(object)) {
                    OnPresenterHello(demoId, object);
                    return;
                }
                // The viewer's session address is asked without our lock.
                lock.unlock();
                OnViewerHello(userId, demoId, object);
                return;
            }
            ReceivedMessage(bytes, data, events);
        }
        // The listener hears of it without our lock held.
        Dispatch(events);
    }
    ORVEL_CATCH_ALL()
}

// Finds the connection by identity in the receive list, which holds the ones opened towards a
// presenter.
bool COrvelDemoEngine::IsOwnConnection(const std::shared_ptr<COrvelTransportObject>& object)
{
    std::vector<std::shared_ptr<COrvelTransportObject>> own;
    GetTransportObjects(TransportObjectType::eReceiveEngine, own);
    return std::find(own.begin(), own.end(), object) != own.end();
}

// A presenter that answers for another demo is disconnected. A matching id needs no action, as the
// packets simply follow.
void COrvelDemoEngine::OnPresenterHello(std::uint32_t demoId, const std::shared_ptr<COrvelTransportObject>& object)
{
    if (demoId != m_nDemoId)
        RemoveTransportObject(TransportObjectType::eReceiveEngine, object);
}

// Judges a viewer's hello in two steps: WhyNotViewer without the engine mutex, then the name and
// the single-viewer rule again under the locks. An empty `why` means nothing speaks against it so
// far; otherwise it becomes the reason in the log.
void COrvelDemoEngine::OnViewerHello(std::uint32_t userId, std::uint32_t demoId,
                                     const std::shared_ptr<COrvelTransportObject>& object)
{
    const std::uint32_t address = object->GetPeerAddress();
    // Every hello is judged, however many wrong ones its address sent: behind
    // one address (a NAT, the seats of one host) the student's own hello
    // comes from where a neighbour's wrong ones come, and keying a refusal
    // on the address would keep the student out with them.
    std::string why = WhyNotViewer(userId, demoId, address);
    if (why.empty()) {
        std::lock_guard lock(m_engineMutex);
        auto provider = GetTilesProvider();
        if (!provider)
            return;
        bool admitted = false;
        {
            // Against SetViewers: the student is still named as it is admitted.
            std::lock_guard viewers(m_viewersMutex);
            // One viewer per session. A second hello naming a session that
            // watches is a neighbour's, or the student's own after a drop
            // this end has not seen yet: it is refused rather than taken in
            // place of the first, which would let anyone who has the ids take
            // a watching student's screen. A dropped viewer's connection
            // ends by itself: the frames that keep going to it meet the
            // close or the reset of the student's computer, or, when
            // nothing answers, TCP's own time-out; the next hello is taken.
            const auto named = m_mapNamedViewers.find(static_cast<std::uint16_t>(userId));
            // Looked up again because SetViewers may have run since the first check. The cast
            // loses nothing here, as WhyNotViewer has refused ids above 65535.
            if (named == m_mapNamedViewers.end() || named->second != demoId) {
                why = "names user " + std::to_string(userId) + ComputerOf(static_cast<std::uint16_t>(userId)) +
                      ", whom the demonstration no longer names";
            } else if (HasViewer(static_cast<std::uint16_t>(userId), object)) {
                why = "names user " + std::to_string(userId) + ComputerOf(static_cast<std::uint16_t>(userId)) +
                      ", whose session has a viewer already";
            } else {
                // The geometry goes out before the connection joins the
                // frames, so that no tile of a frame under way can overtake it.
                auto activate = std::make_shared<COrvelMemStorage>();
                if (SaveDemoActivate(provider->GetGridInfo(), *activate))
                    object->SendData(std::static_pointer_cast<IOrvelStorage>(activate));
                // The id goes in before the state: SetViewers and HasViewer compare it on active
                // connections, and the frames go to whatever is active.
                object->m_wPeerMcsId = static_cast<std::uint16_t>(userId);
                object->m_eState = TransportObjectState::eActive;
                admitted = true;
            }
        }
        if (admitted) {
            // The newcomer has the size but no tiles, and a viewer that keeps up is sent only what
            // GetChangedTiles returns. The provider's cache is therefore cleared before the loop
            // is started.
            provider->ClearTileCache();
            StartFrameLoop();
            return;
        }
    }
    // Reached with a reason, from the first check or from the one under the locks, and with those
    // locks released.
    RefuseHello(object, address, why);
}

// True when another connection already watches for this user. The asking one is left out, and one
// whose socket is no longer connected does not bar a new hello.
bool COrvelDemoEngine::HasViewer(std::uint16_t userId, const std::shared_ptr<COrvelTransportObject>& object)
{
    std::vector<std::shared_ptr<COrvelTransportObject>> connections;
    GetTransportObjects(TransportObjectType::eSendEngine, connections);
    return std::any_of(connections.begin(), connections.end(), [&](const auto& connection) {
        return connection && connection != object && connection->m_eState == TransportObjectState::eActive &&
               connection->m_wPeerMcsId == userId && connection->IsConnected();
    });
}

// Returns an empty string for a hello that may go on, else the reason. The order is name, demo id,
// session, and last the address, which must equal the one the session comes from.
std::string COrvelDemoEngine::WhyNotViewer(std::uint32_t userId, std::uint32_t demoId, std::uint32_t address)
{
    // Made only for a hello refused.
    const auto user = [&] {
        return "names user " + std::to_string(userId) +
               (userId > 0xFFFF ? std::string() : ComputerOf(static_cast<std::uint16_t>(userId)));
    };
    {
        std::lock_guard lock(m_viewersMutex);
        // The range is tested before the cast: 65543 cut to sixteen bits would be 7 and would pass
        // for that user.
        const auto named = userId > 0xFFFF ? m_mapNamedViewers.end()
                                           : m_mapNamedViewers.find(static_cast<std::uint16_t>(userId));
        if (named == m_mapNamedViewers.end())
            return user() + ", whom the demonstration does not name";
        // Each student is told an id of its own: a classmate's names nobody else.
        if (demoId != named->second)
            return "is for another demonstration";
    }
    SessionAddressSource source;
    {
        std::lock_guard lock(m_sourceMutex);
        // Copied so that the call below runs without the mutex, and SetSessionAddressSource may
        // replace the function meanwhile.
        source = m_fnSessionAddress;
    }
    std::uint32_t session = 0;
    // A missing function, a failed lookup and an address of zero all count as no session, so the
    // hello is refused.
    if (!source || !source(static_cast<std::uint16_t>(userId), session) || session == 0)
        return user() + ", who has no session";
    if (session != address)
        return user() + ", whose session is at " + DescribeAddress(session);
    return {};
}

// The log line is limited per peer address, but the connection is closed for every refused hello.
void COrvelDemoEngine::RefuseHello(const std::shared_ptr<COrvelTransportObject>& object, std::uint32_t address,
                                   const std::string& why)
{
    if (const auto count = m_helloLines.Admit(orvel::log::LineKey(kLineWrongHello, address)))
        orvel::log::Write(orvel::log::Warning, "COrvelDemoEngine::OnHello - hello from " + DescribeAddress(address) +
                                                   " " + why + "; connection closed." + *count);
    RemoveTransportObject(TransportObjectType::eSendEngine, object);
}

// Sorts one complete packet by its flags and type. Results for the listener are only collected in
// `events`, since the caller still holds the engine mutex.
void COrvelDemoEngine::ReceivedMessage(std::uint32_t bytes, const std::uint8_t* data, Events& events)
{
    const std::uint32_t length = bytes >= 4 ? LoadLe<std::uint32_t>(data) : 0;
    // The packet must be exactly as long as it says, so the handlers can take `bytes` as the limit
    // of what they may read.
    if (bytes != length || bytes < kMinPacketSize) {
        LogPacketError("COrvelDemoEngine::ReceivedMessage - received ",
                       std::to_string(bytes) + " bytes, expected " + std::to_string(length) + "; packet dropped.");
        return;
    }
    const std::uint8_t flags = data[kFlagsOffset];
    // Without the typed bit the packet can only end a frame: flags of 0x01 share a bit with 0x65
    // and do so, while 0x08 shares none and is ignored.
    if ((flags & kFlagTyped) == 0) {
        if ((flags & kFlagsFrameEnd) != 0)
            OnShowcaseFrameEnd(events);
        return;
    }
    if (bytes < kMinTypedPacketSize) {
        LogPacketError("COrvelDemoEngine::ReceivedMessage - typed packet of ",
                       std::to_string(bytes) + " bytes has no type; packet dropped.");
        return;
    }
    switch (data[legacy::kPacketTypeOffset]) {
    case legacy::kPacketTypeActivate:
        if (bytes < kMinSubtypedPacketSize) {
            LogPacketError("COrvelDemoEngine::ReceivedMessage - packet of ",
                           std::to_string(bytes) + " bytes has no subtype; packet dropped.");
            return;
        }
        if (data[kSubtypeOffset] == legacy::kActivateSubtype)
            OnShowcaseStart(bytes, data);
        break;  // subtype 5 and the others change nothing
    case legacy::kPacketTypeTile:
        OnShowcaseTile(bytes, data);
        break;
    case legacy::kPacketTypeCursor:
        OnShowcaseCursor(bytes, data, events);
        break;
    case kPacketTypeNoEffect:
    default:
        break;
    }
}

// Passes the presenter's geometry to the assembler. Without an assembler, when no showcase is
// being received, the packet is ignored.
void COrvelDemoEngine::OnShowcaseStart(std::uint32_t bytes, const std::uint8_t* data)
{
    if (!m_pFrameAssembler)
        return;
    if (bytes < legacy::kActivatePacketSize) {
        LogPacketError("COrvelDemoEngine::OnShowcaseStart - start packet of ",
                       std::to_string(bytes) + " bytes is shorter than " +
                           std::to_string(legacy::kActivatePacketSize) + "; packet dropped.");
        return;
    }
    m_pFrameAssembler->SetGeometry(LoadLe<std::uint16_t>(data + kStartWidth), LoadLe<std::uint16_t>(data + kStartHeight),
                                   LoadLe<std::int32_t>(data + kStartOriginX), LoadLe<std::int32_t>(data + kStartOriginY),
                                   LoadLe<std::uint16_t>(data + kStartBitsPerPixel),
                                   LoadLe<std::uint32_t>(data + kStartRegionTopLeft),
                                   LoadLe<std::uint32_t>(data + kStartRegionBottomRight));
}

void COrvelDemoEngine::OnShowcaseTile(std::uint32_t bytes, const std::uint8_t* data)
{
    if (!m_pFrameAssembler)
        return;
    const std::uint32_t dataLength = bytes >= legacy::kTileHeadSize ? LoadLe<std::uint16_t>(data + kTileDataLength) : 0;
    // The header is tested first, otherwise the subtraction could wrap. A packet with 100 bytes
    // behind its header is dropped if it claims 120 and accepted if it claims 80; the other 20 are
    // not read.
    if (bytes < legacy::kTileHeadSize || bytes - legacy::kTileHeadSize < dataLength) {
        LogPacketError("COrvelDemoEngine::OnShowcaseTile - tile packet of ",
                       std::to_string(bytes) + " bytes is shorter than its header and data; packet dropped.");
        return;
    }
    // The format is fixed, as none of the fields read from the packet names one; the tiles sent by
    // StartDemo's provider are made with a JPEG quality.
    auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
    tile->SetWidth(LoadLe<std::uint16_t>(data + kTileWidth));
    tile->SetHeight(LoadLe<std::uint16_t>(data + kTileHeight));
    tile->SetBitsPerPixel(data[kTileBitsPerPixel]);
    tile->SetRow(data[kTileRow]);
    tile->SetColumn(data[kTileColumn]);
    // A tile without data skips this step and is still handed to the assembler.
    if (dataLength > 0 && !tile->SetData(data + legacy::kTileHeadSize, dataLength)) {
        LogError("COrvelDemoEngine::OnShowcaseTile - cannot hold the tile's data; packet dropped.");
        return;
    }
    m_pFrameAssembler->AddTile(std::move(tile));
}

// Turns desktop coordinates into coordinates within the picture and queues them as a cursor event.
// Before an assembler exists the values pass unchanged.
void COrvelDemoEngine::OnShowcaseCursor(std::uint32_t bytes, const std::uint8_t* data, Events& events)
{
    if (bytes < legacy::kCursorPacketSize) {
        LogPacketError("COrvelDemoEngine::OnShowcaseCursor - cursor packet of ",
                       std::to_string(bytes) + " bytes is shorter than " +
                           std::to_string(legacy::kCursorPacketSize) + "; packet dropped.");
        return;
    }
    std::uint16_t x = LoadLe<std::uint16_t>(data + kCursorX);
    std::uint16_t y = LoadLe<std::uint16_t>(data + kCursorY);
    if (m_pFrameAssembler) {
        const auto [originX, originY] = m_pFrameAssembler->GetOrigin();
        // The subtraction wraps in sixteen bits, which is right for desktops with a negative
        // origin: -1000 arrives as 64536, and with an origin of -1920 the result is 66456, cut to
        // 920.
        x = static_cast<std::uint16_t>(x - originX);
        y = static_cast<std::uint16_t>(y - originY);
    }
    auto cursor = Create<COrvelMessageDemoMoveCursor>(MessageType::COrvelMessageDemoMoveCursor);
    if (!cursor) {
        LogError("COrvelDemoEngine::OnShowcaseCursor - cannot create cursor message.");
        return;
    }
    cursor->m_nXPosition = static_cast<std::int16_t>(x);
    cursor->m_nYPosition = static_cast<std::int16_t>(y);
    events.push_back(cursor);
}

// Hands the listener the picture assembled so far. Tiles cause no event themselves, so the
// listener gets a new picture once per frame end.
void COrvelDemoEngine::OnShowcaseFrameEnd(Events& events)
{
    if (!m_pFrameAssembler)
        return;
    auto frame = Create<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame);
    if (!frame) {
        LogError("COrvelDemoEngine::OnShowcaseFrameEnd - cannot create frame message.");
        return;
    }
    frame->SetImage(m_pFrameAssembler->GetRegionImage());
    events.push_back(frame);
}

void COrvelDemoEngine::Dispatch(const Events& events)
{
    // In the order the packets produced them; the caller must have released the engine mutex.
    for (const auto& event : events)
        DispatchGlobalEvent(event);
}

void COrvelDemoEngine::OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event)
{
    try {
        if (!event)
            return;
        // Marks the error as this engine's before it goes out, so that listeners can tell where it
        // came from.
        event->m_eErrorSource = NetworkErrorSource::eDemoEngine;
        DispatchGlobalEvent(event);
    }
    ORVEL_CATCH_ALL()
}

void COrvelDemoEngine::OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                               NetworkErrorCategory category)
{
    try {
        if (!object)
            return;
        // A failed read or send ends the connection whatever the socket still reports; for other
        // categories the socket's own state decides.
        const bool ended = category == NetworkErrorCategory::eReceive ||
                           category == NetworkErrorCategory::eReceiveCompletion ||
                           category == NetworkErrorCategory::eSend || !object->IsConnected();
        if (ended) {
            std::vector<std::shared_ptr<COrvelTransportObject>> viewers;
            GetTransportObjects(TransportObjectType::eSendEngine, viewers);
            // Only connections in the send list are removed here; one that is no longer listed has
            // been dropped already or belongs to the receiving side.
            if (std::find(viewers.begin(), viewers.end(), object) != viewers.end())
                RemoveTransportObject(TransportObjectType::eSendEngine, object);
        }
        // The showcase connection leaves the receive list by the base's rule.
        COrvelTransportEngine::OnTransportObjectFailed(object, category);
    }
    ORVEL_CATCH_ALL()
}
