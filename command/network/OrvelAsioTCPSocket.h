// The TCP stream endpoint: outgoing data connections and every connection a
// listener accepts. It reads until its sink says a frame is complete, hands
// the frame over and reads the next one; it writes storages in the order they
// are given, one write in flight at a time. Completions run on the network
// threads; sink callbacks never run on the thread that called the socket.
//
// What Send queues is bounded (SetSendLimit): a peer that stops reading
// cannot grow the teacher's memory without end. A Send that would pass the
// bound drops the connection: the queue is thrown away, the sink hears of a
// send failure and the socket closes. Close is orderly: what is queued is
// still written (for at most the drain time), then the socket closes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "command/network/OrvelBaseSocket.h"

class COrvelDoorTicket;

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}

class COrvelAsioTCPSocket final : public COrvelBaseSocket, public std::enable_shared_from_this<COrvelAsioTCPSocket> {
public:
    // The largest frame; a longer one is a framing error, never delivered cut.
    static constexpr std::uint32_t kReadBufferSize = 2 * 1024 * 1024;
    // The system's own connect time-out is minutes long; a student that does
    // not answer must not hold a connection attempt that long.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20000};
    // Unsent bytes a connection may hold: many frames of any engine, far
    // more than a reading peer ever leaves behind.
    static constexpr std::size_t kDefaultSendLimit = 8 * 1024 * 1024;
    // How long Close goes on writing what is queued before it closes anyway.
    static constexpr std::chrono::milliseconds kDefaultCloseDrainTime{1000};

    explicit COrvelAsioTCPSocket(boost::asio::io_context& io);
    ~COrvelAsioTCPSocket() override;

    bool Connect(std::uint32_t address, std::uint16_t port) override;
    // Refuses later sends at once; the queued bytes are written first.
    bool Close() override;
    bool IsConnected() override;
    bool Send(const std::shared_ptr<IOrvelStorage>& data) override;
    // Into an idle connection, writes at once what the system takes without
    // blocking; the rest is written as by Send.
    bool SendHere(const std::shared_ptr<IOrvelStorage>& data) override;
    // Writes the whole storage on the calling thread before returning. Bytes
    // queued by Send before the call go out first, those queued during it
    // after it. No OnDataSent follows for these bytes.
    bool SendSync(const std::shared_ptr<IOrvelStorage>& data) override;
    // Whether a SendSync has taken its place among the sends (what is queued
    // from now on goes after its bytes) and has not yet written them.
    bool IsSyncSendUnderWay();
    std::uint32_t GetIPAddress(bool remote) override;
    std::uint16_t GetPort(bool remote) override;
    // A single message is always taken while nothing else waits, whatever
    // its size.
    void SetSendLimit(std::size_t bytes) override { m_nSendLimit.store(bytes); }
    std::size_t GetUnsentBytes() const override { return m_nUnsentBytes.load(); }
    void SetCloseDrainTime(std::chrono::milliseconds time) { m_nCloseDrainMs.store(time.count()); }

    // Marks an accepted connection connected and starts its read loop.
    bool StartReceiving();

    void SetConnectTimeout(std::chrono::milliseconds timeout) { m_nConnectTimeoutMs.store(timeout.count()); }
    // Bytes held for reading now; the buffer grows with the frames up to kReadBufferSize.
    std::size_t GetReadBufferCapacity() const { return m_nReadBufferSize.load(); }
    // What the read buffers of every TCP socket of the process hold now: what
    // peers made the teacher set aside for their frames.
    static std::size_t GetReadBufferBytesInAll();

