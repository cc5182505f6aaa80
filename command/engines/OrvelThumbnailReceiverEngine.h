// The teacher's end of the thumbnail port. Every student connects here, names
// itself with its session-layer user id in a 16-byte identification frame and
// then streams thumbnails (kind 5) and live-view frames (kind 6); each whole
// frame goes up as message 29 or 33, stamped with the id the connection
// named, on the network thread that read it.
//
// A connection names its student once, with its first message, and only a
// student whose session connection comes from the same address: computers
// behind one address (a NAT, a terminal server) all pass that test for each
// other's students, so what keeps a neighbour off a seat's tile is the seat's
// id, drawn at random by the session layer, and each guess costs a
// connection. A first message that is no identification, a naming of an id
// that no session of the connection's address holds, and any later
// identification close the connection at once; nothing it sent after is
// taken. A student may name itself on more than one connection (one that
// reconnects before the teacher saw the old one end).
//
// The engine also paces the frame requests: one
// request (28) goes up on the queue thread, and the next follows the interval
// after the listener has handled it.
//
// Frames: u32 total length (its own four bytes included), then the kind byte.
// A length below 8 or above what a socket reads at once ends the connection.
//
// A student sends a thumbnail only when asked, so a connection's silence is
// judged by what it was asked: the class connector tells the engine of every
// round of frame requests that went out (OnFrameRequestRound). A socket
// timeout fails a connection that has not identified itself, or one that a
// round reached a whole timeout ago with no frame since; any other silence is
// the teacher's (its requests were late) and the connection stays. A
// connection kept so is failed at the first round that finds it a whole
// timeout past its first unanswered round.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command/network/OrvelTransportEngine.h"
#include "platform/log/LineLimiter.h"

class COrvelThumbnailReceiverEngine : public COrvelTransportEngine,
                                      public std::enable_shared_from_this<COrvelThumbnailReceiverEngine> {
public:
    static constexpr std::uint32_t kIdentificationSize = 16;
    static constexpr std::uint32_t kIdentificationIdOffset = 12;
    static constexpr std::uint32_t kMinimumFrameSize = 8;
    static constexpr std::uint32_t kKindOffset = 4;
    static constexpr std::uint8_t kKindThumbnail = 5;
    static constexpr std::uint8_t kKindLiveView = 6;
    static constexpr int kDefaultWidth = 300;
    static constexpr int kDefaultHeight = 170;

    // The address (network byte order) of the session connection that holds
    // a session-layer user id; false when no session holds it.
    using SessionAddressSource = std::function<bool(std::uint16_t userId, std::uint32_t& address)>;

    explicit COrvelThumbnailReceiverEngine(std::uint16_t ownMcsId);
    ~COrvelThumbnailReceiverEngine() override;

    // Asked, with no lock of the engine held, for every naming; without a
    // source every naming is refused.
    void SetSessionAddressSource(SessionAddressSource source);

    // Listens on the port, starts the queue and queues the first request.
    bool Start(std::uint16_t port, std::uint8_t intervalSeconds, std::uint32_t socketTimeoutSeconds);
    // Ends the request cycle at once, stops the queue, stops listening and
    // closes every connection.
    bool Stop();
    // Closes the connections of that student only; true.
    bool DisconnectStudent(std::uint16_t mcsId);
    // Closes the connections that name themselves `mcsId` and come from
    // `address` (network byte order), and no other; true.
    bool DisconnectStudentAt(std::uint16_t mcsId, std::uint32_t address);
    void SetThumbnailSize(int width, int height);
    // Queues one frame request with the size current now.
    bool RequestThumbnail();
    // A round of frame requests went out to the students now: every
    // connection not yet asked counts as asked from now on, and a kept silent
    // connection asked a whole timeout ago is closed as failed.
    void OnFrameRequestRound();
    bool ExcuseSilence(const std::shared_ptr<COrvelTransportObject>& object) override;
    // Milliseconds on a monotonic clock, by which silence is judged; null:
    // the steady clock. Tests set their own.
    using Clock = std::function<std::int64_t()>;
    void SetClockForTests(Clock clock);

    std::uint32_t OnReceiveCompletionEvent(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                         const std::shared_ptr<COrvelTransportObject>& object) override;
    void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) override;
    // A student's connection that failed in any way (ended, broke the
    // framing, went silent too long) is closed and leaves the list at once,
    // so that a long class does not gather the dead connections of every
    // reconnect; that student's other connections stay.
    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override;
    void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message) override;
    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override;
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override;

private:
    void WaitAndRequestNext();
    // The connection's first message, `bytes` long: it names its student, or
    // the connection is closed.
    void TakeNaming(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                    const std::shared_ptr<COrvelTransportObject>& object);
    // Empty when a session of `address` holds `userId`, else why not.
    std::string WhyNotNamed(std::uint16_t userId, std::uint32_t address);

    std::mutex m_mutex;
    // The wait between two requests has a lock of its own: Stop sets the flag
    // under it, so a stop that comes just before the wait is never missed.
    std::mutex m_waitMutex;
    std::condition_variable m_cvRequest;
    std::atomic<std::uint8_t> m_nInterval{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nWidth{kDefaultWidth};
    std::atomic<int> m_nHeight{kDefaultHeight};
    std::atomic<std::int64_t> m_nSilenceLimitMs{0};  // the socket timeout
    std::int64_t NowMs() const;
    mutable std::mutex m_clockMutex;
    Clock m_fnClock;  // under m_clockMutex
    std::mutex m_sourceMutex;
    SessionAddressSource m_fnSessionAddress;  // under m_sourceMutex

    // What a student's connection can make the engine write, once a minute
    // per computer.
    enum PeerLine : std::uint32_t {
        eLineFrameLength,
        eLineStorage,
        eLineKind,
        eLineLoad,
        eLineSilent,
        eLineExcused,
        eLineUnnamed,
        eLineForeignNaming,
        eLineNamedAgain,
    };
    // The text to append when the line of `peer` is written now.
    std::optional<std::string> AdmitLine(PeerLine line, std::uint32_t peer);
    // Closes a connection whose naming was refused, and nothing it sent
    // after is taken; the line, once a minute per computer, says why.
    void RefuseNaming(const std::shared_ptr<COrvelTransportObject>& object, PeerLine line, const std::string& why);
    orvel::log::LineLimiter m_peerLines;
};
