// The file-transfer engine on loopback, with real files in a temporary
// folder, against ceilings measured in the same run:
//   BM_LoopbackCopy: a 1 GiB file read and written in 64 KiB pieces from one
//     TCP socket to another that reads and drops them; the sending ceiling.
//   BM_SendToOne: the same file sent by the engine to one simulated
//     student; "x_copy" is its time over the loopback copy's.
//   BM_SendToMany/<students>: a 64 MiB file to 10 and 50 students at once;
//     "MiB_per_s" is the aggregate rate, "spread" the slowest student's
//     time over the fastest's.
//   BM_SequentialWrite: 256 MiB written to a file in 64 KiB writes; the
//     receiving ceiling.
//   BM_Receive: 256 MiB sent by a simulated student and written by the
//     engine; "x_write" is its time over the sequential write's.
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/engines/OrvelFileTransferEngine.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/network/IOrvelGlobalEvents.h"
#include "tools/student-sim/SimFileStudent.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1024 * 1024;
// The pieces are counted whole, so every size used here must be a multiple of this one: 64 MiB is
// 1024 pieces and 1 GiB is 16384, with nothing left over.
constexpr std::size_t kWrite = 64 * 1024;

// Mean seconds of one copy, left behind by BM_LoopbackCopy for BM_SendToOne to divide by. It stays
// 0 when the copy has not run, for instance when a filter leaves it out, and then no ratio is
// reported.
double g_copySeconds = 0;
// The same arrangement between BM_SequentialWrite and BM_Receive.
double g_writeSeconds = 0;

// Copies the four bytes as they lie in memory, so the result is in network order on any machine; a
// little-endian one reads it as the number 0x0100007F.
std::uint32_t Loopback()
{
    const std::uint8_t bytes[4] = {127, 0, 0, 1};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Binding with port 0 makes the kernel choose an unused port, which getsockname then reads back.
// The socket is closed before the return so that the engine can listen on that port itself. The
// result is in host order.
std::uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Owns a new temporary directory and removes it with all its contents on destruction, so files
// written inside need no cleanup of their own.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string and becomes the path afterwards.
        std::string pattern = (fs::temp_directory_path() / "orvel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// One generated file per size for the whole run, so that the copy and the
// engine read the same bytes from the page cache.
const fs::path& SourceFile(std::uint64_t size)
{
    // Static, so the folder and its files last until the process exits and later benchmarks find
    // them again.
    static Folder folder;
    // A returned reference points into this vector and holds only until a new size is added, since
    // growth may move the elements. Each caller is done with its path before another size is asked
    // for.
    static std::vector<std::pair<std::uint64_t, fs::path>> files;
    for (const auto& [known, path] : files)
        if (known == size)
            return path;
    const fs::path path = folder.Path() / ("source-" + std::to_string(size));
    std::vector<char> chunk(kWrite);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The fixed seed gives the same bytes in every run. The top byte of the state is used because
    // the low bits of such a generator repeat after short cycles.
    std::uint32_t state = 1;
    for (std::uint64_t written = 0; file && written < size; written += kWrite) {
        for (auto& byte : chunk) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        std::fwrite(chunk.data(), 1, kWrite, file);
    }
    if (file)
        std::fclose(file);
    files.emplace_back(size, path);
    return files.back().second;
}

// Waits for the records that end a transfer.
class Completion : public IOrvelGlobalEvents {
public:
    // Records with neither end bit are passed over. A failed transfer counts as ended too, so that
    // Wait returns at once instead of sitting out its time limit. The mutex allows records to
    // arrive on a different thread from the one waiting.
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        auto record = std::dynamic_pointer_cast<COrvelEventFileTransferProgress>(message);
        if (record && (record->m_nStatusFlags & (4 | 8)) != 0) {
            std::lock_guard lock(m_mutex);
            ++m_nEnded;
            m_nFailed += (record->m_nStatusFlags & 8) != 0;
            m_changed.notify_all();
        }
        return true;
    }
    // True only if at least `count` transfers ended within 120 seconds and none failed: with 10
    // expected, nine good ends and one with bit 8 give false. The counts are never reset, so each
    // transfer needs a new object.
    bool Wait(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_nEnded >= count; }) &&
               m_nFailed == 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nEnded = 0;
    int m_nFailed = 0;
};