    // The I/O objects; only the network sources see inside (the listener
    // accepts into the socket and calls OnAccepted before anything else).
    struct Impl;
    Impl& GetImpl() { return *m_pImpl; }
    // `peer`: the IPv4 address the accept gave, network byte order.
    void OnAccepted(std::uint32_t peer);
    // The connection's place at the door (before its read loop starts):
    // until its first frame it may read only a frame as large as the port's
    // first message, and the door's deadlines run.
    void EnterDoor(std::shared_ptr<COrvelDoorTicket> ticket);
    // The session of this connection joined as a student.
    void MarkAtDoor(DoorMark mark) override;
    // The door closes the connection: its sink hears of a failed receive
    // with the reason, then it closes. Any thread.
    void ShutAtDoor(const std::string& why);
    // The door no longer holds the connection at its window: what waits is
    // read. Any thread.
    void OpenAtDoor();
    // Whether reading waits at the window for the door to open it.
    bool IsHeldAtWindow();

protected:
    void OnEventsSet() override;

private:
    struct Timer;
    struct SendItem {
        std::shared_ptr<IOrvelStorage> data;
        std::uint32_t timeout = 0;
        std::uint64_t sequence = 0;
        std::uint32_t size = 0;
        // Bytes the caller's thread wrote already; the rest is still to go.
        std::uint32_t written = 0;
    };

    void OnConnect(const boost::system::error_code& error, std::uint32_t generation);
    void OnConnectTimedOut(const boost::system::error_code& error, std::uint32_t generation);
    // On the strand: writes what is queued first, unless nothing is or the
    // sends failed.
    void BeginClose(std::uint32_t generation);
    void OnCloseDrainTimedOut(const boost::system::error_code& error, std::uint32_t generation);
    void PostCloseSocket(std::uint32_t generation);
    void CloseSocket();
    // The peer took no more than a bounded backlog: the connection is dropped.
    void OnSendLimitPassed(std::size_t unsent, std::uint32_t size);
    // A line of this connection that its peer can repeat: once a minute per
    // computer through the peer lines, each time without them.
    void LogPeerLine(int level, std::uint32_t line, const char* text) const;
    // Writes may go on: connected, or closing until the socket is shut.
    bool CanWrite() const;
    // Called with the socket mutex held.
    void DisableNagle();
    void ShutdownAndWait(const char* operation);
    bool Queue(const std::shared_ptr<IOrvelStorage>& data, bool writeHere);
    void DoSend(std::uint32_t generation);
    // On the caller's thread: writes what the system takes at once of the
    // front item; anything left goes to the strand.
    void WriteAhead(std::uint32_t generation);
    bool Write();
    void OnWriteCompleted(const boost::system::error_code& error, std::size_t bytes,
                          const std::shared_ptr<IOrvelStorage>& data, const std::shared_ptr<Timer>& timer,
                          std::uint32_t generation);
    void OnSendTimedOut(const boost::system::error_code& error);
    bool Receive();
    // `fromInside`: called by the socket's own completions, so the sink may be asked at once.
    bool StartRead(std::uint32_t bytesSoFar, bool fromInside);
    // The timer of a silence on the receiving side (see SetTimeout), armed
    // for each frame and again whenever bytes of it arrive.
    std::shared_ptr<Timer> ArmReceiveTimer();
    void RestartReceiveTimer(Timer& timer);
    void ContinueRead(std::shared_ptr<Timer> timer, std::uint32_t bytesSoFar, boost::system::error_code error,
                      std::uint32_t generation);
    std::uint32_t CompletionCondition(const boost::system::error_code& error, std::uint32_t bytesSoFar,
                                      bool& noEvents);
    // Hands one frame over; true when the next one may be read.
    bool OnReadCompleted(const boost::system::error_code& error, std::uint32_t bytes,
                         const std::shared_ptr<Timer>& timer);
    void OnFrameTooLarge(std::uint64_t frameSize, const std::shared_ptr<Timer>& timer);
    void PauseReading(std::uint32_t bytesSoFar, const std::shared_ptr<Timer>& timer);
    void OnReceiveTimedOut(const boost::system::error_code& error);
    void ArmDoorTimer(std::chrono::steady_clock::time_point when);  // socket mutex held
    void OnDoorDeadline(const boost::system::error_code& error);
    // Before the first frame goes to the sink: the door names the
    // connection, or closes it unheard (false).
    bool PassDoor();
    // A frame that would take the connection past its window: true when
    // reading waits for the door to open it (the frame's start kept).
    bool HoldAtWindow(std::uint32_t bytesSoFar, const std::shared_ptr<Timer>& timer);
    // After a frame went to the sink before the join: counted against its window.
    void CountAtDoor(std::uint32_t bytes);
    void HandleSocketError(NetworkErrorCategory category, const boost::system::error_code& error);
    std::string GetSocketDescription();
    void GrowReadBuffer(std::uint64_t size);

