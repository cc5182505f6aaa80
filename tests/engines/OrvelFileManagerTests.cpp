/*
 * Exercises COrvelFileManager against real files in temporary folders, in both directions:
 * outgoing files are registered by path and read back in chunks under a numeric id, incoming ones
 * are written chunk by chunk under a sender-and-id key. A transfer moves through three results,
 * kChunkDone while data is still due, kChunkLast at the announced size and kChunkFailed once
 * something is wrong. The tests check these results together with the bytes on disk, the names
 * chosen and the logged lines. Unfinished receptions stay listed until CloseIncomingFiles deletes
 * them, so several tests finish with that call.
 */
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "command/engines/OrvelFileManager.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace orvel::test;
namespace fs = std::filesystem;

namespace {

// Yields the same bytes for the same size and seed, so expected content can be rebuilt without a
// fixture file. The unsigned arithmetic wraps by design, and each byte comes from the top of the
// state because the low bits of such a generator repeat quickly.
std::string Pattern(std::size_t size, unsigned seed = 1)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the test goes on. A file already there is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<COrvelMemoryBuffer> Buffer(const std::string& bytes)
{
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    if (!bytes.empty())
        buffer->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

std::string Text(const std::shared_ptr<COrvelMemoryBuffer>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// 32-bit FNV-1a over the UTF-16LE bytes of an ASCII text.
std::uint64_t Fnv1a(const std::wstring& text)
{
    // Kept in 32 bits so that the multiplication wraps modulo 2^32; the result is widened on
    // return to compare with the 64-bit ids.
    std::uint32_t hash = 2166136261u;
    for (wchar_t c : text) {
        // The low byte goes in first, then the high one, as UTF-16LE orders them. Bits above 16
        // are ignored, so this matches real UTF-16 only for characters that need no surrogate
        // pair.
        hash = (hash ^ (static_cast<std::uint32_t>(c) & 0xFF)) * 16777619u;
        hash = (hash ^ ((static_cast<std::uint32_t>(c) >> 8) & 0xFF)) * 16777619u;
    }
    return hash;
}

std::wstring Wide(const fs::path& path)
{
    return path.wstring();
}

class FileManagerTest : public LoggedTest {
protected:
    // Members are constructed before this body runs, so both the folder and the manager exist
    // here. Tests that need another target call SetIncomingFolder again or use their own manager.
    FileManagerTest() { manager.SetIncomingFolder(Wide(dir.Path())); }

    // Writes a whole file as one sender would, in chunks of `chunk` bytes; the last result.
    int Receive(const IncomingFileKey& key, const std::string& name, const std::string& bytes, std::size_t chunk,
                std::wstring* usedName = nullptr, std::wstring* usedPath = nullptr)
    {
        // The loop body runs at least once, which is how an empty file still sends its single
        // chunk. Chunk must be above zero, or the offset would never advance. 100000 bytes in
        // chunks of 65536 make two calls: offset 0 with 65536 bytes, then offset 65536 with 34464.
        int result = COrvelFileManager::kChunkFailed;
        std::size_t offset = 0;
        do {
            // Built afresh for each chunk because WriteChunk replaces the name with the one it
            // used on disk. The sender's original name is thus what each call receives. Widening
            // goes byte by byte, so names given here must be ASCII.
            std::wstring fileName(name.begin(), name.end());
            std::wstring filePath;
            const std::size_t length = std::min(chunk, bytes.size() - offset);
            result = manager.WriteChunk(key, offset, Buffer(bytes.substr(offset, length)), bytes.size(), fileName,
                                        filePath);
            if (usedName)
                *usedName = fileName;
            if (usedPath)
                *usedPath = filePath;
            offset += length;
        } while (offset < bytes.size() && result == COrvelFileManager::kChunkDone);
        return result;
    }

    TempDir dir;
    TempDir sources;
    // Declared after the folders, so it is destroyed before them and no longer holds files there
    // when they go.
    COrvelFileManager manager;
};

TEST_F(FileManagerTest, ReadsAFileInChunksAndEndsExactlyAtItsSize)
{
    const std::string content = Pattern(100000);
    WriteFile(sources / "data.bin", content);
    const std::wstring path = Wide(sources / "data.bin");
    std::uint64_t id = 0;
    ASSERT_EQ(manager.AddOutgoingFile(path, id), 0);

    auto out = std::make_shared<COrvelMemoryBuffer>();
    std::wstring name, fullPath;
    EXPECT_EQ(manager.ReadChunk(id, 0, out, 65536, name, fullPath), COrvelFileManager::kChunkDone);
    EXPECT_EQ(out->GetSize(), 65536u);
    EXPECT_EQ(name, L"data.bin");
    EXPECT_EQ(fullPath, path);
    // Asks for 65536 bytes although 34464 remain; the short read that reaches the registered size
    // is a success and marks the end.
    EXPECT_EQ(manager.ReadChunk(id, 65536, out, 65536, name, fullPath), COrvelFileManager::kChunkLast);
    EXPECT_EQ(Text(out), content);  // the second chunk was appended behind the first

    // A read at the end gives the last-chunk answer and nothing; so does an empty file's first read.
    auto rest = std::make_shared<COrvelMemoryBuffer>();
    EXPECT_EQ(manager.ReadChunk(id, 100000, rest, 65536, name, fullPath), COrvelFileManager::kChunkLast);
    WriteFile(sources / "empty", "");
    std::uint64_t emptyId = 0;
    ASSERT_EQ(manager.AddOutgoingFile(Wide(sources / "empty"), emptyId), 0);
    EXPECT_EQ(manager.ReadChunk(emptyId, 0, rest, 65536, name, fullPath), COrvelFileManager::kChunkLast);
    EXPECT_EQ(rest->GetSize(), 0u);
}

TEST_F(FileManagerTest, OutgoingIdIsTheHashOfThePathTextAndCountsRegistrations)
{
    // Ids of texts that name no file: the id is set also when registering fails.
    const std::pair<std::wstring, std::uint64_t> cases[] = {
        {L"/nonexistent-orvel/a.txt", 0xd9158bceu},
        {L"/nonexistent-orvel/\u00fc\u20ac\U0001F600.txt", 0x46525b78u},
        {L"C:\\Docs\\a.txt", 0xfe5ae338u},
    };
    // AddOutgoingFile returns 1 for failure and 0 for success. The second text holds a character
    // beyond U+FFFF, which takes two units in UTF-16, so the expected ids are literals and do not
    // come from the Fnv1a helper.
    for (const auto& [text, expected] : cases) {
        std::uint64_t id = 0;
        EXPECT_EQ(manager.AddOutgoingFile(text, id), 1);
        EXPECT_EQ(id, expected);
    }

    WriteFile(sources / "a.txt", "abc");
    const std::wstring path = Wide(sources / "a.txt");
    std::uint64_t first = 0, second = 0, other = 0;
    ASSERT_EQ(manager.AddOutgoingFile(path, first), 0);
    ASSERT_EQ(manager.AddOutgoingFile(path, second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager.GetRegistrationCount(first), 2u);
    // The same file spelled with an extra "." gets its own id, since the path text is hashed as
    // given and not normalised. The count of 2 below therefore means two texts: the repeated
    // registration raised a counter, and the three failed ones left no entry.
    ASSERT_EQ(manager.AddOutgoingFile(Wide(sources.Path() / "." / "a.txt"), other), 0);
    EXPECT_NE(other, first);
    EXPECT_EQ(manager.GetOutgoingCount(), 2u);
}

TEST_F(FileManagerTest, TwoPathsWithTheSameHashKeepTheirOwnFiles)
{
    // Search names under the folder until two of them hash alike.
    std::unordered_map<std::uint64_t, std::string> seen;
    std::string a, b;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint32_t state = 12345;
    // With 32-bit hashes a shared value is likely after roughly 80000 names, far below the limit
    // of two million, which merely keeps the loop finite. The whole path is hashed, so the search
    // has to include the actual temporary folder.
    for (unsigned n = 0; a.empty() && n < 2000000; ++n) {
        std::string name(8, 'x');
        for (auto& c : name) {
            state = state * 1664525u + 1013904223u;
            c = alphabet[(state >> 16) % alphabet.size()];
        }
        // On a repeated hash emplace keeps the earlier entry, so it->second is the first name and
        // name the second. Setting a ends the loop.
        auto [it, fresh] = seen.emplace(Fnv1a(Wide(sources / name)), name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
    }
    ASSERT_FALSE(a.empty());
    WriteFile(sources / a, "first file");
    WriteFile(sources / b, "second file");
    std::uint64_t idA = 0, idB = 0;
    ASSERT_EQ(manager.AddOutgoingFile(Wide(sources / a), idA), 0);
    ASSERT_EQ(manager.AddOutgoingFile(Wide(sources / b), idB), 0);
    // The low 32 bits still carry the shared hash, so the difference must lie in the upper half of
    // the id. Code that cuts an id to 32 bits would mix up the two files.
    ASSERT_NE(idA, idB);
    EXPECT_EQ(idA & 0xFFFFFFFFu, idB & 0xFFFFFFFFu);
    std::wstring name, path;
    auto outA = std::make_shared<COrvelMemoryBuffer>(), outB = std::make_shared<COrvelMemoryBuffer>();
    manager.ReadChunk(idA, 0, outA, 100, name, path);
    manager.ReadChunk(idB, 0, outB, 100, name, path);
    EXPECT_EQ(Text(outA), "first file");
    EXPECT_EQ(Text(outB), "second file");
    // Registering either again finds its own entry.
    std::uint64_t again = 0;
    manager.AddOutgoingFile(Wide(sources / b), again);
    EXPECT_EQ(again, idB);
}

TEST_F(FileManagerTest, AFileThatShrankFailsInsteadOfEndingEarly)
{
    WriteFile(sources / "shrinks", Pattern(100000));
    std::uint64_t id = 0;
    ASSERT_EQ(manager.AddOutgoingFile(Wide(sources / "shrinks"), id), 0);
    // The size of 100000 was taken at registration. The first 65536 bytes are still there, but the
    // second read needs 34464 and finds 4464, which must be a failure and not a short last chunk.
    fs::resize_file(sources / "shrinks", 70000);
    std::wstring name, path;
    auto out = std::make_shared<COrvelMemoryBuffer>();
    EXPECT_EQ(manager.ReadChunk(id, 0, out, 65536, name, path), COrvelFileManager::kChunkDone);
    EXPECT_EQ(manager.ReadChunk(id, 65536, out, 65536, name, path), COrvelFileManager::kChunkFailed);
    EXPECT_LOGGED(3, "COrvelFileManager::ReadChunk failed to read from file");
    // Offset 0 was readable a moment ago; after the failed read the id is treated like an unknown
    // one, and the file has to be registered again to be sent.
    EXPECT_EQ(manager.ReadChunk(id, 0, out, 65536, name, path), COrvelFileManager::kChunkFailed);
    EXPECT_LOGGED(3, "COrvelFileManager::ReadChunk the file does not exist");
    EXPECT_EQ(manager.ReadChunk(id + 1, 0, out, 65536, name, path), COrvelFileManager::kChunkFailed);
}

TEST_F(FileManagerTest, WritesChunksAtTheirOffsetsAndCompletesAtTheAnnouncedSize)
{
    const std::string content = Pattern(100000, 7);
    std::wstring name, path;
    EXPECT_EQ(Receive({5, 42}, "data.bin", content, 65536, &name, &path), COrvelFileManager::kChunkLast);
    EXPECT_EQ(name, L"data.bin");
    EXPECT_EQ(path, Wide(dir / "data.bin"));
    EXPECT_EQ(ReadFile(dir / "data.bin"), content);
    // A completed file leaves the list of open receptions, so a later CloseIncomingFiles will not
    // delete it.
    std::vector<IncomingFileKey> open;
    manager.GetIncomingFileIds(open);
    EXPECT_TRUE(open.empty());

    // An empty file is one chunk without data.
    EXPECT_EQ(Receive({5, 43}, "empty.txt", "", 65536), COrvelFileManager::kChunkLast);
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
}

TEST_F(FileManagerTest, NameClashesAreNumberedBeforeTheExtension)
{
    WriteFile(dir / "report.docx", "x");
    WriteFile(dir / "archive.tar.gz", "x");
    WriteFile(dir / "README", "x");
    WriteFile(dir / "notes.txt", "x");
    WriteFile(dir / "notes1.txt", "x");
    // A link left in the folder is taken, even when it leads nowhere.
    fs::create_symlink(sources / "target.txt", dir / "link.txt");
    // The number goes before the last dot, hence archive.tar1.gz, or at the end when there is no
    // dot. For notes.txt both the plain name and notes1.txt are taken, so the count moves on to 2.
    const std::pair<std::string, std::string> cases[] = {
        {"report.docx", "report1.docx"}, {"archive.tar.gz", "archive.tar1.gz"}, {"README", "README1"},
        {"notes.txt", "notes2.txt"},     {"link.txt", "link1.txt"},
    };
    std::uint64_t id = 1;
    for (const auto& [sent, used] : cases) {
        std::wstring name;
        EXPECT_EQ(Receive({1, id++}, sent, "new", 64, &name), COrvelFileManager::kChunkLast) << sent;
        EXPECT_EQ(name, std::wstring(used.begin(), used.end()));
        EXPECT_EQ(ReadFile(dir / used), "new");
    }
    EXPECT_EQ(ReadFile(dir / "report.docx"), "x");
    // Had the link been followed, the data would have landed at its target outside the incoming
    // folder.
    EXPECT_FALSE(fs::exists(sources / "target.txt"));
}

TEST_F(FileManagerTest, ClashNumberingIsBounded)
{
    WriteFile(dir / "a", "");
    // The plain name and each numbered one up to and including the limit are occupied, so the
    // search runs out. Two lines follow: one from the search giving up, one from WriteChunk
    // finding no entry to write to.
    for (unsigned n = 1; n <= COrvelFileManager::kMaxNameClashes; ++n)
        WriteFile(dir / ("a" + std::to_string(n)), "");
    EXPECT_EQ(Receive({1, 1}, "a", "data", 64), COrvelFileManager::kChunkFailed);
    EXPECT_LOGGED(3, "COrvelFileManager::AddIncomingFile no free name for the file");
    EXPECT_LOGGED(3, "COrvelFileManager::WriteChunk the file does not exist");
}

TEST(ReceivedFileName, KeepsOnlyAPlainLastElement)
{
    const std::string fallback = COrvelFileManager::kFallbackName;
    // Slashes, backslashes and a drive colon all end a leading part, and what follows the last one
    // is kept as UTF-8. An empty rest, dot names, control characters and a lone surrogate, which
    // UTF-8 cannot express, give the fallback. The explicit length 8 carries the embedded NUL into
    // the string, and the split literal after \xbc stops the hex escape from swallowing the b.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"report.docx", "report.docx"},
        {L"../../etc/passwd", "passwd"},
        {L"..\\..\\Windows\\win.ini", "win.ini"},
        {L"C:\\Users\\pupil\\essay.doc", "essay.doc"},
        {L"C:essay.doc", "essay.doc"},
        {L"/abs/path/x.txt", "x.txt"},
        {L"\u00fcbung \u6587\u4ef6.txt", "\xc3\xbc" "bung \xe6\x96\x87\xe4\xbb\xb6.txt"},
        {L"", fallback},
        {L".", fallback},
        {L"..", fallback},
        {L"dir/", fallback},
        {L"C:", fallback},
        {L"a\nb.txt", fallback},
        {L"tab\there", fallback},
        {std::wstring(L"nul\0.txt", 8), fallback},
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L".txt", fallback},
        // C1 controls, from both ends of their range, and the first character after it.
        {L"a\u0080b.txt", fallback},
        {L"a\u0085b.txt", fallback},
        {L"\u009f.txt", fallback},
        {L"\u00a0.txt", "\xc2\xa0.txt"},
        {L"del\u007f.txt", fallback},
    };
    for (const auto& [sent, used] : cases)
        EXPECT_EQ(SafeReceivedFileName(sent), used) << std::string(sent.begin(), sent.end());
}

TEST_F(FileManagerTest, ANameFromThePeerNeverLeavesTheIncomingFolder)
{
    const fs::path inner = dir / "inner";
    fs::create_directory(inner);
    // Receiving one level down makes an escape visible: "../escape.txt" taken literally would land
    // in dir, which the test can inspect.
    manager.SetIncomingFolder(Wide(inner));
    std::wstring path;
    EXPECT_EQ(Receive({1, 1}, "../escape.txt", "data", 64, nullptr, &path), COrvelFileManager::kChunkLast);
    EXPECT_EQ(path, Wide(inner / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_EQ(Receive({1, 2}, "..", "data", 64, nullptr, &path), COrvelFileManager::kChunkLast);
    EXPECT_EQ(path, Wide(inner / COrvelFileManager::kFallbackName));
}

TEST_F(FileManagerTest, AChunkPastTheAnnouncedSizeFailsTheFileForGood)
{
    std::wstring name = L"cut.bin", path;
    EXPECT_EQ(manager.WriteChunk({1, 9}, 0, Buffer("0123456789"), 100, name, path), COrvelFileManager::kChunkDone);
    // 60 + 50 = 110 exceeds the announced 100. The chunk is refused as a whole, although its first
    // 40 bytes would have fitted.
    EXPECT_EQ(manager.WriteChunk({1, 9}, 60, Buffer(Pattern(50)), 100, name, path), COrvelFileManager::kChunkFailed);
    EXPECT_LOGGED(3, "COrvelFileManager::WriteChunk chunk ends past the file size");
    // The chunk that would have ended the file no longer completes it.
    EXPECT_EQ(manager.WriteChunk({1, 9}, 10, Buffer(Pattern(90)), 100, name, path), COrvelFileManager::kChunkFailed);
    std::vector<IncomingFileKey> open;
    manager.GetIncomingFileIds(open);
    // A failed reception stays listed, because its partial file is still on disk and
    // CloseIncomingFiles has to find it.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(manager.CloseIncomingFiles());
    EXPECT_FALSE(fs::exists(dir / "cut.bin"));
}

TEST_F(FileManagerTest, AChunkOutsideTheRegisteredFileWritesNothingAndFailsIt)
{
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::size_t bytes;
        std::uint64_t announced;
        const char* line;
    };
    // The last row is the subtle one: 10 + 10 equals the announced 20, so trusting the chunk's own
    // size would report the file as complete. The size from the first chunk, 100, is the one that
    // counts.
    const Case cases[] = {
        {"starts past the size", 110, 5, 100, "COrvelFileManager::WriteChunk chunk ends past the file size"},
        {"starts at the size", 100, 1, 100, "COrvelFileManager::WriteChunk chunk ends past the file size"},
        {"announces a larger size", 10, 10, 200, "COrvelFileManager::WriteChunk chunk announces another file size"},
        {"announces a smaller size", 10, 10, 20, "COrvelFileManager::WriteChunk chunk announces another file size"},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring name = L"sized" + std::to_wstring(id) + L".bin", path;
        ASSERT_EQ(manager.WriteChunk({1, id}, 0, Buffer("0123456789"), 100, name, path),
                  COrvelFileManager::kChunkDone);
        EXPECT_EQ(manager.WriteChunk({1, id}, c.offset, Buffer(Pattern(c.bytes)), c.announced, name, path),
                  COrvelFileManager::kChunkFailed);
        EXPECT_LOGGED(3, c.line);
        // The file is failed for good: the rest no longer completes it.
        std::wstring more = name;
        // 10 + 90 = 100 would complete the file exactly, so a failure here shows that the earlier
        // error is remembered.
        EXPECT_EQ(manager.WriteChunk({1, id}, 10, Buffer(Pattern(90)), 100, more, path),
                  COrvelFileManager::kChunkFailed);
        ++id;
    }
    EXPECT_TRUE(manager.CloseIncomingFiles());
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A file whose buffered bytes cannot reach the disk at its close is not
// complete: the last chunk fails it rather than report it whole.
TEST_F(FileManagerTest, AFailedCloseOfTheLastChunkFailsTheFile)
{
    // The process may not write files larger than 100 bytes for a moment:
    // the 1000 buffered bytes fail at the close, which writes them.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, the oversized write returns an error that the
    // manager can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers just the soft limit. The hard limit stays, so an ordinary process may raise the soft
    // one again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::wstring name = L"whole.bin", path;
    const int result = manager.WriteChunk({1, 1}, 0, Buffer(Pattern(1000)), 1000, name, path);
    // The limit applies to the whole process, so it is lifted before any check can write output;
    // that is why the result is kept in a variable. The signal handler comes back second, so the
    // default action never meets the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, COrvelFileManager::kChunkFailed);
    EXPECT_LOGGED(3, "COrvelFileManager::WriteChunk failed to write to file");
    std::vector<IncomingFileKey> open;
    manager.GetIncomingFileIds(open);
    EXPECT_EQ(open.size(), 1u);  // still unfinished: the stop deletes it
    EXPECT_TRUE(manager.CloseIncomingFiles());
    EXPECT_FALSE(fs::exists(dir / "whole.bin"));
}

// The name is the sender's: a line separator in it passes as a file name
// but must not split the log line that reports the file.
TEST_F(FileManagerTest, AnUnfinishedFileThatCannotBeDeletedIsReportedOnOneLine)
{
    std::wstring name = L"part\u2028ial.bin", path;
    ASSERT_EQ(manager.WriteChunk({1, 1}, 0, Buffer("0123456789"), 100, name, path), COrvelFileManager::kChunkDone);
    const fs::path kept = dir / "part\xE2\x80\xA8ial.bin";
    ASSERT_TRUE(fs::is_regular_file(kept));
    // A folder with something in it stands where the file was: it cannot be removed.
    fs::remove(kept);
    fs::create_directories(kept / "inside");
    EXPECT_FALSE(manager.CloseIncomingFiles());
    EXPECT_TRUE(m_log.ContainsPrefix(3, "COrvelFileManager::CloseIncomingFiles failed to delete " + dir.Str() +
                                            "/part\\u2028ial.bin: "));
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos) << text;
    fs::remove_all(kept);
}

TEST_F(FileManagerTest, FilesAreKeyedBySenderAndId)
{
    EXPECT_EQ(Receive({1, 7}, "same.txt", "from one", 64), COrvelFileManager::kChunkLast);
    std::wstring name = L"same.txt", path;
    // Two senders, one id: two unfinished files, one each.
    EXPECT_EQ(manager.WriteChunk({2, 7}, 0, Buffer("from two"), 20, name, path), COrvelFileManager::kChunkDone);
    // The call above replaced name with the one it used, so the sender's name is set again to make
    // the third file clash as well.
    name = L"same.txt";
    EXPECT_EQ(manager.WriteChunk({3, 7}, 0, Buffer("from three"), 20, name, path), COrvelFileManager::kChunkDone);
    std::vector<IncomingFileKey> open;
    manager.GetIncomingFileIds(open);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(open, (std::vector<IncomingFileKey>{{2, 7}, {3, 7}}));
    EXPECT_EQ(ReadFile(dir / "same.txt"), "from one");

    // Closing deletes the unfinished receptions only.
    EXPECT_TRUE(manager.CloseIncomingFiles());
    EXPECT_TRUE(fs::exists(dir / "same.txt"));
    // The names same1.txt and same2.txt are what the two unfinished receptions received, as
    // same.txt was already taken by the completed one.
    EXPECT_FALSE(fs::exists(dir / "same1.txt"));
    EXPECT_FALSE(fs::exists(dir / "same2.txt"));
}

TEST_F(FileManagerTest, WithoutAnIncomingFolderNothingIsCreated)
{
    COrvelFileManager bare;
    std::wstring name = L"orvel-stray-file.txt", path;
    EXPECT_EQ(bare.WriteChunk({1, 1}, 0, Buffer("x"), 1, name, path), COrvelFileManager::kChunkFailed);
    // With no folder set, a bare file name would resolve against the working directory; the write
    // has to fail before that happens.
    EXPECT_FALSE(fs::exists(fs::current_path() / "orvel-stray-file.txt"));
    EXPECT_LOGGED(3, "COrvelFileManager::AddIncomingFile failed to open file");

    // A folder that is set but does not exist also makes the reception fail.
    bare.SetIncomingFolder(Wide(dir / "missing"));
    EXPECT_EQ(bare.WriteChunk({1, 1}, 0, Buffer("x"), 1, name, path), COrvelFileManager::kChunkFailed);
}

TEST_F(FileManagerTest, RemovingWhatIsNotRegisteredOnlyLogs)
{
    // Neither id was ever registered. Removal returns nothing to check, so the log lines are the
    // visible outcome, at level 2 where the failed transfers above use 3.
    manager.RemoveOutgoingFile(12345);
    manager.RemoveIncomingFile({1, 12345});
    EXPECT_LOGGED(2, "COrvelFileManager::RemoveOutgoingFile attempting to remove inexisting file from map");
    EXPECT_LOGGED(2, "COrvelFileManager::RemoveIncomingFile attempting to remove inexisting file from map");
}

}  // namespace