void BM_LoopbackCopy(benchmark::State& state)
{
    const std::uint64_t total = static_cast<std::uint64_t>(state.range(0)) * kMiB;
    const fs::path& source = SourceFile(total);
    double copied = 0;
    for (auto _ : state) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listen(listener, 1);
        const int writer = socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes the connection against the listening backlog, so one thread can
        // connect first and accept afterwards.
        connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int reader = accept(listener, nullptr, nullptr);
        close(listener);

        // Started after the connection is up, so only reading, sending and draining are timed.
        const auto start = Clock::now();
        // Has to run beside the sender: with nobody reading, the socket buffers would fill and
        // send would block for good.
        std::thread drain([reader] {
            std::vector<char> buffer(kWrite);
            while (recv(reader, buffer.data(), buffer.size(), 0) > 0) {
            }
        });
        std::vector<char> chunk(kWrite);
        std::FILE* file = std::fopen(source.c_str(), "rb");
        for (std::uint64_t sent = 0; file && sent < total; sent += kWrite)
            if (std::fread(chunk.data(), 1, kWrite, file) != kWrite ||
                send(writer, chunk.data(), kWrite, MSG_NOSIGNAL) != static_cast<ssize_t>(kWrite))
                state.SkipWithError("copy failed");
        if (file)
            std::fclose(file);
        // Ends the stream, so that recv returns 0 and the drain loop stops; joining before this
        // would wait forever. The time is taken after the join and so covers the last byte read,
        // not just the last byte sent.
        shutdown(writer, SHUT_WR);
        drain.join();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        copied += elapsed.count();
        close(writer);
        close(reader);
    }
    if (state.iterations() > 0)
        g_copySeconds = copied / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(total) * state.iterations());
}

// Sends one file to `students` students; per-student times from the add to
// the closed connection.
bool SendFile(std::uint64_t size, int students, double& seconds, std::vector<double>& perStudent)
{
    // The file is generated on first use, before the clock starts, so making it is not part of the
    // time.
    const fs::path& file = SourceFile(size);
    const std::uint16_t port = FreePort();
    CBenchNetworkLayer network;
    if (!network.Started())
        return false;
    auto engine = std::make_shared<COrvelFileTransferEngine>(1);
    auto completion = std::make_shared<Completion>();
    // Listening before anything is sent, so that no end record can be missed.
    engine->AddGlobalEventsListener(completion);
    // Every student's session comes from this computer.
    engine->SetStudentAddressSource([](std::uint16_t, std::uint32_t& address) {
        address = Loopback();
        return true;
    });
    if (!engine->StartSending(port))
        return false;
    std::vector<std::uint16_t> ids;
    // Gives every student its own id: 50 students take 100 to 149.
    for (int i = 0; i < students; ++i)
        ids.push_back(static_cast<std::uint16_t>(100 + i));
    // From here the time includes adding the file, confirming it and connecting every student.
    const auto start = Clock::now();
    engine->AddOutgoingFile(file.wstring(), ids, 1);
    // Each student connects once its session confirmed the file, as the
    // class connector tells the engine.
    std::vector<std::unique_ptr<orvel::sim::CSimFileStudent>> all;
    for (const auto id : ids) {
        if (!engine->ConfirmOutgoingFile(id, file.wstring(), 1))
            return false;
        auto student = std::make_unique<orvel::sim::CSimFileStudent>(id);
        student->KeepData(false);
        if (!student->Request("127.0.0.1", port))
            return false;
        all.push_back(std::move(student));
    }
    const bool done = completion->Wait(students);
    // Taken when the engine has reported every transfer ended, before waiting for the students'
    // connections to close. The per-student times run to those closings instead, so they can
    // exceed this one.
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    perStudent.clear();
    bool complete = done;
    for (auto& student : all) {
        // The wait stands first in the condition so that it runs for every student, even after one
        // has failed; ClosedAt is then read only after the wait. The byte count catches a
        // connection that closed early.
        complete = student->WaitClosed(std::chrono::seconds(120)) && student->BytesReceived() == size && complete;
        perStudent.push_back(std::chrono::duration<double>(student->ClosedAt() - start).count());
    }
    engine->StopSending();
    return complete;
}