    // Send queue, under the queue mutex.
    void ResetSendQueue();
    // Queues the item; true when the caller must post the write.
    bool PushSendItem(SendItem item);
    // The front item, when a write of it may start now (it is then in flight).
    bool FrontSendItem(SendItem& item);
    // The front item was written: it leaves the queue and the sink is told.
    // True when a closing connection has nothing left to write.
    bool PopSendItem(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& data);
    void PostDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& data);
    // Starts the next queued write unless one runs or a synchronous send waits.
    void ContinueWrites();
    // The queue is dropped and later sends refused; true the first time.
    bool FailSends();
    void WaitForSyncWriter();

    std::recursive_mutex m_socketMutex;
    std::unique_ptr<Impl> m_pImpl;
    std::shared_ptr<COrvelAsioReadBuffer> m_spReadBuffer;
    std::atomic<std::size_t> m_nReadBufferSize{0};
    // Bytes in the read buffer from its start: the frame being read and what
    // was read beyond it. Kept by the one read in progress.
    std::atomic<std::uint32_t> m_nBuffered{0};
    // Whether the native socket is open; read by IsConnected without a lock.
    std::atomic<bool> m_bOpen{false};
    // The peer of an accepted connection, learnt at the accept: a connection
    // the peer reset no longer knows it, but its failure still names it.
    std::atomic<std::uint32_t> m_nAcceptedPeer{0};
    // A new connection (Connect) makes completions of the previous one stale.
    std::atomic<std::uint32_t> m_nGeneration{0};
    std::atomic<std::int64_t> m_nConnectTimeoutMs{kDefaultConnectTimeout.count()};
    std::atomic<std::int64_t> m_nCloseDrainMs{kDefaultCloseDrainTime.count()};
    std::atomic<std::size_t> m_nSendLimit{kDefaultSendLimit};
    // Bytes of the queue, the write in flight included; changed under the queue mutex.
    std::atomic<std::size_t> m_nUnsentBytes{0};
    // A Close waits for the queue to drain.
    std::atomic<bool> m_bDraining{false};
    // The largest frame: the port's first message until the door named the
    // connection, then kReadBufferSize.
    std::atomic<std::uint32_t> m_nFrameLimit{kReadBufferSize};
    std::shared_ptr<COrvelDoorTicket> m_spDoorTicket;  // socket mutex
    bool m_bConnectTimedOut = false;  // socket mutex
    bool m_bReadPaused = false;       // socket mutex
    std::uint32_t m_nPausedBytes = 0; // socket mutex
    // Until the door opens it, the connection is read its window of bytes
    // and no more (see COrvelConnectionDoor).
    std::atomic<bool> m_bWindowOpen{true};
    std::uint32_t m_nWindowBytes = 0;     // set before reading starts
    std::uint32_t m_nReadAtDoor = 0;      // the read loop's own
    bool m_bWindowPaused = false;         // socket mutex

    std::mutex m_queueMutex;
    std::condition_variable m_cvSend;
    std::deque<SendItem> m_queSend;
    std::uint64_t m_nNextSequence = 0;
    bool m_bWritePosted = false;    // DoSend is on its way to the strand
    bool m_bWriteInFlight = false;  // an asynchronous write has started
    bool m_bSyncWriting = false;
    unsigned m_nSyncWaiting = 0;
    bool m_bSendFailed = false;
    bool m_bSendClosed = false;
};
