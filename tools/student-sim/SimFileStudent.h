// One simulated student on the file-transfer port, in either role:
//  - receiving a file from the teacher: it connects to the teacher's port,
//    names itself with a handshake and records the chunks that follow until
//    the teacher closes the connection;
//  - sending a file to the teacher: it listens, accepts the teacher's
//    connection, reads the teacher's handshake and sends chunks.
// A reader thread collects the frames; the Wait operations block until what
// they wait for arrives or the time-out ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/student-sim/FileTransferWire.h"

namespace orvel::sim {

class CSimFileStudent {
public:
    using Timeout = std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    static constexpr Timeout kDefaultTimeout{5000};

    explicit CSimFileStudent(std::uint32_t mcsId);
    ~CSimFileStudent();
    CSimFileStudent(const CSimFileStudent&) = delete;
    CSimFileStudent& operator=(const CSimFileStudent&) = delete;

    // Chunk bytes are counted but not kept (large files); set before the
    // connection starts.
    void KeepData(bool keep) { m_bKeepData = keep; }

    // The local IPv4 address the next Connect binds to, for a student on a
    // computer of its own (another loopback address); empty: any.
    void BindTo(const std::string& address) { m_strSource = address; }
    // Receiving role: connect to the teacher (dotted IPv4 address), then name
    // this student (its own id unless told).
    bool Connect(const std::string& address, std::uint16_t port);
    bool SendHandShake(std::optional<std::uint32_t> mcsId = {});
    // Connect and handshake.
    bool Request(const std::string& address, std::uint16_t port);
    // The port the connection to the teacher goes from; 0 without one.
    // Computers behind one address are told apart by it.
    std::uint16_t LocalPort() const;

    // Sending role: listen on 127.0.0.1 (a port of the system's choice when 0).
    bool Listen(std::uint16_t port = 0);
    std::uint16_t ListenPort() const { return m_nListenPort; }
    // Accepts the teacher's connection and starts reading it.
    bool Accept(Timeout timeout = kDefaultTimeout);
    // The teacher's handshake: its session-layer id.
    std::optional<std::uint32_t> WaitHandShake(Timeout timeout = kDefaultTimeout);
    bool SendChunk(const ChunkFields& chunk);
    // The whole file in chunks of `chunkSize` (one chunk without data for an empty file).
    bool SendFile(const Bytes& content, const std::u16string& name, std::uint64_t fileId, std::int32_t transferId,
                  std::uint32_t chunkSize = kFileChunkSize);

    bool SendBytes(const Bytes& bytes);
    void Close();

    // What the teacher sent.
    bool WaitChunks(std::size_t count, Timeout timeout = kDefaultTimeout);
    bool WaitClosed(Timeout timeout = kDefaultTimeout);
    bool Closed();
    std::vector<ChunkFields> Chunks();
    std::size_t ChunkCount();
    std::uint64_t BytesReceived();
    // The chunks' bytes at their offsets (kept data only).
    Bytes FileBytes();
    // When the connection ended (or now while it lasts).
    Clock::time_point ClosedAt();
    // Frames that were neither a handshake nor a readable chunk.
    std::size_t OtherFrames();

    std::uint32_t McsId() const { return m_nMcsId; }

private:
    void StartReader();
    void ReadLoop();
    bool ReadExactly(std::uint8_t* data, std::size_t size);

    const std::uint32_t m_nMcsId;
    std::atomic<bool> m_bKeepData{true};
    std::string m_strSource;
    int m_fd = -1;
    int m_listenFd = -1;
    std::uint16_t m_nListenPort = 0;
    std::mutex m_sendMutex;
    std::thread m_reader;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ChunkFields> m_chunks;
    std::vector<std::uint32_t> m_handShakes;
    std::size_t m_nHandShakesTaken = 0;
    std::uint64_t m_nBytes = 0;
    std::size_t m_nOther = 0;
    bool m_bClosed = false;
    Clock::time_point m_closedAt{};
};

}  // namespace orvel::sim