void BM_SendToOne(benchmark::State& state)
{
    const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) * kMiB;
    double total = 0;
    for (auto _ : state) {
        double seconds = 0;
        std::vector<double> times;
        if (!SendFile(size, 1, seconds, times)) {
            state.SkipWithError("transfer failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // With a mean of 0.6 s here and 0.5 s for the copy, x_copy is 1.2.
    if (g_copySeconds > 0 && state.iterations() > 0)
        state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / g_copySeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}

void BM_SendToMany(benchmark::State& state)
{
    const std::uint64_t size = 64 * kMiB;
    const int students = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double seconds = 0;
        std::vector<double> times;
        if (!SendFile(size, students, seconds, times)) {
            state.SkipWithError("transfer failed");
            return;
        }
        state.SetIterationTime(seconds);
        const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
        // Counts the file once per student: 10 students served in 2 s make 10 * 64 / 2 = 320
        // MiB/s. Counters are assigned, not summed, so with several iterations only the last would
        // show.
        state.counters["MiB_per_s"] = static_cast<double>(students) * 64.0 / seconds;
        state.counters["fastest_s"] = *fastest;
        state.counters["slowest_s"] = *slowest;
        // 1 means that all students finished together.
        state.counters["spread"] = *fastest > 0 ? *slowest / *fastest : 0;
    }
}

void BM_SequentialWrite(benchmark::State& state)
{
    const std::uint64_t total = static_cast<std::uint64_t>(state.range(0)) * kMiB;
    std::vector<char> chunk(kWrite, 'w');
    double written = 0;
    for (auto _ : state) {
        // A new folder per iteration, so each one writes a new file. Its removal happens at the
        // end of the loop body, after the time was taken.
        Folder folder;
        const auto start = Clock::now();
        std::FILE* file = std::fopen((folder.Path() / "out.bin").c_str(), "wb");
        // This counter holds bytes and hides the outer variable of the same name, which sums
        // seconds.
        for (std::uint64_t written = 0; file && written < total; written += kWrite)
            std::fwrite(chunk.data(), 1, kWrite, file);
        // fclose writes out what stdio still buffers, so it belongs inside the timed part and its
        // result decides whether the write succeeded.
        if (!file || std::fclose(file) != 0)
            state.SkipWithError("write failed");
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        written += elapsed.count();
    }
    if (state.iterations() > 0)
        g_writeSeconds = written / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(total) * state.iterations());
}

void BM_Receive(benchmark::State& state)
{
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(state.range(0)) * kMiB;
    // The student's side is prepared ahead: only the engine's part is timed.
    std::vector<orvel::sim::Bytes> frames;
    // 256 MiB become 4096 frames, each carrying its own offset and all kept in memory. The file
    // name has to match the one given to StartReceiving below.
    for (std::uint64_t offset = 0; offset < total; offset += kWrite) {
        orvel::sim::ChunkFields chunk{total, offset, 1, u"received.bin", 1, orvel::sim::Bytes(kWrite, 'r'), {}};
        frames.push_back(orvel::sim::Chunk(chunk));
    }
    double received = 0;
    for (auto _ : state) {
        Folder folder;
        auto engine = std::make_shared<COrvelFileTransferEngine>(1);
        auto completion = std::make_shared<Completion>();
        engine->AddGlobalEventsListener(completion);
        orvel::sim::CSimFileStudent student(5);
        // The order matters: the student listens first because the engine is the side that
        // connects and needs the port, and the handshake can only follow the accepted connection.
        if (!student.Listen() ||
            engine->StartReceiving(folder.Path().wstring(), Loopback(), student.ListenPort(), 5, {L"received.bin", 1}) !=
                COrvelFileTransferEngine::ReceiveStart::eConnecting ||
            !student.Accept() || !student.WaitHandShake()) {
            state.SkipWithError("cannot connect");
            return;
        }
        const auto start = Clock::now();
        for (const auto& frame : frames)
            student.SendBytes(frame);
        const bool done = completion->Wait(1);
        // Taken before StopReceiving, so that shutting the engine down is not counted.
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        engine->StopReceiving();
        if (!done || fs::file_size(folder.Path() / "received.bin") != total) {
            state.SkipWithError("reception failed");
            return;
        }
        state.SetIterationTime(elapsed.count());
        received += elapsed.count();
    }
    if (g_writeSeconds > 0 && state.iterations() > 0)
        state.counters["x_write"] = received / static_cast<double>(state.iterations()) / g_writeSeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(total) * state.iterations());
}

}  // namespace

// Benchmarks run in the order of registration by default, so each ceiling must stay above the
// benchmark that divides by it. The two also need the same argument, in MiB, or the ratio would
// compare different sizes.
BENCHMARK(BM_LoopbackCopy)->Arg(1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendToOne)->Arg(1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendToMany)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialWrite)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
