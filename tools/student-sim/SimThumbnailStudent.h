// A student's end of the thumbnail port: one TCP connection that names the
// student (a 16-byte identification frame with its user id at offset 12) and
// then sends thumbnails (kind 5) and live-view frames (kind 6). Each frame is
// a u32 total length, the kind byte and its body. Written from the protocol
// alone; it shares no code with the teacher.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

// The identification frame of a student with that user id.
Bytes ThumbnailIdentification(std::uint16_t mcsId);
// A thumbnail: the five header words at 8 to 24, then the picture bytes.
Bytes ThumbnailFrame(const std::uint32_t (&header)[5], const Bytes& picture);
struct LiveViewChunk {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    Bytes data;
};
// A live-view frame with its header words and the chunks one after the other.
Bytes LiveViewFrame(std::uint32_t reserved, std::uint32_t field1, std::uint16_t field3, std::uint16_t field2,
                    const std::vector<LiveViewChunk>& chunks);

class CSimThumbnailStudent {
public:
    CSimThumbnailStudent() = default;
    ~CSimThumbnailStudent();
    CSimThumbnailStudent(const CSimThumbnailStudent&) = delete;
    CSimThumbnailStudent& operator=(const CSimThumbnailStudent&) = delete;

    // The local IPv4 address the next Connect binds to, for a student on a
    // computer of its own (another loopback address); empty: any.
    void BindTo(const std::string& address) { m_strSource = address; }
    bool Connect(const std::string& address, std::uint16_t port);
    bool Identify(std::uint16_t mcsId) { return Send(ThumbnailIdentification(mcsId)); }
    bool Send(const Bytes& bytes);
    // The same, giving up at `deadline` instead of waiting longer for room
    // (false; the frame may then be cut, and the stream with it).
    bool SendBefore(const Bytes& bytes, std::chrono::steady_clock::time_point deadline);
    // The bytes in pieces of the given sizes (the rest in one last piece),
    // each written on its own with a short pause, so that the teacher reads
    // them apart.
    bool SendInPieces(const Bytes& bytes, std::initializer_list<std::size_t> pieces);
    // The teacher closed the connection (reads until end of stream).
    bool WaitClosed(int milliseconds = 1000);
    // Ends the connection with a reset instead of an orderly close.
    void Reset();
    void Close();

private:
    int m_fd = -1;
    std::string m_strSource;
};

}  // namespace orvel::sim
